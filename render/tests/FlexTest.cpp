// Flex rows with the fixed-advance measurer (10 px per character).
#include <gtest/gtest.h>

#include "render/tests/TabellePagina.h"

namespace vel {
namespace {

using prova::kRigaBase;
using prova::PaginaFinta;

TEST(FlexRighe, CrescitaERiduzione) {
  struct Caso {
    const char* html;
    double xb, xc;
  } casi[] = {
      // natural widths 100, 100, 100 with grow 1, 1, 2 in 600: 175, 175, 250
      {"<div style='display:flex'><span style='flex-grow:1'>aaaaaaaaaa</span><span "
       "style='flex-grow:1'>bbbbbbbbbb</span>"
       "<span style='flex-grow:2'>cccccccccc</span></div>",
       175, 350},
      // bases of 300 with shrink 1 and 3 in 400: 250 and 150
      {"<div style='display:flex;width:400px'><span style='flex:0 1 300px'>a</span><span style='flex:0 3 "
       "300px'>b</span>"
       "<span style='flex:0 0 0px'>c</span></div>",
       250, 400},
      // no grow: items keep their natural widths, margins included
      {"<div style='display:flex'><span>aa</span><span style='margin-left:7px'>b</span><span>c</span></div>", 27, 37},
  };
  for (const auto& c : casi) {
    PaginaFinta p(c.html, 600);
    ASSERT_TRUE(p.Testo("b") || p.Testo("bbbbbbbbbb")) << c.html;
    auto* b = p.Testo("b") ? p.Testo("b") : p.Testo("bbbbbbbbbb");
    auto* cc = p.Testo("c") ? p.Testo("c") : p.Testo("cccccccccc");
    EXPECT_DOUBLE_EQ(b->X, c.xb) << c.html;
    EXPECT_DOUBLE_EQ(cc->X, c.xc) << c.html;
    EXPECT_DOUBLE_EQ(b->Y, cc->Y) << c.html;  // one row
  }
}

TEST(FlexRighe, TestoDirettoEContenitoreConBlocchi) {
  // A text child is an item of its own at its trimmed width; it neither grows nor shrinks.
  PaginaFinta p("<div style='display:flex'>  ab  <span style='flex-grow:1'>c</span></div>", 300);
  EXPECT_DOUBLE_EQ(p.Testo("ab")->X, 0);
  EXPECT_DOUBLE_EQ(p.Testo("c")->X, 20);
  // A flex container holding a div is laid out as an ordinary block.
  PaginaFinta b("<div style='display:flex'><span>a</span><div>b</div></div>", 300);
  EXPECT_DOUBLE_EQ(b.Testo("b")->Y, kRigaBase);
  // Without items the row has no height.
  PaginaFinta v("<div style='display:flex;background:red'>  </div><p style='margin:0'>z</p>", 300);
  EXPECT_DOUBLE_EQ(v.Testo("z")->Y, 0);
}

TEST(FlexRighe, AllineamentoTrasversale) {
  const double alta = 3 * kRigaBase;
  struct Caso {
    const char* valore;
    double dy;
  } casi[] = {
      {"center", (alta - kRigaBase) / 2}, {"Center", 0},  {"flex-end", alta - kRigaBase},
      {"end", alta - kRigaBase},          {"stretch", 0}, {"flex-start", 0},
  };
  for (const auto& c : casi) {
    PaginaFinta p(std::string("<div style='display:flex;align-items:") + c.valore +
                      "'><span>a<br>b<br>c</span><a href='http://x.example/'>d</a></div>",
                  300);
    EXPECT_DOUBLE_EQ(p.Testo("d")->Y, c.dy) << c.valore;
    ASSERT_EQ(p.imp.Aree.size(), 1u);
    EXPECT_DOUBLE_EQ(p.imp.Aree[0]->Y, c.dy) << c.valore;  // link areas move with their items
  }
}

TEST(FlexRighe, VoceTroncata) {
  struct Caso {
    const char* testo;
    const char* visto;
  } casi[] = {
      {"aaaaaaaaaa", "aaaaa"},  // twice as wide as its share: half of it
      {"abcd efghij", "abcd"},  // cut at a character, without the trailing blank
      {"abc", "abc"},           // fits
      {"     x", ""},           // only blanks before the cut: nothing is drawn
  };
  for (const auto& c : casi) {
    PaginaFinta p(
        std::string("<div style='display:flex'><span style='overflow:hidden;white-space:nowrap;flex:0 0 50px'>") +
            c.testo + "</span><span>z</span></div>",
        300);
    auto testi = p.Testi();
    ASSERT_FALSE(testi.empty());
    std::string visto = testi.size() == 2 ? testi[0]->Testo : "";
    EXPECT_EQ(visto, c.visto) << c.testo;
    EXPECT_DOUBLE_EQ(p.Testo("z")->X, 50) << c.testo;
    EXPECT_DOUBLE_EQ(p.imp.Altezza, kRigaBase) << c.testo;  // one line high
  }
}

}  // namespace
}  // namespace vel
