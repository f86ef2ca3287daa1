// The calendar store on temporary roots with real files: calendar folders and their names,
// series written only when changed and with the zones they use, replacement of a calendar's
// content, names from outside kept inside the root, and the text cache under damage.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "calendar/ical/OICal.h"
#include "calendar/store/OCalJson.h"
#include "calendar/store/OCalendarStore.h"
#include "core/OFile.h"
#include "core/tests/TestUtil.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

OCalEvento Evento(const std::string& uid, const std::string& titolo, const char* inizio,
                  const char* tzid = "Europe/Rome") {
  OCalEvento e;
  e.Uid = uid;
  e.Titolo = titolo;
  e.Inizio = *OCalTempo::Analizza(inizio, tzid ? std::optional<std::string_view>(tzid) : std::nullopt);
  return e;
}

void Scrivi(const fs::path& p, const std::string& testo) { std::ofstream(p, std::ios::binary) << testo; }

std::vector<std::string> Nomi(const std::vector<OCalCalendario>& v) {
  std::vector<std::string> r;
  for (const auto& c : v) r.push_back(c.Id + "=" + c.Nome.value_or("?"));
  return r;
}

std::vector<std::string> Titoli(const std::vector<OCalSerie>& v) {
  std::vector<std::string> r;
  for (const auto& s : v)
    for (const auto& e : *s.Eventi) r.push_back(s.Calendario.Id + ":" + e->Titolo);
  std::sort(r.begin(), r.end());
  return r;
}

TEST(CalendarStore, CartelleDeiCalendari) {
  test::CartellaTemporanea tmp;
  const fs::path r = tmp.Percorso();
  OCalendarStore store(r);
  EXPECT_TRUE(store.Calendari().empty());
  EXPECT_EQ(store.CreaCalendario("Lavoro", "#112233", OCalTipo::Locale, std::nullopt).Id, "Lavoro");
  EXPECT_EQ(store.CreaCalendario("Lavoro", "#112233", OCalTipo::Locale, std::nullopt).Id, "Lavoro%!2");
  fs::create_directory(r / "Lavoro%!3");
  fs::create_directory(r / "b");
  fs::create_directory(r / "A");
  const auto abbonamento = store.CreaCalendario("Feste", "#445566", OCalTipo::Abbonamento, "https://x.example/f.ics");
  EXPECT_TRUE(abbonamento.SoloLettura);
  // A leading "." is escaped: the cache keeps its name; long names are cut with a stable hash.
  EXPECT_EQ(store.CreaCalendario(".testi.cache", "#000000", OCalTipo::Locale, std::nullopt).Id, "%2Etesti.cache");
  std::string cjk;
  for (int i = 0; i < 120; ++i) cjk += "日";
  const auto lungo = store.CreaCalendario(cjk, "#000000", OCalTipo::Locale, std::nullopt);
  EXPECT_LE(lungo.Id.size(), 255u);
  EXPECT_EQ(store.Calendario(lungo.Id)->Nome, cjk);
  fs::remove(r / lungo.Id / ".ocal");
  store.EliminaCalendario(lungo.Id);
  EXPECT_EQ(Nomi(store.Calendari()),
            (std::vector<std::string>{"%2Etesti.cache=.testi.cache", "A=A", "b=b", "Feste=Feste", "Lavoro=Lavoro",
                                      "Lavoro%!2=Lavoro", "Lavoro%!3=Lavoro"}));
  // Garbage or an "Id" member in ".ocal": the folder names the calendar.
  Scrivi(r / "b" / ".ocal", "{garbage");
  Scrivi(r / "A" / ".ocal", R"({"Id": "Z", "Nome": "Alfa", "Tipo": 2})");
  auto a = store.Calendario("A");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Nome, "Alfa");
  EXPECT_EQ(a->Tipo, OCalTipo::CalDav);
  EXPECT_EQ(store.Calendario("b")->Nome, "b");
  a->Colore = "#ABCDEF";
  store.SalvaCalendario(*a);
  EXPECT_EQ(store.Calendario("A"), a);
  EXPECT_FALSE(store.Calendario("Z"));
}

