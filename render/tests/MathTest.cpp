// MathML boxes with the fixed-advance measurer (10 px per character) at a font size of 20, so an
// em is 20 px.
#include <gtest/gtest.h>

#include <cmath>

#include "render/OHtmlParser.h"
#include "render/OMath.h"
#include "render/tests/MisuratoreFinto.h"
#include "render/tests/TabellePagina.h"

namespace vel {
namespace {

using prova::MisuratoreFinto;

const OHtmlNodo* Trova(const OHtmlNodo& n, std::string_view tag) {
  if (n.Tag == tag) return &n;
  for (const auto& c : n.Figli)
    if (auto* r = Trova(*c, tag)) return r;
  return nullptr;
}

struct Formula {
  OHtmlDocumento doc;
  MisuratoreFinto m;
  std::shared_ptr<OStile> stile = std::make_shared<OStile>();
  OMathScatola b;
  explicit Formula(const std::string& corpo, const std::string& attributi = "")
      : doc(OHtmlParser::Analizza("<math" + attributi + ">" + corpo + "</math>")) {
    stile->DimensioneFont = 20;
    stile->Colore = 0xFF112233;
    const OHtmlNodo* math = Trova(*doc.Radice, "math");
    EXPECT_NE(math, nullptr);
    b = OMath(m).Impagina(*math, stile);
  }
  std::vector<const OMathTesto*> Testi() const {
    std::vector<const OMathTesto*> r;
    for (const auto& p : b.Pezzi)
      if (p->Tipo == OTipoMathPezzo::Testo) r.push_back(static_cast<const OMathTesto*>(p.get()));
    return r;
  }
  const OMathTesto* Testo(const std::string& t) const {
    for (auto* p : Testi())
      if (p->Testo == t) return p;
    return nullptr;
  }
  int Conta(OTipoMathPezzo t) const {
    int n = 0;
    for (const auto& p : b.Pezzi) n += p->Tipo == t;
    return n;
  }
};

TEST(MathGettoni, IdentificatoriNumeriSpazi) {
  struct Caso {
    const char* corpo;
    double larghezza, altezza, profondita;
  } casi[] = {
      {"<mi>x</mi>", 10 + 0.6, 20 * 0.53, 0},                             // italic correction 0.03 em
      {"<mi>sin</mi>", 30, 20 * 0.72, 0},                                 // several letters: upright
      {"<mi>x</mi><mi>sin</mi>", 10.6 + 20 * 0.1667 + 30, 20 * 0.72, 0},  // a function name after x
      {"<mn>12</mn>", 20, 20 * 0.72, 0},
      {"<mi>y</mi>", 10.6, 20 * 0.53, 20 * 0.22},
      {"<mspace width='0.5em'></mspace>", 10, 0, 0},
      {"<mspace width='10px'></mspace>", 10, 0, 0},
      {"<mspace width='thinmathspace'></mspace>", 0, 0, 0},
      {"", 0, 15, 5},  // an empty formula: 0.75 em high, 0.25 em deep
      {"<mo>\u2061</mo>", 0, 0, 0},
  };
  for (const auto& c : casi) {
    Formula f(c.corpo);
    EXPECT_NEAR(f.b.Larghezza, c.larghezza, 1e-9) << c.corpo;
    EXPECT_NEAR(f.b.Altezza, c.altezza, 1e-9) << c.corpo;
    EXPECT_NEAR(f.b.Profondita, c.profondita, 1e-9) << c.corpo;
  }
  Formula x("<mi>x</mi>");
  EXPECT_TRUE(x.Testo("x")->Stile->Corsivo);
  EXPECT_DOUBLE_EQ(x.Testo("x")->Stile->DimensioneFont, 20);
  Formula sin("<mi>sin</mi><mi mathvariant='bold'>v</mi>");
  EXPECT_FALSE(sin.Testo("sin")->Stile->Corsivo);
  EXPECT_TRUE(sin.Testo("v")->Stile->Grassetto);
  EXPECT_FALSE(sin.Testo("v")->Stile->Corsivo);
}

TEST(MathGettoni, ColoriDelTesto) {
  Formula rosso("<mtext mathcolor='#ff0000'>ab</mtext>");
  EXPECT_EQ(rosso.Testo("ab")->Stile->Colore, 0xFFFF0000u);
  for (const char* v : {"red", "#ff00", "#gg0000"}) {
    Formula f(std::string("<mtext mathcolor='") + v + "'>ab</mtext>");
    EXPECT_EQ(f.Testo("ab")->Stile->Colore, 0xFF112233u) << v;
  }
  // Derived styles are shared inside a formula: two x's, one style object.
  Formula due("<mi>x</mi><mo>+</mo><mi>x</mi>");
  auto t = due.Testi();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0]->Stile.get(), t[2]->Stile.get());
}

