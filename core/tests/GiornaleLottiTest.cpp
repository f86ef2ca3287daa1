// The journal of batches: what a crash left behind is put back whole, a torn batch never in part,
// and a journal goes only after its batch's files are written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "core/OGiornaleLotti.h"
#include "core/tests/TestUtil.h"

using namespace vel;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Lotti = std::vector<std::vector<OGiornaleLotti::Voce>>;

// The files below `dir`, at any depth.
// The files below `dir`, counted again when a folder goes while it is walked (the journal's own
// thread may be removing one).
size_t Voci(const fs::path& dir) {
  for (;;) {
    std::error_code ec;
    if (!fs::exists(dir, ec)) return 0;
    size_t n = 0;
    fs::recursive_directory_iterator it(dir, ec), fine;
    for (; !ec && it != fine; it.increment(ec)) n += it->is_regular_file(ec);
    if (!ec) return n;
  }
}

// A process that journals `lotti`, runs `poi` and ends without retiring anything, as a crash would.
void Abbandona(const fs::path& cartella, const fs::path& radice, const Lotti& lotti,
               const std::function<void(const OGiornaleLotti&)>& poi = nullptr) {
  ASSERT_TRUE(test::Interrotto([&] {
    auto* g = new OGiornaleLotti(cartella, radice, 1h);
    for (const auto& l : lotti) g->Scrivi(l);
    if (poi) poi(*g);
  }));
}

std::string Grande(char c) {
  std::string s(300000, c);
  for (size_t i = 0; i < s.size(); i += 97) s[i] = char('a' + i % 26);
  return s;
}

}  // namespace

TEST(GiornaleLotti, OpenPutsBackWhatIsMissingShortOrDifferent) {
  test::CartellaTemporanea t;
  const fs::path giornale = t / "lotti", radice = t / "radice";
  const std::string grande = Grande('x');
  Abbandona(giornale, radice,
            {{{"a/1.eml", "uno"}, {"a/2.eml", "due"}, {"b/c/3.eml", grande}}, {{"a/4.eml", "quattro"}}},
            [&](const OGiornaleLotti& g) {
              fs::create_directories(radice / "a");
              test::ScriviFile(radice / "a/1.eml", "uno");      // whole: left alone
              test::ScriviFile(radice / "a/2.eml", "du");       // cut short
              test::ScriviFile(radice / "a/4.eml", "QUATTRO");  // same length, other bytes
              test::ScriviFile(radice / "a/altro.eml", "non del giornale");
              test::ScriviFile(g.Cartella() / "5.eml", "posato accanto al giornale");  // goes at the open
            });                   // b/c/3.eml never written, nor its folder
  ASSERT_EQ(Voci(giornale), 2u);  // the journal and the file beside it
  OGiornaleLotti g(giornale, radice);
  EXPECT_EQ(g.Ripristinati(), (OGiornaleLotti::Ripristino{2, 3, 0}));
  EXPECT_EQ(test::LeggiFile(radice / "a/1.eml"), "uno");
  EXPECT_EQ(test::LeggiFile(radice / "a/2.eml"), "due");
  EXPECT_EQ(test::LeggiFile(radice / "b/c/3.eml"), grande);
  EXPECT_EQ(test::LeggiFile(radice / "a/4.eml"), "quattro");
  EXPECT_EQ(test::LeggiFile(radice / "a/altro.eml"), "non del giornale");
  g.Ritira();
  EXPECT_EQ(Voci(giornale), 0u);
  EXPECT_EQ(Voci(radice / "a"), 4u);  // no temporary file beside them
}

