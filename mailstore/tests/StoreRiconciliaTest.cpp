#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "ArchivioTestUtil.h"
#include "mailstore/archive/OMailStore.h"

using namespace vel;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string Msg(const std::string& oggetto, const std::string& corpo = "testo") {
  return prova::Messaggio("x@y.it", "z@w.it", oggetto, corpo);
}

int32_t Cerca(OMailStore& s, const std::string& q) {
  return int32_t(s.Indice().Cerca(OMailQuery::Analizza(q), 1000).size());
}

// Polls `fatto` until it holds, at most 10 s; its last answer.
bool Entro(const std::function<bool()>& fatto) {
  for (int i = 0; i < 500 && !fatto(); ++i) std::this_thread::sleep_for(20ms);
  return fatto();
}

// Sets a file's modification time a little into the past, as another program's edit might.
void Indietro(const std::string& p) { fs::last_write_time(p, fs::last_write_time(p) - 10s); }

}  // namespace

TEST(StoreRiconcilia, FilesDroppedCopiedMovedEditedRemoved) {
  test::CartellaTemporanea c;
  OMailStore s(c.Percorso());
  auto a = s.Salva("Acct", {"A"}, Msg("originale"), 9, OMailFlags::Letto, true, std::vector<std::string>{"lab"});
  s.Cartella("Acct", {"B"});
  EXPECT_EQ(s.Riconcilia().Totale(), 0);

  prova::Scrivi(c / "Acct/A/copia.eml", Msg("copiato dentro"));
  prova::Scrivi(c / "Acct/A/900.eml", Msg("novecento"));
  prova::Scrivi(c / "Acct/A/note.txt", "non un messaggio");
  prova::Scrivi(c / "Acct/A/-5.eml", Msg("nome strano"));
  fs::copy_file(c / ("Acct/A/" + a.NomeFile()), c / ("Acct/B/" + a.NomeFile()));
  auto r = s.Riconcilia();
  EXPECT_EQ(r.Aggiunti, 4);
  EXPECT_EQ(r.Spostati + r.Modificati + r.Rimossi, 0);
  EXPECT_EQ(r.File, 5);
  EXPECT_FALSE(fs::exists(c / "Acct/A/copia.eml"));
  EXPECT_TRUE(fs::exists(c / "Acct/A/900.eml"));
  EXPECT_TRUE(fs::exists(c / "Acct/A/note.txt"));
  EXPECT_EQ(s.Tabella().Trova(900)->Oggetto, "novecento");
  EXPECT_EQ(s.Tabella().Trova(a.Id)->Cartella, "Acct/A");  // the copy got a new id
  EXPECT_EQ(Cerca(s, "originale"), 2);
  EXPECT_EQ(Cerca(s, "copiato"), 1);
  EXPECT_GE(s.Salva("Acct", {"A"}, Msg("dopo"), 0, OMailFlags::Nessuno, true, std::nullopt).Id, 901);
  EXPECT_EQ(r.ToString(), "aggiunti 4, modificati 0, spostati 0, rimossi 0");

  // Moved by hand: the record follows with flags, labels and uid.
  fs::create_directories(c / "Acct/C");
  fs::rename(c / ("Acct/A/" + a.NomeFile()), c / ("Acct/C/" + a.NomeFile()));
  r = s.Riconcilia();
  EXPECT_EQ(r.Spostati, 1);
  auto m = *s.Tabella().Trova(a.Id);
  EXPECT_EQ(m.Cartella, "Acct/C");
  EXPECT_EQ(m.Uid, 9u);
  EXPECT_EQ(m.Flag, OMailFlags::Letto);
  EXPECT_EQ(m.Etichette, (std::vector<std::string>{"lab"}));

  // Edited by another program: read again, flags kept.
  std::string p = c / ("Acct/C/" + a.NomeFile());
  prova::Scrivi(p, Msg("riscritto", "nuovo contenuto"));
  Indietro(p);
  r = s.Riconcilia();
  EXPECT_EQ(r.Modificati, 1);
  EXPECT_EQ(s.Tabella().Trova(a.Id)->Oggetto, "riscritto");
  EXPECT_EQ(s.Tabella().Trova(a.Id)->Flag, OMailFlags::Letto);
  EXPECT_EQ(Cerca(s, "riscritto"), 1);
  EXPECT_EQ(Cerca(s, "originale"), 1);  // only the copy now

  fs::remove(p);
  r = s.Riconcilia();
  EXPECT_EQ(r.Rimossi, 1);
  EXPECT_FALSE(s.Tabella().Trova(a.Id));
  EXPECT_EQ(Cerca(s, "riscritto"), 0);
}