TEST(MathOperatori, Spaziatura) {
  const double s = 20;
  struct Caso {
    const char* corpo;
    const char* dopo;  // the text whose x is checked
    double x;
  } casi[] = {
      {"<mi>a</mi><mo>+</mo><mi>b</mi>", "+", 10.6 + 0.2222 * s},
      {"<mi>a</mi><mo>+</mo><mi>b</mi>", "b", 10.6 + 0.2222 * s + 10 + 0.2222 * s},
      {"<mo>\u2212</mo><mi>a</mi>", "a", 10},  // prefix: no space
      {"<mi>a</mi><mo>=</mo><mi>b</mi>", "b", 10.6 + 0.2778 * s * 2 + 10},
      {"<mi>a</mi><mo>,</mo><mi>b</mi>", "b", 10.6 + 10 + 0.1667 * s},
      {"<mi>a</mi><mo lspace='0.5em' rspace='0px'>+</mo><mi>b</mi>", "b", 10.6 + 10 + 10},
      {"<mi>a</mi><mo fence='true'>+</mo><mi>b</mi>", "b", 10.6 + 10},
      {"<mi>f</mi><mo>\u2061</mo><mi>x</mi>", "x", 10.6 + 0.1667 * s},
      {"<mi>f</mi><mo>\u2061</mo><mo>(</mo>", "(", 10.6},
      // after a closing fence marked as one the plus is binary; after a bare ")" it is a prefix
      {"<mo>(</mo><mi>a</mi><mo fence='true'>)</mo><mo>+</mo><mi>b</mi>", "b", 10 + 10.6 + 10 + 0.2222 * s * 2 + 10},
      {"<mo>(</mo><mi>a</mi><mo>)</mo><mo>+</mo><mi>b</mi>", "b", 10 + 10.6 + 10 + 10},
  };
  for (const auto& c : casi) {
    Formula f(c.corpo);
    ASSERT_NE(f.Testo(c.dopo), nullptr) << c.corpo;
    EXPECT_NEAR(f.Testo(c.dopo)->X, c.x, 1e-9) << c.corpo;
  }
  // In a subscript (script level 1, size 14.2) neither the plus nor the comma gets space.
  for (const char* op : {"+", ","}) {
    Formula f(std::string("<msub><mi>x</mi><mrow><mi>a</mi><mo>") + op + "</mo><mi>b</mi></mrow></msub>");
    EXPECT_NEAR(f.Testo("b")->X - f.Testo("a")->X, 10 + 0.03 * 14.2 + 10, 1e-9) << op;
    EXPECT_DOUBLE_EQ(f.Testo("b")->Stile->DimensioneFont, 14.2);
  }
}

