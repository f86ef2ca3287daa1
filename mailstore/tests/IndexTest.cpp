#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "ArchivioTestUtil.h"
#include "core/OAnnullamento.h"
#include "core/OAppendLog.h"
#include "mailstore/archive/OArchivioErrore.h"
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
// list (key, count, last, bytes, start, check), then the check of all of it; the lists follow, one
// of 512 ids or more after its skip table (12 bytes a block of 128 ids: first byte, id before it,
// check of its bytes), whose check is then the entry's.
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
size_t BlocchiTabella(int32_t conteggio) { return conteggio >= 512 ? size_t(conteggio + 127) / 128 : 0; }
// Where the bytes of each list start, by the list's id count.
std::map<int32_t, size_t> ListePerConteggio(const std::string& foto) {
  const Testata t = LeggiTestata(foto);
  std::map<int32_t, size_t> r;
  for (size_t k = 0; k < t.liste; ++k) {
    uint64_t inizio;
    std::memcpy(&inizio, foto.data() + t.voci + 28 * k + 16, 8);
    const int32_t conteggio = Int(foto, t.voci + 28 * k + 4);
    r[conteggio] = size_t(inizio) + 12 * BlocchiTabella(conteggio);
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
    const size_t blocchi = BlocchiTabella(Int(f, v + 4)), byte = uint32_t(Int(f, v + 12));
    uint32_t h;
    if (blocchi == 0) {
      h = Fnv1a(f.data() + inizio, byte);
    } else {
      const size_t dati = inizio + 12 * blocchi;
      for (size_t b = 0; b < blocchi; ++b) {
        const size_t da = uint32_t(Int(f, inizio + 12 * b));
        const size_t a = b + 1 < blocchi ? uint32_t(Int(f, inizio + 12 * (b + 1))) : byte;
        const uint32_t hb = Fnv1a(f.data() + dati + da, a - da);
        std::memcpy(f.data() + inizio + 12 * b + 8, &hb, 4);
      }
      h = Fnv1a(f.data() + inizio, 12 * blocchi);
    }
    std::memcpy(f.data() + v + 24, &h, 4);
  }
  const uint32_t h = Fnv1a(f.data(), t.controllo());
  std::memcpy(f.data() + t.controllo(), &h, 4);
}

}  // namespace

TEST(Index, NewFolderAndFrameBytes) {
  test::CartellaTemporanea c;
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
  test::CartellaTemporanea c;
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
  test::CartellaTemporanea c;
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
  test::CartellaTemporanea c;
  OMailIndex i(c / "indice");
  i.Aggiungi(1, i.Vettore(Msg("uno")));
  std::stop_source s;
  s.request_stop();
  EXPECT_THROW(i.Cerca(OMailQuery::Analizza("uno"), 10, nullptr, nullptr, s.get_token()), OperazioneAnnullata);
}

