/*
 * Checks the log of pending mail actions and the bounded cache. An action becomes one
 * tab-separated line, and the file is the queue's real state: the tests also write to it directly
 * and expect the count, the list and the next append to cope. The cache tests cover eviction
 * order, weights, and use from several threads.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "ArchivioTestUtil.h"
#include "mailstore/archive/OLruCache.h"
#include "mailstore/archive/OMailAzioni.h"

using namespace vel;

TEST(StoreAzioni, LineFormatAndEscapes) {
  test::CartellaTemporanea c;
  // The test does not create the `ctl` folder, so adding an action has to.
  OMailAzioni q(c / "ctl/azioni.log");
  OMailAzione a{OMailTipoAzione::Sposta, "Acct/INBOX", 42, OMailFlags::Nessuno, "Acct/Archivio", 7};
  q.Aggiungi(a);
  EXPECT_EQ(prova::Leggi(c / "ctl/azioni.log"), "Sposta\tAcct/INBOX\t42\t0\tAcct/Archivio\t7\n");
  OMailAzione t{OMailTipoAzione::AggiungiFlag, "A\tB\\C\nD", 1, OMailFlags::Letto, std::nullopt, 0};
  // Tabs, backslashes and newlines are escaped because the first separates fields and the last
  // ends the action. A missing destination is written as an empty field and must read back as
  // missing.
  EXPECT_EQ(t.Riga(), "AggiungiFlag\tA\\tB\\\\C\\nD\t1\t1\t\t0");
  EXPECT_EQ(OMailAzione::DaRiga(t.Riga()), t);
}

TEST(StoreAzioni, ReadingLines) {
  // Structure is strict and some values are lenient: too few fields, an unknown type or an invalid
  // uid reject the line, while unreadable flags or ids become 0 and extra fields are ignored.
  // 4294967296 is one more than a 32-bit uid can hold.
  struct {
    const char* riga;
    bool valida;
    int32_t id;
    uint32_t flag;
  } casi[] = {
      {"Elimina\tA\t5\t0\t", true, 0, 0},       // five fields: id 0
      {"Elimina\tA\t5\t0", false, 0, 0},        // four fields
      {"Nuova\tA\t5\t0\t\t1", false, 0, 0},     // not a member
      {"elimina\tA\t5\t0\t\t1", false, 0, 0},   // case as declared
      {"3\tA\t5\t0\t\t1", true, 1, 0},          // by value
      {"Elimina\tA\t-1\t0\t\t1", false, 0, 0},  // uid with sign
      {"Elimina\tA\t4294967296\t0\t\t1", false, 0, 0},
      {"TogliFlag\tA\t5\tx\t\t9", true, 9, 0},   // flags "x" read as 0
      {"TogliFlag\tA\t5\t4\t\t-9", true, 0, 4},  // a signed id reads as 0
      {"TogliFlag\tA\t5\t4\t\t9\textra", true, 9, 4},
  };
  for (const auto& c : casi) {
    auto a = OMailAzione::DaRiga(c.riga);
    EXPECT_EQ(a.has_value(), c.valida) << c.riga;
    if (a && c.valida) {
      EXPECT_EQ(a->Id, c.id) << c.riga;
      EXPECT_EQ(uint32_t(a->Flag), c.flag) << c.riga;
    }
  }
  EXPECT_EQ(OMailAzione::DaRiga("Elimina\tA\\\t5\t0\t\t1")->Cartella, "A\\");  // trailing backslash kept
}

TEST(StoreAzioni, CompletedRemovesAsManyAsGivenAndCountFollowsOutsideChanges) {
  test::CartellaTemporanea c;
  std::string p = c / "azioni.log";
  OMailAzioni q(p);
  OMailAzione a{OMailTipoAzione::Elimina, "A", 1, OMailFlags::Nessuno, std::nullopt, 3};
  OMailAzione b{OMailTipoAzione::AggiungiEtichetta, "A", 2, OMailFlags::Nessuno, "lavoro", 4};
  EXPECT_EQ(q.Conteggio(), 0);
  q.Aggiungi(std::vector<OMailAzione>{a, a, b, a});
  EXPECT_EQ(q.Conteggio(), 4);
  // One completion removes one equal action, the first: a, a, b, a becomes a, b, a.
  q.Completate({a});
  EXPECT_EQ(q.Tutte(), (std::vector<OMailAzione>{a, b, a}));
  {
    // Writes behind the queue's back. The count must notice the change and skip the junk line:
    // three actions plus the new b make 4.
    std::ofstream f(p, std::ios::app);
    f << "spazzatura\r\n" << b.Riga() << "\n";
  }
  EXPECT_EQ(q.Conteggio(), 4);
  // Completing nothing still rewrites the file, which drops the junk line.
  q.Completate({});
  EXPECT_EQ(prova::Leggi(p), a.Riga() + "\n" + b.Riga() + "\n" + a.Riga() + "\n" + b.Riga() + "\n");
  q.Aggiungi(std::vector<OMailAzione>{});
  EXPECT_EQ(q.Conteggio(), 4);
}

TEST(StoreAzioni, TornLastLineIsNoActionAndDoesNotSwallowTheNext) {
  test::CartellaTemporanea c;
  std::string p = c / "azioni.log";
  OMailAzione a{OMailTipoAzione::Sposta, "A", 1, OMailFlags::Nessuno, "Archivio", 3};
  OMailAzione b{OMailTipoAzione::Elimina, "A", 2, OMailFlags::Nessuno, std::nullopt, 4};
  // A write cut short inside the destination: read as is, it would move the message elsewhere.
  prova::Scrivi(p, a.Riga() + "\n" + "Sposta\tA\t9\t0\tArch");
  // The torn text lacks its final newline, which is what marks it as incomplete. The next append
  // must remove it, or b would continue that line.
  OMailAzioni q(p);
  EXPECT_EQ(q.Tutte(), (std::vector<OMailAzione>{a}));
  EXPECT_EQ(q.Conteggio(), 1);
  q.Aggiungi(b);
  EXPECT_EQ(q.Tutte(), (std::vector<OMailAzione>{a, b}));
  EXPECT_EQ(prova::Leggi(p), a.Riga() + "\n" + b.Riga() + "\n");
}

TEST(StoreLru, EvictionOrderAndWeights) {
  OLruCache<std::string, int> c(3);
  c.Aggiungi("a", 1);
  c.Aggiungi("b", 2);
  c.Aggiungi("c", 3);
  int v;
  // Reading "a" makes it the most recent, leaving "b" the oldest, so adding "d" evicts "b".
  EXPECT_TRUE(c.TryGet("a", v));
  EXPECT_TRUE(c.Contiene("b"));  // does not protect b
  c.Aggiungi("d", 4);
  EXPECT_FALSE(c.Contiene("b"));
  EXPECT_TRUE(c.Contiene("a") && c.Contiene("c") && c.Contiene("d"));
  EXPECT_FALSE(c.TryGet("b", v));
  // A miss resets the output value instead of leaving the 1 read earlier.
  EXPECT_EQ(v, 0);

  // Weight is the text length minus one, with a limit of 10. Replacing an entry subtracts its old
  // weight, so the total goes from 4 to 2, not 6.
  OLruCache<int, std::string> w(10, [](const std::string& s) { return int64_t(s.size()) - 1; });
  EXPECT_TRUE(w.Aggiungi(1, "xxxxx"));  // 4
  EXPECT_TRUE(w.Aggiungi(1, "xxx"));    // replaced: 2
  EXPECT_EQ(w.Totale(), 2);
  EXPECT_TRUE(w.Aggiungi(2, ""));  // weight -1 counts 0
  // Weight 19 exceeds the whole limit, so the value is refused, yet the previous entry under that
  // key is gone.
  EXPECT_FALSE(w.Aggiungi(1, std::string(20, 'x')));
  EXPECT_FALSE(w.Contiene(1));  // the old entry stays removed
  EXPECT_TRUE(w.Contiene(2));
  EXPECT_EQ(w.Totale(), 0);
  try {
    OLruCache<int, int> z(0);
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "capacita");
  }
}

TEST(StoreLru, ManyThreads) {
  OLruCache<int, int> c(100);
  std::vector<std::thread> t;
  for (int k = 0; k < 8; ++k)
    t.emplace_back([&, k] {
      for (int i = 0; i < 5000; ++i) {
        // The threads share 300 keys in a cache of 100, so insertions, replacements and evictions
        // collide all the time.
        c.Aggiungi((i * 7 + k) % 300, i);
        int v;
        c.TryGet(i % 300, v);
      }
    });
  for (auto& x : t) x.join();
  EXPECT_LE(c.Totale(), 100);
}
