// The contract's reading and writing rules, as tables of cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "core/records/VelAccount.h"
#include "core/records/VelCertificatiVoce.h"
#include "core/records/VelConfigurazione.h"
#include "core/records/VelDatiAttivita.h"
#include "core/records/VelInUscita.h"
#include "core/records/VelInfoBackup.h"
#include "core/records/VelRegola.h"
#include "core/records/VelServerIrc.h"
#include "core/records/VelServerNews.h"
#include "core/records/VelSettings.h"
#include "core/records/VelStatoUi.h"

using namespace vel;

namespace {

template <class T>
T L(const std::string& testo) {
  auto v = VelJson::Leggi<T>(testo);
  if (!v) throw std::runtime_error("null inatteso");
  return *v;
}

template <class T>
bool Rifiutato(const std::string& testo) {
  try {
    (void)VelJson::Leggi<T>(testo);
    return false;
  } catch (const VelJsonErrore&) {
    return true;
  }
}

std::string Scritto(const std::string& s) {
  json::Scrittore w;
  w.Stringa(s);
  return w.out;
}

}  // namespace

TEST(VelJsonLettura, Enumerazioni) {
  struct Caso {
    const char* valore;
    int32_t atteso;
  };
  for (auto c : {Caso{"\"scuro\"", 2}, Caso{"\"  Scuro \"", 2}, Caso{"\"SCURO\"", 2}, Caso{"\"2\"", 2}, Caso{"2", 2},
                 Caso{"\"-1\"", -1}, Caso{"7", 7}, Caso{"\"chiaro\"", 1}}) {
    auto s = L<VelSettings>(std::string("{\"Tema\": ") + c.valore + "}");
    EXPECT_EQ(int32_t(s.Tema()), c.atteso) << c.valore;
  }
  for (const char* v : {"\"Nero\"", "null", "true", "2.0", "[]", "{}", "\"\"", "\"2.0\"", "4294967296"})
    EXPECT_TRUE(Rifiutato<VelSettings>(std::string("{\"Tema\": ") + v + "}")) << v;
  // A value that is no member goes back as a number; a member by its name.
  auto s = L<VelSettings>("{\"Tema\": 7, \"Disposizione\": 1}");
  std::string t = VelJson::Scrivi(s);
  EXPECT_NE(t.find("\"Tema\": 7,"), std::string::npos);
  EXPECT_NE(t.find("\"Disposizione\": \"FinestraSeparata\""), std::string::npos);
  // Every enumeration reads its names, whatever the record.
  EXPECT_EQ(L<VelAccount>("{\"Protocollo\": 1}").Protocollo, VelProtocollo::Pop3);
  EXPECT_EQ(L<VelAccount>("{\"SicurezzaSmtp\": \"starttls\"}").SicurezzaSmtp, OImapSicurezza::StartTls);
  EXPECT_EQ(L<VelElencoAttivita>("{\"Tipo\": 2}").Tipo, VelTipoElencoAttivita::ToDo);
  EXPECT_EQ(L<VelCondizioneRegola>("{\"Confronto\": \"finiscecon\"}").Confronto, VelConfrontoRegola::FinisceCon);
}

