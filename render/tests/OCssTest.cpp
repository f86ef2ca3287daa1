/*
 * Checks OCss from single values up to the whole cascade, comparing what it returns with numbers
 * worked out by hand. The lower tests pass strings straight to the static parsers and read back a
 * rule, length or colour. The property tests go through Applicato, which lays a declaration block
 * over a style inherited from a parent of a chosen font size. The cascade tests parse markup with
 * OHtmlParser, run OCss::Calcola on it and look styles up by node, found by tag and position.
 * Styles are keyed by node address, so the document has to stay alive while its styles are looked
 * up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "render/OCss.h"
#include "render/OHtmlParser.h"

namespace vel {
namespace {

// Walks the tree depth first, parent before children, so k counts matching tags from 0 in document
// order. Gives null when there are k or fewer of them; callers that dereference the result rely on
// the markup holding the element. The pointer belongs to the document.
const OHtmlNodo* Trova(const OHtmlNodo& n, std::string_view tag, int k = 0) {
  int visti = 0;
  // A std::function because the lambda calls itself; visti is captured by reference, so the count
  // goes on across branches instead of starting again in each.
  std::function<const OHtmlNodo*(const OHtmlNodo&)> f = [&](const OHtmlNodo& x) -> const OHtmlNodo* {
    // The && keeps the counter still on other tags. With k = 1 the first match compares 0 and
    // moves on, the second compares 1 and is returned.
    if (x.Tag == tag && visti++ == k) return &x;
    for (const auto& c : x.Figli)
      if (auto r = f(*c)) return r;
    return nullptr;
  };
  return f(n);
}

// Keeps the document beside the styles computed from it, since the map's keys are addresses of the
// document's nodes.
struct Stilizzato {
  OHtmlDocumento doc;
  OMappaStili stili;
  explicit Stilizzato(const std::string& html, bool stampa = false) : doc(OHtmlParser::Analizza(html)) {
    auto base = std::make_shared<OStile>();
    base->Display = OTipoBox::Blocco;
    stili = OCss::Calcola(doc, base, stampa);
  }
  // Looks up the k-th element of a tag. The reference points into the map, so it must not be used
  // after this object is gone.
  const OStile& operator()(std::string_view tag, int k = 0) const { return *stili.at(Trova(*doc.Radice, tag, k)); }
};

// Of four selectors in one list, the universal and the attribute one are dropped without taking
// the others with them, and Ordine numbers the kept rules from 0.
TEST(OCssFoglio, SelettoriSupportatiEScartati) {
  auto r = OCss::Foglio({"p, .x, *, a[href] { color: red }"}, false);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(*r[0]->Tag, "p");
  EXPECT_EQ(r[0]->Ordine, 0);
  EXPECT_EQ(r[1]->Classi, std::vector<std::string>{"x"});
  EXPECT_EQ(r[1]->Ordine, 1);

  // An id weighs 100, a class or a pseudo-class such as :first-child 10, a tag 1: "#main .note p"
  // is 100 + 10 + 1. A pseudo-element adds nothing, :root weighs as the tag html it becomes, and
  // :has() adds the weight of its argument, so "div:has(p:has(b))" is 3.
  struct Caso {
    const char* sel;
    int specificita;  // -1: dropped
  } casi[] = {{"div > p", 2},
              {"div>p", 2},
              {"> p", -1},
              {"p >", -1},
              {"a:hover", -1},
              {"li:nth-child(2)", -1},
              {"li:first-child", 11},
              {"#main .note p", 111},
              {"p.note", 11},
              {"ul li", 2},
              {"p::before", 1},
              {"::before", -1},
              {"div:has(> img)", 2},
              {"div:has(img) span", -1},
              {"p..x", -1},
              {"p:", -1},
              {"a + b ~ c", 3},
              {":root", 1},
              {"div:has(p:has(b))", 3}};
  for (const auto& c : casi) {
    auto s = OCss::Selettore(c.sel);
    if (c.specificita < 0) {
      EXPECT_EQ(s, nullptr) << c.sel;
    } else {
      // Fatal on null, as the next line dereferences the rule.
      ASSERT_NE(s, nullptr) << c.sel;
      EXPECT_EQ(s->Specificita, c.specificita) << c.sel;
    }
  }
  // Blanks around the combinator make no difference.
  auto a = OCss::Selettore("div > p"), b = OCss::Selettore("div>p");
  EXPECT_EQ(a->Combinatore, '>');
  EXPECT_EQ(b->Combinatore, '>');
  EXPECT_EQ(*OCss::Selettore(":root")->Tag, "html");
  EXPECT_EQ(*OCss::Selettore("p::before")->PseudoElemento, "before");
}

TEST(OCssFoglio, DichiarazioniMediaECommenti) {
  // The later declaration replaces the earlier one even though that was !important. Empty pieces,
  // a piece with no name and one with no colon leave no entry, and names are trimmed and
  // lower-cased.
  auto d = OCss::Dichiarazioni("color: red !important; color: blue; ; :x; bad; Margin : 1px");
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(*d.Trova("color"), "blue");
  EXPECT_EQ(d.begin()->first, "color");
  EXPECT_EQ(*d.Trova("margin"), "1px");

  // The last argument says whether the sheet is read for print: the same block gives no rule
  // without it and one rule with it.
  EXPECT_EQ(OCss::Foglio({"@media print { p { color: red } }"}, false).size(), 0u);
  EXPECT_EQ(OCss::Foglio({"@media print { p { color: red } }"}, true).size(), 1u);
  // The one rule counted is b, which is kept although its block is empty; the screen block is
  // skipped up to its own closing brace.
  EXPECT_EQ(OCss::Foglio({"@media screen { p { color: red } } b{}"}, true).size(), 1u);
  EXPECT_EQ(OCss::Foglio({"@media not print { p { color: red } }"}, true).size(), 1u);
  // A comment left open runs to the end of the sheet, so the b rule inside it is lost and p
  // remains.
  EXPECT_EQ(OCss::Foglio({"p{color:red} /* x { } b { color: blue }"}, false).size(), 1u);
  // The HTML comment marks old pages put around a sheet are skipped and the rule between them is
  // kept.
  EXPECT_EQ(OCss::Foglio({"<!-- p{color:red} -->"}, false).size(), 1u);
  auto due = OCss::Foglio({"a{x:1} b{x:2}", "i{x:3}"}, false);
  ASSERT_EQ(due.size(), 3u);
  // Ordine goes on from one sheet to the next (0 and 1 in the first, 2 in the second), so a later
  // sheet counts as later when rules tie.
  EXPECT_EQ(due[2]->Ordine, 2);
  // Deeply nested print blocks stop at a fixed depth instead of recursing without bound.
  std::string annidato;
  // None of the 5000 blocks is closed. The test asks just that the call returns without throwing;
  // what becomes of the p rule at that depth is not fixed here.
  for (int i = 0; i < 5000; ++i) annidato += "@media print {";
  annidato += "p{color:red}";
  EXPECT_NO_THROW(OCss::Foglio({annidato}, true));
}

TEST(OCssRegola, Corrispondenze) {
  // The first div has img and p as direct children, the second holds its img one level down inside
  // a span, which tells "> img" from "img" in :has(). The li elements have no end tags and still
  // come out as siblings. The markup has no html element, so "html p" finds no ancestor.
  auto doc = OHtmlParser::Analizza(
      "<div id=d class='a b'><img><p class=\"x\ty\">t</p></div><div><span><img></span></div><ul><li>1<li>2<li>3</ul>");
  const OHtmlNodo* d1 = Trova(*doc.Radice, "div", 0);
  const OHtmlNodo* d2 = Trova(*doc.Radice, "div", 1);
  const OHtmlNodo* p = Trova(*doc.Radice, "p");
  const OHtmlNodo* li1 = Trova(*doc.Radice, "li", 0);
  const OHtmlNodo* li2 = Trova(*doc.Radice, "li", 1);
  const OHtmlNodo* li3 = Trova(*doc.Radice, "li", 2);
  struct Caso {
    const char* sel;
    const OHtmlNodo* n;
    bool esito;
  } casi[] = {{"div:has(> img)", d1, true},
              {"div:has(> img)", d2, false},
              {"div:has(img)", d2, true},
              {"#d.a.b", d1, true},
              {".c", d1, false},
              {"div p", p, true},
              {"div > p", p, true},
              {"img + p", p, true},
              {"img ~ p", p, true},
              {"span + p", p, false},
              {".x", p, false},
              {".x", d1, false},
              {"li:first-child", li1, true},
              {"li:first-child", li2, false},
              {"li:last-child", li3, true},
              {"li:only-child", li1, false},
              {"ul li + li", li2, true},
              {"html p", p, false}};
  for (const auto& c : casi) {
    auto r = OCss::Selettore(c.sel);
    ASSERT_NE(r, nullptr) << c.sel;
    // Takes the rule first and then the node to test, which is the one the rightmost part of the
    // selector has to fit.
    EXPECT_EQ(OCssRegola::Corrisponde(*r, *c.n), c.esito) << c.sel;
  }
}

// A blank separates class names but a tab does not: the attribute holds one class with the tab
// inside it. That is also why ".x" fails on the same markup in the test above.
TEST(OCssRegola, ClasseConTabulazione) {
  auto doc = OHtmlParser::Analizza("<p class=\"x\ty\">t</p>");
  // Filled by hand, so the name with the tab reaches the match without passing through the
  // selector parser.
  OCssRegola r;
  r.Classi = {"x\ty"};
  EXPECT_TRUE(OCssRegola::Corrisponde(r, *Trova(*doc.Radice, "p")));
}

TEST(OCssRegola, SelettoreOstileNonBlocca) {
  // A chain of descendant combinators over a deep tree would backtrack exponentially.
  std::string h;
  for (int i = 0; i < 200; ++i) h += "<div>";
  h += "<p>x</p>";
  std::string sel;
  // Thirty div, then span, then p, against 200 nested div. The tree has no span, so false is the
  // right answer and not merely a sign that the search gave up.
  for (int i = 0; i < 30; ++i) sel += "div ";
  sel += "span p";
  auto doc = OHtmlParser::Analizza(h);
  auto r = OCss::Selettore(sel);
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(OCssRegola::Corrisponde(*r, *Trova(*doc.Radice, "p")));
}

TEST(OCssCascata, FoglioOstileLimitato) {
  // Many costly descendant rules over a deep tree: the cascade's shared budget bounds the work.
  std::string h = "<style>";
  // 300 rules against 200 paragraphs are 60,000 pairs even before any ancestor is walked, and the
  // paragraphs sit below 250 nested div.
  for (int i = 0; i < 300; ++i) {
    h += "span ";
    for (int k = 0; k < 20; ++k) h += "div ";
    h += "p { color: red }\n";
  }
  h += "</style>";
  for (int i = 0; i < 250; ++i) h += "<div>";
  for (int i = 0; i < 200; ++i) h += "<p>x</p>";
  auto doc = OHtmlParser::Analizza(h);
  auto base = std::make_shared<OStile>();
  auto stili = OCss::Calcola(doc, base, false);
  // Each selector begins with span and the tree has none, so no rule can match and p keeps the
  // default text colour, whether or not the budget runs out.
  EXPECT_EQ(stili.at(Trova(*doc.Radice, "p"))->Colore, 0xFF202020u);
}

TEST(OCssValori, Lunghezze) {
  // The em column is the font size that em, ex and ch refer to; rem ignores it and takes 16, hence
  // 32 for 2rem at em 50. Points are 96/72 px, so 10pt is 40/3. At 20 px, 10ex is 105.6 (0.528 em)
  // and 10ch is 111.2 (0.556 em). A bare number is read as pixels, while a negative result,
  // 20000px, a sum of length and number, a division by zero and an unclosed calc() are refused.
  struct Caso {
    const char* v;
    double em;
    bool valida;
    double px;
  } casi[] = {{"12PX", 14, true, 12},
              {"10pt", 14, true, 40.0 / 3},
              {"2rem", 50, true, 32},
              {"1.5em", 14, true, 21},
              {"1in", 14, true, 96},
              {"2.54cm", 14, true, 96},
              {"-3px", 14, false, 0},
              {"20000px", 14, false, 0},
              {"50%", 14, false, 0},
              {"12", 14, true, 12},
              {"auto", 14, false, 0},
              {"", 14, false, 0},
              {"1e1px", 14, true, 10},
              {"x", 14, false, 0},
              {"25.4mm", 14, true, 96},
              {"10ex", 20, true, 105.6},
              {"10ch", 20, true, 111.2},
              // calc() of lengths and numbers; a percentage needs the box and is not a length here
              {"calc(1em + 4px)", 10, true, 14},
              {"calc((2 * 3em - 6px) / 2)", 10, true, 27},
              {"CALC(10px*2)", 10, true, 20},
              {"calc(100% - 20px)", 10, false, 0},
              {"calc(1px + 2)", 10, false, 0},
              {"calc(4px / 0)", 10, false, 0},
              {"calc(2px - 5px)", 10, false, 0},
              {"calc(1px + 2px", 10, false, 0}};
  for (const auto& c : casi) {
    auto l = OCss::Lunghezza(c.v, c.em);
    EXPECT_EQ(l.Valida, c.valida) << c.v;
    // Pixel is compared just for accepted values; a refused one has no expected number.
    if (c.valida) {
      EXPECT_NEAR(l.Pixel, c.px, 1e-9) << c.v;
    }
  }
  // With a viewport and shares of the reference allowed: a length part and a share in %.
  struct CasoV {
    const char* v;
    bool valida;
    // The two parts stay apart because the reference width is not known yet: "calc(100% - 20px)"
    // is -20 px and 100 %.
    double px, percento;
  } vista[] = {{"10vw", true, 80, 0},
               {"10VH", true, 60, 0},
               {"10vmin", true, 60, 0},
               {"10vmax", true, 80, 0},
               {"50%", true, 0, 50},
               {"calc(100% - 20px)", true, -20, 100},
               {"calc(2% + 4px)", true, 4, 2},
               {"calc((50% - 10px) * 2)", true, -20, 100},
               {"calc(2 * 10% + 1vw)", true, 8, 20},
               {"calc(10% / 4)", true, 0, 2.5},
               {"calc(10% * 10%)", false, 0, 0},
               {"calc(10% + 2)", false, 0, 0},
               {"-5%", false, 0, 0}};
  // At 800 by 600, 10vw is 80 and 10vh is 60; vmin goes by the smaller side and vmax by the
  // larger. A factor works on both parts, so "calc((50% - 10px) * 2)" gives 100 % and -20 px. A
  // negative length is accepted beside a share, but a share that is itself negative is refused, as
  // is a share times a share.
  const OUnita u(10, OVista{800, 600});
  for (const auto& c : vista) {
    auto l = OCss::Lunghezza(c.v, u, true);
    EXPECT_EQ(l.Valida, c.valida) << c.v;
    if (!c.valida) continue;
    EXPECT_NEAR(l.Pixel, c.px, 1e-9) << c.v;
    EXPECT_NEAR(l.Percento, c.percento, 1e-9) << c.v;
  }
  // No share where none is allowed; no viewport length where no viewport is known.
  EXPECT_FALSE(OCss::Lunghezza("calc(2% + 4px)", u).Valida);
  for (const char* v : {"10vw", "10vh", "10vmin", "10vmax"}) EXPECT_FALSE(OCss::Lunghezza(v, 14).Valida) << v;
  // Both sides of the viewport must be known: 10vmax is refused for a height of 0, although the
  // larger side is 800.
  EXPECT_FALSE(OCss::Lunghezza("10vmax", OUnita(14, OVista{800, 0})).Valida);
  // 3 % of the 800 px width.
  EXPECT_NEAR(OCss::DimensioneFont("3vw", 14, OVista{800, 600}).Pixel, 24, 1e-9);
  struct CasoF {
    // Here p is the parent's size: 200% of 14 is 28 and "larger" is 1.2 times, so 10 gives 12.
    // Results are held between 6 and 96, which is where 4px and 200px end up, and keywords match
    // in any letter case.
    const char* v;
    double p;
    double px;
  } font[] = {{"4px", 14, 6},     {"200px", 14, 96},    {"200%", 14, 28},
              {"larger", 10, 12}, {"XX-Large", 14, 32}, {"small", 14, 13}};
  for (const auto& c : font) EXPECT_NEAR(OCss::DimensioneFont(c.v, c.p).Pixel, c.px, 1e-9) << c.v;
}

TEST(OCssValori, Colori) {
  // Colore gives opaque colours: an alpha is read and dropped, so rgba(0,0,0,0.5) is 0xFF000000.
  // Percentages come out as 254 for 100% and 127 for 50%. A channel that cannot be read counts as
  // 0, but two channels in place of three refuse the value. "transparent" is refused too, having
  // no opaque equivalent.
  struct Caso {
    const char* v;
    bool ok;
    uint32_t argb;
  } casi[] = {{"#abc", true, 0xFFAABBCC},
              {"'#FFF'", true, 0xFFFFFFFF},
              {"rgb(255, 0, 0)", true, 0xFFFF0000},
              {"RGB(100%,50%,0%)", true, 0xFFFE7F00},
              {"rgba(0,0,0,0.5)", true, 0xFF000000},
              {"rgb(0 128 0 / 50%)", true, 0xFF008000},
              {"#ffff", false, 0},
              {"hsl(0,100%,50%)", false, 0},
              {"Navy", true, 0xFF000080},
              {"rgb(x%, 0, 0)", true, 0xFF000000},
              {"transparent", false, 0},
              {"rgb(1,2)", false, 0}};
  for (const auto& c : casi) {
    auto r = OCss::Colore(c.v);
    EXPECT_EQ(r.Valido, c.ok) << c.v;
    if (c.ok) {
      EXPECT_EQ(r.Argb, c.argb) << c.v;
    }
  }
  // The alpha stands last in the CSS text and first in the number: 80 moves to the top byte. An
  // alpha of 0.5 rounds to the same 0x80.
  EXPECT_EQ(OCss::ColoreConAlfa("#ff000080").Argb, 0x80FF0000u);
  EXPECT_EQ(OCss::ColoreConAlfa("rgba(0,0,0,0.5)").Argb, 0x80000000u);
  // Unlike Colore, this one accepts "transparent", as a valid colour of value 0; test Valido, not
  // Argb, to tell it from a failure.
  auto t = OCss::ColoreConAlfa("transparent");
  EXPECT_TRUE(t.Valido);
  EXPECT_EQ(t.Argb, 0u);
}

TEST(OCssValori, OmbreFamiglieVariabiliFlexContenuto) {
  // The commas inside rgba() do not end the shadow. The fields are the two offsets, blur, spread
  // and colour, and an alpha of .2 is 51 of 255, or 0x33.
  auto o = OCss::Ombra("0 2px 4px rgba(0,0,0,.2)", 14);
  ASSERT_TRUE(o);
  EXPECT_EQ(*o, (OOmbra{0, 2, 4, 0, 0x33000000}));
  EXPECT_EQ(OCss::Ombra("2px 2px black", 14)->Colore, 0xFF000000u);
  // An inset shadow and one that would not show both give an empty result.
  EXPECT_FALSE(OCss::Ombra("inset 0 1px #000", 14));
  EXPECT_FALSE(OCss::Ombra("0 1px 2px transparent", 14));
  // Of a list of shadows the first is taken, and a missing spread is 0.
  EXPECT_EQ(*OCss::Ombra("1px 2px 3px, 4px 5px 6px red", 14), (OOmbra{1, 2, 3, 0, 0xFF000000}));
  // The spread stops at -100 where -200 was asked for.
  EXPECT_EQ(OCss::Ombra("-1px 2px 300px -200px red", 14)->Allarga, -100);

  // One style takes the four families in turn, so values carry over between the calls: Monospazio
  // is already true when Consolas is applied.
  OStile s;
  OCss::Famiglia("'Segoe UI', sans-serif", s);
  EXPECT_EQ(*s.NomeFont, "Segoe UI");
  // sans-serif leaves the generic family empty, while serif is recorded below.
  EXPECT_FALSE(s.FamigliaGenerica);
  OCss::Famiglia("Georgia, serif", s);
  EXPECT_EQ(*s.FamigliaGenerica, "serif");
  OCss::Famiglia("Courier New", s);
  EXPECT_TRUE(s.Monospazio);
  // The generic "mono" comes from the font's name, as the list gives no generic family. With
  // "Consolas, serif" the listed serif takes its place.
  EXPECT_EQ(*s.FamigliaGenerica, "mono");
  OCss::Famiglia("Consolas, serif", s);
  EXPECT_TRUE(s.Monospazio);
  EXPECT_EQ(*s.FamigliaGenerica, "serif");

  // With no table at all the fallback is used, and a fallback may itself hold a var().
  EXPECT_EQ(OCss::Variabile("var(--a, var(--b, 2px))", nullptr, 0), "2px");
  // Without its closing parenthesis the text comes back unchanged.
  EXPECT_EQ(OCss::Variabile("var(--x", nullptr, 0), "var(--x");
  OVariabili v{{"--a", "var(--a)"}, {"--g", "4px"}};
  // A variable that refers to itself ends as its own text instead of looping.
  EXPECT_EQ(OCss::Variabile("var(--a)", &v, 0), "var(--a)");
  EXPECT_EQ(OCss::Variabile("var(--g) var(--g)", &v, 0), "4px 4px");

  struct CasoF {
    const char* v;
    double cresce, riduce;
    std::optional<double> base;
  } flex[] = {
      {"1", 1, 7, 0}, {"1 1 auto", 1, 1, std::nullopt}, {"0 0 120px", 0, 0, 120}, {"2 30%", 2, 7, std::nullopt}};
  for (const auto& c : flex) {
    OStile f;
    // 7 is a marker: where it survives, the shorthand did not touch the shrink factor, as with "1"
    // and "2 30%". A percentage or auto gives no base, while a lone number sets the base to 0.
    f.FlexRiduzione = 7;
    OCss::Flex(c.v, f, 14);
    EXPECT_EQ(f.FlexCrescita, c.cresce) << c.v;
    EXPECT_EQ(f.FlexRiduzione, c.riduce) << c.v;
    EXPECT_EQ(f.FlexBase, c.base) << c.v;
  }
  // Adjacent quoted strings are joined, whichever quotes they use; counter() and none give no
  // content.
  EXPECT_EQ(*OCss::Contenuto("\"a\" 'b'"), "ab");
  EXPECT_FALSE(OCss::Contenuto("counter(x)"));
  EXPECT_FALSE(OCss::Contenuto("none"));
}

// Applies a declaration block to a style inherited from a parent whose font size is padre, so em
// in font-size refers to padre. Returns a copy, because the inherited style goes away with its
// pointer.
OStile Applicato(const std::string& decl, double padre = 14) {
  OStile p;
  p.DimensioneFont = padre;
  auto s = p.Eredita();
  OCss::Applica(OCss::Dichiarazioni(decl), *s, p);
  return *s;
}

TEST(OCssProprieta, MarginiBordiESfondi) {
  // With auto on the sides the box is marked as centred and the side margins themselves stay 0.
  auto a = Applicato("margin: 0 auto");
  EXPECT_TRUE(a.Centrato);
  EXPECT_EQ(a.MargineSinistra, 0);
  auto b = Applicato("margin: 10px auto 0");
  EXPECT_EQ(b.MargineSopra, 10);
  EXPECT_EQ(b.MargineSotto, 0);
  EXPECT_TRUE(b.Centrato);
  EXPECT_TRUE(Applicato("margin: auto").Centrato);
  // A lone negative margin does not get through.
  EXPECT_EQ(Applicato("margin-top: -8px").MargineSopra, 0);
  EXPECT_EQ(Applicato("padding: 1em", 16).PaddingSinistra, 16);
  // em is of the element's own size, wherever its font-size stands in the block.
  EXPECT_EQ(Applicato("margin: 1em; font-size: 20px").MargineSopra, 20);
  // font-size goes by the parent (2 x 14 = 28) and the other two by the result: 28 for 1em and 280
  // for 10em.
  auto em = Applicato("font-size: 2em; padding-left: 1em; width: 10em");
  EXPECT_EQ(em.PaddingSinistra, 28);
  EXPECT_EQ(em.Larghezza, 280);
  // 1em + 2px is 14 + 2 at the default size; the fourth value, the left side, is 3 x 2px.
  auto calc = Applicato("margin: calc(1em + 2px) 0 0 calc(3 * 2px)");
  EXPECT_EQ(calc.MargineSopra, 16);
  EXPECT_EQ(calc.MargineSinistra, 6);

  // Shares of the width wait for layout; a later length for the same side takes its share away.
  auto p = Applicato("padding: 5%; padding-left: 4px; margin: 0 calc(50% - 300px)");
  // Four margins and then four paddings, each group as top, right, bottom, left. The last entry is
  // 0 because padding-left: 4px came after the 5% for that side.
  EXPECT_EQ(*p.Percenti, (std::array<double, 8>{0, 50, 0, 50, 5, 5, 5, 0}));
  EXPECT_EQ(p.PaddingSinistra, 4);
  // The length part of the calc() goes in the ordinary margin and may be negative there, since the
  // share is added at layout.
  EXPECT_EQ(p.MargineDestra, -300);
  // Lengths alone create no array of shares, so a reader must test for it first.
  EXPECT_FALSE(Applicato("padding: 4px; margin: 1em").Percenti);
  auto w = Applicato("width: calc(100% - 40px); max-width: 90%");
  // A width with a share has no fixed value: the 100 % and the -40 px are stored apart until the
  // container's width is known.
  EXPECT_FALSE(w.Larghezza);
  EXPECT_EQ(w.LarghezzaPercento, 100);
  EXPECT_EQ(w.LarghezzaAggiunta, -40);
  EXPECT_EQ(w.LarghezzaMassimaPercento, 90);
  EXPECT_EQ(w.LarghezzaMassimaAggiunta, 0);

  auto c = Applicato("border: 1px solid #ccc");
  EXPECT_EQ(c.Bordo, 1);
  // A bit mask of sides: 15 is the four of them, and taking away the left one (8) leaves 7 below.
  EXPECT_EQ(c.LatiBordo, 15);
  EXPECT_EQ(c.ColoreBordo, 0xFFCCCCCCu);
  auto d = Applicato("border: 1px solid #ccc; border-left: none");
  EXPECT_EQ(*d.LarghezzeBordo, (std::array<double, 4>{1, 1, 1, 0}));
  EXPECT_EQ(d.LatiBordo, 7);
  auto e = Applicato("color: #123456; border: solid");
  // A border with a style and no width is 3 px wide and takes the element's text colour.
  EXPECT_EQ(e.Bordo, 3);
  EXPECT_EQ(e.ColoreBordo, 0xFF123456u);
  EXPECT_EQ(Applicato("border: 0 solid").Bordo, 0);
  EXPECT_EQ(Applicato("border: solid 0").Bordo, 3);
  // Widths stop at 8 px; side 2 is the bottom one, counting from the top as 0.
  EXPECT_EQ(Applicato("border-width: 20px").BordoLato(2), 8);
  EXPECT_EQ(Applicato("border-width: 20px; border-style: none").Bordo, 0);
  // A percentage radius is not used and gives 0; a length stops at 100.
  EXPECT_EQ(Applicato("border-radius: 50%").Raggio, 0);
  EXPECT_EQ(Applicato("border-radius: 200px").Raggio, 100);
  EXPECT_FALSE(Applicato("background: #fff url(none.png)").Sfondo);
  // The colour is picked out from between the image and the repeat keyword.
  EXPECT_EQ(*Applicato("background: url(a.png) #f0f0f0 no-repeat").Sfondo, 0xFFF0F0F0u);
  // "transparent" clears a background set earlier in the block instead of being skipped.
  EXPECT_FALSE(Applicato("background-color: red; background-color: transparent").Sfondo);
}

TEST(OCssProprieta, TestoEVisualizzazione) {
  // Kept as a ratio to the font size: 20px over 10px is 2.
  EXPECT_DOUBLE_EQ(Applicato("font-size: 10px; line-height: 20px").Interlinea, 2);
  EXPECT_DOUBLE_EQ(Applicato("line-height: 150%").Interlinea, 1.5);
  EXPECT_TRUE(Applicato("line-height: 20px; line-height: normal").InterlineaNormale());
  // Zero is a real line height and must not be taken for the unset, normal one.
  EXPECT_FALSE(Applicato("line-height: 0").InterlineaNormale());
  // 600 sets both flags and 700 just the bold one, so SemiGrassetto narrows Grassetto and does not
  // replace it.
  auto w6 = Applicato("font-weight: 600");
  EXPECT_TRUE(w6.Grassetto && w6.SemiGrassetto);
  auto w7 = Applicato("font-weight: 700");
  EXPECT_TRUE(w7.Grassetto && !w7.SemiGrassetto);
  auto f = Applicato("font: italic bold 12px/1.4 Arial");
  EXPECT_TRUE(f.Corsivo && f.Grassetto);
  EXPECT_EQ(f.DimensioneFont, 12);
  EXPECT_TRUE(f.InterlineaNormale());
  // Laid out as plain inline; the Flex flag is set for "display: flex", which is also a block.
  auto fx = Applicato("display: inline-flex");
  EXPECT_EQ(fx.Display, OTipoBox::Inline);
  EXPECT_FALSE(fx.Flex);
  auto fl = Applicato("display: flex");
  EXPECT_EQ(fl.Display, OTipoBox::Blocco);
  EXPECT_TRUE(fl.Flex);
  EXPECT_EQ(Applicato("text-align: -webkit-center").Allineamento, OAllineamento::Inizio);
  // Line breaks are kept, but the text does not count as preformatted.
  auto ws = Applicato("white-space: break-spaces");
  EXPECT_TRUE(ws.AcapoConservato);
  EXPECT_FALSE(ws.Preformattato);
  EXPECT_TRUE(Applicato("opacity: 0").Trasparente);
  // Opacity need not be exactly 0: 1% is treated as invisible too, 0.5 is not.
  EXPECT_TRUE(Applicato("opacity: 1%").Trasparente);
  EXPECT_FALSE(Applicato("opacity: 0.5").Trasparente);
  // The count is found whatever its place beside the column width. A count above 6 is brought down
  // to 6.
  EXPECT_EQ(Applicato("columns: 200px 3").Colonne, 3);
  EXPECT_EQ(Applicato("column-count: 12").Colonne, 6);
  EXPECT_EQ(Applicato("widows: 50").Vedove, 20);
  // Zero is not accepted and leaves the default 2, whereas 50 above is cut to 20.
  EXPECT_EQ(Applicato("widows: 0").Vedove, 2);
  // Raised by 0.35 of the size, 20 x 0.35 = 7, with the keyword in any letter case.
  EXPECT_EQ(Applicato("vertical-align: SUPER", 20).SpostamentoBase, 7);
  // The later fixed length removes the share, so the two never compete at layout.
  EXPECT_EQ(Applicato("max-width: 50%; max-width: 300px").LarghezzaMassimaPercento, std::nullopt);
}

TEST(OCssCascata, StratiEdEreditarieta) {
  Stilizzato s(
      "<style>p { color: blue } #x { color: green } p::after { content: '!' } .v { --gap: 4px; margin: var(--gap) "
      "}</style>"
      "<div>d</div><p id=x style='color:red'>t</p><h1>h</h1><a>n</a><a href=u>l</a>"
      "<font size=+2>a</font><font size=-1>b</font><font size=9>c</font><font size=0>d</font>"
      "<font size=x>e</font><font size=++2>f</font>"
      "<table cellpadding=4><tr><td>c</td></tr></table><table cellpadding=-1><tr><td>c</td></tr></table>"
      "<div align=justify>j</div><table align=center></table><ul dir=rtl><li>r</ul><section class=v>v</section>");
  const OStile& div = s("div");
  EXPECT_EQ(div.Display, OTipoBox::Blocco);
  EXPECT_EQ(div.DimensioneFont, 14);
  EXPECT_TRUE(div.InterlineaNormale());
  const OStile& p = s("p");
  // Three layers set this colour: the tag rule blue, the id rule green, the style attribute red.
  // The attribute wins, and the ::after box inherits the result.
  EXPECT_EQ(p.Colore, 0xFFFF0000u);
  ASSERT_TRUE(p.Dopo);
  EXPECT_EQ(*p.Dopo->Contenuto, "!");
  EXPECT_EQ(p.Dopo->Colore, 0xFFFF0000u);
  EXPECT_EQ(s("h1").DimensioneFont, 28);
  // The top margin is 0.67 of the heading's own 28 px.
  EXPECT_NEAR(s("h1").MargineSopra, 18.76, 1e-9);
  // An anchor without href is not a link and keeps the text colour.
  EXPECT_EQ(s("a", 0).Colore, 0xFF202020u);
  EXPECT_EQ(s("a", 1).Colore, 0xFF1A66CCu);
  // Signed sizes are steps from the normal one: +2 gives 24 and -1 gives 13. Sizes 9 and 0 stop at
  // the ends of the scale, 48 and 10, and what cannot be read leaves the inherited 14.
  double attese[] = {24, 13, 48, 10, 14, 14};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(s("font", k).DimensioneFont, attese[k]) << k;
  EXPECT_EQ(s("td", 0).PaddingSinistra, 4);
  EXPECT_EQ(s("td", 1).PaddingSinistra, 1);
  EXPECT_EQ(s("div", 1).Allineamento, OAllineamento::Sinistra);
  EXPECT_TRUE(s("table", 2).Centrato);
  // align on a table centres the box and leaves the alignment of its text alone.
  EXPECT_EQ(s("table", 2).Allineamento, OAllineamento::Inizio);
  // Right-to-left direction moves the room for the markers to the other side.
  EXPECT_EQ(s("ul").PaddingDestra, 32);
  EXPECT_EQ(s("ul").PaddingSinistra, 0);
  const OStile& v = s("section");
  EXPECT_EQ(v.MargineSopra, 4);
  // The variable declared on .v stays with that element and does not reach the root.
  EXPECT_EQ(s.stili.at(s.doc.Radice.get())->Variabili, nullptr);
}

// Old-style newsletters colour their text and links on <body>; an author rule still wins.
TEST(OCssCascata, DocumentiConLunghezzeDellaVista) {
  // The unit is found in a style attribute three elements deep and in capitals.
  EXPECT_TRUE(OCss::UsaVista(OHtmlParser::Analizza("<p>a<span><b style='width:10VW'>b</b></span></p>")));
  EXPECT_TRUE(OCss::UsaVista(OHtmlParser::Analizza("<style>p{height:5vh}</style><p>a</p>")));
  // The letters vw and vh in the page's text do not count, as they are not in a style.
  EXPECT_FALSE(OCss::UsaVista(OHtmlParser::Analizza("<style>p{margin:1em}</style><p style='width:5%'>vw vh</p>")));
  // Computed for a viewport, they are of it.
  auto doc = OHtmlParser::Analizza("<div style='width:25vw;font-size:2vh'>a</div>");
  // 25vw of 800 is 200 and 2vh of 600 is 12.
  auto stili = OCss::Calcola(doc, std::make_shared<OStile>(), false, OVista{800, 600});
  // Goes down through first children until the div, so it does not depend on how many elements the
  // parser puts above it.
  const OHtmlNodo* div = doc.Radice->Figli.at(0).get();
  while (div->Tag != "div") div = div->Figli.at(0).get();
  EXPECT_EQ(stili.at(div)->Larghezza, 200);
  EXPECT_EQ(stili.at(div)->DimensioneFont, 12);
}

TEST(OCssCascata, ColoriDelBody) {
  Stilizzato s(
      "<style>.mio { color: #00ff00 }</style><body text='#333366' link=red>"
      "<p>t <a href=u>l</a> <a>n</a> <a class=mio href=v>m</a></p></body>");
  // The text attribute colours the paragraph and the anchor without href; the link attribute
  // colours the real link, and the class rule beats both.
  EXPECT_EQ(s("p").Colore, 0xFF333366u);
  EXPECT_EQ(s("a", 0).Colore, 0xFFFF0000u);
  EXPECT_EQ(s("a", 1).Colore, 0xFF333366u);
  EXPECT_EQ(s("a", 2).Colore, 0xFF00FF00u);
  Stilizzato senza("<body text=nessuno><a href=u>l</a></body>");
  // An unreadable colour name is ignored, and the link keeps its default blue.
  EXPECT_EQ(senza("a").Colore, 0xFF1A66CCu);
}

TEST(OCssCascata, VariabiliDiRadiceEIndice) {
  Stilizzato s(
      "<style>:root { --c: #00ff00 } b { color: var(--c) } .k { color: red } #i { color: blue }</style>"
      "<b>x</b><i class='z k'>y</i><u id=i>z</u>");
  // The markup has no html element, yet the variable declared on :root reaches b.
  EXPECT_EQ(s("b").Colore, 0xFF00FF00u);
  // "i" is a tag here and an id on the next element: i must take .k through its second class name
  // and not the #i rule, which belongs to u.
  EXPECT_EQ(s("i").Colore, 0xFFFF0000u);
  EXPECT_EQ(s("u").Colore, 0xFF0000FFu);
}

}  // namespace
}  // namespace vel
