// Saving a batch of messages at once: the same archive as saving them one at a time, durable
// against a kill, and safe beside other writers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <random>
#include <set>
#include <unordered_map>

#include "ArchivioTestUtil.h"
#include "core/OGiornaleLotti.h"
#include "core/VelFili.h"
#include "core/tests/TestUtil.h"
#include "mailstore/archive/OMailStore.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Posta(int n, int da = 0) {
  std::vector<std::string> v;
  for (int i = da; i < da + n; ++i)
    v.push_back(prova::Messaggio(
        "m" + std::to_string(i) + "@esempio.it", "b@esempio.it", "oggetto " + std::to_string(i),
        "comune unica" + std::to_string(i) + (i % 7 == 0 ? " settima " : " ") + std::string(size_t(i % 5) * 4000, 'x'),
        i % 11 == 0 ? "allegato.pdf" : ""));
  return v;
}

std::vector<OMailStore::DaSalvare> Lotto(const std::vector<std::string>& posta, size_t da, size_t a, uint32_t uid0) {
  std::vector<OMailStore::DaSalvare> l;
  for (size_t i = da; i < a; ++i)
    l.push_back({posta[i], uid0 + uint32_t(i), i % 2 ? OMailFlags::Letto : OMailFlags::Nessuno,
                 i % 3 ? std::nullopt : std::optional<std::vector<std::string>>({"lavoro"})});
  return l;
}

std::set<int32_t> Trova(OMailStore& s, const std::string& q) {
  auto v = s.Indice().Cerca(OMailQuery::Analizza(q), 1 << 30);
  return {v.begin(), v.end()};
}

// The files below `dir`, at any depth.
size_t FileSotto(const std::string& dir) {
  size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) n += e.is_regular_file();
  return n;
}

}  // namespace

TEST(StoreLotto, SavesWhatOneAtATimeWouldAndSurvivesReopening) {
  test::CartellaTemporanea c;
  const auto posta = Posta(120);
  std::vector<OMailRecord> record;
  {
    OMailStore s(c.Percorso());
    for (size_t da = 0; da < posta.size(); da += 50) {
      auto r = s.SalvaLotto("Acct", {"INBOX"}, Lotto(posta, da, std::min(da + 50, posta.size()), 1000));
      ASSERT_EQ(r.size(), std::min<size_t>(50, posta.size() - da));
      record.insert(record.end(), r.begin(), r.end());
    }
    EXPECT_TRUE(s.SalvaLotto("Acct", {"INBOX"}, {}).empty());
  }
  OMailStore s(c.Percorso());  // the log alone, replayed
  ASSERT_EQ(s.Tabella().Conteggio(), 120);
  std::set<int32_t> id;
  for (size_t i = 0; i < record.size(); ++i) {
    const OMailRecord& r = record[i];
    id.insert(r.Id);
    EXPECT_EQ(r.Uid, 1000 + i);  // records come back in the order given
    EXPECT_EQ(r.Oggetto, "oggetto " + std::to_string(i));
    EXPECT_EQ(bool(r.Flag & OMailFlags::Letto), i % 2 == 1);
    EXPECT_EQ(bool(r.Flag & OMailFlags::Allegati), i % 11 == 0);
    EXPECT_EQ(r.Etichette, i % 3 ? std::vector<std::string>{} : std::vector<std::string>{"lavoro"});
    auto t = s.Tabella().Trova(r.Id);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Uid, r.Uid);
    EXPECT_EQ(s.Leggi(r.Id), posta[i]);
    EXPECT_EQ(Trova(s, "unica" + std::to_string(i)), std::set<int32_t>{r.Id});
  }
  EXPECT_EQ(id.size(), 120u);
  EXPECT_EQ(Trova(s, "comune"), id);
  std::set<int32_t> settime;
  for (size_t i = 0; i < record.size(); i += 7) settime.insert(record[i].Id);
  EXPECT_EQ(Trova(s, "settima"), settime);
  EXPECT_EQ(s.Riconcilia().Totale(), 0);
}