TEST(VelJsonLettura, NumeriBooleaniStringhe) {
  struct Caso {
    std::string json;
    bool ok;
  };
  // 32-bit integer
  for (const auto& c : {Caso{"5", true}, Caso{"-2147483648", true}, Caso{"2147483647", true}, Caso{"-0", true},
                        Caso{"5.0", false}, Caso{"1e3", false}, Caso{"\"5\"", false}, Caso{"null", false},
                        Caso{"2147483648", false}, Caso{"-2147483649", false}, Caso{"true", false}, Caso{"NaN", false}})
    EXPECT_EQ(!Rifiutato<VelInUscita>("{\"Tentativi\": " + c.json + "}"), c.ok) << c.json;
  // 64-bit integer
  for (const auto& c : {Caso{"9223372036854775807", true}, Caso{"-9223372036854775808", true},
                        Caso{"9223372036854775808", false}, Caso{"3000000000.5", false}})
    EXPECT_EQ(!Rifiutato<VelGruppoNews>("{\"Ultimo\": " + c.json + "}"), c.ok) << c.json;
  EXPECT_EQ(L<VelGruppoNews>("{\"Ultimo\": 9223372036854775807}").Ultimo, INT64_MAX);
  // double
  for (const auto& c : {Caso{"300", true}, Caso{"300.5", true}, Caso{"3e2", true}, Caso{"\"300\"", false},
                        Caso{"null", false}, Caso{"1e400", false}, Caso{"Infinity", false}})
    EXPECT_EQ(!Rifiutato<VelFinestra>("{\"L\": " + c.json + "}"), c.ok) << c.json;
  EXPECT_EQ(L<VelFinestra>("{\"L\": 3e2}").L, 300.0);
  // boolean
  for (const auto& c :
       {Caso{"true", true}, Caso{"false", true}, Caso{"null", false}, Caso{"\"true\"", false}, Caso{"1", false}})
    EXPECT_EQ(!Rifiutato<VelFinestra>("{\"Massimizzata\": " + c.json + "}"), c.ok) << c.json;
  // string: null is an absent string, anything but a string is an error
  EXPECT_FALSE(L<VelAccount>("{\"Nome\": null}").Nome.has_value());
  EXPECT_TRUE(Rifiutato<VelAccount>("{\"Nome\": 5}"));
  EXPECT_TRUE(Rifiutato<VelAccount>("{\"Nome\": [\"x\"]}"));
  EXPECT_EQ(L<VelAccount>("{\"Nome\": \"\\u00e8\\uD83D\\uDE00\\n\"}").Nome, "è😀\n");
}

TEST(VelJsonLettura, SintassiEProfondita) {
  for (const char* t :
       {"", "   ", "{", "{\"Tema\": \"Scuro\" /* c */}", "// c\n{}", "{\"Tema\": \"Scuro\",}", "{} {}", "{'Tema': 1}",
        "{\"Tema\" \"Scuro\"}", "{\"Nome\": \"\xC3\x28\"}", "{\"Nome\": \"a\tb\"}", "[1,]", "{\"X\": 01}"})
    EXPECT_TRUE(Rifiutato<VelSettings>(t)) << t;
  // Nesting: 64 levels are read (and skipped when unknown), the 65th is refused.
  auto annidato = [](int livelli) {
    return "{\"Ignoto\": " + std::string(size_t(livelli - 1), '[') + std::string(size_t(livelli - 1), ']') +
           ", \"Tema\": \"Chiaro\"}";
  };
  EXPECT_EQ(L<VelSettings>(annidato(64)).Tema(), VelTema::Chiaro);
  EXPECT_TRUE(Rifiutato<VelSettings>(annidato(65)));
  // A deep input far past the limit is refused without exhausting the stack.
  EXPECT_TRUE(Rifiutato<VelSettings>(std::string(200000, '[')));
  // Errors name the place.
  try {
    (void)VelJson::Leggi<ListVelAccount>("[{}, {\"PortaImap\": \"993\"}]");
    FAIL();
  } catch (const VelJsonErrore& e) {
    EXPECT_EQ(e.Percorso(), "$[1].PortaImap");
  }
  try {
    (void)VelJson::Leggi<VelSettings>("{\r\n  \"Tema\": \"Scuro\",\r\n  }");
    FAIL();
  } catch (const VelJsonErrore& e) {
    EXPECT_EQ(e.Riga(), 3u);
  }
}