TEST(MathOperatori, ParentesiEstensibili) {
  // Q reaches 0.72 em above and 0.18 em below the baseline: target 2 max(0.72 - 0.34, 0.18 + 0.34) em.
  const double s = 20, T = 2 * 0.52 * s, S = T * 1.22 + 0.12 * s, k = 1.25 * s / S, b = 0.281 * S - 0.34 * s;
  Formula f("<mo stretchy='true'>(</mo><mi>Q</mi>");
  auto* p = f.Testo("(");
  ASSERT_NE(p, nullptr);
  EXPECT_NEAR(p->Scala, k, 1e-12);
  EXPECT_NEAR(p->Y, b, 1e-12);
  EXPECT_NEAR(p->Stile->DimensioneFont, S, 1e-12);
  EXPECT_NEAR(f.Testo("Q")->X, 10 * k, 1e-12);
  EXPECT_NEAR(f.b.Altezza, 0.8 * S - b, 1e-12);
  EXPECT_NEAR(f.b.Profondita, 0.2 * S + b, 1e-12);
  // Only stretchy operators stretch; a fence or a minimum size alone does not.
  for (const char* attributi : {" fence='true'", "", " minsize='3em'", " stretchy='false' minsize='3em'"}) {
    Formula g(std::string("<mo") + attributi + ">(</mo><mi>Q</mi>");
    EXPECT_DOUBLE_EQ(g.Testo("(")->Scala, 1) << attributi;
    EXPECT_DOUBLE_EQ(g.Testo("(")->Stile->DimensioneFont, 20) << attributi;
  }
  // A minimum size above the row's target wins.
  Formula m("<mo stretchy='true' minsize='2em'>|</mo>");
  EXPECT_NEAR(m.Testo("|")->Stile->DimensioneFont, 40 * 1.22 + 2.4, 1e-12);
}

TEST(MathOperatori, PrimiEGrandiOperatori) {
  Formula f("<mi>x</mi><mo>\u2033</mo>");
  EXPECT_EQ(f.Conta(OTipoMathPezzo::Linea), 4);  // two strokes per prime
  auto* l = static_cast<const OMathLinea*>(f.b.Pezzi[1].get());
  EXPECT_NEAR(l->X, 10.6 + 0.1 * 20 + 0.03 * 20, 1e-9);  // 0.1 em further after an italic box
  EXPECT_NEAR(l->Y, -0.46 * 20, 1e-9);
  EXPECT_NEAR(l->Spessore, 1.1, 1e-9);
  EXPECT_EQ(l->Colore, 0xFF112233u);
  EXPECT_NEAR(f.b.Larghezza, 10.6 + 2 + 0.6 + 2 * 4 + 0.6, 1e-9);

  Formula g("<mo largeop='true'>\u2211</mo><mi>i</mi>");
  auto* sigma = g.Testo("\u2211");
  EXPECT_NEAR(sigma->Stile->DimensioneFont, 23, 1e-9);         // 1.15 em outside display style
  EXPECT_NEAR(g.Testo("i")->X, 10 + 0.8 + 0.1667 * 20, 1e-9);  // after a large operator
  Formula d("<mo largeop='true'>\u2211</mo>", " display='BLOCK'");
  EXPECT_NEAR(d.Testo("\u2211")->Stile->DimensioneFont, 32, 1e-9);
  EXPECT_NEAR(d.b.Altezza, 0.49 * 32 + 6.8, 1e-9);
  EXPECT_NEAR(d.Testo("\u2211")->Y, 0.238 * 32 - 6.8, 1e-9);
}

TEST(MathCostrutti, IndiciSopraESotto) {
  Formula sup("<msup><mi>x</mi><mn>2</mn></msup>");
  EXPECT_NEAR(sup.Testo("2")->X, 10.6 + 0.04 * 20, 1e-9);
  EXPECT_NEAR(sup.Testo("2")->Y, -0.38 * 20, 1e-9);
  EXPECT_NEAR(sup.Testo("2")->Stile->DimensioneFont, 14.2, 1e-9);
  Formula sub("<msub><mi>x</mi><mn>2</mn></msub>");
  EXPECT_NEAR(sub.Testo("2")->X, 10.6 - 0.02 * 20, 1e-9);
  EXPECT_NEAR(sub.Testo("2")->Y, 0.15 * 20, 1e-9);
  Formula su("<msup><mn>9</mn><mn>2</mn></msup>");
  EXPECT_NEAR(su.Testo("2")->X, 10 + 0.01 * 20, 1e-9);
  Formula vuoto("<msup></msup>");
  EXPECT_EQ(vuoto.b.Larghezza, 0);

  // Tall scripts: the subscript goes down until 0.12 em separates the two.
  MisuratoreFinto m;
  OMath om(m);
  auto stile = std::make_shared<OStile>();
  stile->DimensioneFont = 20;
  OMath::Ambiente a{stile, 20, 0, false};
  auto scatola = [](double w, double h, double d) {
    OMathScatola b;
    b.Larghezza = w, b.Altezza = h, b.Profondita = d;
    b.Pezzi.push_back(std::make_shared<OMathFiletto>());
    return b;
  };
  OMathScatola r = om.ConIndici(scatola(10, 10, 0), scatola(8, 20, 10), scatola(6, 20, 5), a);
  ASSERT_EQ(r.Pezzi.size(), 3u);
  const double up = 0.38 * 20, dn = up - 10 - 20 - 0.12 * 20;  // gap = up - P.depth - (Q.height - dn)
  EXPECT_NEAR(r.Pezzi[1]->Y, -up, 1e-9);
  EXPECT_NEAR(r.Pezzi[2]->Y, -dn, 1e-9);
  EXPECT_NEAR((r.Pezzi[2]->Y - 20) - (r.Pezzi[1]->Y + 10), 0.12 * 20, 1e-9);
  EXPECT_NEAR(r.Profondita, -dn + 5, 1e-9);
  EXPECT_NEAR(r.Larghezza, 10 + 0.2 + 8 + 0.6, 1e-9);
}