TEST(Index, DamagedLogTailIsCut) {
  for (int danno : {0, 1, 2}) {
    test::CartellaTemporanea c;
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
  test::CartellaTemporanea c;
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
  // A live id twice (the sixth entry's made the third's), behind right checks: not used either.
  f = foto;
  std::memcpy(f.data() + 20 + 12 * 5, f.data() + 20 + 12 * 2, 4);
  Risigilla(f);
  prova::Scrivi(dir + "/inverso.dat", f);
  controlla("id ripetuto");
}

TEST(Index, CompactionThresholdsAndResults) {
  {
    test::CartellaTemporanea c;
    OMailIndex i(c / "indice");
    for (int id = 1; id <= 4201; ++id) i.Aggiungi(id, {3});
    for (int id = 1; id <= 200; ++id) i.Elimina(id);
    EXPECT_FALSE(i.DaCompattare());  // 200 deleted, 4,001 live
    EXPECT_EQ(i.CompattaSeServe(), 0);
  }
  test::CartellaTemporanea c;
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
  test::CartellaTemporanea c;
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
  test::CartellaTemporanea c;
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
  test::CartellaTemporanea c;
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
  test::CartellaTemporanea c;
  const std::string foto = c / "indice/inverso.dat";
  // The snapshot is marked with an old time: a rewrite gives it a new one (inode numbers are reused).
  auto marca = [&] {
    timespec t[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, foto.c_str(), t, 0), 0);
  };
  auto riscritto = [&] {
    struct stat st {};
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
  test::CartellaTemporanea c;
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
  test::CartellaTemporanea c;
  const std::string dir = c / "indice";
  std::mt19937 rng(7);
  auto msg = [&](int k) {
    std::string corpo;
    for (int w = 0; w < 12; ++w) corpo += " p" + std::to_string(rng() % (k % 3 ? 40 : 400));
    return Msg("oggetto" + std::to_string(k % 7), corpo);
  };
  const std::vector<std::string> query = {"p1",          "p7 p3",       "oggetto:oggetto3", "p3*", "-p2",
                                          "p11 OR p390", "da:mario p5", "oggetto2 -p1",     "p399"};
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
      {"replace",
       [&](OMailIndex& i) {
         for (int id = 5; id <= 300; id += 9) i.Aggiungi(id, i.Vettore(msg(id + 1)));
       }},
      {"delete",
       [&](OMailIndex& i) {
         for (int id = 2; id <= 300; id += 7) i.Elimina(id);
       }},
      {"add",
       [&](OMailIndex& i) {
         std::vector<std::pair<int32_t, std::vector<uint32_t>>> v;
         for (int id = 301; id <= 420; ++id) v.emplace_back(id, i.Vettore(msg(id)));
         i.AggiungiLotto(v);
       }},
      {"back",
       [&](OMailIndex& i) {
         for (int id = 9; id <= 300; id += 7) i.Aggiungi(id, i.Vettore(msg(id * 3)));
       }},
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
  test::CartellaTemporanea c;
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
  test::CartellaTemporanea c;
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
  for (int32_t k = 1501; k <= 1700; ++k) metti(i, k, 0);    // after the end of the lists
  for (int32_t k = 10; k <= 1500; k += 13) metti(i, k, 1);  // within them
  for (int32_t k = 4; k <= 1700; k += 11) {
    i.Elimina(Id(k));
    testi.erase(Id(k));
  }
  verifica(i, "changed");
  mettiId(i, 2000000000, {"comune", "compagno"});  // far beyond the others, as a damaged frame's
  verifica(i, "with a far id");
}

// A prefix of hundreds of lists (read on several threads), together longer than the archive so
// that nearly every id holds one: from the snapshot and from the ids added since, whole or from a
// damaged snapshot, a search finds the newest ids as a scan of the messages does, at every limit.
TEST(Index, PrefixOfManyListsFindsWhatAScanFinds) {
  test::CartellaTemporanea c;
  const std::string dir = c / "indice";
  std::map<int32_t, std::vector<std::string>> parole;
  const auto voce = [](int n) {
    char b[16];
    std::snprintf(b, sizeof b, "voce%03d", n % 400);
    return std::string(b);
  };
  const auto aggiungi = [&](OMailIndex& i, int32_t da, int32_t a) {
    for (int32_t id = da; id <= a; ++id) {
      std::vector<std::string> p;
      if (id % 10 != 0) p = {voce(id * 7), voce(id * 13 + 5), voce(id * 31 + 11)};
      if (id % 3 != 0) p.push_back("voceampia");  // a long list, read by its skip table
      std::string corpo = "altro";
      for (const auto& w : p) corpo += " " + w;
      i.Aggiungi(id, i.Vettore(Msg("oggetto", corpo)));
      parole[id] = p;
    }
  };
  const auto scansione = [&](const std::string& prefisso, int32_t limite) {
    std::vector<int32_t> r;
    for (auto it = parole.rbegin(); it != parole.rend() && int32_t(r.size()) < limite; ++it)
      for (const auto& w : it->second)
        if (w.starts_with(prefisso)) {
          r.push_back(it->first);
          break;
        }
    return r;
  };
  const auto confronta = [&](OMailIndex& i, const char* come) {
    for (const char* prefisso : {"voce", "voce1", "voce00"})
      for (int32_t limite : {1, 37, 1000, 2999, 100000})
        EXPECT_EQ(Cerca(i, std::string(prefisso) + "*", limite), scansione(prefisso, limite))
            << come << ": " << prefisso << "* " << limite;
  };
  {
    OMailIndex i(dir);
    aggiungi(i, 1, 2000);
    i.Salva();
    aggiungi(i, 2001, 3000);  // beside the snapshot's lists
    confronta(i, "aperto");
  }
  {
    OMailIndex i(dir);
    confronta(i, "riaperto");
  }
  // Bytes changed in the lists' area, their checks left as they were: the index is made again
  // from the log, whichever thread meets the damage.
  std::string f = prova::Leggi(dir + "/inverso.dat");
  for (size_t k = f.size() / 2; k < f.size() / 2 + 64; ++k) f[k] = char(~f[k]);
  prova::Scrivi(dir + "/inverso.dat", f);
  OMailIndex i(dir);
  confronta(i, "guasto");
}

// A snapshot list whose bytes are not sound behind a right check (only a forged file has one): a
// short one is left out of every search, whole or read from its newest ids, the others intact; a
// long one is read a block at a time, so the block found unsound counts as damage and the index is
// made again from the log, every answer whole.
TEST(Index, UnsoundSnapshotListIsLeftOut) {
  test::CartellaTemporanea c;
  const std::string dir = c / "indice";
  std::vector<int32_t> comuni;
  {
    OMailIndex i(dir);
    for (int32_t id = 1; id <= 1500; ++id) {
      std::string corpo = "comune";
      if (id % 2 == 0) corpo += " pari";   // a long list
      if (id % 97 == 0) corpo += " raro";  // a short one
      i.Aggiungi(id, i.Vettore(Msg("oggetto", corpo)));
      comuni.insert(comuni.begin(), id);
    }
    i.Salva();
  }
  const std::string foto = prova::Leggi(dir + "/inverso.dat");
  std::map<int32_t, size_t> perConteggio = ListePerConteggio(foto);
  std::vector<int32_t> pari;
  for (int32_t id : comuni)
    if (id % 2 == 0) pari.push_back(id);
  struct Caso {
    const char* parola;
    int32_t conteggio;
    std::vector<int32_t> trovati;  // by the word, newest first
  };
  for (const Caso& caso : {Caso{"pari", 750, pari}, Caso{"raro", 15, {}}}) {
    ASSERT_TRUE(perConteggio.count(caso.conteggio)) << caso.parola;
    std::string f = foto;
    f[perConteggio[caso.conteggio] + size_t(caso.conteggio) / 2] = 0;  // a zero delta
    Risigilla(f);
    prova::Scrivi(dir + "/inverso.dat", f);
    OMailIndex i(dir);
    for (int32_t limite : {7, 100000}) {
      const std::vector<int32_t> primi(comuni.begin(),
                                       comuni.begin() + std::min<size_t>(comuni.size(), size_t(limite)));
      const std::vector<int32_t> trovati(caso.trovati.begin(),
                                         caso.trovati.begin() + std::min<size_t>(caso.trovati.size(), size_t(limite)));
      EXPECT_EQ(Cerca(i, caso.parola, limite), trovati) << caso.parola << " " << limite;
      EXPECT_EQ(Cerca(i, std::string(caso.parola, 2) + "*", limite), trovati) << caso.parola << " " << limite;
      EXPECT_EQ(Cerca(i, std::string("comune ") + caso.parola, limite), trovati) << caso.parola << " " << limite;
      EXPECT_EQ(Cerca(i, std::string("comune OR ") + caso.parola, limite), primi) << caso.parola << " " << limite;
      EXPECT_EQ(Cerca(i, std::string("co* OR ") + std::string(caso.parola, 2) + "*", limite), primi) << caso.parola;
    }
  }
}

// The open reads the snapshot's head in pieces and each list is checked on first use: whatever the
// size of the pieces (entries across a piece's end), searches find what the messages hold; a short
// list made unsound behind a right check is left out while the others are intact, and a long one's
// unsound block makes the index read the log again, the answers whole.
TEST(Index, SnapshotListsCheckedAtOpenWhateverThePieces) {
  test::CartellaTemporanea c;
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
  auto atteso = [&](const Caso& caso, int32_t limite, bool senzaRaro) {
    std::vector<int32_t> r;
    for (auto it = testi.rbegin(); it != testi.rend() && int32_t(r.size()) < limite; ++it) {
      auto p = it->second;
      if (senzaRaro) p.erase("raro");
      if (caso.vale(p)) r.push_back(it->first);
    }
    return r;
  };
  const std::string foto = prova::Leggi(dir + "/inverso.dat");
  // The "pari" list (750 ids, the only one of that count) or the "raro" one (15) with a zero
  // delta, the checks made right.
  const auto liste = ListePerConteggio(foto);
  ASSERT_TRUE(liste.count(750) && liste.count(15));
  struct Variante {
    const char* nome;
    int32_t conteggio;
    size_t dove;
    bool senzaRaro;
  };
  const Variante varianti[] = {
      {"whole", 0, 0, false}, {"long list forged", 750, 300, false}, {"short list forged", 15, 7, true}};
  const size_t solito = OMailIndex::BufferLettura;
  for (size_t pezzo : {size_t(1), size_t(7), size_t(64), size_t(1000), solito}) {
    OMailIndex::BufferLettura = pezzo;
    for (const Variante& va : varianti) {
      std::string f = foto;
      if (va.conteggio > 0) {
        f[liste.at(va.conteggio) + va.dove] = 0;
        Risigilla(f);
      }
      prova::Scrivi(dir + "/inverso.dat", f);
      OMailIndex i(dir);
      EXPECT_EQ(i.Conteggio(), 1500);
      for (const auto& caso : casi)
        for (int32_t limite : {5, 100000})
          EXPECT_EQ(Cerca(i, caso.q, limite), atteso(caso, limite, va.senzaRaro))
              << caso.q << ", limit " << limite << ", pieces of " << pezzo << ", " << va.nome;
    }
  }
  OMailIndex::BufferLettura = solito;
}

namespace {

// The entries of a snapshot: where each list's table (if any) and bytes start.
struct VoceFoto {
  size_t voce, inizio, dati;
  int32_t conteggio;
  uint32_t byte;
};
std::vector<VoceFoto> VociFoto(const std::string& f) {
  const Testata t = LeggiTestata(f);
  std::vector<VoceFoto> r;
  for (size_t k = 0; k < t.liste; ++k) {
    VoceFoto v{t.voci + 28 * k, 0, 0, Int(f, t.voci + 28 * k + 4), uint32_t(Int(f, t.voci + 28 * k + 12))};
    uint64_t inizio;
    std::memcpy(&inizio, f.data() + v.voce + 16, 8);
    v.inizio = size_t(inizio);
    v.dati = v.inizio + 12 * BlocchiTabella(v.conteggio);
    r.push_back(v);
  }
  return r;
}

// The same snapshot in the layout before skip tables were stored (version 2): every list's bytes
// only, each entry's check that of its bytes.
std::string SenzaTabelle(const std::string& f) {
  const Testata t = LeggiTestata(f);
  const auto voci = VociFoto(f);
  std::string r = f.substr(0, t.controllo() + 4), corpi;
  const int32_t due = 2;
  std::memcpy(r.data() + 4, &due, 4);
  for (const auto& v : voci) {
    const uint64_t inizio = t.controllo() + 4 + corpi.size();
    const uint32_t h = Fnv1a(f.data() + v.dati, v.byte);
    std::memcpy(r.data() + v.voce + 16, &inizio, 8);
    std::memcpy(r.data() + v.voce + 24, &h, 4);
    corpi.append(f, v.dati, v.byte);
  }
  const uint32_t h = Fnv1a(r.data(), t.controllo());
  std::memcpy(r.data() + t.controllo(), &h, 4);
  return r + corpi;
}

}  // namespace

// A long snapshot list is checked a block at a time, as searches read it: a flipped byte in a block
// a search reads (or in the list's table) is caught, the index made again from the log and the
// answer whole, the next save writing a sound snapshot; one in a block no search has read yet
// costs nothing until one does.
TEST(Index, DamagedBlockOfALongListIsCaughtWhenRead) {
  test::CartellaTemporanea c;
  const std::string dir = c / "indice", foto = dir + "/inverso.dat";
  // "comune" in every message: one-byte deltas, block b holds ids 128b+1..128b+128; enough of them
  // that the newest few are read from a range of ids far above the oldest blocks.
  constexpr int32_t kN = 20000, kUltimo = (kN - 1) / 128;
  const std::set<int32_t> rari = {150, 19950};
  uint32_t chiave = 0;
  {
    OMailIndex i(dir);
    OMessaggioArchivio solo;
    solo.TestoPerIndice = "comune";
    ASSERT_EQ(i.Vettore(solo).size(), 1u);
    chiave = i.Vettore(solo)[0];
    std::vector<std::pair<int32_t, std::vector<uint32_t>>> voci;
    for (int32_t id = 1; id <= kN; ++id)
      voci.emplace_back(id, i.Vettore(Msg("oggetto", rari.count(id) ? "comune raro" : "comune")));
    i.AggiungiLotto(voci);
    i.Salva();
  }
  const std::string sana = prova::Leggi(foto);
  const auto voci = VociFoto(sana);
  const auto comune =
      std::find_if(voci.begin(), voci.end(), [&](const VoceFoto& v) { return uint32_t(Int(sana, v.voce)) == chiave; });
  ASSERT_NE(comune, voci.end());
  ASSERT_EQ(comune->byte, uint32_t(kN));
  ASSERT_EQ(comune->dati - comune->inizio, 12u * (kUltimo + 1));
  auto primi = [](int32_t limite) {
    std::vector<int32_t> r;
    for (int32_t id = kN; id >= 1 && int32_t(r.size()) < limite; --id) r.push_back(id);
    return r;
  };
  struct Caso {
    const char* nome;
    int32_t blocco;  // -1: a byte of the table
    const char* q;
    int32_t limite;
    bool letto;
  };
  const Caso casi[] = {
      {"an old block, newest wanted", 5, "comune", 10, false},
      {"the newest block", kUltimo, "comune", 10, true},
      {"the newest block, by prefix", kUltimo, "comu*", 10, true},
      {"an old block, every id wanted", 5, "comune", 100000, true},
      {"a block an intersection reads", 1, "raro comune", 100, true},
      {"a block an intersection skips", 10, "raro comune", 100, false},
      {"the table", -1, "comune", 10, true},
  };
  for (const Caso& caso : casi) {
    std::string f = sana;
    const size_t dove = caso.blocco < 0 ? comune->inizio + 12 * 3 + 1 : comune->dati + 128 * size_t(caso.blocco) + 5;
    f[dove] = char(f[dove] ^ 0x02);
    prova::Scrivi(foto, f);
    {
      OMailIndex i(dir);
      const std::vector<int32_t> atteso =
          std::string(caso.q) == "raro comune" ? std::vector<int32_t>(rari.rbegin(), rari.rend()) : primi(caso.limite);
      EXPECT_EQ(Cerca(i, caso.q, caso.limite), atteso) << caso.nome;
      i.Salva();  // writes only what it knows to be new or damaged
      const std::string dopo = prova::Leggi(foto);
      if (!caso.letto) {
        EXPECT_TRUE(dopo == f) << caso.nome << ": the damage is not read yet";
        continue;
      }
      EXPECT_TRUE(dopo != f) << caso.nome << ": the damage is caught";
      std::string risigillata = dopo;
      Risigilla(risigillata);
      EXPECT_TRUE(risigillata == dopo) << caso.nome << ": the new snapshot is sound";
    }
    OMailIndex i(dir);
    EXPECT_EQ(Cerca(i, "comune", 100000), primi(kN)) << caso.nome;
    EXPECT_EQ(Cerca(i, "raro", 100), std::vector<int32_t>(rari.rbegin(), rari.rend())) << caso.nome;
  }
}

// A snapshot in the layout without stored tables is still used as it is (no reading of the whole
// log), its lists checked whole, and the next save writes the current layout.
TEST(Index, SnapshotWithoutTablesStillOpens) {
  test::CartellaTemporanea c;
  const std::string dir = c / "indice", foto = dir + "/inverso.dat";
  std::map<int32_t, std::string> testi;
  {
    OMailIndex i(dir);
    for (int32_t id = 1; id <= 2000; ++id) {
      std::string corpo = "comune";
      if (id % 2 == 0) corpo += " pari";
      if (id % 97 == 0) corpo += " raro";
      i.Aggiungi(id, i.Vettore(Msg("oggetto", corpo)));
      testi[id] = corpo;
    }
    i.Salva();
  }
  const std::string vecchia = SenzaTabelle(prova::Leggi(foto));
  prova::Scrivi(foto, vecchia);
  auto atteso = [&](std::function<bool(const std::string&)> vale, int32_t limite) {
    std::vector<int32_t> r;
    for (auto it = testi.rbegin(); it != testi.rend() && int32_t(r.size()) < limite; ++it)
      if (vale(it->second)) r.push_back(it->first);
    return r;
  };
  auto verifica = [&](OMailIndex& i, const char* come) {
    const auto ha = [](const char* w) { return [w](const std::string& t) { return t.find(w) != std::string::npos; }; };
    for (int32_t limite : {5, 100000}) {
      EXPECT_EQ(Cerca(i, "pari", limite), atteso(ha("pari"), limite)) << come;
      EXPECT_EQ(Cerca(i, "pa*", limite), atteso(ha("pari"), limite)) << come;
      EXPECT_EQ(Cerca(i, "raro pari", limite),
                atteso([&](const std::string& t) { return ha("raro")(t) && ha("pari")(t); }, limite))
          << come;
      EXPECT_EQ(Cerca(i, "comune -pari", limite), atteso([&](const std::string& t) { return !ha("pari")(t); }, limite))
          << come;
    }
  };
  {
    OMailIndex i(dir);
    verifica(i, "over the older layout");
    i.Salva();
    EXPECT_TRUE(prova::Leggi(foto) == vecchia) << "the older snapshot covers the whole log: it is used, not rewritten";
    i.Aggiungi(2001, i.Vettore(Msg("oggetto", "comune pari nuovo")));
    testi[2001] = "comune pari nuovo";
    i.Salva();
    verifica(i, "after the save");
  }
  const std::string nuova = prova::Leggi(foto);
  EXPECT_EQ(Int(nuova, 4), 3);
  std::string risigillata = nuova;
  Risigilla(risigillata);
  EXPECT_TRUE(risigillata == nuova) << "every check right";
  OMailIndex i(dir);
  verifica(i, "over the new snapshot");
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
  size_t soglia = OMailIndex::SogliaFusione, rapporto = OMailIndex::RapportoFusione,
         recenti = OMailIndex::SogliaRecenti;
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
    OMailIndex::SogliaRecenti = recenti;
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
  test::CartellaTemporanea c;
  Soglie soglie;
  const std::string dir = c / "indice", foto = dir + "/inverso.dat";
  OMailIndex i(dir);
  Ricevi(i, 1, 3000);
  i.Salva();
  timespec t[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, foto.c_str(), t, 0), 0);
  struct stat prima {};
  ASSERT_EQ(::stat(foto.c_str(), &prima), 0);
  const auto log = fs::file_size(dir + "/diretto.log");
  for (int32_t giro = 0; giro < 5; ++giro) {
    Ricevi(i, 3001 + giro * 20, 3020 + giro * 20);
    i.SalvaSeServe();
  }
  ASSERT_TRUE(i.AttendiFusione(std::chrono::seconds(30)));
  struct stat dopo {};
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
  test::CartellaTemporanea c;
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
  test::CartellaTemporanea c;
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
  test::CartellaTemporanea c;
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
  EXPECT_EQ(Int(prova::Leggi(foto), 4), 3);
  OMailIndex i(dir);
  TuttiTrovati(i, 300, "over the new snapshot");
}

