#include <gtest/gtest.h>

#include "render/OHtmlSelezione.h"
#include "render/OTestoBidi.h"
#include "render/tests/MisuratoreFinto.h"

namespace vel {
namespace {

using prova::MisuratoreFinto;

std::shared_ptr<const OTestoDisegno> Voce(std::string t, double x, double y, bool rtl = false) {
  auto d = std::make_shared<OTestoDisegno>();
  d->Testo = std::move(t);
  d->X = x;
  d->Y = y;
  d->L = 10.0 * static_cast<double>(unicode::NumeroPunti(d->Testo));
  d->A = 16.8;
  d->Rtl = rtl;
  return d;
}

TEST(OHtmlSelezione, Separatori) {
  struct Caso {
    double gap;
    const char* atteso;
  } casi[] = {{40, "\t"}, {10, " "}, {0.5, ""}, {0, ""}};
  for (const auto& c : casi) {
    OPezziTesto p{Voce("ab", 0, 0), Voce("cd", 20 + c.gap, 0)};
    EXPECT_EQ(OHtmlSelezione::Testo(p, {0, 0}, {1, 2}), std::string("ab") + c.atteso + "cd") << c.gap;
  }
  OPezziTesto righe{Voce("ab", 0, 0), Voce("cd", 0, 20)};
  EXPECT_EQ(OHtmlSelezione::Testo(righe, {0, 0}, {1, 0}), "ab\n");
  EXPECT_EQ(OHtmlSelezione::Testo(righe, {1, 2}, {0, 1}), "b\ncd");
  OPezziTesto indietro{Voce("ab", 50, 0), Voce("cd", 0, 0)};
  EXPECT_EQ(OHtmlSelezione::Testo(indietro, {0, 0}, {1, 2}), "ab\ncd");
  OPezziTesto spazio{Voce("ab ", 0, 0), Voce("cd", 40, 0)};
  EXPECT_EQ(OHtmlSelezione::Testo(spazio, {0, 0}, {1, 2}), "ab cd");
  OPezziTesto lead{Voce("ab", 0, 0), Voce(" cd", 30, 0)};
  EXPECT_EQ(OHtmlSelezione::Testo(lead, {0, 0}, {1, 3}), "ab cd");
  EXPECT_EQ(OHtmlSelezione::Testo({}, {0, 0}, {1, 3}), "");
}

TEST(OHtmlSelezione, PuntiECaratteri) {
  MisuratoreFinto m;
  OPezziTesto p{Voce("abc", 0, 0), Voce("def", 40, 0), Voce("ghi", 0, 30)};
  EXPECT_EQ(*OHtmlSelezione::Punto(p, m, 100, 5), (OPuntoTesto{1, 3}));
  EXPECT_EQ(*OHtmlSelezione::Punto(p, m, -5, 5), (OPuntoTesto{0, 0}));
  EXPECT_EQ(*OHtmlSelezione::Punto(p, m, 5, 27), (OPuntoTesto{2, 0}));
  // Half way between the lines (16.8 and 30): equal scores go to the earlier item.
  EXPECT_EQ(OHtmlSelezione::Punto(p, m, 5, 23.4)->Pezzo, 0);
  EXPECT_FALSE(OHtmlSelezione::Punto({}, m, 0, 0));
  // 15 and 30 wide prefixes: a tie goes left.
  m.Avanzamento = 15;
  auto v = Voce("ab", 0, 0);
  EXPECT_EQ(OHtmlSelezione::Carattere(*v, m, 22.5), 1);
  EXPECT_EQ(OHtmlSelezione::Carattere(*v, m, 22.6), 2);
  m.Avanzamento = 10;
  // A character outside the basic plane counts two UTF-16 units and is never split.
  auto e = Voce("a😀b", 0, 0);
  EXPECT_EQ(OHtmlSelezione::Carattere(*e, m, 16), 3);
  EXPECT_EQ(OHtmlSelezione::Testo({e}, {0, 1}, {0, 3}), "😀");
}

TEST(OHtmlSelezione, RiquadriParoleTutto) {
  MisuratoreFinto m;
  OPezziTesto p{Voce("abc", 0, 0), Voce("def", 40, 0)};
  auto avanti = OHtmlSelezione::Riquadri(p, {0, 1}, {1, 2}, m);
  auto indietro = OHtmlSelezione::Riquadri(p, {1, 2}, {0, 1}, m);
  EXPECT_EQ(avanti, indietro);
  ASSERT_EQ(avanti.size(), 2u);
  EXPECT_EQ(avanti[0], (ORiquadro{10, 0, 20, 16.8}));
  EXPECT_EQ(avanti[1], (ORiquadro{40, 0, 20, 16.8}));
  EXPECT_EQ(OHtmlSelezione::Testo(p, {1, 2}, {0, 1}), OHtmlSelezione::Testo(p, {0, 1}, {1, 2}));

  OPezziTesto w{Voce("(hello), world", 0, 0)};
  auto [a, b] = OHtmlSelezione::Parola(w, {0, 3});
  EXPECT_EQ(a, (OPuntoTesto{0, 1}));
  EXPECT_EQ(b, (OPuntoTesto{0, 6}));
  auto [c, d] = OHtmlSelezione::Parola(w, {0, 6});
  EXPECT_EQ(c.Posizione, 1);
  EXPECT_EQ(d.Posizione, 6);
  auto [e, f] = OHtmlSelezione::Parola(w, {0, 8});
  EXPECT_EQ(e, f);
  auto [g, h] = OHtmlSelezione::Tutto(p);
  EXPECT_EQ(g, (OPuntoTesto{0, 0}));
  EXPECT_EQ(h, (OPuntoTesto{1, 3}));
  EXPECT_EQ(OHtmlSelezione::Tutto({}).second, (OPuntoTesto{0, 0}));
}

TEST(OHtmlSelezione, TestoDaDestraInOrdineLogico) {
  // Two right-to-left words laid out as "\u05D3\u05D2" then "\u05D1\u05D0" (visual order).
  OPezziTesto p{Voce("\u05D3\u05D2", 0, 0, true), Voce("\u05D1\u05D0", 30, 0, true)};
  EXPECT_EQ(OHtmlSelezione::Testo(p, {0, 0}, {1, 2}), "\u05D0\u05D1 \u05D2\u05D3");
  // Shaped Arabic reads back as letters: beh teh beh drawn reversed in presentation forms.
  std::string visivo = unicode::InUtf8(U"\uFE90\uFE98\uFE91");
  OPezziTesto q{Voce(visivo, 0, 0, true)};
  EXPECT_EQ(OHtmlSelezione::Testo(q, {0, 0}, {0, 3}), unicode::InUtf8(U"\u0628\u062A\u0628"));
}

}  // namespace
}  // namespace vel