TEST(VelJsonLettura, MembriSconosciutiNullECollezioni) {
  // A name matched with its case only; unknown members skipped whole, however nested.
  auto s = L<VelSettings>(
      "{\"tema\": \"Scuro\", \"Altro\": {\"a\": [1, {\"b\": null}], \"c\": \"x\"}, \"MostraHtml\": false}");
  EXPECT_EQ(s.Tema(), VelTema::Automatico);
  EXPECT_FALSE(s.MostraHtml());
  // A member given twice: the later value stays.
  EXPECT_EQ(L<VelFinestra>("{\"X\": 1, \"X\": 2}").X, 2);
  // The literal null as a whole text gives no record, for every root.
  EXPECT_FALSE(VelJson::Leggi<VelSettings>("null"));
  EXPECT_FALSE(VelJson::Leggi<ListVoce>(" null "));
  EXPECT_FALSE(VelJson::Leggi<DictionaryStringVelPosticipata>("null"));
  // Collections: null leaves them absent, [] replaces a filled default, absent keeps it,
  // a null element is dropped.
  EXPECT_FALSE(L<VelSettings>("{\"Etichette\": null}").Etichette().has_value());
  EXPECT_TRUE(L<VelSettings>("{\"Etichette\": []}").Etichette()->empty());
  EXPECT_EQ(L<VelSettings>("{}").Etichette()->size(), 6u);
  EXPECT_EQ(*L<VelServerIrc>("{\"Canali\": [\"#a\", null, \"#b\"]}").Canali, (std::vector<std::string>{"#a", "#b"}));
  EXPECT_EQ(L<ListVelAccount>("[null, {}, null]").size(), 1u);
  auto m = L<VelAccountMatrix>("{\"Stanze\": {\"!a\": \"A\", \"!b\": null, \"!a\": \"B\"}}");
  ASSERT_EQ(m.Stanze->size(), 1u);
  EXPECT_EQ(*m.Stanze->Trova("!a"), "B");
  // Object for array and the reverse.
  EXPECT_TRUE(Rifiutato<VelServerIrc>("{\"Canali\": {}}"));
  EXPECT_TRUE(Rifiutato<VelAccountMatrix>("{\"Stanze\": []}"));
  EXPECT_TRUE(Rifiutato<ListVelAccount>("{}"));
  EXPECT_TRUE(Rifiutato<VelAccount>("[]"));
}

TEST(VelJsonDataOra, TipiEForme) {
  struct Caso {
    const char* testo;
    ODataOraTipo tipo;
    const char* utc;  // the instant, for UTC and local values
  };
  for (auto c : {Caso{"2024-05-01T10:00:00Z", ODataOraTipo::Utc, "2024-05-01T10:00:00Z"},
                 Caso{"2024-05-01T10:00:00.1234567Z", ODataOraTipo::Utc, "2024-05-01T10:00:00.1234567Z"},
                 Caso{"2024-05-01T10:00:00+02:00", ODataOraTipo::Locale, "2024-05-01T08:00:00Z"},
                 Caso{"2024-05-01T10:00:00-05:30", ODataOraTipo::Locale, "2024-05-01T15:30:00Z"},
                 Caso{"2024-05-01T10:00:00", ODataOraTipo::NonSpecificato, nullptr},
                 Caso{"2024-05-01T10:00", ODataOraTipo::NonSpecificato, nullptr},
                 Caso{"2024-05-01", ODataOraTipo::NonSpecificato, nullptr}}) {
    auto p = L<VelPosticipata>(std::string("{\"Fino\": \"") + c.testo + "\"}");
    EXPECT_EQ(p.Fino.Tipo, c.tipo) << c.testo;
    if (c.utc) {
      EXPECT_EQ(p.Fino.Utc().Iso(), c.utc) << c.testo;
    }
  }
  EXPECT_EQ(L<VelPosticipata>("{\"Fino\": \"2024-05-01\"}").Fino.Iso(), "2024-05-01T00:00:00");
  for (const char* t : {"\"ieri\"", "\"2024-13-01T00:00:00\"", "\"2024-02-30\"", "\" 2024-05-01T10:00:00Z\"",
                        "\"2024-05-01 10:00:00\"", "5", "null", "\"\""})
    EXPECT_TRUE(Rifiutato<VelPosticipata>(std::string("{\"Fino\": ") + t + "}")) << t;
  // Absent from the file: the minimum date-time.
  EXPECT_EQ(L<VelPosticipata>("{\"Cartella\": \"x\"}").Fino.Ticks, 0);

  // Writing: "Z" for UTC, no fraction when zero, up to seven digits, the local offset for local times.
  ODataOra u = *ODataOra::Da(2024, 5, 1, 10, 0, 0, 0, ODataOraTipo::Utc);
  EXPECT_EQ(VelJson::Scrivi(u), "\"2024-05-01T10:00:00Z\"");
  EXPECT_EQ(VelJson::Scrivi(u.Aggiungi(ODurata{1'200'000})), "\"2024-05-01T10:00:00.12Z\"");
  EXPECT_EQ(VelJson::Scrivi(ODataOra{u.Ticks, ODataOraTipo::NonSpecificato}), "\"2024-05-01T10:00:00\"");
  ODataOra locale = u.Locale();
  int off = dataora::OffsetLocaleDaOrologioMinuti(locale.Ticks);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s%02d:%02d\"", off < 0 ? "-" : "\\u002B", std::abs(off) / 60, std::abs(off) % 60);
  std::string scritto = VelJson::Scrivi(locale);
  EXPECT_EQ(scritto.substr(scritto.size() - std::strlen(buf)), buf);
  EXPECT_EQ(VelJson::Leggi<ODataOra>(scritto)->Utc().Ticks, u.Ticks) << scritto;
  // With offset: always the offset, zero as "+00:00"; read without one, the local offset.
  EXPECT_EQ(VelJson::Scrivi(ODataOraOffset{u.Ticks, -90}), "\"2024-05-01T10:00:00-01:30\"");
  auto senza = L<VelFeed>("{\"UltimoControllo\": \"2024-05-01T10:00:00\"}").UltimoControllo;
  ASSERT_TRUE(senza);
  EXPECT_EQ(senza->Ticks, u.Ticks);
  EXPECT_EQ(senza->OffsetMinuti, dataora::OffsetLocaleDaOrologioMinuti(u.Ticks));
  auto con = L<VelFeed>("{\"UltimoControllo\": \"2024-05-01T10:00:00+02:00\"}").UltimoControllo;
  EXPECT_EQ(con->OffsetMinuti, 120);
  EXPECT_FALSE(L<VelFeed>("{\"UltimoControllo\": null}").UltimoControllo);
}

