#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <filesystem>
#include <random>
#include <set>

#include "ArchivioTestUtil.h"
#include "core/OAnnullamento.h"
#include "core/OAppendLog.h"
#include "mailstore/archive/OMailIndex.h"
#include "mailstore/archive/OTokenizer.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

uint32_t Fnv(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

OMessaggioArchivio Msg(const std::string& oggetto, const std::string& corpo = "") {
  OMessaggioArchivio m;
  m.Oggetto = oggetto;
  m.TestoPerIndice = corpo;
  m.Da = OIndirizzoArchivio{"Mario Rossi", "mario@esempio.it"};
  return m;
}

std::vector<int32_t> Cerca(OMailIndex& i, const std::string& q, int32_t limite = 1000) {
  return i.Cerca(OMailQuery::Analizza(q), limite);
}

// The head of a snapshot: header, live ids, deleted ids, the list count and an entry of 28 bytes per
// list (key, count, last, bytes, start, check of the bytes), then the check of all of it; the
// lists' bytes follow.
struct Testata {
  size_t voci = 0;   // where the entries start
  size_t liste = 0;  // how many
  size_t controllo() const { return voci + 28 * liste; }
};
int32_t Int(const std::string& f, size_t pos) {
  int32_t v;
  std::memcpy(&v, f.data() + pos, 4);
  return v;
}
Testata LeggiTestata(const std::string& foto) {
  size_t pos = 16;
  pos += 4 + 12 * size_t(Int(foto, pos));
  pos += 4 + 12 * size_t(Int(foto, pos));
  return {pos + 4, size_t(Int(foto, pos))};
}
// Where the bytes of each list start, by the list's id count.
std::map<int32_t, size_t> ListePerConteggio(const std::string& foto) {
  const Testata t = LeggiTestata(foto);
  std::map<int32_t, size_t> r;
  for (size_t k = 0; k < t.liste; ++k) {
    uint64_t inizio;
    std::memcpy(&inizio, foto.data() + t.voci + 28 * k + 16, 8);
    r[Int(foto, t.voci + 28 * k + 4)] = size_t(inizio);
  }
  return r;
}
// Makes every check of a changed snapshot right again, as only a forged file would have them.
void Risigilla(std::string& f) {
  const Testata t = LeggiTestata(f);
  for (size_t k = 0; k < t.liste; ++k) {
    const size_t v = t.voci + 28 * k;
    uint64_t inizio;
    std::memcpy(&inizio, f.data() + v + 16, 8);
    const uint32_t h = Fnv1a(f.data() + inizio, uint32_t(Int(f, v + 12)));
    std::memcpy(f.data() + v + 24, &h, 4);
  }
  const uint32_t h = Fnv1a(f.data(), t.controllo());
  std::memcpy(f.data() + t.controllo(), &h, 4);
}

}  // namespace

TEST(Index, NewFolderAndFrameBytes) {
  prova::Cartella c;
  std::string dir = c / "indice";
  {
    OMailIndex i(dir);
    EXPECT_EQ(prova::Leggi(dir + "/diretto.log"), std::string("OLID\x01\x00\x00\x00", 8));
    EXPECT_EQ(fs::file_size(dir + "/termini.log"), 0u);
    EXPECT_FALSE(fs::exists(dir + "/inverso.dat"));
    i.Aggiungi(7, {9, 300});
    std::string payload("\x01\x07\x00\x00\x00\x02\x09\xA3\x02", 9);
    uint32_t h = Fnv(payload);
    std::string atteso = std::string("\x09\x00\x00\x00", 4) + payload + std::string(reinterpret_cast<char*>(&h), 4);
    EXPECT_EQ(prova::Leggi(dir + "/diretto.log").substr(8), atteso);
    i.Elimina(12345);  // unknown: nothing written
    EXPECT_EQ(fs::file_size(dir + "/diretto.log"), 8u + atteso.size());
  }
  // A close leaves a small delta in the log, for the next open to replay.
  EXPECT_FALSE(fs::exists(dir + "/inverso.dat"));
}

TEST(Index, ForeignForwardLogStartsTheIndexAgain) {
  prova::Cartella c;
  std::string dir = c / "indice";
  fs::create_directories(dir);
  prova::Scrivi(dir + "/diretto.log", std::string("OLID\x02\x00\x00\x00 di un'altra versione", 30));
  {
    OMailIndex i(dir);
    EXPECT_EQ(i.Conteggio(), 0);
    i.Aggiungi(4, i.Vettore(Msg("delta")));
  }
  OMailIndex i(dir);
  EXPECT_EQ(Cerca(i, "delta"), (std::vector<int32_t>{4}));
}

TEST(Index, AddReplaceDeleteAndSearchOrder) {
  prova::Cartella c;
  OMailIndex i(c / "indice");
  for (int id = 1; id <= 10; ++id) i.Aggiungi(id, i.Vettore(Msg("fattura numero", "corpo " + std::to_string(id))));
  EXPECT_EQ(Cerca(i, "fattura", 3), (std::vector<int32_t>{10, 9, 8}));
  i.Aggiungi(5, i.Vettore(Msg("ricevuta")));
  EXPECT_EQ(Cerca(i, "fattura").size(), 9u);
  EXPECT_EQ(Cerca(i, "ricevuta"), (std::vector<int32_t>{5}));
  i.Elimina(5);
  EXPECT_TRUE(Cerca(i, "ricevuta").empty());
  EXPECT_EQ(i.Conteggio(), 9);
  i.Aggiungi(5, i.Vettore(Msg("ricevuta")));
  EXPECT_EQ(Cerca(i, "ricevuta"), (std::vector<int32_t>{5}));
  EXPECT_EQ(Cerca(i, "-ricevuta").size(), 9u);  // no groups: every live message minus the excluded
  EXPECT_EQ(Cerca(i, "da:mario oggetto:fattura").size(), 9u);
  EXPECT_TRUE(Cerca(i, "oggetto:mario").empty());
  EXPECT_EQ(Cerca(i, "fatt*").size(), 9u);
}

