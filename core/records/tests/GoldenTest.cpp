// Every root record written by the contract equals its checked-in file and reads back equal.
// VELMARIS_AGGIORNA_GOLDEN=1 rewrites the files (review the diff before committing it).
#include <gtest/gtest.h>

#include <cstdlib>

#include "Fixture.h"
#include "VelPercorsiProva.h"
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

ODataOra Utc(int a, int m, int g, int h, int mi, int s, int64_t frazione = 0) {
  auto d = *ODataOra::Da(a, m, g, h, mi, s, 0, ODataOraTipo::Utc);
  d.Ticks += frazione;
  return d;
}
ODataOra NonSpecificato(int a, int m, int g, int h, int mi, int s) { return *ODataOra::Da(a, m, g, h, mi, s); }
ODataOraOffset ConOffset(int a, int m, int g, int h, int mi, int s, int offset) {
  return ODataOraOffset{NonSpecificato(a, m, g, h, mi, s).Ticks, offset};
}

template <class T>
void Golden(const std::string& nome, const T& valore) {
  SCOPED_TRACE(nome);
  const std::string testo = VelJson::Scrivi(valore);
  const auto file = std::filesystem::path(VELMARIS_TEST_DATA) / "golden" / (nome + ".json");
  if (std::getenv("VELMARIS_AGGIORNA_GOLDEN")) prova::ScriviTutto(file, testo);
  EXPECT_EQ(testo, prova::LeggiTutto(file));
  auto letto = VelJson::Leggi<T>(testo);
  ASSERT_TRUE(letto.has_value());
  EXPECT_EQ(*letto, valore);
  EXPECT_EQ(VelJson::Scrivi(*letto), testo);
}

VelAccount Account() {
  VelAccount a;
  a.Id = "0123456789abcdef0123456789abcdef";
  a.Nome = "Anna Rossi";
  a.Indirizzo = "anna@example.org";
  a.ServerImap = "imap.example.org";
  a.Sicurezza = OImapSicurezza::StartTls;
  a.Utente = "anna";
  a.Autenticazione = VelAutenticazione::Google;
  a.Protocollo = VelProtocollo::Jmap;
  a.GiorniSulServer = 30;
  a.CertificatiAccettati->Imposta("imap.example.org", "AB:CD");
  a.ServerSmtp = "smtp.example.org";
  a.PortaSmtp = 587;
  a.UtenteSmtp = "anna";
  a.CartelleSpeciali->Imposta("\\Sent", "Posta inviata");
  a.CartelleSpeciali->Imposta("\\Trash", "Cestino");
  a.FirmaPropria = "-- \r\nAnna";
  return a;
}

VelSettings Impostazioni() {
  VelSettings s;
  s.Tema(VelTema::Scuro);
  s.CartellaArchivio("/home/anna/Posta");
  s.ImpostaFidato("news@example.org", true);
  s.Firma("Saluti & baci <Anna>");
  s.RitardoInvioSecondi(30);
  s.PromemoriaPredefinitoMinuti(std::nullopt);
  s.UltimoControlloAggiornamenti(ConOffset(2024, 5, 1, 10, 0, 0, 120));
  VelRegola r;
  r.Nome = "Fatture";
  r.Condizioni->push_back({VelCampoRegola::Oggetto, VelConfrontoRegola::IniziaCon, "Fattura"});
  r.Azioni->push_back({VelAzioneRegola::Sposta, "Amministrazione"});
  r.Azioni->push_back({VelAzioneRegola::Etichetta, "$label1"});
  r.Ferma = true;
  s.ImpostaRegole({r});
  s.ImpostaModelli({VelModello{"Grazie", "Grazie mille!"}});
  s.ImpostaRicerche({VelRicercaSalvata{"Non lette", "non:letto"}});
  return s;
}

}  // namespace