namespace {

// The record a merge keeps of its progress beside the snapshot: how many lists the new one has and
// how many of them are written; -1 when there is none.
std::pair<int32_t, int32_t> Avanzamento(const std::string& record) {
  const std::string r = prova::Leggi(record);
  if (r.size() != 56) return {-1, -1};
  return {Int(r, 40), Int(r, 44)};
}

// A delta over a snapshot with every kind of frame: new messages in two batches out of turn, ids
// below the last ones the snapshot's lists hold, messages indexed again (some of the snapshot's,
// some of the delta's), deletions, and deleted ones brought back.
void FaiDelta(const std::string& dir) {
  OMailIndex i(dir);
  Ricevi(i, 1, 999);
  Ricevi(i, 1100, 2500);
  i.Salva();
  Ricevi(i, 3001, 4500);
  Ricevi(i, 2501, 3000);
  Ricevi(i, 1000, 1099);
  for (int32_t id = 7; id <= 4500; id += 13)
    i.Aggiungi(id, i.Vettore(Msg("sostituito", "comune m" + std::to_string(id))));
  for (int32_t id = 11; id <= 4500; id += 17) i.Elimina(id);
  for (int32_t id = 11; id <= 4500; id += 51) i.Aggiungi(id, Chiavi(i, id + 1));
}

std::vector<std::vector<int32_t>> Risposte(OMailIndex& i) {
  std::vector<std::vector<int32_t>> r;
  for (const char* q :
       {"comune", "g3", "g7 -g3", "m1050", "m2600", "m4100", "sostituito", "m12 OR m13", "g*", "oggetto:ricevuta -g1"})
    r.push_back(Cerca(i, q, 1 << 20));
  r.push_back(i.Id());
  return r;
}

}  // namespace