TEST(Index, CancelledSearchThrows) {
  prova::Cartella c;
  OMailIndex i(c / "indice");
  i.Aggiungi(1, i.Vettore(Msg("uno")));
  std::stop_source s;
  s.request_stop();
  EXPECT_THROW(i.Cerca(OMailQuery::Analizza("uno"), 10, nullptr, nullptr, s.get_token()), OperazioneAnnullata);
}

TEST(Index, DamagedLogTailIsCut) {
  for (int danno : {0, 1, 2}) {
    prova::Cartella c;
    std::string dir = c / "indice";
    int64_t fineSecondo;
    {
      OMailIndex i(dir);
      i.Aggiungi(1, i.Vettore(Msg("alfa")));
      i.Aggiungi(2, i.Vettore(Msg("beta")));
      fineSecondo = int64_t(fs::file_size(dir + "/diretto.log"));
      i.Aggiungi(3, i.Vettore(Msg("gamma")));
    }
    fs::remove(dir + "/inverso.dat");
    std::string d = prova::Leggi(dir + "/diretto.log");
    if (danno == 0) d.resize(d.size() - 3);                                      // cut in the middle of the last frame
    else if (danno == 1) d[size_t(fineSecondo) + 6] ^= 1;                        // payload bit of frame 3 flipped
    else d.replace(size_t(fineSecondo), 4, std::string("\xff\xff\xff\x7f", 4));  // absurd length
    prova::Scrivi(dir + "/diretto.log", d);
    OMailIndex i(dir);
    EXPECT_EQ(i.Conteggio(), 2) << danno;
    EXPECT_EQ(int64_t(fs::file_size(dir + "/diretto.log")), fineSecondo);
    EXPECT_EQ(Cerca(i, "beta"), (std::vector<int32_t>{2}));
    EXPECT_TRUE(Cerca(i, "gamma").empty());
  }
}

TEST(Index, DamagedSnapshotFallsBackToTheLog) {
  prova::Cartella c;
  std::string dir = c / "indice";
  {
    OMailIndex i(dir);
    for (int id = 1; id <= 50; ++id) i.Aggiungi(id, i.Vettore(Msg("parola" + std::to_string(id % 5), "testo comune")));
    i.Elimina(3);
    i.Salva();
    i.Aggiungi(51, i.Vettore(Msg("dopo la fotografia")));
  }
  std::string foto = prova::Leggi(dir + "/inverso.dat");
  std::mt19937 rng(3);
  auto controlla = [&](const std::string& come) {
    OMailIndex i(dir);
    EXPECT_EQ(i.Conteggio(), 50) << come;
    EXPECT_EQ(Cerca(i, "comune").size(), 49u) << come;
    EXPECT_EQ(Cerca(i, "fotografia"), (std::vector<int32_t>{51})) << come;
    EXPECT_EQ(Cerca(i, "parola3").size(), 9u) << come;  // 3 is deleted
  };
  controlla("intatta");
  for (size_t n : {size_t(0), size_t(5), size_t(20), foto.size() / 2, foto.size() - 1}) {
    prova::Scrivi(dir + "/inverso.dat", foto.substr(0, n));
    controlla("troncata a " + std::to_string(n));
  }
  for (int k = 0; k < 40; ++k) {
    std::string f = foto;
    f[rng() % f.size()] ^= char(1 << (rng() % 8));
    prova::Scrivi(dir + "/inverso.dat", f);
    controlla("bit cambiato " + std::to_string(k));
  }
  // A snapshot covering more log than exists (the log was cut) is ignored.
  std::string f = foto;
  int64_t enorme = 1 << 30;
  std::memcpy(f.data() + 8, &enorme, 8);
  prova::Scrivi(dir + "/inverso.dat", f);
  controlla("oltre il log");
}

TEST(Index, CompactionThresholdsAndResults) {
  {
    prova::Cartella c;
    OMailIndex i(c / "indice");
    for (int id = 1; id <= 4201; ++id) i.Aggiungi(id, {3});
    for (int id = 1; id <= 200; ++id) i.Elimina(id);
    EXPECT_FALSE(i.DaCompattare());  // 200 deleted, 4,001 live
    EXPECT_EQ(i.CompattaSeServe(), 0);
  }
  prova::Cartella c;
  OMailIndex i(c / "indice");
  for (int id = 1; id <= 4200; ++id) i.Aggiungi(id, {uint32_t(4 * (id % 7) + 3)});
  for (int id = 1; id <= 199; ++id) i.Elimina(id);
  EXPECT_FALSE(i.DaCompattare());
  i.Elimina(200);
  EXPECT_TRUE(i.DaCompattare());  // 200 deleted, 4,000 live
  EXPECT_EQ(i.CompattaSeServe(), 200);
  EXPECT_FALSE(i.DaCompattare());
  EXPECT_EQ(i.Conteggio(), 4000);
  OMailQuery tutti;
  EXPECT_EQ(i.Cerca(tutti, 5).front(), 4200);
  i.Compatta();
  EXPECT_EQ(i.Cerca(tutti, INT32_MAX).size(), 4000u);
}