TEST(Golden, ImpostazioniEStatoUi) {
  Golden("settings-predefinite", VelSettings());
  Golden("settings", Impostazioni());
  VelStatoUi ui;
  ui.Finestre->Imposta("principale", VelFinestra{-8, 12, 1280.5, 800, true});
  ui.Finestre->Imposta("lettura", VelFinestra{100, 100, 900, 700, false});
  ui.LarghezzaCartelle = 312.25;
  ui.Ordina = VelColonna::Oggetto;
  ui.Discendente = false;
  Golden("ui", ui);
  Golden("sposta-archivio", VelSpostamento{"/home/anna/posta", "/media/disco/posta"});
}

TEST(Golden, AccountEConfigurazione) {
  VelAccount b;
  b.Id = "fedcba9876543210fedcba9876543210";
  b.Indirizzo = "bob@example.net";
  b.Protocollo = VelProtocollo::Pop3;
  Golden("accounts", ListVelAccount{Account(), b});
  VelConfigurazione::Contenuto c;
  c.Esportato = ConOffset(2024, 12, 24, 18, 30, 5, 60);
  c.Impostazioni = VelSettings();
  c.Impostazioni->CartellaArchivio(std::nullopt);
  c.Account = ListVelAccount{Account()};
  Golden("configurazione", c);
  VelConfigurazione::Contenuto senza;
  senza.Esportato = ConOffset(2024, 12, 24, 18, 30, 5, -300);
  Golden("configurazione-senza-impostazioni", senza);
}

