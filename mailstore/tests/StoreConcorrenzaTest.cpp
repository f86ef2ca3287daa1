/*
 * Puts the mail store under concurrent use and sudden process death. The first test saves from
 * several threads while another keeps reconciling the table with the disk; the second repeatedly
 * kills a saving child and reopens its archive. Both then compare the table, the message files and
 * the index with one another.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "ArchivioTestUtil.h"
#include "mailstore/archive/OMailStore.h"

using namespace vel;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(StoreConcorrenza, EightThreadsSaveWhileReconciling) {
  test::CartellaTemporanea c;
  OMailStore s(c.Percorso());
  s.AvviaOsservazione(nullptr, 50);
  std::atomic<bool> fine{false};
  std::atomic<int> giri{0};
  std::thread riconcilia([&] {
    while (!fine) {
      auto r = s.Riconcilia();
      // No file is added or removed from outside, so any difference reported here would mean that
      // reconciling saw a save half done.
      EXPECT_EQ(r.Rimossi, 0);
      EXPECT_EQ(r.Aggiunti, 0);
      ++giri;
    }
  });
  std::vector<std::vector<int32_t>> ids(8);
  std::vector<std::thread> t;
  for (int k = 0; k < 8; ++k)
    t.emplace_back([&, k] {
      for (int i = 0; i < 60; ++i) {
        // Threads overlap in accounts and folders: thread 0 at i = 2 and thread 2 at i = 0 both
        // use Acct0/F2.
        std::string cartella = "F" + std::to_string((k + i) % 3);
        auto r = s.Salva("Acct" + std::to_string(k % 2), {cartella},
                         prova::Messaggio("a@b.it", "c@d.it", "t" + std::to_string(k), "corpo comune"), uint32_t(i),
                         OMailFlags::Nessuno, (i % 2) == 0, std::nullopt);
        // Each thread appends only to its own vector, so no lock is needed.
        ids[size_t(k)].push_back(r.Id);
        if (i % 10 == 0) s.ImpostaFlag(r.Id, OMailFlags::Letto);
      }
    });
  for (auto& x : t) x.join();
  // Set only after the savers have joined, so reconciling runs alongside the saves to the end.
  fine = true;
  riconcilia.join();
  s.FermaOsservazione();
  std::set<int32_t> tutti;
  for (const auto& v : ids) tutti.insert(v.begin(), v.end());
  // 8 threads times 60 saves; a duplicated id would make the set smaller.
  EXPECT_EQ(tutti.size(), 480u);
  EXPECT_EQ(s.Tabella().Conteggio(), 480);
  EXPECT_EQ(s.Indice().Cerca(OMailQuery::Analizza("comune"), 10000).size(), 480u);
  for (const auto& r : s.Tabella().Tutti())
    EXPECT_TRUE(fs::exists(s.PercorsoAssoluto(r.Cartella) + "/" + r.NomeFile()));
  EXPECT_EQ(s.Riconcilia().Totale(), 0);
  EXPECT_GT(giri.load(), 0);
}

// A child process saves and indexes until it is killed; everything it acknowledged survives.
TEST(StoreConcorrenza, SurvivesSigkillWhileSaving) {
  test::CartellaTemporanea c;
  std::mt19937 rng(5);
  std::set<int32_t> confermati;
  // Six kills at least, more while too few saves were acknowledged (a slow disk) to prove much.
  for (int giro = 0; giro < 6 || (confermati.size() <= 10 && giro < 40); ++giro) {
    bool uccisa;
    auto nuovi = prova::UccidiDopo(
        std::chrono::milliseconds(30 + rng() % 250),
        [&](const auto& conferma) {
          OMailStore s(c.Percorso());
          for (int i = 0;; ++i) {
            auto r = s.Salva(
                "Acct", {"F" + std::to_string(i % 4)},
                prova::Messaggio("a@b.it", "c@d.it", "oggetto " + std::to_string(i), "parola" + std::to_string(i % 50)),
                0, OMailFlags::Nessuno, i % 3 != 0, std::nullopt);
            // The index is saved only now and then, so a kill can leave it behind the table.
            if (i % 25 == 0) s.Indice().Salva();
            // An id is confirmed only after Salva has returned, so from then on its loss would be
            // an error.
            conferma(r.Id);
          }
        },
        uccisa);
    ASSERT_TRUE(uccisa) << "the child ended by itself";
    // Ids accumulate over the rounds, so messages from earlier rounds must also survive the later
    // kills.
    confermati.insert(nuovi.begin(), nuovi.end());

    OMailStore s(c.Percorso());
    for (int32_t x : confermati) ASSERT_TRUE(s.Tabella().Trova(x)) << "giro " << giro << " id " << x;
    for (const auto& r : s.Tabella().Tutti())
      ASSERT_TRUE(fs::exists(s.PercorsoAssoluto(r.Cartella) + "/" + r.NomeFile())) << r.ToString();
    auto ric = s.Riconcilia();
    EXPECT_EQ(ric.Rimossi, 0);
    EXPECT_LE(ric.Aggiunti, 1);  // at most the file being written when the kill came
    // Runs after reconciling, so that a message just added to the table is indexed as well before
    // the counts are compared.
    s.AllineaIndice();
    EXPECT_EQ(s.Indice().Conteggio(), s.Tabella().Conteggio());
    // Every acknowledged message is found; a file cut by the kill may lack its subject.
    auto trovati = s.Indice().Cerca(OMailQuery::Analizza("oggetto"), 1 << 30);
    std::set<int32_t> insieme(trovati.begin(), trovati.end());
    for (int32_t x : confermati) ASSERT_TRUE(insieme.count(x)) << "giro " << giro << " id " << x;
  }
  EXPECT_GT(confermati.size(), 10u);
}