TEST(Index, ReopenAfterCompactionAndEmptying) {
  prova::Cartella c;
  std::string dir = c / "indice";
  {
    OMailIndex i(dir);
    for (int id = 1; id <= 30; ++id) i.Aggiungi(id, i.Vettore(Msg(id % 2 ? "dispari" : "pari")));
    for (int id = 1; id <= 10; ++id) i.Elimina(id);
    i.Compatta();
  }
  {
    OMailIndex i(dir);
    EXPECT_EQ(Cerca(i, "pari").size(), 10u);
    i.Svuota();
    EXPECT_EQ(i.Conteggio(), 0);
    EXPECT_EQ(fs::file_size(dir + "/termini.log"), 0u);
  }
  OMailIndex i(dir);
  EXPECT_EQ(i.Conteggio(), 0);
}

TEST(Index, LostDictionaryTailEmptiesTheIndexForRealignment) {
  prova::Cartella c;
  std::string dir = c / "indice";
  {
    OMailIndex i(dir);
    i.Aggiungi(1, i.Vettore(Msg("alfa")));
    i.Aggiungi(2, i.Vettore(Msg("ultimissimo")));
  }
  std::string t = prova::Leggi(dir + "/termini.log");
  size_t k = t.rfind("ultimissimo");
  ASSERT_NE(k, std::string::npos);
  prova::Scrivi(dir + "/termini.log", t.substr(0, k - 1));  // the last term record is gone
  OMailIndex i(dir);
  EXPECT_EQ(i.Conteggio(), 0);
  i.Aggiungi(2, i.Vettore(Msg("ultimissimo")));
  EXPECT_EQ(Cerca(i, "ultimissimo"), (std::vector<int32_t>{2}));
  EXPECT_TRUE(Cerca(i, "alfa").empty());
}

// Words repeat within and across fields; the keys and the term ids must be those of looking up
// every word in turn, field by field.
TEST(Index, KeysAndTermIdsFollowFirstOccurrence) {
  prova::Cartella c;
  OMessaggioArchivio m = Msg("Rossi fattura, fattura di marzo", "fattura mario nuova rossi nuova allegato");
  m.A = {OIndirizzoArchivio{"Anna", "anna@esempio.it"}, OIndirizzoArchivio{"", "mario@esempio.it"}};
  m.NomiAllegati = {"fattura-marzo.pdf", "nuova.txt"};
  OMailIndex i(c / "indice");
  auto chiavi = i.Vettore(m);
  i.Aggiungi(1, chiavi);

  OTermDict d(c / "rif/termini.log");
  std::vector<uint32_t> attese;
  auto campo = [&](const std::vector<std::string>& parole, OMailField f) {
    for (const auto& w : parole) attese.push_back(OIndexKey::Make(d.Ottieni(w), f));
  };
  std::vector<std::string> p;
  OTokenizer::Indirizzo(m.Da->Nome, m.Da->Indirizzo, p);
  campo(p, OMailField::Mittente);
  p.clear();
  for (const auto& a : m.A) OTokenizer::Indirizzo(a.Nome, a.Indirizzo, p);
  campo(p, OMailField::Destinatari);
  p.clear();
  OTokenizer::Parole(m.Oggetto, p, true, 2);
  campo(p, OMailField::Oggetto);
  p.clear();
  OTokenizer::Parole(m.TestoPerIndice, p, true, 2);
  for (const auto& n : m.NomiAllegati) OTokenizer::Parole(n, p, true, 2);
  p.push_back("allegato");
  campo(p, OMailField::Corpo);
  std::sort(attese.begin(), attese.end());
  attese.erase(std::unique(attese.begin(), attese.end()), attese.end());
  d.Scarica();

  EXPECT_EQ(chiavi, attese);
  EXPECT_EQ(prova::Leggi(c / "indice/termini.log"), prova::Leggi(c / "rif/termini.log"));
  EXPECT_EQ(Cerca(i, "fattura"), (std::vector<int32_t>{1}));
}

TEST(Index, SnapshotRewrittenOnlyAfterChanges) {
  prova::Cartella c;
  const std::string foto = c / "indice/inverso.dat";
  // The snapshot is marked with an old time: a rewrite gives it a new one (inode numbers are reused).
  auto marca = [&] {
    timespec t[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, foto.c_str(), t, 0), 0);
  };
  auto riscritto = [&] {
    struct stat st{};
    return ::stat(foto.c_str(), &st) == 0 && st.st_mtime != 1000;
  };
  {
    OMailIndex i(c / "indice");
    i.Aggiungi(1, i.Vettore(Msg("fattura")));
    i.Salva();
    marca();
    i.Salva();  // nothing new: the file stays as it was
    EXPECT_FALSE(riscritto());
    i.Elimina(1);
    i.Salva();
    EXPECT_TRUE(riscritto());
    marca();
    i.Svuota();
    i.Salva();  // emptied: a snapshot of the empty index is written again
    EXPECT_TRUE(riscritto());
    i.Aggiungi(2, i.Vettore(Msg("ricevuta")));
    i.Salva();
  }
  // Reopened from a snapshot that covers the whole log: still nothing to write.
  OMailIndex i(c / "indice");
  marca();
  i.Salva();
  EXPECT_FALSE(riscritto());
  EXPECT_EQ(Cerca(i, "ricevuta"), (std::vector<int32_t>{2}));
  fs::remove(foto);
  i.Salva();  // a snapshot that went missing is written again
  EXPECT_TRUE(fs::exists(foto));
}

