// Form controls in mail are drawn as static boxes with their value or label, with the
// fixed-advance measurer (10 px a character; controls use a 13.333 px font).
#include <gtest/gtest.h>

#include "render/tests/TabellePagina.h"

namespace vel {
namespace {

using prova::PaginaFinta;

constexpr double kRigaControllo = 13.333 * 1.35;

std::vector<const OLineaDisegno*> Linee(const PaginaFinta& p) { return p.Di<OLineaDisegno>(OTipoDisegno::Linea); }

// What each control shows, and the width of its border box: size or columns in characters,
// the widest option, the label; padding and a 1 px border around.
TEST(Controlli, TestoELarghezza) {
  struct Caso {
    const char* html;
    const char* testo;  // drawn text; empty: none
    double larghezza;   // of the bordered box
  } casi[] = {
      {"<input value=Ada>", "Ada", 200 + 4 + 2},
      {"<input type=email size=5 value=x>", "x", 50 + 4 + 2},
      {"<input placeholder=Email>", "Email", 206},
      {"<input type=password value=abc>", "\u2022\u2022\u2022", 206},
      {"<input type=submit>", "Submit", 60 + 12 + 2},
      {"<input type=reset>", "Reset", 50 + 12 + 2},
      {"<input type=submit value=Subscribe>", "Subscribe", 90 + 12 + 2},
      {"<button>Vote</button>", "Vote", 40 + 12 + 2},
      {"<select><option>One<option selected>Three<option>Two</select>", "Three", 50 + 4 + 20 + 2},
      {"<select><optgroup label=g><option>Red</option></optgroup><option label=Blue>b</select>", "Red", 40 + 26},
      {"<textarea cols=10>Hello</textarea>", "Hello", 100 + 4 + 2},
      {"<input type=checkbox>", "", 13},
  };
  for (const auto& c : casi) {
    PaginaFinta p(c.html, 800);
    auto b = p.Bordi();
    ASSERT_EQ(b.size(), 1u) << c.html;
    EXPECT_DOUBLE_EQ(b[0]->L, c.larghezza) << c.html;
    auto t = p.Testi();
    if (*c.testo == 0) {
      EXPECT_TRUE(t.empty()) << c.html;
      continue;
    }
    ASSERT_EQ(t.size(), 1u) << c.html;
    EXPECT_EQ(t[0]->Testo, c.testo) << c.html;
    // Inside the box, after its border and padding.
    EXPECT_GE(t[0]->X, b[0]->X + 3) << c.html;
    EXPECT_LE(t[0]->X + t[0]->L, b[0]->X + b[0]->L) << c.html;
    EXPECT_GT(t[0]->Y, b[0]->Y) << c.html;
    EXPECT_LT(t[0]->Y, b[0]->Y + b[0]->A) << c.html;
  }
  // A hidden input draws nothing; the text around it closes up.
  PaginaFinta h("a<input type=hidden name=id value=secret>b", 800);
  EXPECT_TRUE(h.Rettangoli().empty());
  ASSERT_EQ(h.Testi().size(), 1u);
  EXPECT_EQ(h.Testi()[0]->Testo, "ab");
}

TEST(Controlli, PosizioneNellaRiga) {
  PaginaFinta p("<p>Name: <input value=Ada> ok</p>", 800);
  auto b = p.Bordi();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_DOUBLE_EQ(b[0]->X, 60);  // after "Name:" and a blank
  EXPECT_NEAR(b[0]->A, kRigaControllo + 2 + 2, 1e-9);
  ASSERT_TRUE(p.Testo("Ada") && p.Testo("ok"));
  EXPECT_DOUBLE_EQ(p.Testo("Ada")->X, 63);
  EXPECT_DOUBLE_EQ(p.Testo("ok")->X, 60 + 206 + 10);
  // The white field is under the text, the border over it.
  auto f = p.Pieni();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0]->Colore, 0xFFFFFFFFu);
  // An empty field keeps the height of one line.
  PaginaFinta v("<input>", 800);
  ASSERT_EQ(v.Bordi().size(), 1u);
  EXPECT_NEAR(v.Bordi()[0]->A, kRigaControllo + 4, 1e-9);
  // A long value stays on one line.
  PaginaFinta l("<input size=3 value='one two three'>", 800);
  for (auto* t : l.Testi()) EXPECT_DOUBLE_EQ(t->Y, l.Testi()[0]->Y) << t->Testo;
  // The placeholder is grey, a value is not.
  PaginaFinta g("<input placeholder=Email><input value=x placeholder=y>", 800);
  ASSERT_TRUE(g.Testo("Email") && g.Testo("x"));
  EXPECT_EQ(g.Testo("Email")->Stile->Colore, 0xFF757575u);
  EXPECT_EQ(g.Testo("x")->Stile->Colore, 0xFF000000u);
  EXPECT_FALSE(g.Testo("y"));
}