// Once a batch returns, each of its files has its one name in its folder: none is left beside
// the journal, whose files are the journal's own.
TEST(StoreLotto, NothingOfABatchIsLeftBesideTheJournal) {
  test::CartellaTemporanea c;
  OMailStore s(c.Percorso());
  const auto posta = Posta(60);
  std::vector<OMailRecord> r;
  for (size_t da = 0; da < posta.size(); da += 30) {
    auto l = s.SalvaLotto("Acct", {da ? "Archivio" : "INBOX"}, Lotto(posta, da, da + 30, 1));
    r.insert(r.end(), l.begin(), l.end());
  }
  for (const auto& e : fs::recursive_directory_iterator(c.Percorso().string() + "/.omail/lotti"))
    EXPECT_FALSE(e.is_regular_file() && e.path().extension() != ".log") << e.path();
  for (size_t i = 0; i < r.size(); ++i) {
    const std::string p = s.PercorsoAssoluto(r[i].Cartella) + "/" + r[i].NomeFile();
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_nlink, 1u) << p;
    EXPECT_EQ(s.Leggi(r[i].Id), posta[i]);
  }
}

TEST(StoreLotto, BatchesBesideSingleSavesOnOtherThreads) {
  test::CartellaTemporanea c;
  OMailStore s(c.Percorso());
  const auto posta = Posta(200);
  std::vector<std::thread> t;
  std::vector<std::vector<OMailRecord>> fatti(5);
  for (int k = 0; k < 4; ++k)
    t.emplace_back([&, k] {
      for (size_t da = size_t(k) * 40; da < size_t(k + 1) * 40; da += 20) {
        auto r = s.SalvaLotto("Acct", {"F" + std::to_string(k % 2)}, Lotto(posta, da, da + 20, 1));
        fatti[size_t(k)].insert(fatti[size_t(k)].end(), r.begin(), r.end());
      }
    });
  t.emplace_back([&] {
    for (size_t i = 160; i < 200; ++i)
      fatti[4].push_back(s.Salva("Acct", {"F1"}, posta[i], uint32_t(i), OMailFlags::Nessuno, i % 2 == 0, std::nullopt));
  });
  for (auto& x : t) x.join();
  std::set<int32_t> id;
  for (const auto& v : fatti)
    for (const auto& r : v) id.insert(r.Id);
  EXPECT_EQ(id.size(), 200u);
  EXPECT_EQ(s.Tabella().Conteggio(), 200);
  EXPECT_EQ(Trova(s, "comune"), id);
  for (size_t i = 0; i < 200; i += 13) EXPECT_EQ(Trova(s, "unica" + std::to_string(i)).size(), 1u) << i;
  EXPECT_EQ(s.Riconcilia().Totale(), 0);
}