// A process killed while it writes the snapshot, on an explicit save or on a close, at several
// points: what is left is a whole snapshot (the old or the new one), the next open removes the
// unfinished file and finds everything the log holds.
TEST(Index, KilledWhileWritingTheSnapshot) {
  prova::Cartella c;
  const std::string dir = c / "indice", foto = dir + "/inverso.dat";
  auto msg = [](int id) {
    std::string corpo = "comune";
    for (int k = 0; k < 60; ++k) corpo += " w" + std::to_string((id * 31 + k * 7) % 5000);
    return Msg("base", corpo);
  };
  {
    OMailIndex i(dir);
    std::vector<std::pair<int32_t, std::vector<uint32_t>>> voci;
    for (int id = 1; id <= 12000; ++id) voci.emplace_back(id, i.Vettore(msg(id)));
    i.AggiungiLotto(voci);
    i.Salva();
  }
  int32_t figliPrima = 0;
  for (int giro = 0; giro < 8; ++giro) {
    const int32_t primo = 100000 + giro * 1000000;
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (giro % 2) {
        OMailIndex i(dir);
        for (int32_t id = primo;; ++id) {
          i.Aggiungi(id, i.Vettore(Msg("figlio", "comune")));
          i.Salva();
        }
      }
      OMailIndex::SogliaFusione = giro % 4 ? 0 : size_t(2) << 20;
      for (int32_t id = primo;; ++id) {
        OMailIndex i(dir);
        i.Aggiungi(id, i.Vettore(Msg("figlio", "comune")));
      }  // in some rounds each close merges, the close waiting for it
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40 + 17 * giro));
    ::kill(pid, SIGKILL);
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFSIGNALED(st));
    const std::string f = prova::Leggi(foto);
    ASSERT_GT(f.size(), 24u) << giro;
    const Testata t = LeggiTestata(f);
    ASSERT_LE(t.controllo() + 4, f.size()) << giro;
    uint32_t controllo;
    std::memcpy(&controllo, f.data() + t.controllo(), 4);
    EXPECT_EQ(controllo, Fnv(f.substr(0, t.controllo()))) << "a whole snapshot, round " << giro;
    std::string risigillata = f;
    Risigilla(risigillata);
    EXPECT_EQ(risigillata, f) << "every list whole, round " << giro;
    OMailIndex i(dir);
    for (const auto& e : fs::directory_iterator(dir))
      EXPECT_FALSE(e.path().filename().string().starts_with("inverso.dat.")) << e.path();
    const int32_t figli = i.Conteggio() - 12000;
    EXPECT_GE(figli, figliPrima) << giro;
    EXPECT_EQ(Cerca(i, "base", 100000).size(), 12000u) << giro;
    EXPECT_EQ(Cerca(i, "figlio", 100000).size(), size_t(figli)) << giro;
    EXPECT_EQ(Cerca(i, "comune", 100000).size(), size_t(i.Conteggio())) << giro;
    EXPECT_EQ(Cerca(i, "w17", 100000), Cerca(i, "w17 base", 100000)) << giro;
    figliPrima = figli;
  }
}

// Changes on top of a snapshot (lists taken from the file on first change) against the same
// changes replayed from the log alone: every query answers the same, before and after a reopen.
TEST(Index, ChangesOverTheSnapshotMatchTheLogAlone) {
  prova::Cartella c;
  const std::string dir = c / "indice";
  std::mt19937 rng(7);
  auto msg = [&](int k) {
    std::string corpo;
    for (int w = 0; w < 12; ++w) corpo += " p" + std::to_string(rng() % (k % 3 ? 40 : 400));
    return Msg("oggetto" + std::to_string(k % 7), corpo);
  };
  const std::vector<std::string> query = {"p1",    "p7 p3", "oggetto:oggetto3", "p3*", "-p2",
                                          "p11 OR p390", "da:mario p5", "oggetto2 -p1", "p399"};
  auto risultati = [&](OMailIndex& i) {
    std::vector<std::vector<int32_t>> r;
    for (const auto& q : query) r.push_back(Cerca(i, q, 100000));
    r.push_back(i.Id());
    return r;
  };
  {
    OMailIndex i(dir);
    for (int id = 1; id <= 300; ++id) i.Aggiungi(id, i.Vettore(msg(id)));
    i.Salva();
  }
  struct Passo {
    const char* cosa;
    std::function<void(OMailIndex&)> fai;
  };
  const std::vector<Passo> passi = {
      {"replace", [&](OMailIndex& i) { for (int id = 5; id <= 300; id += 9) i.Aggiungi(id, i.Vettore(msg(id + 1))); }},
      {"delete", [&](OMailIndex& i) { for (int id = 2; id <= 300; id += 7) i.Elimina(id); }},
      {"add", [&](OMailIndex& i) {
         std::vector<std::pair<int32_t, std::vector<uint32_t>>> v;
         for (int id = 301; id <= 420; ++id) v.emplace_back(id, i.Vettore(msg(id)));
         i.AggiungiLotto(v);
       }},
      {"back", [&](OMailIndex& i) { for (int id = 9; id <= 300; id += 7) i.Aggiungi(id, i.Vettore(msg(id * 3))); }},
  };
  const size_t soglia = OMailIndex::SogliaFusione;
  for (const auto& p : passi) {
    std::vector<std::vector<int32_t>> sopra;
    // Every other step the close merges the changes into a new snapshot, else they stay in the log.
    OMailIndex::SogliaFusione = (&p - passi.data()) % 2 ? 0 : soglia;
    {
      OMailIndex i(dir);
      p.fai(i);
      sopra = risultati(i);
    }
    OMailIndex riaperto(dir);
    EXPECT_EQ(risultati(riaperto), sopra) << p.cosa << ": reopened over the new snapshot";
    riaperto.Dispose();
    const std::string tenuta = prova::Leggi(dir + "/inverso.dat");
    fs::remove(dir + "/inverso.dat");
    {
      OMailIndex soloLog(dir);
      EXPECT_EQ(risultati(soloLog), sopra) << p.cosa << ": the log alone";
    }
    prova::Scrivi(dir + "/inverso.dat", tenuta);
  }
  OMailIndex::SogliaFusione = soglia;
}