// The journals put back are not removed in the open: they stay, locked, until the writers rest
// or the next Ritira, and until then a crash puts the same files back again.
TEST(GiornaleLotti, JournalsPutBackGoAfterTheOpen) {
  test::CartellaTemporanea t;
  const fs::path giornale = t / "lotti", radice = t / "radice";
  Abbandona(giornale, radice, {{{"a/1.eml", "uno"}}});
  {
    OGiornaleLotti g(giornale, radice, 1h);
    EXPECT_EQ(g.Ripristinati(), (OGiornaleLotti::Ripristino{1, 1, 0}));
    EXPECT_EQ(Voci(giornale), 1u);
    OGiornaleLotti accanto(giornale, radice, 1h);  // another store on the same root: still locked
    EXPECT_EQ(accanto.Ripristinati(), OGiornaleLotti::Ripristino{});
    fs::remove(radice / "a/1.eml");
    g.Ritira();
    EXPECT_EQ(Voci(giornale), 0u);
  }
  Abbandona(giornale, radice, {{{"a/2.eml", "due"}}});
  ASSERT_TRUE(test::Interrotto([&] { new OGiornaleLotti(giornale, radice, 1h); }));  // a crash after the open
  OGiornaleLotti g(giornale, radice, 20ms);
  EXPECT_EQ(g.Ripristinati(), (OGiornaleLotti::Ripristino{1, 0, 0}));
  EXPECT_EQ(test::LeggiFile(radice / "a/2.eml"), "due");
  for (int i = 0; i < 500 && Voci(giornale) > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(Voci(giornale), 0u);  // by the thread beside
  EXPECT_FALSE(fs::exists(radice / "a/1.eml"));
}

// A journal of many large batches (read and compared on several threads) with one byte changed
// deep inside: every batch before it comes back whole, none from it on; a file named in two
// batches is put back by each in turn.
TEST(GiornaleLotti, LargeJournalDamagedInsideKeepsTheBatchesBefore) {
  test::CartellaTemporanea t;
  const fs::path origine = t / "origine", radice = t / "radice";
  Lotti lotti;
  std::vector<std::string> testi;
  testi.reserve(600);
  for (int b = 0; b < 30; ++b) {
    lotti.emplace_back();
    for (int f = 0; f < 20; ++f) {
      testi.push_back(Grande(char('a' + b % 26)).substr(0, 20000 + size_t(b * 20 + f)));
      lotti.back().push_back({"c" + std::to_string(f % 3) + "/" + std::to_string(b * 20 + f) + ".eml", testi.back()});
    }
  }
  lotti[12].push_back({"c0/0.eml", "di nuovo"});
  Abbandona(origine, radice, lotti);
  fs::path segmento;
  for (const auto& e : fs::recursive_directory_iterator(origine))
    if (e.is_regular_file()) segmento = e.path();
  std::string d = test::LeggiFile(segmento);
  ASSERT_GT(d.size(), size_t(8) << 20);
  size_t danno = d.find(testi[20 * 21 + 7]);  // inside batch 21
  ASSERT_NE(danno, std::string::npos);
  d[danno + 15000] ^= 0x01;
  test::ScriviFile(segmento, d);
  // Some files already there: whole, cut short, changed.
  for (const char* c : {"c0", "c1", "c2"}) fs::create_directories(radice / c);
  test::ScriviFile(radice / "c1/1.eml", testi[1]);
  test::ScriviFile(radice / "c2/2.eml", testi[2].substr(0, 100));
  std::string altro = testi[3];
  altro[5] ^= 0x20;
  test::ScriviFile(radice / "c0/3.eml", altro);
  test::ScriviFile(radice / "c0/440.eml", "dopo il danno");

  OGiornaleLotti g(origine, radice, 1h);
  EXPECT_EQ(g.Ripristinati(), (OGiornaleLotti::Ripristino{21, 21 * 20, 1}));
  for (size_t b = 0; b < lotti.size(); ++b)
    for (const auto& v : lotti[b]) {
      const fs::path f = radice / v.Relativo;
      if (v.Relativo == "c0/0.eml") EXPECT_EQ(test::LeggiFile(f), "di nuovo");
      else if (b < 21) EXPECT_EQ(test::LeggiFile(f), v.Byte) << v.Relativo;
      else if (v.Relativo == "c0/440.eml") EXPECT_EQ(test::LeggiFile(f), "dopo il danno");
      else EXPECT_FALSE(fs::exists(f)) << v.Relativo;
    }
}

// A journal cut anywhere or changed anywhere: the batches before the damage come back whole, the
// one it hits and those after it not at all, and the journal goes either way.
TEST(GiornaleLotti, DamagedJournalNeverRestoresPartOfABatch) {
  test::CartellaTemporanea t;
  const std::string lungo(5000, 'q');
  const Lotti lotti = {{{"a/1.eml", "primo"}, {"a/2.eml", "secondo"}},
                       {{"a/3.eml", "terzo"}, {"a/4.eml", lungo}, {"a/5.eml", ""}}};
  Abbandona(t / "origine", t / "r0", lotti);
  ASSERT_EQ(Voci(t / "origine"), 1u);
  fs::path segmento;
  for (const auto& e : fs::recursive_directory_iterator(t / "origine"))
    if (e.is_regular_file()) segmento = e.path();
  const std::string intero = test::LeggiFile(segmento);
  // Where each batch ends: header, then per file 29 bytes, name, bytes; 29 for the batch's end.
  std::vector<size_t> fini;
  size_t pos = std::string_view("vel lotti 1\n").size();
  for (const auto& l : lotti) {
    for (const auto& v : l) pos += 29 + v.Relativo.size() + v.Byte.size();
    fini.push_back(pos += 29);
  }
  ASSERT_EQ(fini.back(), intero.size());

  struct Caso {
    std::string dati;
    size_t interi;  // batches that must come back
  };
  std::vector<Caso> casi;
  auto taglio = [&](size_t n) {
    size_t interi = 0;
    while (interi < fini.size() && fini[interi] <= n) ++interi;
    casi.push_back({intero.substr(0, n), interi});
  };
  for (size_t n = 0; n <= intero.size(); n += n < 20 || n + 10 > intero.size() ? 1 : 211) taglio(n);
  for (size_t f : fini)
    for (size_t n : {f - 1, f, f + 1})
      if (n <= intero.size()) taglio(n);
  for (size_t p : {size_t(12), size_t(13), size_t(20), size_t(40), fini[0] - 3, fini[0] + 1, fini[0] + 6, fini[0] + 33,
                   fini[0] + 40, fini[0] + 2000, intero.size() - 20, intero.size() - 1}) {
    std::string d = intero;
    d[p] ^= 0x10;
    casi.push_back({d, p < fini[0] ? 0u : 1u});
  }
  casi.push_back({intero + "\x01\x02", 2});  // a batch torn in its first bytes

  int k = 0;
  for (const auto& c : casi) {
    const fs::path giornale = t / ("g" + std::to_string(k)), radice = t / ("r" + std::to_string(++k));
    fs::create_directories(giornale / "morto");
    test::ScriviFile(giornale / "morto" / segmento.filename(), c.dati);
    OGiornaleLotti g(giornale, radice);
    SCOPED_TRACE("lunghezza " + std::to_string(c.dati.size()) + ", caso " + std::to_string(k));
    EXPECT_EQ(g.Ripristinati().Lotti, int(c.interi));
    // Anything after the last whole batch is a batch cut short; a header cut short is no batch.
    const size_t fineInteri = c.interi ? fini[c.interi - 1] : 12;
    const bool danno = c.dati.size() > 12 && c.dati != intero.substr(0, fineInteri);
    EXPECT_EQ(g.Ripristinati().Scartati, danno ? 1 : 0);
    for (size_t i = 0; i < lotti.size(); ++i)
      for (const auto& v : lotti[i]) {
        const fs::path f = radice / v.Relativo;
        if (i < c.interi) EXPECT_EQ(test::LeggiFile(f), v.Byte) << v.Relativo;
        else EXPECT_FALSE(fs::exists(f)) << v.Relativo;
      }
    g.Ritira();
    EXPECT_EQ(Voci(giornale), 0u);
  }
}

// A journal stays while a batch's files are being written, and goes once the writers rest.
TEST(GiornaleLotti, RetiredOnlyAfterTheFilesAreWritten) {
  test::CartellaTemporanea t;
  const fs::path giornale = t / "lotti", radice = t / "radice";
  OGiornaleLotti g(giornale, radice, 20ms);
  auto lotto = std::make_optional(g.Scrivi({{"a/1.eml", "uno"}}));
  std::atomic<bool> ritirato{false};
  std::thread ritira([&] {
    g.Ritira();
    ritirato = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(ritirato);  // waits for the batch under way
  EXPECT_EQ(Voci(giornale), 1u);
  lotto.reset();
  ritira.join();
  EXPECT_EQ(Voci(giornale), 0u);

  g.Scrivi({{"a/2.eml", "due"}});
  for (int i = 0; i < 500 && Voci(giornale) > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(Voci(giornale), 0u);  // by the thread beside, once the writers rest
}

// A second journal opened on the same folder (another store on the same root) leaves the first
// one's journal and the files set down beside it alone, also those set down before any journal.
TEST(GiornaleLotti, AnotherOpenLeavesALiveJournalAlone) {
  test::CartellaTemporanea t;
  const fs::path giornale = t / "lotti", radice = t / "radice";
  OGiornaleLotti primo(giornale, radice, 1h);
  test::ScriviFile(primo.Cartella() / "1.eml", "uno");  // its journal not written yet
  auto lotto = std::make_optional(primo.Scrivi({{"a/1.eml", "uno"}}));
  {
    OGiornaleLotti secondo(giornale, radice, 1h);
    EXPECT_EQ(secondo.Ripristinati(), OGiornaleLotti::Ripristino{});
    secondo.Scrivi({{"a/2.eml", "due"}});
  }
  EXPECT_EQ(Voci(giornale), 2u);
  lotto.reset();
  fs::remove(primo.Cartella() / "1.eml");
  primo.Ritira();
  EXPECT_EQ(Voci(giornale), 0u);

  test::ScriviFile(primo.Cartella() / "2.eml", "due");
  OGiornaleLotti terzo(giornale, radice, 1h);
  EXPECT_EQ(test::LeggiFile(primo.Cartella() / "2.eml"), "due");
}

namespace {

// The size of the file behind `fd` once it has grown to `almeno` (or after a long while, to let a
// broken case end).
int64_t CresciutoA(int fd, int64_t almeno) {
  struct stat st {};
  for (int i = 0; i < 20000; ++i) {
    if (::fstat(fd, &st) == 0 && st.st_size >= almeno) break;
    std::this_thread::sleep_for(1ms);
  }
  return st.st_size;
}

int64_t Dimensione(int fd) {
  struct stat st {};
  ::fstat(fd, &st);
  return st.st_size;
}

}  // namespace

// A flush that fails while other batches wait for the disk: it fails every one of them too, none
// flushes again on its own and reports a success the lost bytes would belie; the next batch goes
// into another journal and is durable.
TEST(GiornaleLotti, AFailedFlushFailsEveryBatchWaitingOnIt) {
  test::CartellaTemporanea t;
  OGiornaleLotti g(t / "lotti", t / "radice", 1h);
  const std::string grande(100000, 'g');
  std::atomic<int> chiamate{0};
  g.SvuotaPerProva([&](int fd) {
    if (chiamate++ > 0) return ::fdatasync(fd);
    CresciutoA(fd, Dimensione(fd) + 2 * int64_t(grande.size()));  // both others written
    errno = EIO;
    return -1;
  });
  std::atomic<int> falliti{0};
  auto scrivi = [&](const std::string& nome, std::string_view byte) {
    try {
      g.Scrivi({{nome, byte}});
    } catch (const std::system_error& e) {
      if (e.code().value() == EIO) ++falliti;
    }
  };
  std::thread primo([&] { scrivi("a/1.eml", "uno"); });
  while (chiamate == 0) std::this_thread::sleep_for(1ms);
  std::thread secondo([&] { scrivi("a/2.eml", grande); }), terzo([&] { scrivi("a/3.eml", grande); });
  primo.join();
  secondo.join();
  terzo.join();
  EXPECT_EQ(falliti, 3);
  EXPECT_EQ(chiamate, 1);
  EXPECT_NO_THROW(g.Scrivi({{"a/4.eml", "quattro"}}));
  EXPECT_EQ(chiamate, 2);
}

// A batch written while a flush is under way is not taken as durable when that flush ends: it
// returns only after a flush that began once its frames were written.
TEST(GiornaleLotti, ABatchWaitsForAFlushBegunAfterItsFrames) {
  test::CartellaTemporanea t;
  OGiornaleLotti g(t / "lotti", t / "radice", 1h);
  const std::string grande(100000, 'g');
  std::mutex m;
  std::vector<int64_t> inizi;  // the file's size as each flush began
  g.SvuotaPerProva([&](int fd) {
    const int64_t inizio = Dimensione(fd);
    bool primo;
    {
      std::lock_guard l(m);
      primo = inizi.empty();
      inizi.push_back(inizio);
    }
    if (primo) CresciutoA(fd, inizio + int64_t(grande.size()));  // the second batch is written meanwhile
    return ::fdatasync(fd);
  });
  std::thread primo([&] { g.Scrivi({{"a/1.eml", "uno"}}); });
  for (;; std::this_thread::sleep_for(1ms)) {
    std::lock_guard l(m);
    if (!inizi.empty()) break;
  }
  g.Scrivi({{"a/2.eml", grande}});
  primo.join();
  std::lock_guard l(m);
  ASSERT_EQ(inizi.size(), 2u);
  EXPECT_GT(inizi[1], inizi[0] + int64_t(grande.size()));
}

// Batches written from many threads at once share their flushes, and every one is whole after a
// crash.
TEST(GiornaleLotti, ConcurrentBatchesShareFlushesAndComeBackWhole) {
  VEL_SALTA_SE_IL_FIGLIO_HA_FILI();
  test::CartellaTemporanea t;
  const fs::path giornale = t / "lotti", radice = t / "radice";
  constexpr int kFili = 8, kPerFilo = 40;
  std::atomic<int> chiamate{0};
  ASSERT_TRUE(test::Interrotto([&] {
    auto* g = new OGiornaleLotti(giornale, radice, 1h);
    g->SvuotaPerProva([&](int fd) {
      ++chiamate;
      return ::fdatasync(fd);
    });
    std::vector<std::thread> fili;
    for (int f = 0; f < kFili; ++f)
      fili.emplace_back([&, f] {
        for (int k = 0; k < kPerFilo; ++k) {
          const std::string nome = std::to_string(f) + "/" + std::to_string(k) + ".eml";
          g->Scrivi({{nome, nome + std::string(size_t(k) * 100, 'x')}, {nome + ".bis", "b"}});
        }
      });
    for (auto& x : fili) x.join();
    if (chiamate >= kFili * kPerFilo) ::_exit(9);  // no flush was shared
  }));
  OGiornaleLotti g(giornale, radice, 1h);
  EXPECT_EQ(g.Ripristinati(), (OGiornaleLotti::Ripristino{kFili * kPerFilo, 2 * kFili * kPerFilo, 0}));
  for (int f = 0; f < kFili; ++f)
    for (int k = 0; k < kPerFilo; ++k) {
      const std::string nome = std::to_string(f) + "/" + std::to_string(k) + ".eml";
      EXPECT_EQ(test::LeggiFile(radice / nome), nome + std::string(size_t(k) * 100, 'x'));
      EXPECT_EQ(test::LeggiFile(radice / (nome + ".bis")), "b");
    }
}