// A merge that kills keep cutting short: each process, merging from its open alone, takes it up
// where the last one stopped (the record of its progress never goes back) until the new snapshot
// is in place, sound, and answering as the changes did and as the log alone does.
TEST(Index, MergeCutShortGoesOnInTheNextProcess) {
  test::CartellaTemporanea c;
  Soglie soglie;
  const std::string dir = c / "indice", foto = dir + "/inverso.dat", record = dir + "/inverso.avanzamento";
  OMailIndex::SogliaFusione = size_t(1) << 40;
  FaiDelta(dir);
  std::vector<std::vector<int32_t>> attese;
  {
    OMailIndex i(dir);
    attese = Risposte(i);
  }
  const int64_t prima = CopertoDa(foto);
  ASSERT_LT(prima, int64_t(fs::file_size(dir + "/diretto.log")));
  Soglie::Sempre();
  int32_t fatte = 0, liste = 0;
  for (int giro = 0; giro < 4; ++giro) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      OMailIndex::BytePerPezzo = 1;  // a record after every list
      OMailIndex i(dir);
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    // Killed once it has written a few lists more.
    int32_t vista = -1;
    for (const auto fine = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < fine && vista < fatte + 3;
         std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
      const auto [n, f] = Avanzamento(record);
      if (f < 0) continue;
      EXPECT_GE(f, vista < 0 ? fatte : vista) << "round " << giro << ": taken up, not started again";
      vista = f;
      liste = n;
    }
    ::kill(pid, SIGKILL);
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_GE(vista, fatte + 3) << "round " << giro;
    fatte = Avanzamento(record).second;
    ASSERT_LT(fatte, liste) << "round " << giro << ": cut short";
    EXPECT_EQ(CopertoDa(foto), prima) << "round " << giro << ": the old snapshot until the merge ends";
  }
  {
    OMailIndex i(dir);  // takes it up once more, and this time it ends
    ASSERT_TRUE(i.AttendiFusione(std::chrono::seconds(60)));
    EXPECT_EQ(CopertoDa(foto), int64_t(fs::file_size(dir + "/diretto.log")));
    EXPECT_FALSE(fs::exists(record));
    EXPECT_FALSE(fs::exists(dir + "/inverso.parziale"));
    EXPECT_EQ(Risposte(i), attese) << "the merged snapshot taken in";
  }
  const std::string f = prova::Leggi(foto);
  std::string risigillata = f;
  Risigilla(risigillata);
  EXPECT_TRUE(risigillata == f) << "every check right";
  {
    OMailIndex riaperto(dir);
    EXPECT_EQ(Risposte(riaperto), attese) << "reopened over the merged snapshot";
  }
  fs::remove(foto);
  OMailIndex soloLog(dir);
  EXPECT_EQ(Risposte(soloLog), attese) << "the log alone";
}