// Ids far beyond the others (as a damaged frame can bring) are kept aside: memory does not grow
// with their size, and they are found, counted, deleted and kept across a reopen like any other.
TEST(Index, FarIdsCostNoMemoryOfTheirSize) {
  prova::Cartella c;
  const std::string dir = c / "indice";
  auto rss = [] {
    std::ifstream f("/proc/self/status");
    std::string l;
    while (std::getline(f, l))
      if (l.rfind("VmRSS:", 0) == 0) return std::stol(l.substr(6)) / 1024;
    return 0L;
  };
  const std::vector<int32_t> lontani = {INT32_MAX, INT32_MAX - 64, 1 << 30, 3 << 29};
  {
    OMailIndex i(dir);
    const long prima = rss();
    for (int id = 1; id <= 20; ++id) i.Aggiungi(id, i.Vettore(Msg("vicino")));
    for (int32_t id : lontani) i.Aggiungi(id, i.Vettore(Msg("lontano")));
    EXPECT_EQ(Cerca(i, "lontano"), (std::vector<int32_t>{INT32_MAX, INT32_MAX - 64, 3 << 29, 1 << 30}));
    EXPECT_LT(rss() - prima, 64) << "MiB for four far ids";
    i.Elimina(1 << 30);
    EXPECT_EQ(i.Conteggio(), 23);
  }
  for (bool conFoto : {true, false}) {
    if (!conFoto) fs::remove(dir + "/inverso.dat");
    const long prima = rss();
    OMailIndex i(dir);
    EXPECT_LT(rss() - prima, 64) << conFoto;
    EXPECT_EQ(i.Conteggio(), 23) << conFoto;
    EXPECT_EQ(Cerca(i, "lontano"), (std::vector<int32_t>{INT32_MAX, INT32_MAX - 64, 3 << 29})) << conFoto;
    EXPECT_EQ(Cerca(i, "vicino").size(), 20u) << conFoto;
    EXPECT_EQ(i.Id().back(), INT32_MAX) << conFoto;
  }
}

// Searches bounded by a set of ids (a date range's) or by a rarer word read the long lists only
// in part, and the newest results of a long list are read from its end, a range of ids at a time:
// their results are those of the whole lists, over the snapshot's lists and over lists changed
// since, before and after the changes.
TEST(Index, BoundedSearchesMatchTheWholeLists) {
  prova::Cartella c;
  const std::string dir = c / "indice";
  // Ids apart, so that the newest results span several ranges of ids.
  const auto Id = [](int32_t k) { return k * 37; };
  std::map<int32_t, std::set<std::string>> testi;
  auto parole = [](int32_t k, int giro) {
    std::set<std::string> p;
    if (k % 5) p.insert("comune");
    if ((k + giro) % 2 == 0) p.insert("pari");
    if (k % 97 == 0) p.insert("raro");
    if (k % 3 == 0) p.insert("compagno");
    return p;
  };
  auto mettiId = [&](OMailIndex& i, int32_t id, const std::set<std::string>& p) {
    testi[id] = p;
    std::string corpo;
    for (const auto& w : p) corpo += w + " ";
    i.Aggiungi(id, i.Vettore(Msg("oggetto", corpo)));
  };
  auto metti = [&](OMailIndex& i, int32_t k, int giro) { mettiId(i, Id(k), parole(k, giro)); };
  struct Caso {
    std::string q;
    std::function<bool(const std::set<std::string>&)> vale;
  };
  const std::vector<Caso> casi = {
      {"comune", [](const auto& p) { return p.count("comune") > 0; }},
      {"comune pari", [](const auto& p) { return p.count("comune") && p.count("pari"); }},
      {"pari raro", [](const auto& p) { return p.count("pari") && p.count("raro"); }},
      {"raro OR pari comune", [](const auto& p) { return (p.count("raro") || p.count("pari")) && p.count("comune"); }},
      {"com* pari", [](const auto& p) { return (p.count("comune") || p.count("compagno")) && p.count("pari"); }},
      {"comune -pari", [](const auto& p) { return p.count("comune") && !p.count("pari"); }},
      {"-pari", [](const auto& p) { return !p.count("pari"); }},
      {"-raro", [](const auto& p) { return !p.count("raro"); }},
  };
  const OMailIndex::Filtro nono = [](int32_t id) { return id % 9 == 0; };
  auto verifica = [&](OMailIndex& i, const char* quando) {
    std::vector<OIdList> entri = {{}, {Id(7)}, {Id(97 * 4)}, {}, {}, {}};
    for (int32_t id = Id(300); id <= Id(900); ++id) entri[3].push_back(id);
    for (int32_t id = 1; id <= Id(2000); id += Id(61)) entri[4].push_back(id);  // sparse, across many blocks
    for (const auto& [id, p] : testi) entri[5].push_back(id);
    for (const auto& caso : casi) {
      const auto q = OMailQuery::Analizza(caso.q);
      for (size_t e = 0; e <= entri.size(); ++e)
        for (int32_t limite : {1, 7, 100000})
          for (const auto* filtro : {static_cast<const OMailIndex::Filtro*>(nullptr), &nono}) {
            std::vector<int32_t> atteso;
            for (auto it = testi.rbegin(); it != testi.rend() && int32_t(atteso.size()) < limite; ++it) {
              if (e < entri.size() && !std::binary_search(entri[e].begin(), entri[e].end(), it->first)) continue;
              if (filtro && !(*filtro)(it->first)) continue;
              if (caso.vale(it->second)) atteso.push_back(it->first);
            }
            auto r = i.CercaConVerifica(q, limite, filtro ? *filtro : nullptr, nullptr, {},
                                        e < entri.size() ? &entri[e] : nullptr);
            EXPECT_EQ(r, atteso) << quando << ": " << caso.q << ", ids " << e << ", limit " << limite
                                 << (filtro ? ", filtered" : "");
          }
    }
  };
  {
    OMailIndex i(dir);
    for (int32_t k = 1; k <= 1500; ++k) metti(i, k, 0);
    verifica(i, "in memory");
    i.Salva();
  }
  OMailIndex i(dir);
  verifica(i, "snapshot");
  for (int32_t k = 1501; k <= 1700; ++k) metti(i, k, 0);  // after the end of the lists
  for (int32_t k = 10; k <= 1500; k += 13) metti(i, k, 1);  // within them
  for (int32_t k = 4; k <= 1700; k += 11) {
    i.Elimina(Id(k));
    testi.erase(Id(k));
  }
  verifica(i, "changed");
  mettiId(i, 2000000000, {"comune", "compagno"});  // far beyond the others, as a damaged frame's
  verifica(i, "with a far id");
}