namespace {

// Kills at random (within `entro` ms) a child saving batches of 25 from `fili` threads at once, `giri` times at least
// (more while too few batches were acknowledged, a slow child, to prove much): every batch
// acknowledged is there after each, files and index entry; of those under way, each file whole.
void UccisoSalvandoLotti(int fili, int giri, int entro) {
  test::CartellaTemporanea c;
  std::mt19937 rng(11);
  const auto posta = Posta(400);
  std::set<int32_t> confermati;
  for (int giro = 0; giro < giri || (confermati.size() <= 25 && giro < 40); ++giro) {
    bool uccisa;
    auto nuovi = prova::UccidiDopo(
        std::chrono::milliseconds(50 + rng() % unsigned(entro)),
        [&](const auto& conferma) {
          OMailStore s(c.Percorso());
          std::atomic<size_t> prossimo{0};
          VelFili::Parallelo(size_t(fili), [&] {
            for (;;) {
              const size_t da = prossimo.fetch_add(25) % 400;
              for (const auto& r : s.SalvaLotto("Acct", {"INBOX"}, Lotto(posta, da, da + 25, 1))) conferma(r.Id);
            }
          });
        },
        uccisa);
    ASSERT_TRUE(uccisa) << "the child ended by itself";
    confermati.insert(nuovi.begin(), nuovi.end());

    OMailStore s(c.Percorso());
    for (int32_t x : confermati) ASSERT_TRUE(s.Tabella().Trova(x)) << "giro " << giro << " id " << x;
    auto ric = s.Riconcilia();
    EXPECT_EQ(ric.Rimossi, 0);
    EXPECT_LE(ric.Aggiunti, 25 * fili);  // at most the files of the batches under way, each one whole
    for (const auto& r : s.Tabella().Tutti()) {
      std::string byte = s.Leggi(r.Id);
      ASSERT_NE(std::find(posta.begin(), posta.end(), byte), posta.end()) << r.ToString();
    }
    s.AllineaIndice();
    EXPECT_EQ(s.Indice().Conteggio(), s.Tabella().Conteggio());
    auto trovati = Trova(s, "comune");
    for (int32_t x : confermati) ASSERT_TRUE(trovati.count(x)) << "giro " << giro << " id " << x;
  }
  EXPECT_GT(confermati.size(), 25u);
}

}  // namespace

// A child saves batches until it is killed; every batch it acknowledged is whole afterwards, and
// no message of the batch under way is half there.
TEST(StoreLotto, KillDuringABatchLosesNothingAcknowledged) { UccisoSalvandoLotti(1, 4, 300); }

// Four batches saved at once, as a sync stores them, sharing their flushes.
TEST(StoreLotto, KillDuringConcurrentBatchesLosesNothingAcknowledged) {
  VEL_SALTA_SE_IL_FIGLIO_HA_FILI();
  UccisoSalvandoLotti(4, 20, 100);
}

// Another program removes a folder the store has in its cache: the next saves make it again.
TEST(StoreLotto, FolderRemovedOutsideIsMadeAgain) {
  test::CartellaTemporanea c;
  OMailStore s(c.Percorso());
  const auto posta = Posta(4);
  auto primo = s.Salva("Acct", {"INBOX"}, posta[0], 1, OMailFlags::Nessuno, true, std::nullopt);
  fs::remove_all(s.PercorsoAssoluto(primo.Cartella));
  auto r = s.Salva("Acct", {"INBOX"}, posta[1], 2, OMailFlags::Nessuno, true, std::nullopt);
  EXPECT_EQ(s.Leggi(r.Id), posta[1]);
  fs::remove_all(s.PercorsoAssoluto(primo.Cartella));
  auto lotto = s.SalvaLotto("Acct", {"INBOX"}, Lotto(posta, 2, 4, 3));
  ASSERT_EQ(lotto.size(), 2u);
  EXPECT_EQ(s.Leggi(lotto[1].Id), posta[3]);
}

// A power cut can take the files of a batch that the journal holds: the next open puts them back
// before anything reads them.
TEST(StoreLotto, OpenPutsBackTheFilesAJournalStillHolds) {
  VEL_SALTA_SE_IL_FIGLIO_HA_FILI();
  test::CartellaTemporanea c;
  const auto posta = Posta(6);
  std::vector<OMailRecord> r;
  {
    OMailStore s(c.Percorso());
    r = s.SalvaLotto("Acct", {"INBOX"}, Lotto(posta, 0, 6, 1));
  }
  ASSERT_TRUE(test::Interrotto([&] {
    std::vector<OGiornaleLotti::Voce> voci;
    for (size_t i = 0; i < r.size(); ++i) voci.push_back({r[i].PercorsoRelativo(), posta[i]});
    (new OGiornaleLotti(c.Percorso().string() + "/.omail/lotti", c.Percorso(), std::chrono::hours(1)))->Scrivi(voci);
  }));
  auto file = [&](size_t i) { return c.Percorso().string() + "/" + r[i].PercorsoRelativo(); };
  fs::remove(file(0));
  fs::resize_file(file(1), 10);
  prova::Scrivi(file(2), std::string(posta[2].size(), '#'));
  OMailStore s(c.Percorso());
  for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(s.Leggi(r[i].Id), posta[i]) << i;
  auto ric = s.Riconcilia();
  EXPECT_EQ(ric.Aggiunti + ric.Rimossi, 0);
  EXPECT_EQ(FileSotto(c.Percorso().string() + "/.omail/lotti"), 0u);
}