TEST(CalendarStore, SerieScritteSoloQuandoCambianoConLeLoroZone) {
  test::CartellaTemporanea tmp;
  const fs::path r = tmp.Percorso();
  OCalendarStore store(r);
  const auto c = store.CreaCalendario("Casa", "#000000", OCalTipo::Locale, std::nullopt);
  const std::string zone =
      "BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:europe/rome\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
      "TZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\nBEGIN:VTIMEZONE\r\nTZID:America/New_York\r\n"
      "BEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
      "END:VCALENDAR\r\n";
  const auto dati = OICal::Analizza(zone).at(0).Figli;
  store.SalvaSerie(c.Id, {Evento("a@x", "Prima", "20240501T100000")}, dati);
  const fs::path f = store.FileEvento(c.Id, "a@x");
  const std::string testo = OFile::Leggi(f);
  EXPECT_NE(testo.find("TZID:europe/rome"), std::string::npos);
  EXPECT_EQ(testo.find("America/New_York"), std::string::npos);
  EXPECT_NE(testo.find("PRODID:-//Folvane//Velmaris//IT"), std::string::npos);
  // The same series again: the file is not touched.
  const auto prima = fs::last_write_time(f);
  auto serie = store.Serie(c.Id, "a@x");
  ASSERT_TRUE(serie);
  std::vector<OCalEvento> copie;
  for (const auto& e : *serie->Eventi) copie.push_back(*e);
  ::usleep(20000);
  store.SalvaSerie(c.Id, copie, std::vector<OICalComponente>(serie->FusiDefiniti->begin(), serie->FusiDefiniti->end()));
  EXPECT_EQ(fs::last_write_time(f), prima);
  EXPECT_EQ(OFile::Leggi(f), testo);
  // A zone no component defines: the system's, so strict servers and other clients get one.
  store.SalvaSerie(c.Id, {Evento("b@x", "Seconda", "20240701T100000", "America/New_York")});
  const std::string b = OFile::Leggi(store.FileEvento(c.Id, "b@x"));
  EXPECT_NE(b.find("BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\n"), std::string::npos) << b;
  auto sb = store.Serie(c.Id, "b@x");
  ASSERT_TRUE(sb);
  EXPECT_TRUE(sb->Fusi->Definisce("America/New_York"));
  EXPECT_EQ(sb->Eventi->at(0)->Inizio.Assoluto(sb->Fusi.get()).OffsetMinuti, -240);
  // Handed-out series are the cache's shared values; a read of an unchanged file parses nothing.
  EXPECT_EQ(store.Serie(c.Id, "b@x")->Eventi, sb->Eventi);
  store.EliminaSerie(c.Id, "b@x");
  EXPECT_FALSE(store.Serie(c.Id, "b@x"));
}

TEST(CalendarStore, SostituisciENomiDaFuori) {
  test::CartellaTemporanea tmp;
  const fs::path r = tmp.Percorso();
  OCalendarStore store(r);
  const auto c = store.CreaCalendario("Abbonamento", "#000000", OCalTipo::Abbonamento, std::nullopt);
  store.SalvaSerie(c.Id, {Evento("vecchia@x", "Vecchia", "20240101T100000")});
  const std::string uidLungo(300, 'u');
  const std::string testo =
      "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\nSUMMARY:A1\r\nDTSTART:20240101T100000Z\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:b\r\nSUMMARY:B\r\nDTSTART:20240101T100000Z\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:a\r\nSUMMARY:A2\r\nRECURRENCE-ID:20240101T100000Z\r\nDTSTART:20240102T100000Z\r\n"
      "END:VEVENT\r\nBEGIN:VEVENT\r\nUID:../../fuori\r\nSUMMARY:Fuori\r\nDTSTART:20240101T100000Z\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:ctl\x01\x1f/..\r\nSUMMARY:Controllo\r\nDTSTART:20240101T100000Z\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:" +
      uidLungo + "\r\nSUMMARY:Lungo\r\nDTSTART:20240101T100000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  EXPECT_EQ(store.Sostituisci(c.Id, testo), 5);
  EXPECT_EQ(Titoli(store.Serie(c.Id)),
            (std::vector<std::string>{"Abbonamento:A1", "Abbonamento:A2", "Abbonamento:B", "Abbonamento:Controllo",
                                      "Abbonamento:Fuori", "Abbonamento:Lungo"}));
  size_t file = 0;
  for (const auto& e : fs::recursive_directory_iterator(r)) {
    if (!e.is_regular_file()) continue;
    EXPECT_EQ(e.path().parent_path(), e.path().filename() == ".testi.cache" ? r : r / c.Id) << e.path();
    EXPECT_LE(e.path().filename().string().size(), 255u);
    if (e.path().extension() == ".ics") ++file;
  }
  EXPECT_EQ(file, 5u);
  EXPECT_EQ(store.Sostituisci(c.Id, "non un calendario"), 0);
  EXPECT_EQ(store.Serie(c.Id).size(), 5u);
}