// The replay of a delta gathers its ids into batches: wherever a batch ends, the open answers as
// the changes did, over the snapshot and from the log alone.
TEST(Index, ReplayedDeltaAnswersAsTheChangesDid) {
  test::CartellaTemporanea c;
  Soglie soglie;
  const size_t coppie = OMailIndex::CoppiePerScarico;
  OMailIndex::SogliaFusione = size_t(1) << 40;
  const std::string dir = c / "indice", foto = dir + "/inverso.dat";
  FaiDelta(dir);
  std::vector<std::vector<int32_t>> attese;
  {
    OMailIndex::CoppiePerScarico = size_t(1) << 30;
    OMailIndex i(dir);
    attese = Risposte(i);
  }
  const std::string tenuta = prova::Leggi(foto);
  for (size_t perScarico : {size_t(1), size_t(7), size_t(1000), size_t(1) << 30}) {
    OMailIndex::CoppiePerScarico = perScarico;
    {
      OMailIndex i(dir);
      EXPECT_EQ(Risposte(i), attese) << perScarico << ": over the snapshot";
    }
    fs::remove(foto);
    {
      OMailIndex i(dir);
      EXPECT_EQ(Risposte(i), attese) << perScarico << ": the log alone";
    }
    prova::Scrivi(foto, tenuta);
  }
  OMailIndex::CoppiePerScarico = coppie;
}