// A message removed or moved after its batch is not brought back from the journal by a crash.
TEST(StoreLotto, RemovedOrMovedMailStaysSoAfterACrash) {
  VEL_SALTA_SE_IL_FIGLIO_HA_FILI();
  test::CartellaTemporanea c;
  const auto posta = Posta(4);
  ASSERT_TRUE(test::Interrotto([&] {
    auto& s = *new OMailStore(c.Percorso());  // never closed
    auto r = s.SalvaLotto("Acct", {"INBOX"}, Lotto(posta, 0, 4, 1));
    s.RimuoviMail(r[0].Id);
    s.Sposta(r[1].Id, s.Cartella("Acct", {"Archivio"}), 9);
  }));
  OMailStore s(c.Percorso());
  auto ric = s.Riconcilia();
  EXPECT_EQ(ric.Aggiunti + ric.Rimossi + ric.Spostati, 0) << ric.ToString();
  std::multiset<uint32_t> uid;
  for (const auto& r : s.Tabella().Tutti()) uid.insert(r.Uid);
  EXPECT_EQ(uid, (std::multiset<uint32_t>{3, 4, 9}));
}

// A child saves new mail in batches, as a first sync does, resuming after what the archive holds,
// and is killed at a random point each round: after the next open every acknowledged message is
// there whole, none is there twice, and nothing but message files is left beside them.
TEST(StoreLotto, KilledAtRandomDuringBatchSavesLosesAndRepeatsNothing) {
  VEL_SALTA_SE_IL_FIGLIO_HA_FILI();
  test::CartellaTemporanea c;
  std::mt19937 rng(5);
  const auto posta = Posta(3000);
  std::unordered_map<std::string_view, size_t> perByte;
  for (size_t i = 0; i < posta.size(); ++i) perByte[posta[i]] = i;
  std::map<std::string, size_t> indice;  // Message-ID -> message
  std::set<int32_t> confermati;
  // 24 kills at least, more while too few batches were acknowledged (a slow child) to prove much.
  for (int giro = 0; giro < 24 || (confermati.size() <= 200 && giro < 60); ++giro) {
    std::set<size_t> presenti;
    {
      OMailStore s(c.Percorso());
      s.Riconcilia();  // adopts the files of a batch cut off after its journal, as a sync would
      for (const auto& r : s.Tabella().Tutti()) presenti.insert(indice.at(r.MessageId));
    }
    bool uccisa;
    auto nuovi = prova::UccidiDopo(
        std::chrono::milliseconds(20 + rng() % 400),
        [&](const auto& conferma) {
          OMailStore s(c.Percorso());
          std::vector<OMailStore::DaSalvare> lotto;
          for (size_t i = 0; i < posta.size(); ++i) {
            if (presenti.count(i)) continue;
            lotto.push_back({posta[i], uint32_t(i + 1), OMailFlags::Nessuno, std::nullopt});
            if (lotto.size() < 25 && i + 1 < posta.size()) continue;
            for (const auto& r : s.SalvaLotto("Acct", {"INBOX"}, lotto)) conferma(r.Id);
            lotto.clear();
          }
          for (;;) ::pause();
        },
        uccisa);
    ASSERT_TRUE(uccisa);
    confermati.insert(nuovi.begin(), nuovi.end());
    OMailStore s(c.Percorso());
    auto ric = s.Riconcilia();
    EXPECT_EQ(ric.Rimossi, 0) << "giro " << giro;
    EXPECT_LE(ric.Aggiunti, 25) << "giro " << giro;
    std::map<size_t, int> volte;
    for (const auto& r : s.Tabella().Tutti()) {
      auto it = perByte.find(s.Leggi(r.Id));
      ASSERT_NE(it, perByte.end()) << "giro " << giro << " " << r.ToString();
      const size_t i = it->second;
      indice[r.MessageId] = i;
      ++volte[i];
      if (r.Uid) {
        EXPECT_EQ(r.Uid, i + 1);
      }
    }
    for (const auto& [i, n] : volte) ASSERT_EQ(n, 1) << "giro " << giro << ": message " << i << " twice";
    for (int32_t x : confermati) ASSERT_TRUE(s.Tabella().Trova(x)) << "giro " << giro << " id " << x;
    for (const auto& e : fs::directory_iterator(s.PercorsoAssoluto(s.Cartella("Acct", {"INBOX"})))) {
      const std::string nome = e.path().filename().string();
      auto id = OMailStore::IdDaNome(nome);
      EXPECT_TRUE(nome == ".omailfolder" || (id && s.Tabella().Trova(*id))) << "giro " << giro << " " << nome;
    }
    EXPECT_EQ(FileSotto(c.Percorso().string() + "/.omail/lotti"), 0u) << "giro " << giro;
  }
  EXPECT_GT(confermati.size(), 200u);
}