TEST(MathCostrutti, LimitiMobili) {
  const std::string somma =
      "<munderover><mo largeop='true' movablelimits='true'>\u2211</mo><mi>i</mi><mi>n</mi></munderover>";
  Formula testo(somma);
  // in running text the limits are scripts to the right
  EXPECT_NEAR(testo.Testo("n")->X, 10.8 + 0.2, 1e-9);
  EXPECT_NEAR(testo.Testo("i")->X, 10.8 + 0.2, 1e-9);
  EXPECT_LT(testo.Testo("n")->Y, 0);
  Formula blocco(somma, " display='block'");
  // in display style above and below, centred
  const double S = 32, alto = 0.49 * S + 6.8, basso = 0.49 * S - 6.8;
  EXPECT_NEAR(blocco.Testo("n")->X, (10.8 - (10 + 0.03 * 14.2)) / 2, 1e-9);
  EXPECT_NEAR(blocco.Testo("n")->Y, -(alto + 0.18 * 20 + 0), 1e-9);
  EXPECT_NEAR(blocco.Testo("i")->Y, basso + 0.18 * 20 + 14.2 * 0.72, 1e-9);
  EXPECT_NEAR(blocco.b.Altezza, alto + 0.18 * 20 + 14.2 * 0.53, 1e-9);
  // Limits that are not movable stay above and below in running text too.
  Formula fisso("<munder><mo>lim</mo><mi>x</mi></munder>");
  EXPECT_GT(fisso.Testo("x")->Y, 0);
}

TEST(MathCostrutti, Accenti) {
  struct Caso {
    const char* accento;
    int linee, filetti;
    double altezza;
  } casi[] = {
      {"^", 2, 0, 0.16 * 20 + (10.6 + 2) + 1.1},
      {"\u02C7", 2, 0, 0.16 * 20 + (10.6 + 2) + 1.1},
      {"~", 3, 0, 2 + (10.6 + 2) + 1.1},
      {"\u02D9", 0, 1, 2 + (10.6 + 2) + 1.1},
      {"\u00A8", 0, 2, 2 + (10.6 + 2) + 1.1},
      {"\u2192", 3, 0, 0.16 * 20 + (10.6 + 2) + 1.1},
      {"\u00AF", 0, 1, 10.6 + 1.6 + 1},
      {"\u00B4", 0, 0, 10.6 + 9},  // any other accent is drawn as text, 0.45 em higher
  };
  for (const auto& c : casi) {
    Formula f(std::string("<mover accent='true'><mi>x</mi><mo>") + c.accento + "</mo></mover>");
    EXPECT_EQ(f.Conta(OTipoMathPezzo::Linea), c.linee) << c.accento;
    EXPECT_EQ(f.Conta(OTipoMathPezzo::Filetto), c.filetti) << c.accento;
    EXPECT_NEAR(f.b.Altezza, c.altezza, 1e-9) << c.accento;
    EXPECT_NEAR(f.b.Larghezza, std::max(10.6, 10.6 / 2 + 1 + 0.3 * 20 / 2), 1e-9) << c.accento;
  }
  Formula testo("<mover accent='true'><mi>x</mi><mo>\u00B4</mo></mover>");
  EXPECT_NEAR(testo.Testo("\u00B4")->Y, 0.4 * 20 - 10.6, 1e-9);
  EXPECT_NEAR(testo.b.Larghezza, 10.6, 1e-9);
}