TEST(VelJsonScrittura, EscapeNumeriForma) {
  struct Caso {
    std::string testo, atteso;
  };
  for (const auto& c :
       {Caso{"è", "\"\\u00E8\""}, Caso{"<>", "\"\\u003C\\u003E\""}, Caso{"\"", "\"\\u0022\""},
        Caso{"&'+`", "\"\\u0026\\u0027\\u002B\\u0060\""}, Caso{"\\", "\"\\\\\""},
        Caso{"\r\n\t\b\f", "\"\\r\\n\\t\\b\\f\""}, Caso{std::string("\x01\x1F\x7F", 3), "\"\\u0001\\u001F\\u007F\""},
        Caso{std::string("\0", 1), "\"\\u0000\""}, Caso{"😀", "\"\\uD83D\\uDE00\""}, Caso{"\xE2\x82\xAC", "\"\\u20AC\""},
        Caso{"\xFF", "\"\\uFFFD\""}, Caso{"az AZ 09 /#$%@!", "\"az AZ 09 /#$%@!\""}}) {
    EXPECT_EQ(Scritto(c.testo), c.atteso) << c.testo;
    if (c.testo != "\xFF") {
      EXPECT_EQ(*VelJson::Leggi<std::string>(c.atteso), c.testo);
    }
  }
  // Numbers: the shortest text that reads back; never NaN or infinity.
  EXPECT_EQ(VelJson::Scrivi(280.0), "280");
  EXPECT_EQ(VelJson::Scrivi(0.5), "0.5");
  EXPECT_EQ(VelJson::Scrivi(0.1), "0.1");
  EXPECT_EQ(*VelJson::Leggi<double>(VelJson::Scrivi(1.0 / 3)), 1.0 / 3);
  VelStatoUi ui;
  ui.LarghezzaCartelle = std::nan("");
  EXPECT_THROW(VelJson::Scrivi(ui), std::invalid_argument);
  // Form: two spaces, CR LF, empty collections on one line, no line end after the root.
  VelAccountTeams t;
  t.Id = "x";
  EXPECT_EQ(VelJson::Scrivi(ListVelAccountTeams{t}),
            "[\r\n  {\r\n    \"Id\": \"x\",\r\n    \"Indirizzo\": \"\",\r\n    \"IdUtente\": \"\",\r\n"
            "    \"Attivo\": true,\r\n    \"ChiaveSegreto\": \"teams-x\"\r\n  }\r\n]");
  EXPECT_EQ(VelJson::Scrivi(ListVelAccountTeams{}), "[]");
  EXPECT_EQ(VelJson::Scrivi(DictionaryStringVelPosticipata{}), "{}");
  EXPECT_EQ(VelJson::Scrivi(std::optional<VelSpostamento>{}), "null");
}

