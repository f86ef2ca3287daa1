// Blanks in intrinsic widths and on lines, and the alt text of a missing image in a narrow cell,
// with the fixed-advance measurer (10 px a character, 20 for monospace where asked).
#include <gtest/gtest.h>

#include "render/tests/TabellePagina.h"

namespace vel {
namespace {

using prova::PaginaFinta;

// Shrink-to-fit boxes are as wide as their text: no blank before the first word.
TEST(Bianchi, LarghezzeAdattateAlTesto) {
  struct Caso {
    const char* html;
    double larghezza;  // of the first filled rectangle
  } casi[] = {
      {"<a style='display:inline-block;background:#335'>Read more</a>", 90},
      {"<p><a style='display:inline-block;background:#335;padding:0 6px'>Read more</a></p>", 102},
      {"<table cellspacing=0 cellpadding=0 bgcolor=#eeeeee><tr><td>Read more</td></tr></table>", 90},
      {"<table cellspacing=0 cellpadding=0 bgcolor=#eeeeee><tr><td>  Read   more  </td></tr></table>", 90},
      {"<table cellspacing=0 cellpadding=0 bgcolor=#eeeeee><tr><td>Read<b>more</b></td></tr></table>", 80},
      {"<table cellspacing=0 cellpadding=0 bgcolor=#eeeeee><tr><td>Read <b>more</b></td></tr></table>", 90},
      {"<table cellspacing=0 cellpadding=0 bgcolor=#eeeeee><tr><td>ab<br> cd</td></tr></table>", 20},
  };
  for (const auto& c : casi) {
    PaginaFinta p(c.html, 800);
    auto f = p.Pieni();
    ASSERT_FALSE(f.empty()) << c.html;
    EXPECT_DOUBLE_EQ(f[0]->L, c.larghezza) << c.html;
  }
  // The text of a centred button sits in the middle of its box.
  PaginaFinta b("<a style='display:inline-block;background:#335;padding:0 5px'>Read more</a>", 800);
  ASSERT_TRUE(b.Testo("Read") || b.Testo("Read more"));
  const auto* t = b.Testo("Read") ? b.Testo("Read") : b.Testo("Read more");
  EXPECT_DOUBLE_EQ(t->X - b.Pieni()[0]->X, 5);
}

// A blank belongs to the text it is in: the blanks around "<code>puts</code>" are proportional,
// one inside the element is a monospace one.
TEST(Bianchi, BiancoPrimaDiUnElemento) {
  struct Caso {
    const char* html;
    const char* parola;
    double x;
  } casi[] = {
      {"calls <code>puts</code>", "puts", 50 + 10},    {"<code>puts</code> calls", "calls", 80 + 10},
      {"<code>puts </code>calls", "calls", 80 + 20},   {"calls<code> puts</code>", "puts", 50 + 20},
      {"<code>a</code> <code>b</code>", "b", 20 + 10},
  };
  for (const auto& c : casi) {
    PaginaFinta p(c.html, 800, true, 20);
    ASSERT_TRUE(p.Testo(c.parola)) << c.html;
    EXPECT_DOUBLE_EQ(p.Testo(c.parola)->X, c.x) << c.html;
  }
  // The same blank in a shrink-to-fit cell.
  PaginaFinta t("<table cellspacing=0 cellpadding=0 bgcolor=#eeeeee><tr><td>calls <code>puts</code></td></tr></table>",
                800, true, 20);
  ASSERT_FALSE(t.Pieni().empty());
  EXPECT_DOUBLE_EQ(t.Pieni()[0]->L, 50 + 10 + 80);
}

// A blocked image without a size in a 120 px cell: its alt text wraps inside the cell and never
// reaches the next one.
TEST(Bianchi, TestoAlternativoInUnaCellaStretta) {
  PaginaFinta p(
      "<table cellspacing=0 cellpadding=0><tr><td width=120><img src='x.png' alt='Action against software patents'>"
      "</td><td>next</td></tr></table>",
      800);
  ASSERT_TRUE(p.Testo("next"));
  double cella = p.Testo("next")->X;
  EXPECT_DOUBLE_EQ(cella, 120);
  double y = -1;
  int righe = 0;
  for (auto* t : p.Testi()) {
    if (t->Testo == "next") continue;
    EXPECT_LE(t->X + 10.0 * static_cast<double>(t->Testo.size()), cella + 0.01) << t->Testo;
    if (t->Y != y) ++righe;
    y = t->Y;
  }
  EXPECT_GE(righe, 3);
  // The bracketed text stays whole where there is room, and gives the cell its width otherwise.
  PaginaFinta largo("<img src='x.png' alt='due parole'>", 800);
  std::string tutto;
  for (auto* t : largo.Testi()) tutto += t->Testo;
  EXPECT_EQ(tutto, "[due parole]");
  PaginaFinta auto_("<table cellspacing=0 cellpadding=0><tr><td><img alt='aaaaaaaa bb'></td><td>x</td></tr></table>",
                    60);
  EXPECT_DOUBLE_EQ(auto_.Testo("x")->X, 90);  // "[aaaaaaaa" is the widest word
}

}  // namespace
}  // namespace vel