TEST(MathCostrutti, Frazioni) {
  Formula f("<mfrac><mn>1</mn><mn>2</mn></mfrac>");
  ASSERT_EQ(f.Conta(OTipoMathPezzo::Filetto), 1);
  const auto* barra = static_cast<const OMathFiletto*>(f.b.Pezzi.back().get());
  EXPECT_DOUBLE_EQ(barra->Altezza, 1);  // max(0.05 em, 0.6)
  EXPECT_NEAR(barra->Larghezza, 10 + 4 - 2, 1e-9);
  // parts one script level down (14.2), centred; numerator raised above the axis
  EXPECT_NEAR(f.Testo("1")->Stile->DimensioneFont, 14.2, 1e-9);
  EXPECT_NEAR(f.Testo("1")->X, 2, 1e-9);
  EXPECT_NEAR(f.Testo("1")->Y, -(6.8 + 0.5 + 2 + 0), 1e-9);
  EXPECT_NEAR(f.Testo("2")->Y, 0.5 - 6.8 + 2 + 14.2 * 0.72, 1e-9);
  Formula z("<mfrac linethickness='0'><mn>1</mn><mn>2</mn></mfrac>");
  EXPECT_EQ(z.Conta(OTipoMathPezzo::Filetto), 0);
  Formula s("<mfrac linethickness='thick'><mn>1</mn><mn>2</mn></mfrac>");
  EXPECT_EQ(s.Conta(OTipoMathPezzo::Filetto), 1);
  // display style keeps the size and widens the gaps
  Formula d("<mfrac><mn>1</mn><mn>2</mn></mfrac>", " display='block'");
  EXPECT_DOUBLE_EQ(d.Testo("1")->Stile->DimensioneFont, 20);
  EXPECT_NEAR(d.Testo("1")->Y, -(6.8 + 0.5 + 3), 1e-9);
  Formula uno("<mfrac><mn>1</mn></mfrac>");
  EXPECT_NEAR(uno.b.Larghezza, 10, 1e-9);  // a row of its one child
}

TEST(MathCostrutti, Radici) {
  Formula q("<msqrt><mi>x</mi></msqrt>");
  EXPECT_EQ(q.Conta(OTipoMathPezzo::Linea), 3);
  EXPECT_EQ(q.Conta(OTipoMathPezzo::Filetto), 1);
  const double e = 10.6 + 2.4 + 1, b = 1.2, f = 8.4 + 0.08 * (e + b);
  EXPECT_NEAR(q.Testo("x")->X, 0.4 + f + 1.6, 1e-9);
  EXPECT_NEAR(q.b.Altezza, e, 1e-9);
  EXPECT_NEAR(q.b.Profondita, b + 1, 1e-9);
  EXPECT_NEAR(q.b.Larghezza, 0.4 + f + 1.6 + 10.6 + 2.8, 1e-9);
  // The index of mroot is two script levels down and sits left of the sign.
  Formula r("<mroot><mi>x</mi><mn>3</mn></mroot>");
  auto* i = r.Testo("3");
  ASSERT_NE(i, nullptr);
  EXPECT_NEAR(i->Stile->DimensioneFont, std::max(10.0, 20 * 0.71 * 0.75), 1e-9);
  EXPECT_DOUBLE_EQ(i->X, 0);
  EXPECT_GT(r.Testo("x")->X, 10);
  EXPECT_LT(i->Y, 0);
}