TEST(Golden, PostaInUscitaEAttivita) {
  VelInUscita u;
  u.AccountId = "0123456789abcdef0123456789abcdef";
  u.Mittente = "anna@example.org";
  u.Destinatari = std::vector<std::string>{"bob@example.net", "carla@example.com"};
  u.Risposta = 42;
  u.Tentativi = 2;
  u.Oggetto = "Re: Preventivo";
  u.NonPrima = Utc(2024, 6, 3, 8, 15, 0, 5'000'000);
  u.Programmato = true;
  VelBozza bz;
  bz.AccountId = u.AccountId;
  bz.A = "Bob <bob@example.net>";
  bz.Oggetto = u.Oggetto;
  bz.Testo = "Ciao Bob,\r\nin allegato.\r\n";
  bz.FileAllegati = std::vector<std::string>{"/home/anna/preventivo.pdf"};
  bz.AllegatiDaMessaggio->push_back(VelAllegatoDaMessaggio{7, 1, "foto.jpg", 5'000'000'000LL});
  bz.InRispostaA = "<abc@example.net>";
  bz.Riferimenti = std::vector<std::string>{"<abc@example.net>"};
  bz.Risposta = 42;
  bz.Firma = true;
  u.Bozza = bz;
  u.Errore = "il server non offre STARTTLS";
  Golden("uscita", u);
  VelInUscita vuota;
  Golden("uscita-senza-bozza", vuota);

  VelDatiAttivita d;
  VelElencoAttivita e;
  e.Id = "a1b2c3d4e5f6";
  e.Nome = "Casa";
  e.Tipo = VelTipoElencoAttivita::CalDav;
  e.Url = "https://dav.example.org/tasks/";
  e.Account = "caldav-a1b2c3d4e5f6";
  d.Elenchi->push_back(e);
  VelAttivita t;
  t.Uid = "00112233445566778899aabbccddeeff@velmaris";
  t.Elenco = e.Id;
  t.Titolo = "Comprare il latte";
  t.Fatta = true;
  t.FattaIl = ConOffset(2024, 3, 2, 9, 0, 0, 60);
  t.Priorita = 5;
  t.Modificata = ConOffset(2024, 3, 2, 9, 0, 0, 0);
  d.Attivita->push_back(t);
  VelAttivita t2 = t;
  t2.Uid = "ffeeddccbbaa99887766554433221100@velmaris";
  t2.Fatta = false;
  t2.FattaIl.reset();
  t2.Scadenza = NonSpecificato(2024, 3, 10, 0, 0, 0);
  t2.Mail = "<m1@example.org>";
  d.Attivita->push_back(t2);
  d.DaTogliere->push_back("vecchia@velmaris");
  Golden("attivita", d);
}

TEST(Golden, SicurezzaEBackup) {
  Golden("personali", ListVoce{VelCertificatiVoce{"A1B2C3", "anna@example.org", "Anna Rossi", "CA Esempio",
                                                  Utc(2026, 1, 31, 23, 59, 59)}});
  Golden("origine", VelChiaviPgpOrigine{VelOrigineChiave::Autocrypt, Utc(2024, 2, 29, 12, 0, 0, 1)});
  Golden("velmaris-backup", VelInfoBackup{"Velmaris", "1.2.3", NonSpecificato(2024, 7, 1, 22, 5, 0), "portatile", 12345,
                                          3, 5'368'709'120LL});
}

TEST(Golden, ListeDelMotoreEChat) {
  VelServerNews n;
  n.Id = "abcdefabcdef";
  n.Host = "news.example.org";
  n.Sicurezza = VelSicurezzaNews::StartTls;
  n.Gruppi->push_back(VelGruppoNews{"comp.lang.c++", 3'000'000'000LL, std::nullopt});
  n.Gruppi->push_back(VelGruppoNews{"it.test", 5, "gruppo non trovato"});
  n.UltimoControllo = ConOffset(2024, 1, 1, 0, 0, 0, 0);
  Golden("news", ListVelServerNews{n});
  VelFeed f;
  f.Nome = "Notizie";
  f.Url = "https://example.org/feed.xml";
  f.ETag = "\"xyz\"";
  f.Visti = std::vector<std::string>{"id-1", "id-2"};
  Golden("notizie", ListVelFeed{f});
  VelRubricaCollegata r;
  r.Id = "123456abcdef";
  r.Tipo = VelTipoRubrica::Google;
  r.Nome = "Lavoro";
  r.Contatti = 120;
  r.ChiaveSegreto = "rubrica-123456abcdef";
  Golden("rubriche", ListVelRubricaCollegata{r});
  VelContattoRubrica c;
  c.Nome = "Zoë 😀 Müller";
  c.Email = std::vector<std::string>{"zoe@example.de"};
  c.Note = "tab\there\\ ` ' \x01";
  c.Rubrica = r.Id;
  Golden("contatti", ListVelContattoRubrica{c, VelContattoRubrica{}});
  DictionaryStringVelPosticipata p;
  p.Imposta("1024", VelPosticipata{Utc(2024, 5, 2, 7, 0, 0), "INBOX"});
  p.Imposta("7", VelPosticipata{Utc(2024, 5, 3, 7, 0, 0), "Lavoro/Clienti"});
  Golden("posticipate", p);

  VelServerIrc irc;
  irc.Id = "0a1b2c3d4e";
  irc.Host = "irc.example.org";
  irc.Nick = "anna";
  irc.Canali = std::vector<std::string>{"#velmaris", "#c++"};
  Golden("irc", ListVelServerIrc{irc});
  VelAccountMatrix m;
  m.Id = "5f6e7d8c9b";
  m.Utente = "@anna:example.org";
  m.Server = "https://matrix.example.org";
  m.Stanze->Imposta("!abc:example.org", "Famiglia");
  Golden("matrix", ListVelAccountMatrix{m});
  VelAccountTeams tm;
  tm.Id = "aaaaabbbbb";
  tm.Indirizzo = "anna@contoso.example";
  Golden("teams", ListVelAccountTeams{tm});
  VelAccountXmpp x;
  x.Id = "cccccddddd";
  x.Jid = "anna@jabber.example.org";
  x.Stanze = std::vector<std::string>{"sala@conference.example.org"};
  Golden("xmpp", ListVelAccountXmpp{x});
}