// Writes a cache file of one entry, with the parts given raw.
std::string Cache(const std::string& magia, const std::string& conteggio, const std::string& resto) {
  return magia + conteggio + resto;
}

std::string Le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

TEST(CalendarStore, CacheDeiTestiDanneggiata) {
  struct {
    const char* nome;
    std::function<std::string(const std::string& voce)> cache;
  } casi[] = {
      {"magia straniera", [](const std::string& v) { return Cache("XXXX", Le32(1), v); }},
      {"tagliata a metà voce", [](const std::string& v) { return Cache("OACT", Le32(1), v.substr(0, v.size() / 2)); }},
      {"conteggio 2^31", [](const std::string& v) { return Cache("OACT", Le32(0x80000000u), v); }},
      {"conteggio enorme", [](const std::string& v) { return Cache("OACT", Le32(0x7fffffffu), v); }},
      {"lunghezza oltre la fine",
       [](const std::string& v) { return Cache("OACT", Le32(1), v.substr(0, v.size() - 5) + "\xff\xff\xff\x7f"); }},
      {"testo che non è il file",
       [](const std::string& v) {
         // Same path and time, whole and well framed, but a text of another length: it must not
         // stand in for the file.
         const size_t testa = 1 + size_t(uint8_t(v[0])) + 8;
         const std::string falso =
             "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a@x\r\nSUMMARY:Falsa\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
         return Cache("OACT", Le32(1), v.substr(0, testa) + char(falso.size()) + falso);
       }},
  };
  for (const auto& c : casi) {
    test::CartellaTemporanea tmp;
    const fs::path r = tmp.Percorso();
    std::string voce;
    {
      OCalendarStore store(r);
      const auto cal = store.CreaCalendario("Casa", "#000000", OCalTipo::Locale, std::nullopt);
      store.SalvaSerie(cal.Id, {Evento("a@x", "Vera", "20240501T100000")});
      store.Serie();
      const std::string buono = OFile::Leggi(r / ".testi.cache");
      ASSERT_TRUE(buono.starts_with("OACT" + Le32(1))) << c.nome;
      voce = buono.substr(8);
    }
    Scrivi(r / ".testi.cache", c.cache(voce));
    OCalendarStore store(r);
    EXPECT_EQ(Titoli(store.Serie()), std::vector<std::string>{"Casa:Vera"}) << c.nome;
    EXPECT_TRUE(OFile::Leggi(r / ".testi.cache").starts_with("OACT" + Le32(1))) << c.nome;
  }
}

TEST(CalendarStore, LaCacheServeAlRiavvioEPerdeIFileSpariti) {
  test::CartellaTemporanea tmp;
  const fs::path r = tmp.Percorso();
  {
    OCalendarStore store(r);
    const auto c = store.CreaCalendario("Casa", "#000000", OCalTipo::Locale, std::nullopt);
    const auto d = store.CreaCalendario("Ufficio", "#000000", OCalTipo::Locale, std::nullopt);
    store.SalvaSerie(c.Id, {Evento("a@x", "A", "20240501T100000")});
    store.SalvaSerie(d.Id, {Evento("b@x", "B", "20240501T100000")});
    EXPECT_EQ(store.Serie().size(), 2u);
  }
  const std::string cache = OFile::Leggi(r / ".testi.cache");
  EXPECT_NE(cache.find("Casa/a@x.ics"), std::string::npos);
  fs::remove(r / "Ufficio" / "b@x.ics");
  // The cache stands in for a file of the same time and size: a restart reads one file.
  const fs::path a = r / "Casa" / "a@x.ics";
  const auto ora = fs::last_write_time(a);
  std::string t = OFile::Leggi(a);
  t.replace(t.find("SUMMARY:A"), 9, "SUMMARY:Z");
  Scrivi(a, t);
  fs::last_write_time(a, ora);
  OCalendarStore store(r);
  EXPECT_EQ(Titoli(store.Serie("Casa")), std::vector<std::string>{"Casa:A"});
  EXPECT_NE(OFile::Leggi(r / ".testi.cache").find("Ufficio/b@x.ics"), std::string::npos);  // one calendar: kept
  EXPECT_EQ(store.Serie().size(), 1u);
  EXPECT_EQ(OFile::Leggi(r / ".testi.cache").find("Ufficio/b@x.ics"), std::string::npos);
  // Foreign files and unreadable series are passed over; the others still list.
  Scrivi(r / "Casa" / "note.txt", "x");
  Scrivi(r / "Casa" / "rotto.ics", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
  fs::create_directory(r / "Casa" / "cartella.ics");
  fs::last_write_time(a, ora + std::chrono::seconds(1));
  EXPECT_EQ(Titoli(store.Serie()), std::vector<std::string>{"Casa:Z"});
}

}  // namespace