TEST(MathCostrutti, Tabelle) {
  const std::string righe =
      "<mtr><mtd><mn>1</mn></mtd><mtd><mn>222</mn></mtd><mtd><mn>3</mn></mtd></mtr>"
      "<mtr><mtd><mn>111</mn></mtd><mtd><mn>2</mn></mtd><mtd><mn>333</mn></mtd></mtr>";
  struct Caso {
    const char* attributi;
    double x1, x2, x3;  // of "1", "2", "3"
  } casi[] = {
      {" columnalign='left right'", 0, 46 + 20, 92 + 20},
      {"", 10, 46 + 10, 92 + 10},
      {" columnspacing=' ' columnalign='right'", 20, 46 + 20, 92 + 20},
      {" columnspacing='1em 0' columnalign='left'", 0, 50, 80},
  };
  for (const auto& c : casi) {
    Formula f(std::string("<mtable") + c.attributi + ">" + righe + "<mi>ignorato</mi></mtable>");
    EXPECT_EQ(f.Testo("ignorato"), nullptr);
    EXPECT_NEAR(f.Testo("1")->X, c.x1, 1e-9) << c.attributi;
    EXPECT_NEAR(f.Testo("2")->X, c.x2, 1e-9) << c.attributi;
    EXPECT_NEAR(f.Testo("3")->X, c.x3, 1e-9) << c.attributi;
  }
  // centred on the axis: rows of 0.75 + 0.25 em with a gap of 0.35 em
  Formula f("<mtable>" + righe + "</mtable>");
  const double T = 20 + 7 + 20;
  EXPECT_NEAR(f.b.Altezza, T / 2 + 6.8, 1e-9);
  EXPECT_NEAR(f.b.Profondita, T / 2 - 6.8, 1e-9);
  EXPECT_NEAR(f.Testo("1")->Y, 15 - (T / 2 + 6.8), 1e-9);
  Formula vuota("<mtable></mtable>");
  EXPECT_EQ(vuota.b.Larghezza, 0);
}

TEST(MathLimiti, AnnidamentoProfondo) {
  std::string corpo;
  for (int i = 0; i < 120; ++i) corpo += "<msqrt>";
  corpo += "<mi>z</mi>";
  for (int i = 0; i < 120; ++i) corpo += "</msqrt>";
  Formula f(corpo);
  ASSERT_FALSE(f.Testi().empty());
  EXPECT_TRUE(std::isfinite(f.b.Larghezza));
  EXPECT_EQ(f.Testi().back()->Testo, "z");  // deep content is set as its plain text
}

TEST(MathInRiga, FormulaFraLeParole) {
  prova::PaginaFinta p("<p style='margin:0'>a <math><mi>x</mi></math> b<math><mn>1</mn></math></p>", 300);
  auto* x = p.Testo("x");
  ASSERT_NE(x, nullptr);
  EXPECT_DOUBLE_EQ(x->X, 20);
  EXPECT_TRUE(x->Stile->Corsivo);
  EXPECT_DOUBLE_EQ(p.Testo("b")->X, 20 + 10 + 0.03 * 14 + 10);
  EXPECT_DOUBLE_EQ(p.Testo("1")->X, p.Testo("b")->X + 10);  // glued to the word before it
  // A letter's formula stays inside the line (the measurer's ascent is 0.8 of the size, below a
  // digit's ink with the formula's padding).
  EXPECT_DOUBLE_EQ(prova::PaginaFinta("<p style='margin:0'>a <math><mi>x</mi></math> b</p>", 300).imp.Altezza,
                   prova::kRigaBase);
  // A tall formula makes its line taller; the fraction bar becomes a filled rectangle.
  prova::PaginaFinta q("<p style='margin:0'>a <math display=block><mfrac><mn>1</mn><mn>2</mn></mfrac></math></p>", 300);
  EXPECT_GT(q.imp.Altezza, prova::kRigaBase);
  EXPECT_EQ(q.Pieni().size(), 1u);
  // Its width counts in the content measure of a table cell.
  prova::PaginaFinta t(
      "<table cellspacing=0 cellpadding=0><tr><td><math><mn>123</mn></math></td><td>b</td></tr></table>", 300);
  EXPECT_DOUBLE_EQ(t.Testo("b")->X, 30);
}

}  // namespace
}  // namespace vel