// A snapshot list whose bytes are not sound behind a right check (only a forged file has one):
// left out of every search, long or short, whole or read from its newest ids, the others intact.
TEST(Index, UnsoundSnapshotListIsLeftOut) {
  prova::Cartella c;
  const std::string dir = c / "indice";
  std::vector<int32_t> comuni;
  {
    OMailIndex i(dir);
    for (int32_t id = 1; id <= 1500; ++id) {
      std::string corpo = "comune";
      if (id % 2 == 0) corpo += " pari";  // a long list
      if (id % 97 == 0) corpo += " raro";  // a short one
      i.Aggiungi(id, i.Vettore(Msg("oggetto", corpo)));
      comuni.insert(comuni.begin(), id);
    }
    i.Salva();
  }
  const std::string foto = prova::Leggi(dir + "/inverso.dat");
  std::map<int32_t, size_t> perConteggio = ListePerConteggio(foto);
  struct Caso {
    const char* parola;
    int32_t conteggio;
  };
  for (const Caso& caso : {Caso{"pari", 750}, Caso{"raro", 15}}) {
    ASSERT_TRUE(perConteggio.count(caso.conteggio)) << caso.parola;
    std::string f = foto;
    f[perConteggio[caso.conteggio] + size_t(caso.conteggio) / 2] = 0;  // a zero delta
    Risigilla(f);
    prova::Scrivi(dir + "/inverso.dat", f);
    OMailIndex i(dir);
    for (int32_t limite : {7, 100000}) {
      const std::vector<int32_t> primi(comuni.begin(), comuni.begin() + std::min<size_t>(comuni.size(), size_t(limite)));
      EXPECT_TRUE(Cerca(i, caso.parola, limite).empty()) << caso.parola << " " << limite;
      EXPECT_TRUE(Cerca(i, std::string(caso.parola, 2) + "*", limite).empty()) << caso.parola << " " << limite;
      EXPECT_TRUE(Cerca(i, std::string("comune ") + caso.parola, limite).empty()) << caso.parola << " " << limite;
      EXPECT_EQ(Cerca(i, std::string("comune OR ") + caso.parola, limite), primi) << caso.parola << " " << limite;
      EXPECT_EQ(Cerca(i, std::string("co* OR ") + std::string(caso.parola, 2) + "*", limite), primi) << caso.parola;
    }
  }
}