// Ticks, dots and arrows: drawn only when the control is checked (or is a select).
TEST(Controlli, Segni) {
  struct Caso {
    const char* html;
    size_t linee;
    size_t pieni;  // filled rectangles: the field and, for a checked radio, its dot
  } casi[] = {
      {"<input type=checkbox>", 0, 1},      {"<input type=checkbox checked>", 2, 1},
      {"<input type=radio name=r>", 0, 1},  {"<input type=radio name=r checked>", 0, 2},
      {"<select><option>a</select>", 2, 1},
  };
  for (const auto& c : casi) {
    PaginaFinta p(c.html, 800);
    EXPECT_EQ(Linee(p).size(), c.linee) << c.html;
    EXPECT_EQ(p.Pieni().size(), c.pieni) << c.html;
    ASSERT_EQ(p.Bordi().size(), 1u) << c.html;
    const auto* b = p.Bordi()[0];
    for (auto* l : Linee(p)) {
      EXPECT_GE(l->X, b->X) << c.html;
      EXPECT_LE(l->X + l->L, b->X + b->L) << c.html;
      EXPECT_GE(l->Y, b->Y) << c.html;
      EXPECT_LE(l->Y + l->A, b->Y + b->A) << c.html;
    }
  }
  PaginaFinta r("x <input type=radio checked>", 800);
  ASSERT_EQ(r.Bordi().size(), 1u);
  const auto* b = r.Bordi()[0];
  EXPECT_DOUBLE_EQ(b->L, 13);
  EXPECT_DOUBLE_EQ(b->A, 13);
  EXPECT_GT(b->Raggio, 6);  // a circle
  const auto* punto = r.Pieni()[1];
  EXPECT_GT(punto->X, b->X);
  EXPECT_LT(punto->X + punto->L, b->X + b->L);
  EXPECT_GT(punto->Raggio, 0);
}

// A textarea is rows x columns of monospace text; lines past its rows are not drawn.
TEST(Controlli, AreaDiTesto) {
  PaginaFinta p("<textarea rows=2 cols=8>\nuno\n  due\ntre</textarea>", 800, true, 8);
  auto b = p.Bordi();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_DOUBLE_EQ(b[0]->L, 64 + 4 + 2);
  EXPECT_NEAR(b[0]->A, 2 * kRigaControllo + 4 + 2, 1e-9);
  ASSERT_TRUE(p.Testo("uno"));
  EXPECT_FALSE(p.Testo("tre"));
  const auto* due = p.Testo("  due");  // its blanks are kept
  ASSERT_TRUE(due);
  EXPECT_GT(due->Y, p.Testo("uno")->Y);
  EXPECT_DOUBLE_EQ(due->X, p.Testo("uno")->X);
  // An empty one keeps its size.
  PaginaFinta v("<textarea></textarea>", 800, true, 8);
  ASSERT_EQ(v.Bordi().size(), 1u);
  EXPECT_DOUBLE_EQ(v.Bordi()[0]->L, 20 * 8 + 6);
  EXPECT_NEAR(v.Bordi()[0]->A, 2 * kRigaControllo + 6, 1e-9);
}

// The author's rules still apply over the built-in look.
TEST(Controlli, RegoleDellAutore) {
  PaginaFinta p("<input style='width:300px;border:2px solid #f00;background:#eef;color:#00f' value=x>", 800);
  auto b = p.Bordi();
  ASSERT_FALSE(b.empty());
  for (auto* r : b) EXPECT_EQ(r->Colore, 0xFFFF0000u);
  ASSERT_EQ(p.Pieni().size(), 1u);
  EXPECT_DOUBLE_EQ(p.Pieni()[0]->L, 300);
  EXPECT_EQ(p.Pieni()[0]->Colore, 0xFFEEEEFFu);
  ASSERT_TRUE(p.Testo("x"));
  EXPECT_EQ(p.Testo("x")->Stile->Colore, 0xFF0000FFu);
  // No border, a width in percent of the line.
  PaginaFinta q("<div style='width:400px'><input style='border:none;width:50%' value=x></div>", 800);
  EXPECT_TRUE(q.Bordi().empty());
  ASSERT_EQ(q.Pieni().size(), 1u);
  EXPECT_DOUBLE_EQ(q.Pieni()[0]->L, 200);
  // Made a block it keeps its own width and shows its value.
  PaginaFinta k("<input style='display:block' value=abc>after", 800);
  ASSERT_EQ(k.Bordi().size(), 1u);
  EXPECT_DOUBLE_EQ(k.Bordi()[0]->L, 206);
  ASSERT_TRUE(k.Testo("abc") && k.Testo("after"));
  EXPECT_GE(k.Testo("after")->Y, k.Bordi()[0]->Y + k.Bordi()[0]->A);
  // display:none still hides one.
  PaginaFinta n("<input style='display:none' value=abc>", 800);
  EXPECT_TRUE(n.Testi().empty());
}

// A shrink-to-fit cell is as wide as the controls in it.
TEST(Controlli, LarghezzaIntrinseca) {
  struct Caso {
    const char* dentro;
    double larghezza;
  } casi[] = {
      {"<input size=5>", 56},
      {"<input type=checkbox> <input type=checkbox>", 13 + 10 + 13},
      {"<input type=submit value=Go>", 20 + 14},
      {"Mail: <input size=5>", 60 + 56},
      {"<select><option>a<option>bbbbbb</select>", 60 + 26},
  };
  for (const auto& c : casi) {
    PaginaFinta p(
        std::string("<table cellspacing=0 cellpadding=0 bgcolor=#eeeeee><tr><td>") + c.dentro + "</td></tr></table>",
        800);
    auto f = p.Pieni();
    ASSERT_FALSE(f.empty()) << c.dentro;
    EXPECT_DOUBLE_EQ(f[0]->L, c.larghezza) << c.dentro;
  }
}

}  // namespace
}  // namespace vel