// How each record family reads its own files: defaults of absent members, computed keys, positional records.
TEST(VelJsonRecord, EsempiDeiContratti) {
  struct Caso {
    const char* nome;
    std::function<void()> prova;
  };
  const Caso casi[] = {
      {"spostamento senza A",
       [] {
         auto s = L<VelSpostamento>("{\"Da\": \"/a\"}");
         EXPECT_EQ(s.Da, "/a");
         EXPECT_FALSE(s.A);
       }},
      {"account con il solo indirizzo",
       [] {
         auto l = L<ListVelAccount>("[{\"Indirizzo\": \"a@b.it\", \"ChiaveSegreto\": \"falsa\", \"Remoto\": 5}]");
         ASSERT_EQ(l.size(), 1u);
         const auto& a = l[0];
         EXPECT_EQ(a.Indirizzo, "a@b.it");
         EXPECT_EQ(a.Id->size(), 32u);
         EXPECT_EQ(a.PortaImap, 993);
         EXPECT_EQ(a.PortaSmtp, 465);
         EXPECT_TRUE(a.Attivo && a.LasciaSulServer);
         EXPECT_FALSE(a.FirmaPropria);
         EXPECT_EQ(a.ChiaveSegreto(), "account-" + *a.Id);
         EXPECT_EQ(a.ChiaveSegretoSmtp(), "account-" + *a.Id + "-smtp");
         EXPECT_EQ(a.Descrizione(), "a@b.it");
         std::string t = VelJson::Scrivi(l);
         for (const char* n : {"ChiaveSegreto", "ChiaveSegretoSmtp", "Descrizione", "Remoto", "CartellaArchivio",
                               "IndiceSicurezza", "IndiceSicurezzaSmtp"})
           EXPECT_EQ(t.find(std::string("\"") + n + "\""), std::string::npos) << n;
         EXPECT_NE(t.find("\"FirmaPropria\": null"), std::string::npos);
         EXPECT_NE(t.find("\"CertificatiAccettati\": {}"), std::string::npos);
       }},
      {"account: protocollo per numero e proprietà calcolate",
       [] {
         auto a = L<VelAccount>("{\"Protocollo\": 3, \"Nome\": \"Anna\", \"Indirizzo\": \"a@b.it\", \"Sicurezza\": 2}");
         EXPECT_TRUE(a.Remoto());
         EXPECT_EQ(a.Descrizione(), "Anna <a@b.it>");
         EXPECT_EQ(a.IndiceSicurezza(), 2);
         EXPECT_NE(VelJson::Scrivi(a).find("\"Protocollo\": \"Jmap\""), std::string::npos);
       }},
      {"chat: id nuovo a ogni lettura, chiave ricalcolata, porte predefinite",
       [] {
         auto a = L<ListVelServerIrc>("[{\"Host\": \"h\"}]"), b = L<ListVelServerIrc>("[{\"Host\": \"h\"}]");
         EXPECT_EQ(a[0].Id->size(), 10u);
         EXPECT_NE(a[0].Id, b[0].Id);
         EXPECT_NE(a[0].ChiaveSegreto(), b[0].ChiaveSegreto());
         EXPECT_EQ(a[0].Porta, 6697);
         EXPECT_EQ(a[0].Mostra(), "h");
         auto c = L<VelServerIrc>("{\"Id\": \"abc\", \"ChiaveSegreto\": \"irc-altro\", \"Mostra\": \"x\"}");
         EXPECT_NE(VelJson::Scrivi(c).find("\"ChiaveSegreto\": \"irc-abc\""), std::string::npos);
         EXPECT_EQ(L<VelAccountXmpp>("{}").Porta, 0);
         EXPECT_EQ(L<VelAccountXmpp>("{\"Jid\": \"solo\"}").NickStanze(), "solo");
         EXPECT_EQ(L<VelAccountXmpp>("{\"Jid\": \"u@d\", \"Nick\": \"\"}").NickStanze(), "u");
         EXPECT_FALSE(L<VelAccountXmpp>("{\"Jid\": null, \"Nick\": null}").NickStanze());
         EXPECT_TRUE(L<VelAccountMatrix>("{\"Stanze\": {}}").Stanze->empty());
         EXPECT_TRUE(L<ListVelAccountTeams>("[]").empty());
       }},
      {"attività",
       [] {
         auto d = L<VelDatiAttivita>("{}");
         EXPECT_TRUE(d.Elenchi->empty() && d.Attivita->empty() && d.DaTogliere->empty());
         auto prima = ODataOraOffset::AdessoUtc();
         auto t = L<VelDatiAttivita>("{\"Attivita\": [{\"Titolo\": \"x\"}]}").Attivita->at(0);
         EXPECT_EQ(t.Uid->size(), 32u + 9u);
         EXPECT_EQ(t.Uid->substr(32), "@velmaris");
         EXPECT_GE(t.Modificata, prima);
         EXPECT_EQ(t.Elenco, "");
         EXPECT_FALSE(t.Scadenza || t.FattaIl || t.Mail || t.Href || t.Etag);
         EXPECT_TRUE(Rifiutato<VelAttivita>("{\"Modificata\": null}"));
         EXPECT_TRUE(Rifiutato<VelAttivita>("{\"Fatta\": 1}"));
       }},
      {"regole, etichette, posticipate",
       [] {
         auto r = L<VelRegola>("{\"Nome\": \"r\"}");
         EXPECT_TRUE(r.Attiva && r.Tutte && !r.Ferma);
         EXPECT_TRUE(r.Condizioni->empty() && r.Azioni->empty());
         EXPECT_EQ(L<VelCondizioneRegola>("{\"Campo\": \"Testo\"}").Valore, "");
         auto e = L<VelEtichetta>("{\"Colore\": \"#fff\", \"Chiave\": \"k\"}");
         EXPECT_FALSE(e.Nome);
         EXPECT_NE(VelJson::Scrivi(e).find("\"Nome\": null"), std::string::npos);
         EXPECT_TRUE(L<DictionaryStringVelPosticipata>("{}").empty());
         auto p = L<DictionaryStringVelPosticipata>("{\"0042\": {\"Cartella\": \"INBOX\"}}");
         EXPECT_TRUE(p.Contiene("0042"));
         EXPECT_TRUE(Rifiutato<DictionaryStringVelPosticipata>("{\"1\": {\"Fino\": null}}"));
       }},
      {"news, rubriche, contatti",
       [] {
         auto n = L<VelServerNews>("{\"Id\": \"i\", \"ChiaveSegreto\": \"x\", \"Gruppi\": [{\"Nome\": \"g\"}]}");
         EXPECT_EQ(n.ChiaveSegreto(), "news-i");
         EXPECT_EQ(n.Porta, 563);
         EXPECT_EQ(n.Gruppi->at(0).Ultimo, 0);
         EXPECT_EQ(VelJson::Scrivi(n).find("ChiaveSegreto"), std::string::npos);
         auto r = L<VelRubricaCollegata>("{\"ChiaveSegreto\": \"rubrica-1\"}");
         EXPECT_EQ(L<VelRubricaCollegata>(VelJson::Scrivi(r)).ChiaveSegreto, "rubrica-1");
         auto c = L<VelContattoRubrica>("{\"Nome\": \"n\"}");
         EXPECT_FALSE(c.Rubrica);
         ASSERT_TRUE(c.Email);
         EXPECT_TRUE(c.Email->empty());
         EXPECT_TRUE(Rifiutato<VelServerNews>("{\"Sicurezza\": \"Ssl\"}"));
       }},
      {"posta in uscita e allegati posizionali",
       [] {
         auto a = L<VelAllegatoDaMessaggio>("{\"Nome\": \"f\", \"Indice\": 2, \"Id\": 9}");
         EXPECT_EQ(a, (VelAllegatoDaMessaggio{9, 2, "f", 0}));
         auto u = L<VelInUscita>("{\"Oggetto\": \"x\", \"Bozza\": null}");
         EXPECT_EQ(u.Tentativi, 0);
         EXPECT_FALSE(u.Bozza);
         EXPECT_TRUE(Rifiutato<VelInUscita>("{\"NonPrima\": \"domani\"}"));
         EXPECT_TRUE(Rifiutato<VelAllegatoDaMessaggio>("{\"Id\": 1.5}"));
       }},
      {"backup, certificati, origine, configurazione",
       [] {
         auto b1 = L<VelInfoBackup>("{\"Programma\": \"Velmaris\", \"Mail\": 3, \"Byte\": 4294967296}");
         auto b2 = L<VelInfoBackup>("{\"Byte\": 4294967296, \"Mail\": 3, \"Programma\": \"Velmaris\"}");
         EXPECT_EQ(b1, b2);
         EXPECT_EQ(b1.Byte, 4294967296LL);
         EXPECT_EQ(L<VelInfoBackup>("{}").Byte, 0);
         EXPECT_TRUE(Rifiutato<VelInfoBackup>("{\"Creato\": null}"));
         EXPECT_TRUE(L<ListVoce>("[]").empty());
         EXPECT_TRUE(Rifiutato<ListVoce>("[{\"Scadenza\": null}]"));
         auto o = L<VelChiaviPgpOrigine>("{\"Quando\": \"2024-01-01T00:00:00Z\"}");
         EXPECT_EQ(o.Tipo, VelOrigineChiave::Propria);
         auto c = L<VelConfigurazione::Contenuto>("{\"Account\": []}");
         EXPECT_EQ(c.Versione, 1);
         EXPECT_EQ(c.Programma, "Velmaris");
         EXPECT_FALSE(c.Impostazioni);
         EXPECT_TRUE(Rifiutato<VelConfigurazione::Contenuto>("{\"Esportato\": null}"));
       }},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    c.prova();
  }
}

