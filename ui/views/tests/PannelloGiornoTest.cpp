// The day column's layout: clusters of overlapping chips sharing the width, lines across it.
#include <gtest/gtest.h>

#include <QLabel>
#include <vector>

#include "ui/views/PannelloGiorno.h"

using namespace vel::ui;

namespace {

using Voce = PannelloGiorno::Voce;
// Hours become minutes from midnight, so E(9.5, 10) spans 570 to 600.
Voce E(double da, double a) { return {da * 60, a * 60, false, 0}; }
// Start and end coincide; the height is given in pixels instead of coming from a duration.
Voce L(double ora, int altezza) { return {ora * 60, ora * 60, true, altezza}; }

// An hour is 48 pixels. A chip from 9 to 10 starts at 9 * 48 + 1 = 433 and is 48 - 2 = 46 high.
// Two columns in 200 split 196 into 98 each, less a gap of 2: 96 wide, at x 2 and 100.
TEST(PannelloGiorno, Disposizioni) {
  struct Caso {
    const char* nome;
    double larghezza;
    std::vector<Voce> voci;
    std::vector<QRectF> attesi;
  } casi[] = {
      {"uno solo", 200, {E(9, 10)}, {{2, 433, 194, 46}}},
      {"due che si sovrappongono", 200, {E(9, 10), E(9.5, 10.5)}, {{2, 433, 96, 46}, {100, 457, 96, 46}}},
      {"uno finisce quando l'altro inizia", 200, {E(9, 10), E(10, 11)}, {{2, 433, 194, 46}, {2, 481, 194, 46}}},
      {"il terzo nella colonna del secondo",
       200,
       {E(9, 12), E(9.5, 10), E(10.5, 11)},
       {{2, 433, 96, 142}, {100, 457, 96, 22}, {100, 505, 96, 22}}},
      {"il terzo torna nella prima colonna",
       200,
       {E(9, 10), E(9.5, 10.5), E(10.25, 11)},
       {{2, 433, 96, 46}, {100, 457, 96, 46}, {2, 493, 96, 34}}},
      {"stesso inizio: il più lungo a sinistra", 200, {E(9, 9.5), E(9, 11)}, {{100, 433, 96, 22}, {2, 433, 96, 94}}},
      {"linee", 200, {L(0, 1), L(12, 1), L(12.5, 2)}, {{0, 0, 200, 1}, {0, 576, 200, 1}, {0, 600, 200, 2}}},
      {"breve: almeno 18 di altezza", 200, {E(9, 9 + 1.0 / 3)}, {{2, 433, 194, 18}}},
  };
  for (const auto& c : casi) {
    const auto r = PannelloGiorno::Disponi(c.voci, c.larghezza);
    ASSERT_EQ(r.size(), c.attesi.size()) << c.nome;
    // Results follow the input order, not the sorted one: with equal starts the shorter chip,
    // given first, is still r[0] though placed at x 100.
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i], c.attesi[i]) << c.nome << " #" << i;
  }
  // Six at once in a narrow column: never narrower than 10, overlapping each other.
  std::vector<Voce> sei(6, E(9, 10));
  const auto r = PannelloGiorno::Disponi(sei, 50);
  for (size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(r[i].width(), 10) << i;
    // The step stays (50 - 4) / 6, about 7.67, below the width of 10, hence the overlap.
    EXPECT_NEAR(r[i].x(), 2 + i * (46.0 / 6), 1e-9) << i;
  }
}

TEST(PannelloGiorno, IFigliSeguonoLaLarghezza) {
  PannelloGiorno p;
  p.resize(200, PannelloGiorno::kAltezza);
  // Qt delivers resize events at once only to a visible widget; the geometry checks after each
  // resize rely on it.
  p.show();
  auto* a = new QLabel("a");
  auto* b = new QLabel("b");
  p.AggiungiEvento(a, 9 * 60, 10 * 60);
  p.AggiungiEvento(b, 9.5 * 60, 10.5 * 60);
  EXPECT_EQ(a->geometry(), QRect(2, 433, 96, 46));
  p.resize(300, PannelloGiorno::kAltezza);
  EXPECT_EQ(b->geometry(), QRect(150, 457, 146, 46));
  delete a;
  // The pointer dangles here, so it may serve only as a key to compare.
  EXPECT_EQ(p.VoceDi(a), nullptr);
  p.resize(200, PannelloGiorno::kAltezza);
  // Alone now, the remaining chip takes the full 200 - 6 = 194.
  EXPECT_EQ(b->geometry(), QRect(2, 457, 194, 46));
  EXPECT_EQ(p.VoceDi(b)->Fine, 10.5 * 60);
}

}  // namespace