// The open reads the snapshot's head in pieces and each list is checked on first use: whatever the
// size of the pieces (entries across a piece's end), searches find what the messages hold, and a
// list made unsound behind a right check is left out while the others are intact.
TEST(Index, SnapshotListsCheckedAtOpenWhateverThePieces) {
  prova::Cartella c;
  const std::string dir = c / "indice";
  std::map<int32_t, std::set<std::string>> testi;
  {
    OMailIndex i(dir);
    int32_t id = 0;
    for (int32_t k = 1; k <= 1500; ++k) {
      id += k % 7 == 0 ? 200 : 1;  // one-byte and two-byte deltas
      std::set<std::string> p = {"lungo"};
      if (k % 2 == 0) p.insert("pari");
      if (k % 97 == 0) p.insert("raro");
      if (k % 3 == 0) p.insert("prima");
      if (k % 5 == 0) p.insert("prova");
      std::string corpo;
      for (const auto& w : p) corpo += w + " ";
      i.Aggiungi(id, i.Vettore(Msg("oggetto", corpo)));
      testi[id] = p;
    }
    i.Salva();
  }
  struct Caso {
    std::string q;
    std::function<bool(const std::set<std::string>&)> vale;
  };
  const auto ha = [](const std::set<std::string>& p, const char* w) { return p.count(w) > 0; };
  const std::vector<Caso> casi = {
      {"lungo", [&](const auto& p) { return ha(p, "lungo"); }},
      {"pari", [&](const auto& p) { return ha(p, "pari"); }},
      {"raro", [&](const auto& p) { return ha(p, "raro"); }},
      {"pr*", [&](const auto& p) { return ha(p, "prima") || ha(p, "prova"); }},
      {"pari prova", [&](const auto& p) { return ha(p, "pari") && ha(p, "prova"); }},
      {"prova -pari", [&](const auto& p) { return ha(p, "prova") && !ha(p, "pari"); }},
      {"raro OR pari", [&](const auto& p) { return ha(p, "raro") || ha(p, "pari"); }},
  };
  auto atteso = [&](const Caso& caso, int32_t limite, bool senzaPari) {
    std::vector<int32_t> r;
    for (auto it = testi.rbegin(); it != testi.rend() && int32_t(r.size()) < limite; ++it) {
      auto p = it->second;
      if (senzaPari) p.erase("pari");
      if (caso.vale(p)) r.push_back(it->first);
    }
    return r;
  };
  const std::string foto = prova::Leggi(dir + "/inverso.dat");
  // The "pari" list (750 ids, the only one of that count) with a zero delta, the check made right.
  std::string guasta = foto;
  const auto liste = ListePerConteggio(foto);
  ASSERT_TRUE(liste.count(750));
  guasta[liste.at(750) + 300] = 0;
  Risigilla(guasta);
  const size_t solito = OMailIndex::BufferLettura;
  for (size_t pezzo : {size_t(1), size_t(7), size_t(64), size_t(1000), solito}) {
    OMailIndex::BufferLettura = pezzo;
    for (bool guasto : {false, true}) {
      prova::Scrivi(dir + "/inverso.dat", guasto ? guasta : foto);
      OMailIndex i(dir);
      EXPECT_EQ(i.Conteggio(), 1500);
      for (const auto& caso : casi)
        for (int32_t limite : {5, 100000})
          EXPECT_EQ(Cerca(i, caso.q, limite), atteso(caso, limite, guasto))
              << caso.q << ", limit " << limite << ", pieces of " << pezzo << (guasto ? ", damaged" : "");
    }
  }
  OMailIndex::BufferLettura = solito;
}

namespace {

// A message with a word of its own ("m<id>"), one of ten ("g<id % 10>") and one all share.
std::vector<uint32_t> Chiavi(OMailIndex& i, int32_t id) {
  return i.Vettore(Msg("ricevuta", "comune m" + std::to_string(id) + " g" + std::to_string(id % 10)));
}

void Ricevi(OMailIndex& i, int32_t da, int32_t a) {
  std::vector<std::pair<int32_t, std::vector<uint32_t>>> voci;
  for (int32_t id = da; id <= a; ++id) voci.emplace_back(id, Chiavi(i, id));
  i.AggiungiLotto(voci);
}

// Checks every message in [1, n] is found by its own word and the shared ones, and nothing else is.
void TuttiTrovati(OMailIndex& i, int32_t n, const std::string& come) {
  EXPECT_EQ(i.Conteggio(), n) << come;
  EXPECT_EQ(Cerca(i, "comune", 1 << 20).size(), size_t(n)) << come;
  EXPECT_EQ(Cerca(i, "g3", 1 << 20).size(), size_t(n / 10 + (n % 10 >= 3))) << come;
  for (int32_t id : {1, n / 2, n - 1, n})
    EXPECT_EQ(Cerca(i, "m" + std::to_string(id)), (std::vector<int32_t>{id})) << come << " " << id;
}

struct Soglie {
  size_t soglia = OMailIndex::SogliaFusione, rapporto = OMailIndex::RapportoFusione;
  std::chrono::milliseconds attesa = OMailIndex::AttesaChiusura;
  // Any delta is due.
  static void Sempre() {
    OMailIndex::SogliaFusione = 0;
    OMailIndex::RapportoFusione = size_t(1) << 30;
  }
  ~Soglie() {
    OMailIndex::SogliaFusione = soglia;
    OMailIndex::RapportoFusione = rapporto;
    OMailIndex::AttesaChiusura = attesa;
  }
};

int64_t CopertoDa(const std::string& foto) {
  const std::string f = prova::Leggi(foto);
  int64_t c = -1;
  if (f.size() >= 16) std::memcpy(&c, f.data() + 8, 8);
  return c;
}

}  // namespace