TEST(VelJsonRecord, UguaglianzaHashTesto) {
  VelFinestra a{1, 2, 3.5, 4, true}, b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<VelFinestra>{}(a), std::hash<VelFinestra>{}(b));
  b.Massimizzata = false;
  EXPECT_NE(a, b);
  EXPECT_NE(std::hash<VelFinestra>{}(a), std::hash<VelFinestra>{}(b));
  EXPECT_EQ(VelJson::Testo(a), "VelFinestra { X = 1, Y = 2, L = 3.5, A = 4, Massimizzata = true }");
  EXPECT_EQ(VelJson::Testo(VelSpostamento{"/a", std::nullopt}), "VelSpostamento { Da = \"/a\", A = null }");
  VelCertificatiVoce v;
  EXPECT_EQ(VelJson::Testo(v).rfind("Voce { Impronta = null", 0), 0u);
  // The settings compare by their values, not by their subscribers.
  VelSettings s1, s2;
  auto iscrizione = s1.Cambiata.Iscrivi([](const std::string&) {});
  EXPECT_EQ(s1, s2);
  s2.MostraHtml(false);
  EXPECT_NE(s1, s2);
}

TEST(ODizionario, OrdineDiInserimentoEChiaviOrdinali) {
  ODizionario<int> d;
  for (int k = 0; k < 2000; ++k) d.Imposta(std::to_string(k), k);
  d.Imposta("7", -7);
  d.Imposta("a", 1);
  d.Imposta("A", 2);
  EXPECT_TRUE(d.Rimuovi("0"));
  EXPECT_FALSE(d.Rimuovi("0"));
  EXPECT_EQ(d.size(), 2001u);
  EXPECT_EQ(d.begin()->first, "1");
  EXPECT_EQ(*d.Trova("7"), -7);
  EXPECT_EQ(*d.Trova("a"), 1);
  EXPECT_EQ(*d.Trova("A"), 2);
  EXPECT_EQ(*d.Trova("1999"), 1999);
  auto letto = *VelJson::Leggi<ODizionario<int>>(VelJson::Scrivi(d));
  EXPECT_EQ(letto, d);
  EXPECT_EQ((--letto.end())->first, "A");
}