// The delta kept on disk beside the snapshot: an open takes it and replays only the log after it,
// answering as the replay of the whole delta does and as the log alone does; a record that is
// damaged, torn, over another snapshot, or standing for log frames found damaged, is not taken
// (the open then replays the delta, cutting the log where it always did).
TEST(Index, DeltaKeptOnDiskAnswersAsTheLog) {
  test::CartellaTemporanea c;
  Soglie soglie;
  OMailIndex::SogliaFusione = size_t(1) << 40;
  OMailIndex::SogliaRecenti = 1;
  const std::string dir = c / "indice", foto = dir + "/inverso.dat", recenti = dir + "/inverso.recenti",
                    log = dir + "/diretto.log";
  FaiDelta(dir);  // its close keeps the delta
  ASSERT_TRUE(fs::exists(recenti));
  int64_t fino;
  {
    // After it: new messages, some of the delta's indexed again or deleted, a deleted one back.
    OMailIndex i(dir);
    fino = int64_t(fs::file_size(log));
    EXPECT_EQ(i.RilettoDa(), fino);
    OMailIndex::SogliaRecenti = size_t(1) << 40;
    Ricevi(i, 4501, 4600);
    for (int32_t id : {3005, 4550, 12}) i.Aggiungi(id, i.Vettore(Msg("dopo", "comune m" + std::to_string(id))));
    i.Elimina(3010);
    i.Elimina(4560);
    i.Aggiungi(28, Chiavi(i, 28));
  }
  const std::string tenuta = prova::Leggi(foto), tenuti = prova::Leggi(recenti), logTenuto = prova::Leggi(log);
  std::vector<std::vector<int32_t>> attese;
  {
    fs::remove(recenti);
    OMailIndex i(dir);
    EXPECT_EQ(i.RilettoDa(), CopertoDa(foto));
    attese = Risposte(i);
  }
  {
    fs::remove(foto);
    OMailIndex i(dir);
    EXPECT_EQ(Risposte(i), attese) << "the log alone";
  }
  prova::Scrivi(foto, tenuta);
  prova::Scrivi(recenti, tenuti);
  {
    OMailIndex i(dir);
    EXPECT_EQ(i.RilettoDa(), fino) << "only the log after it replayed";
    EXPECT_EQ(Risposte(i), attese) << "over the delta kept";
  }
  // A frame of the log it stands for, damaged: found, and the log cut there, as without it.
  std::string rotto = logTenuto;
  rotto[size_t(CopertoDa(foto) + fino) / 2] ^= 0x5A;
  std::vector<std::vector<int32_t>> tagliate;
  uintmax_t tagliato;
  {
    prova::Scrivi(log, rotto);
    fs::remove(recenti);
    OMailIndex i(dir);
    tagliate = Risposte(i);
    tagliato = fs::file_size(log);
  }
  ASSERT_LT(tagliato, logTenuto.size());
  std::string malconcio = tenuti;
  malconcio[malconcio.size() / 2] ^= 1;
  const struct {
    const char* come;
    std::string recenti, log;
  } casi[] = {{"a byte changed", malconcio, logTenuto},
              {"torn", tenuti.substr(0, tenuti.size() - 9), logTenuto},
              {"empty", "", logTenuto},
              {"its frames damaged", tenuti, rotto}};
  for (const auto& k : casi) {
    prova::Scrivi(log, k.log);
    prova::Scrivi(recenti, k.recenti);
    prova::Scrivi(foto, tenuta);
    OMailIndex i(dir);
    EXPECT_EQ(i.RilettoDa(), CopertoDa(foto)) << k.come;
    EXPECT_EQ(Risposte(i), k.log == rotto ? tagliate : attese) << k.come;
    i.Dispose();
    EXPECT_EQ(fs::file_size(log), k.log == rotto ? tagliato : logTenuto.size()) << k.come;
  }
  // Once a merge has put a new snapshot in place, the record made over the old one is not taken.
  prova::Scrivi(log, logTenuto);
  prova::Scrivi(foto, tenuta);
  {
    OMailIndex i(dir);
    i.Salva();
  }
  prova::Scrivi(recenti, tenuti);
  OMailIndex i(dir);
  EXPECT_EQ(i.RilettoDa(), int64_t(logTenuto.size()));
  EXPECT_EQ(Risposte(i), attese) << "over the merged snapshot";
}