// A receive and its save add to the log only; the snapshot (same file, size and time) is merged
// anew beside the caller once the delta reaches its share, and both ways answer the same.
TEST(Index, ReceiveGrowsTheDeltaNotTheSnapshot) {
  prova::Cartella c;
  Soglie soglie;
  const std::string dir = c / "indice", foto = dir + "/inverso.dat";
  OMailIndex i(dir);
  Ricevi(i, 1, 3000);
  i.Salva();
  timespec t[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, foto.c_str(), t, 0), 0);
  struct stat prima{};
  ASSERT_EQ(::stat(foto.c_str(), &prima), 0);
  const auto log = fs::file_size(dir + "/diretto.log");
  for (int32_t giro = 0; giro < 5; ++giro) {
    Ricevi(i, 3001 + giro * 20, 3020 + giro * 20);
    i.SalvaSeServe();
  }
  ASSERT_TRUE(i.AttendiFusione(std::chrono::seconds(30)));
  struct stat dopo{};
  ASSERT_EQ(::stat(foto.c_str(), &dopo), 0);
  EXPECT_EQ(dopo.st_ino, prima.st_ino);
  EXPECT_EQ(dopo.st_size, prima.st_size);
  EXPECT_EQ(dopo.st_mtime, 1000);
  EXPECT_GT(fs::file_size(dir + "/diretto.log"), log);
  TuttiTrovati(i, 3100, "over the delta");
  {
    OMailIndex riaperto(dir + "/../indice");
    TuttiTrovati(riaperto, 3100, "reopened over the delta");
  }
  Soglie::Sempre();
  Ricevi(i, 3101, 3120);
  i.SalvaSeServe();
  ASSERT_TRUE(i.AttendiFusione(std::chrono::seconds(30)));
  EXPECT_EQ(CopertoDa(foto), int64_t(fs::file_size(dir + "/diretto.log"))) << "the merge covers the whole log";
  TuttiTrovati(i, 3120, "over the merged snapshot");
  // On top of the snapshot the merge put in place, two batches out of turn (as parallel saves end).
  Ricevi(i, 3131, 3140);
  Ricevi(i, 3121, 3130);
  TuttiTrovati(i, 3140, "after the merge");
  i.Dispose();
  OMailIndex riaperto(dir);
  TuttiTrovati(riaperto, 3140, "reopened");
}

// A close waits for the merge under way, so the next open replays nothing; one that walks away
// (no time to wait) leaves a merge whose late rename never lands over what a reopen then writes.
TEST(Index, CloseWaitsForTheMergeItStarted) {
  prova::Cartella c;
  Soglie soglie;
  const std::string dir = c / "indice", foto = dir + "/inverso.dat";
  Soglie::Sempre();
  for (auto attesa : {std::chrono::milliseconds(60000), std::chrono::milliseconds(0)}) {
    OMailIndex::AttesaChiusura = attesa;
    int32_t n = 0;
    for (int32_t giro = 0; giro < 4; ++giro) {
      {
        OMailIndex i(dir);
        Ricevi(i, n + 1, n + 2000);
        i.SalvaSeServe();
      }
      n += 2000;
      OMailIndex i(dir);
      if (attesa.count() > 0) {
        EXPECT_EQ(CopertoDa(foto), int64_t(fs::file_size(dir + "/diretto.log"))) << "round " << giro;
      }
      TuttiTrovati(i, n, "round " + std::to_string(giro));
      i.Dispose();
      for (const auto& e : fs::directory_iterator(dir))
        EXPECT_FALSE(e.path().filename().string().starts_with("inverso.dat.")) << e.path();
    }
    fs::remove_all(dir);
  }
}

// A process killed at any point of its receives and merges (writing the new snapshot, renaming it,
// taking it in): nothing it was told is saved is lost, and the next open finds a sound snapshot.
TEST(Index, KilledDuringMergesLosesNothing) {
  prova::Cartella c;
  const std::string dir = c / "indice";
  {
    OMailIndex i(dir);
    Ricevi(i, 1, 4000);
    i.Salva();
  }
  int32_t n = 4000;
  for (int giro = 0; giro < 6; ++giro) {
    bool uccisa = false;
    const int32_t primo = n + 1;
    auto confermati = prova::UccidiDopo(
        std::chrono::milliseconds(30 + 25 * giro),
        [&](const std::function<void(int32_t)>& conferma) {
          Soglie::Sempre();
          OMailIndex i(dir);
          for (int32_t id = primo;; id += 20) {
            Ricevi(i, id, id + 19);
            conferma(id + 19);
            i.SalvaSeServe();
          }
        },
        uccisa);
    ASSERT_TRUE(uccisa) << giro;
    OMailIndex i(dir);
    for (const auto& e : fs::directory_iterator(dir))
      EXPECT_FALSE(e.path().filename().string().starts_with("inverso.dat.")) << e.path();
    const int32_t ultimo = confermati.empty() ? n : *confermati.rbegin();
    ASSERT_GE(i.Conteggio(), ultimo) << giro;
    n = i.Conteggio();
    TuttiTrovati(i, n, "round " + std::to_string(giro));
  }
}

// A snapshot of the layout before this one (as archives made by earlier versions hold) is not
// read: the log is replayed whole, and the next save writes the current layout.
TEST(Index, OlderSnapshotLayoutIsRebuiltFromTheLog) {
  prova::Cartella c;
  const std::string dir = c / "indice", foto = dir + "/inverso.dat";
  {
    OMailIndex i(dir);
    Ricevi(i, 1, 300);
  }
  // Version 1: header, the log length covered, then live ids, deleted ids and lists (none here).
  std::string vecchia("OLII\x01\x00\x00\x00", 8);
  const int64_t coperto = int64_t(fs::file_size(dir + "/diretto.log"));
  vecchia.append(reinterpret_cast<const char*>(&coperto), 8);
  vecchia.append(12, '\0');
  const uint32_t h = Fnv(vecchia);
  vecchia.append(reinterpret_cast<const char*>(&h), 4);
  prova::Scrivi(foto, vecchia);
  {
    OMailIndex i(dir);
    TuttiTrovati(i, 300, "over the old snapshot");
    i.Salva();
  }
  EXPECT_EQ(Int(prova::Leggi(foto), 4), 2);
  OMailIndex i(dir);
  TuttiTrovati(i, 300, "over the new snapshot");
}