TEST(StoreRiconcilia, NamesThatOnlyLookLikeIdsGetTheirOwn) {
  test::CartellaTemporanea c;
  OMailStore s(c.Percorso());
  auto a = s.Salva("A", {"B"}, Msg("primo"), 3, OMailFlags::Letto, true, std::nullopt);
  fs::copy_file(c / ("A/B/" + a.NomeFile()), c / ("A/B/" + std::to_string(a.Id) + ".EML"));
  fs::copy_file(c / ("A/B/" + a.NomeFile()), c / ("A/B/0" + a.NomeFile()));
  auto r = s.Riconcilia();
  EXPECT_EQ(r.Aggiunti, 2);
  EXPECT_EQ(r.Rimossi + r.Spostati + r.Modificati, 0);
  EXPECT_EQ(s.Tabella().Trova(a.Id)->Flag, OMailFlags::Letto);
  for (const auto& x : s.Tabella().Tutti()) EXPECT_EQ(s.Leggi(x.Id), Msg("primo"));
  EXPECT_EQ(s.Riconcilia().Totale(), 0);
}

TEST(StoreRiconcilia, RebuildsTheTableFromFilesWhenItIsLost) {
  test::CartellaTemporanea c;
  std::vector<int32_t> ids;
  {
    OMailStore s(c.Percorso());
    for (int i = 0; i < 20; ++i)
      ids.push_back(s.Salva("A", {"B"}, Msg("m" + std::to_string(i)), 0, OMailFlags::Nessuno, true, std::nullopt).Id);
  }
  prova::Scrivi(c / ".omail/tabella.log", "rovinato");
  fs::remove(c / ".omail/next.id");
  OMailStore s(c.Percorso());
  EXPECT_EQ(s.Tabella().Conteggio(), 0);
  auto r = s.Riconcilia();
  EXPECT_EQ(r.Aggiunti, 20);
  for (int32_t id : ids) EXPECT_TRUE(s.Tabella().Trova(id));
  EXPECT_GT(s.Salva("A", {"B"}, Msg("nuovo"), 0, OMailFlags::Nessuno, true, std::nullopt).Id, ids.back());
}

// The listing reads each folder once: files in nested folders and at the root, names the store
// would not give, links to files, a folder linked in (never walked), the control folder (never
// listed); what it finds is what a walk of the tree finds.
TEST(StoreRiconcilia, TheListingFindsWhatAWalkOfTheTreeFinds) {
  test::CartellaTemporanea c, fuori;
  OMailStore s(c.Percorso());
  auto a = s.Salva("Acct", {"A"}, Msg("uno"), 1, OMailFlags::Nessuno, true, std::nullopt);
  auto b = s.Salva("Acct", {"A", "Sotto", "Ancora"}, Msg("due"), 2, OMailFlags::Nessuno, true, std::nullopt);
  prova::Scrivi(c / "Acct/A/Sotto/a mano.EML", Msg("a mano"));
  prova::Scrivi(c / "radice.eml", Msg("alla radice"));
  prova::Scrivi(c / ".omail/nascosto.eml", Msg("mai"));
  prova::Scrivi(fuori / "Fuori/77.eml", Msg("fuori"));
  prova::Scrivi(fuori / "legato.eml", Msg("legato"));
  fs::create_directory_symlink(fuori / "Fuori", c / "Acct/Legata");
  fs::create_symlink(fuori / "legato.eml", c / "Acct/A/legato.eml");
  auto e = s.ElencaFile();
  EXPECT_TRUE(e.Completo);
  std::set<std::string> trovati;
  for (const auto& f : e.File) {
    trovati.insert(s.PercorsoDi(e, f));
    int64_t len = 0;
    EXPECT_EQ(f.Tick, OMailStore::TickFile(s.PercorsoDi(e, f), &len));
    EXPECT_EQ(f.Lunghezza, len);
  }
  const std::string r = fs::path(c.Percorso()).lexically_normal().string();
  EXPECT_EQ(trovati,
            (std::set<std::string>{r + "/Acct/A/" + a.NomeFile(), r + "/Acct/A/Sotto/Ancora/" + b.NomeFile(),
                                   r + "/Acct/A/Sotto/a mano.EML", r + "/radice.eml", r + "/Acct/A/legato.eml"}));
  auto ris = s.Riconcilia();
  EXPECT_EQ(ris.File, 5);
  EXPECT_GE(ris.Aggiunti, 2) << "the file named by hand and the link";
  EXPECT_EQ(ris.Modificati + ris.Spostati + ris.Rimossi, 0);
  EXPECT_EQ(s.Tabella().Trova(a.Id)->Oggetto, "uno");
  EXPECT_EQ(s.Riconcilia().Totale(), 0);
}