// Processes killed while they receive, their merges never ending: each open replays no more of the
// log than the bound past the delta kept, and finds everything acknowledged.
TEST(Index, KilledWithTheDeltaKeptReplaysLittle) {
  test::CartellaTemporanea c;
  Soglie soglie;
  OMailIndex::SogliaFusione = size_t(1) << 40;
  OMailIndex::SogliaRecenti = 16 << 10;
  const std::string dir = c / "indice", foto = dir + "/inverso.dat", log = dir + "/diretto.log";
  {
    OMailIndex i(dir);
    Ricevi(i, 1, 2000);
    i.Salva();
  }
  int32_t n = 2000;
  auto attesa = std::chrono::milliseconds(300);
  for (int giro = 0; giro < 3;) {
    ASSERT_LT(attesa, std::chrono::seconds(60)) << "too few received";
    bool uccisa = false;
    const int32_t primo = n + 1;
    auto confermati = prova::UccidiDopo(
        attesa,
        [&](const std::function<void(int32_t)>& conferma) {
          OMailIndex i(dir);
          for (int32_t id = primo;; id += 20) {
            Ricevi(i, id, id + 19);
            i.SalvaSeServe();
            conferma(id + 19);
          }
        },
        uccisa);
    ASSERT_TRUE(uccisa) << giro;
    const int32_t ultimo = confermati.empty() ? n : *confermati.rbegin();
    OMailIndex i(dir);
    EXPECT_GT(i.RilettoDa(), CopertoDa(foto)) << giro;
    // The bound, one receive (well under 8 KiB) and what was logged after the last acknowledgement.
    EXPECT_LT(int64_t(fs::file_size(log)) - i.RilettoDa(), (16 << 10) + (16 << 10)) << giro;
    ASSERT_GE(i.Conteggio(), ultimo) << giro;
    n = i.Conteggio();
    TuttiTrovati(i, n, "round " + std::to_string(giro));
    // A round counts once enough was received to pass the bound many times; a slow child gets longer.
    if (ultimo >= primo + 2000) ++giro;
    else attesa *= 2;
  }
}