// A batch whose journal cannot be written whole (a full disk; here a limit on file sizes) is
// reported as failed, never as saved: after the next open none of it is there, nor any file of
// it, while the batches before and after it that returned are.
TEST(StoreLotto, AJournalThatCannotBeWrittenFailsTheBatchAndLeavesNothing) {
  VEL_SALTA_SE_IL_FIGLIO_HA_FILI();
  test::CartellaTemporanea c;
  const auto piccoli = Posta(4);
  std::vector<std::string> grandi;
  for (int i = 0; i < 8; ++i)
    grandi.push_back(prova::Messaggio("g@esempio.it", "b@esempio.it", "grande " + std::to_string(i),
                                      std::string(200000, char('a' + i))));
  ASSERT_TRUE(test::Interrotto([&] {
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    const rlimit limite{1 << 20, 1 << 20};
    if (::setrlimit(RLIMIT_FSIZE, &limite) != 0) throw std::runtime_error("setrlimit");
    auto& s = *new OMailStore(c.Percorso());  // never closed
    if (s.SalvaLotto("Acct", {"INBOX"}, Lotto(piccoli, 0, 2, 1)).size() != 2) throw std::runtime_error("primo");
    bool fallito = false;
    try {
      s.SalvaLotto("Acct", {"INBOX"}, Lotto(grandi, 0, grandi.size(), 100));
    } catch (const std::exception&) {
      fallito = true;
    }
    if (!fallito) throw std::runtime_error("lotto troppo grande dato per salvato");
    if (s.SalvaLotto("Acct", {"INBOX"}, Lotto(piccoli, 2, 4, 1)).size() != 2) throw std::runtime_error("dopo");
  }));
  OMailStore s(c.Percorso());
  auto ric = s.Riconcilia();
  EXPECT_EQ(ric.Aggiunti + ric.Rimossi, 0) << ric.ToString();
  std::multiset<uint32_t> uid;
  for (const auto& r : s.Tabella().Tutti()) uid.insert(r.Uid);
  EXPECT_EQ(uid, (std::multiset<uint32_t>{1, 2, 3, 4}));
  size_t file = 0;
  for (const auto& e : fs::directory_iterator(s.PercorsoAssoluto(s.Cartella("Acct", {"INBOX"}))))
    file += OMailStore::IdDaNome(e.path().filename().string()).has_value();
  EXPECT_EQ(file, 4u);
  EXPECT_EQ(FileSotto(c.Percorso().string() + "/.omail/lotti"), 0u);
}
