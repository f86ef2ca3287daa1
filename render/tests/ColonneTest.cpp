// Multi-column blocks: laid out in one column, then balanced after the whole document.
#include <gtest/gtest.h>

#include <cmath>

#include "render/tests/TabellePagina.h"

namespace vel {
namespace {

using prova::kRigaBase;
using prova::PaginaFinta;

std::string Linee(int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += (i ? "<br>l" : "l") + std::to_string(i);
  return r;
}

TEST(ColonneBilanciate, DieciLineeInDueColonne) {
  const std::string html = "<div style='columns:2;column-gap:20px'>" + Linee(10) + "</div><p style='margin:0'>dopo</p>";
  PaginaFinta p(html, 420);
  for (int i = 0; i < 10; ++i) {
    auto* t = p.Testo("l" + std::to_string(i));
    ASSERT_NE(t, nullptr);
    EXPECT_DOUBLE_EQ(t->X, i < 5 ? 0 : 220) << i;  // column width 200 plus the gap
    EXPECT_NEAR(t->Y, (i % 5) * kRigaBase, 1e-9) << i;
  }
  // The balanced block ends at the bottom of its tallest column's last text box (16.8 high).
  const double colonna = 4 * kRigaBase + 14 * 1.2;
  EXPECT_NEAR(p.Testo("dopo")->Y, colonna, 1e-9);
  EXPECT_NEAR(p.imp.Altezza, colonna + kRigaBase, 1e-9);
  ASSERT_EQ(p.imp.BlocchiColonne.size(), 1u);
  EXPECT_TRUE(p.imp.BlocchiColonne[0]->Piegato);
  EXPECT_NEAR(p.imp.BlocchiColonne[0]->Basso, colonna, 1e-9);

  // Without balancing the block stays one narrow column.
  PaginaFinta q(html, 420, false);
  EXPECT_DOUBLE_EQ(q.Testo("l9")->X, 0);
  EXPECT_NEAR(q.Testo("dopo")->Y, 10 * kRigaBase, 1e-9);
}

TEST(ColonneBilanciate, SfondoCheContieneIlBloccoSiAccorcia) {
  PaginaFinta p("<div style='background:#eeeeee'><div style='columns:3;column-gap:0'>" + Linee(9) + "</div></div>",
                300);
  auto f = p.Pieni();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_NEAR(f[0]->A, 2 * kRigaBase + 14 * 1.2, 1e-9);
  EXPECT_DOUBLE_EQ(p.Testo("l8")->X, 200);
}

TEST(ColonneBilanciate, IlTitoloVaConLaLineaDopo) {
  // a b c, a heading (a paragraph of bold text only), then d e f: the heading would end the
  // first column, so it opens the second one together with d.
  PaginaFinta p("<div style='columns:2;column-gap:0'>a<br>b<br>c<p style='margin:0'><b>T</b></p>d<br>e<br>f</div>",
                200);
  EXPECT_DOUBLE_EQ(p.Testo("c")->X, 0);
  EXPECT_DOUBLE_EQ(p.Testo("T")->X, 100);
  EXPECT_NEAR(p.Testo("T")->Y, 0, 1e-9);
  EXPECT_NEAR(p.Testo("d")->Y, kRigaBase, 1e-9);
  // The same paragraph with plain text is not a heading and stays at the end of the first column.
  PaginaFinta q("<div style='columns:2;column-gap:0'>a<br>b<br>c<p style='margin:0'>T</p>d<br>e<br>f</div>", 200);
  EXPECT_DOUBLE_EQ(q.Testo("T")->X, 0);
}

TEST(ColonneBilanciate, RigheDiTabellaIntere) {
  // Three table rows of two lines each: a row never breaks across the columns, the table does.
  PaginaFinta p(
      "<div style='columns:2;column-gap:0'><table cellspacing=0><tr><td>a<br>b</td></tr><tr><td>c<br>d</td></tr>"
      "<tr><td>e<br>f</td></tr></table></div>",
      400);
  for (auto [su, giu] : {std::pair{"a", "b"}, {"c", "d"}, {"e", "f"}}) {
    EXPECT_DOUBLE_EQ(p.Testo(su)->X, p.Testo(giu)->X) << su;
    EXPECT_NEAR(p.Testo(giu)->Y - p.Testo(su)->Y, kRigaBase, 1e-9) << su;
  }
  EXPECT_NE(p.Testo("a")->X, p.Testo("e")->X);
}

TEST(ColonneBilanciate, SenzaTestoNienteDaSpostare) {
  PaginaFinta p("<div style='columns:2;background:red;height:40px'></div><p style='margin:0'>z</p>", 300);
  EXPECT_DOUBLE_EQ(p.Testo("z")->Y, 40);
  EXPECT_TRUE(p.imp.BlocchiColonne[0]->Piegato);
}

TEST(ColonneBilanciate, BloccoAnnidatoPrimaDelContenitore) {
  // The inner block is balanced first (e f | g h); the outer one then balances its six rows of
  // the new height, three per column: a b c | d (e g) (f h).
  PaginaFinta p(
      "<div style='columns:2;column-gap:0'>a<br>b<br>c<br>d<div style='columns:2;column-gap:0'>e<br>f<br>g<br>h"
      "</div></div>",
      400);
  ASSERT_EQ(p.imp.BlocchiColonne.size(), 2u);
  EXPECT_TRUE(p.imp.BlocchiColonne[0]->Piegato && p.imp.BlocchiColonne[1]->Piegato);
  EXPECT_DOUBLE_EQ(p.Testo("c")->X, 0);
  EXPECT_DOUBLE_EQ(p.Testo("d")->X, 200);
  EXPECT_NEAR(p.Testo("d")->Y, 0, 1e-9);
  EXPECT_DOUBLE_EQ(p.Testo("e")->X, 200);
  EXPECT_DOUBLE_EQ(p.Testo("g")->X, 300);
  EXPECT_NEAR(p.Testo("g")->Y, kRigaBase, 1e-9);
  EXPECT_NEAR(p.imp.Altezza, 2 * kRigaBase + 14 * 1.2, 1e-9);
}

}  // namespace
}  // namespace vel