// A batch made ready without the lock and added after: messages that share their words, words
// repeated within one, and ids indexed before (their old words go), as one save at a time gives.
TEST(Index, BatchMadeReadyAheadMatchesOneAtATime) {
  test::CartellaTemporanea c;
  OMailIndex uno(c / "uno"), lotto(c / "lotto");
  std::vector<std::pair<int32_t, std::vector<uint32_t>>> primi, secondi;
  for (int32_t id = 1; id <= 40; ++id) {
    const auto m = Msg("comune " + std::to_string(id % 3), "parola parola parola p" + std::to_string(id));
    uno.Aggiungi(id, uno.Vettore(m));
    primi.emplace_back(id, lotto.Vettore(m));
  }
  lotto.AggiungiLotto(OMailIndex::PreparaLotto(primi));
  // Ids out of order, some new and some already there with other words.
  for (int32_t id : {57, 12, 44, 3, 41, 30}) {
    const auto m = Msg("nuovo comune", "altra p" + std::to_string(id * 2));
    uno.Aggiungi(id, uno.Vettore(m));
    secondi.emplace_back(id, lotto.Vettore(m));
  }
  const auto pronto = OMailIndex::PreparaLotto(secondi);
  lotto.AggiungiLotto(pronto);
  for (const char* q : {"comune", "parola", "comune1", "nuovo", "altra", "p12", "p24", "p3", "oggetto:comune", "p*"})
    EXPECT_EQ(Cerca(lotto, q), Cerca(uno, q)) << q;
  EXPECT_EQ(lotto.Id(), uno.Id());
  EXPECT_EQ(Cerca(lotto, "p12"), std::vector<int32_t>{});  // 12 holds p24 now
  // The same id twice in a batch is refused before anything is written.
  secondi.push_back(secondi.front());
  EXPECT_THROW(OMailIndex::PreparaLotto(secondi), OArchivioException);
  EXPECT_EQ(lotto.Conteggio(), 43);
}
