// The journal of batches: what a crash left behind is put back whole, a torn batch never in part,
// and a journal goes only after its batch's files are written.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/OGiornaleLotti.h"
#include "core/tests/TestUtil.h"

using namespace vel;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Lotti = std::vector<std::vector<OGiornaleLotti::Voce>>;

// The files below `dir`, at any depth.
size_t Voci(const fs::path& dir) {
  size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) n += e.is_regular_file();
  return n;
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
  EXPECT_EQ(Voci(giornale), 0u);
  EXPECT_EQ(Voci(radice / "a"), 4u);  // no temporary file beside them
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