// A close while a reconciliation lists or reads the disk ends it at once, having removed nothing;
// the next start's reconciliation finds every change.
TEST(StoreRiconcilia, ACloseStopsItAndTheNextStartCompletesIt) {
  test::CartellaTemporanea c;
  std::vector<int32_t> salvati;
  {
    OMailStore s(c.Percorso());
    for (int i = 0; i < 20; ++i)
      salvati.push_back(
          s.Salva("A", {"B"}, Msg("salvato " + std::to_string(i)), 0, OMailFlags::Letto, true, std::nullopt).Id);
  }
  constexpr int kAMano = 3000;
  for (int i = 0; i < kAMano; ++i)
    prova::Scrivi(c / (std::string(i % 2 ? "A/B/" : "A/C/") + "mano" + std::to_string(i) + ".eml"), Msg("a mano"));
  fs::remove(c / ("A/B/" + std::to_string(salvati[0]) + ".eml"));
  {
    OMailStore s(c.Percorso());
    ORiconciliazione r;
    std::thread t([&] { r = s.Riconcilia(); });
    s.Dispose();
    t.join();
    if (r.Interrotta) {
      EXPECT_EQ(r.Rimossi, 0) << r.ToString();
    }
    // Once closed, nothing more is looked at.
    EXPECT_TRUE(s.Riconcilia().Interrotta);
  }
  OMailStore s(c.Percorso());
  auto r = s.Riconcilia();
  EXPECT_FALSE(r.Interrotta);
  EXPECT_EQ(s.Tabella().Conteggio(), 19 + kAMano);
  EXPECT_FALSE(s.Tabella().Trova(salvati[0]));
  for (size_t k = 1; k < salvati.size(); ++k) EXPECT_EQ(s.Tabella().Trova(salvati[k])->Flag, OMailFlags::Letto);
  EXPECT_EQ(s.Riconcilia().Totale(), 0);
}

TEST(StoreRiconcilia, WatcherDebouncesOutsideChangesAndIgnoresOwnOnes) {
  test::CartellaTemporanea c;
  OMailStore s(c.Percorso());
  s.Cartella("Acct", {"INBOX"});
  std::atomic<int> giri{0}, callback{0}, aggiunti{0};
  auto iscrizione = s.Riconciliata.Iscrivi([&](const ORiconciliazione& r) {
    ++giri;
    aggiunti += r.Aggiunti;
  });
  s.AvviaOsservazione([&](const ORiconciliazione&) { ++callback; }, 300);

  // Our own saves, control files, hidden names and temporary files start nothing.
  s.Salva("Acct", {"INBOX"}, Msg("proprio"), 0, OMailFlags::Nessuno, true, std::nullopt);
  s.Salva("Nuovo", {"Livello"}, Msg("proprio"), 0, OMailFlags::Nessuno, false, std::nullopt);
  prova::Scrivi(c / ".omail/altro.json", "{}");
  prova::Scrivi(c / "Acct/INBOX/.omailimap", "stato");
  prova::Scrivi(c / "Acct/INBOX/5.eml.tmp-12345678", "x");
  std::this_thread::sleep_for(900ms);
  EXPECT_EQ(giri.load(), 0);

  // A burst of outside changes gives one run after the last one.
  for (int i = 0; i < 5; ++i) {
    prova::Scrivi(c / ("Acct/INBOX/fuori" + std::to_string(i) + ".eml"), Msg("fuori"));
    std::this_thread::sleep_for(60ms);
  }
  ASSERT_TRUE(Entro([&] { return aggiunti.load() == 5 && callback.load() == giri.load(); }));
  std::this_thread::sleep_for(700ms);  // past the debounce again: no further run follows
  // One run as a rule; a very busy machine may stretch a pause past the debounce and give two.
  EXPECT_GE(giri.load(), 1);
  EXPECT_LE(giri.load(), 2);
  EXPECT_EQ(callback.load(), giri.load());
  EXPECT_EQ(aggiunti.load(), 5);

  // Directories made by another program after the start are watched too, at any depth.
  // The new folders start a run of their own; the file comes after it, so that only a watch on
  // the deepest one sees it.
  const int primaDelleCartelle = giri.load();
  fs::create_directories(c / "Altro/x/y/z");
  ASSERT_TRUE(Entro([&] { return giri.load() > primaDelleCartelle; }));
  prova::Scrivi(c / "Altro/x/y/z/profondo.eml", Msg("profondo"));
  ASSERT_TRUE(Entro([&] { return Cerca(s, "profondo") != 0; }));
  EXPECT_EQ(Cerca(s, "profondo"), 1);
  // The file's write may end in one more event and run: wait until a debounce passes without one.
  for (int g = -1; g != giri.load();) {
    g = giri.load();
    std::this_thread::sleep_for(700ms);
  }

  // A run that changes nothing raises the event but does not call back.
  int prima = callback.load();
  s.Riconcilia();
  EXPECT_EQ(callback.load(), prima);
  s.FermaOsservazione();
  EXPECT_FALSE(s.InOsservazione());
  s.FermaOsservazione();
  EXPECT_FALSE(s.UltimoErrore());
}

TEST(StoreRiconcilia, WatcherCanBeStoppedFromItsCallback) {
  test::CartellaTemporanea c;
  OMailStore s(c.Percorso());
  s.Cartella("A", {"B"});
  std::atomic<int> chiamate{0};
  s.AvviaOsservazione(
      [&](const ORiconciliazione&) {
        ++chiamate;
        s.FermaOsservazione();
      },
      50);
  prova::Scrivi(c / "A/B/x.eml", Msg("uno"));
  for (int i = 0; i < 200 && s.InOsservazione(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(s.InOsservazione());
  prova::Scrivi(c / "A/B/y.eml", Msg("due"));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(chiamate.load(), 1);
}