namespace {

std::vector<OCalEvento> Versione(const std::string& uid, char lettera) {
  const std::string t =
      "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:" + uid +
      "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20240501T100000Z\r\nSUMMARY:" + std::string(2000, lettera) +
      "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  return OCalendarStore::EventiConUid(OICal::Analizza(t).at(0));
}

TEST(CalendarStore, UnFiglioUccisoNelMezzoNonLasciaFileRotti) {
  test::CartellaTemporanea tmp;
  const fs::path r = tmp.Percorso();
  std::set<std::string> testi;  // every text a series file may hold
  std::string id;
  {
    OCalendarStore store(r);
    id = store.CreaCalendario("Casa", "#000000", OCalTipo::Locale, std::nullopt).Id;
    for (char l : {'B', 'A'})
      for (int u = 0; u < 3; ++u) {
        store.SalvaSerie(id, Versione("s" + std::to_string(u), l));
        testi.insert(OFile::Leggi(store.FileEvento(id, "s" + std::to_string(u))));
      }
    store.Serie();
  }
  for (int giro = 0; giro < 25; ++giro) {
    const pid_t figlio = fork();
    ASSERT_GE(figlio, 0);
    if (figlio == 0) {
      OCalendarStore store(r);
      for (int k = 0;; ++k) {
        store.SalvaSerie(id, Versione("s" + std::to_string(k % 3), k % 2 ? 'A' : 'B'));
        auto c = *store.Calendario(id);
        c.Nome = k % 2 ? "Casa" : std::string(500, 'x');
        store.SalvaCalendario(c);
        store.Serie();
      }
    }
    ::usleep(useconds_t(2000 + (giro * 7919) % 30000));
    ::kill(figlio, SIGKILL);
    int stato = 0;
    ::waitpid(figlio, &stato, 0);
    OCalendarStore store(r);
    for (const auto& e : fs::directory_iterator(r / id)) {
      const std::string nome = e.path().filename().string();
      if (nome == ".ocal") {
        EXPECT_TRUE(OCalJson::Leggi(OFile::Leggi(e.path()))) << giro;
      } else if (nome.ends_with(".ics")) {
        EXPECT_TRUE(testi.count(OFile::Leggi(e.path()))) << giro << " " << nome;
      }
    }
    EXPECT_EQ(store.Serie().size(), 3u) << giro;
    for (const auto& e : fs::directory_iterator(r))
      EXPECT_FALSE(e.path().filename().string().starts_with(".testi.cache.tmp-")) << giro;
  }
}

}  // namespace

namespace {

// The lists kept between calls: the same list while nothing changed, a new one after a write through
// the store, a file added or removed from outside, or a changed ".ocal".
TEST(CalendarStore, LeListeRestanoFincheNienteCambia) {
  test::CartellaTemporanea tmp;
  const fs::path r = tmp.Percorso();
  OCalendarStore store(r);
  const auto casa = store.CreaCalendario("Casa", "#000000", OCalTipo::Locale, std::nullopt);
  const auto lavoro = store.CreaCalendario("Lavoro", "#000000", OCalTipo::Locale, std::nullopt);
  store.SalvaSerie(casa.Id, {Evento("a@x", "A", "20240501T100000")});
  store.SalvaSerie(lavoro.Id, {Evento("b@x", "B", "20240501T100000")});
  auto prima = store.SerieCondivise();
  ASSERT_EQ(prima.size(), 2u);
  EXPECT_EQ(store.SerieCondivise(), prima);

  const std::string testoB = OFile::Leggi(store.FileEvento(lavoro.Id, "b@x"));
  store.SalvaSerie(casa.Id, {Evento("a@x", "A2", "20240501T100000")});
  auto dopo = store.SerieCondivise();
  EXPECT_NE(dopo[0], prima[0]);
  EXPECT_EQ(dopo[1], prima[1]);  // the other calendar's list is kept
  EXPECT_EQ(Titoli(store.Serie()), (std::vector<std::string>{"Casa:A2", "Lavoro:B"}));

  struct Caso {
    const char* nome;
    std::function<void()> cambia;
    std::vector<std::string> titoli;
  } casi[] = {
      {"file aggiunto da fuori",
       [&] { Scrivi(r / "Lavoro" / "c@x.ics", testoB); },
       {"Casa:A2", "Lavoro:B", "Lavoro:B"}},
      {"file tolto da fuori", [&] { fs::remove(r / "Lavoro" / "c@x.ics"); }, {"Casa:A2", "Lavoro:B"}},
      {"serie eliminata", [&] { store.EliminaSerie(casa.Id, "a@x"); }, {"Lavoro:B"}},
      {"calendario eliminato", [&] { store.EliminaCalendario(lavoro.Id); }, {}},
  };
  for (const auto& c : casi) {
    c.cambia();
    EXPECT_EQ(Titoli(store.Serie()), c.titoli) << c.nome;
  }
  store.SalvaSerie(casa.Id, {Evento("a@x", "A", "20240501T100000")});
  auto c = *store.Calendario(casa.Id);
  c.Colore = "#123456";
  store.SalvaCalendario(c);
  EXPECT_EQ(store.Serie().at(0).Calendario.Colore, "#123456");
}

TEST(CalendarStore, UnaRegolaConConteggioFinisceDoveFinisce) {
  test::CartellaTemporanea tmp;
  OCalendarStore store(tmp.Percorso());
  const auto casa = store.CreaCalendario("Casa", "#000000", OCalTipo::Locale, std::nullopt);
  auto e = Evento("a@x", "A", "20240506T100000");
  e.Regola = ORecurrenceRule::Analizza("FREQ=WEEKLY;COUNT=3");
  e.Escluse.push_back(*OCalTempo::Analizza("20240513T100000", "Europe/Rome"));
  store.SalvaSerie(casa.Id, {e});
  const auto s = store.Serie().at(0);
  // The third start is 20 May; two days' margin each side.
  EXPECT_TRUE(s.Incontra(ODataOra(*ODataOra::Da(2024, 5, 22)).Ticks, ODataOra(*ODataOra::Da(2024, 5, 23)).Ticks));
  EXPECT_FALSE(s.Incontra(ODataOra(*ODataOra::Da(2024, 5, 23)).Ticks, ODataOra(*ODataOra::Da(2024, 6, 1)).Ticks));
}

}  // namespace

namespace {

TEST(CalendarStore, LeSerieNonPortanoLeMappeDelCalendario) {
  test::CartellaTemporanea tmp;
  OCalendarStore store(tmp.Percorso());
  auto c = store.CreaCalendario("Remoto", "#112233", OCalTipo::CalDav, std::string("https://dav.example.org/c/"));
  const int n = 200;
  for (int i = 0; i < n; ++i) {
    const std::string uid = "s" + std::to_string(i) + "@x";
    store.SalvaSerie(c.Id, {Evento(uid, "T" + std::to_string(i), "20240501T100000")});
    c.Remoti->Imposta(uid, {"/c/" + uid + ".ics", "\"etag" + std::to_string(i) + "\""});
    c.Pendenti->Imposta(uid, "scrivi");
  }
  store.SalvaCalendario(c);
  // Listed in one go, read one by one (first from disk, then from the per-file cache).
  std::vector<OCalSerie> lette = store.Serie();
  for (int volta = 0; volta < 2; ++volta)
    lette.push_back(*store.Leggi(*store.Calendario(c.Id), store.FileEvento(c.Id, "s7@x")));
  ASSERT_EQ(lette.size(), size_t(n) + 2);
  for (const auto& s : lette) {
    EXPECT_EQ(s.Calendario.Id, c.Id);
    EXPECT_EQ(s.Calendario.Colore, "#112233");
    EXPECT_EQ(s.Calendario.Tipo, OCalTipo::CalDav);
    EXPECT_TRUE(s.Calendario.Remoti && s.Calendario.Remoti->empty()) << s.Uid;
    EXPECT_TRUE(s.Calendario.Pendenti && s.Calendario.Pendenti->empty()) << s.Uid;
  }
  const auto salvato = *store.Calendario(c.Id);
  EXPECT_EQ(salvato.Remoti->size(), size_t(n));
  EXPECT_EQ(salvato.Pendenti->size(), size_t(n));
}

}  // namespace
