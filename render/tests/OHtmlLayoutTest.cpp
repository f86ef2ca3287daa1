/*
 * Checks OHtmlLayout by laying out small pages and comparing positions, sizes and line breaks with
 * sums done by hand. Markup is parsed, OCss computes the styles, and the layout asks
 * MisuratoreFinto for text and image sizes, so a character is 10 px wide and the expected numbers
 * are exact. Pagina runs the whole chain and reads the finished drawing items; Raccolta stops
 * earlier, at the pieces that inline content is cut into before lines are made. Both keep
 * document, styles and measurer together with the result. Most pages have no outer margin, so
 * coordinates start at 0.
 */
#include <gtest/gtest.h>

#include <functional>

#include "render/OCss.h"
#include "render/OHtmlLayout.h"
#include "render/OHtmlParser.h"
#include "render/tests/MisuratoreFinto.h"

namespace vel {
namespace {

using prova::MisuratoreFinto;

// Runs parse, styles and layout in the constructor and offers the drawing items by type. The
// document is built first because the styles are keyed by its nodes.
struct Pagina {
  OHtmlDocumento doc;
  OMappaStili stili;
  MisuratoreFinto m;
  OHtmlImpaginato imp;
  Pagina(const std::string& html, double larghezza, double margine = 0, std::map<std::string, OMisuraImmagine> img = {})
      : doc(OHtmlParser::Analizza(html)) {
    // Must come before Impagina, which asks the measurer for the sizes of the images.
    m.Immagini = std::move(img);
    auto base = std::make_shared<OStile>();
    base->Display = OTipoBox::Blocco;
    stili = OCss::Calcola(doc, base, false);
    imp = OHtmlLayout::Impagina(doc, stili, m, true, larghezza, margine);
  }
  // Picks the items of one type in drawing order. The cast is unchecked, so T has to be the class
  // that goes with t. The pointers belong to imp and die with the page.
  template <class T>
  std::vector<const T*> Di(OTipoDisegno t) const {
    std::vector<const T*> r;
    for (const auto& d : imp.Disegni)
      if (d->Tipo == t) r.push_back(static_cast<const T*>(d.get()));
    return r;
  }
  std::vector<const OTestoDisegno*> Testi() const { return Di<OTestoDisegno>(OTipoDisegno::Testo); }
  std::vector<const ORettangoloDisegno*> Rettangoli() const { return Di<ORettangoloDisegno>(OTipoDisegno::Rettangolo); }
  // Writes the texts as one string, with "|" where the Y changes and "_" between items at the same
  // Y. Items of different font size on one line have different Y and would show as "|".
  std::string Righe() const {
    std::string r;
    // Negative means that nothing has been written yet, which relies on texts having a Y of 0 or
    // more.
    double y = -1;
    for (auto* t : Testi()) {
      if (y >= 0) r += t->Y != y ? "|" : "_";
      r += t->Testo;
      y = t->Y;
    }
    return r;
  }
};

constexpr double kRiga = 14 * 1.35;  // line height of the default style

TEST(OHtmlLayoutBlocchi, LarghezzaMinimaEMargini) {
  Pagina p("aa bb", 50, 12);  // 40 wide content: "aa bb" (50) wraps
  EXPECT_EQ(p.Righe(), "aa|bb");
  // The page stays at the 50 asked for, although the 40 px content and two margins of 12 would
  // need 64.
  EXPECT_EQ(p.imp.Larghezza, 50);
  // Two margins of 12 and two lines.
  EXPECT_DOUBLE_EQ(p.imp.Altezza, 24 + 2 * kRiga);
  EXPECT_EQ(p.Testi()[0]->X, 12);

  Pagina q("<p style='margin:0 0 14px'>a</p><p style='margin:10px 0 0'>b</p>", 300);
  auto t = q.Testi();
  // Margins of 14 and 10 that meet do not add up: the larger one is the gap.
  EXPECT_DOUBLE_EQ(t[1]->Y - t[0]->Y, kRiga + 14);

  Pagina r("x<p style='margin:10px 0 0'>y</p>", 300);
  EXPECT_DOUBLE_EQ(r.Testi()[1]->Y - r.Testi()[0]->Y, kRiga + 10);

  Pagina s("<div style='margin-top:5px'><p style='margin:7px 0 3px'>a</p></div><div>b</div>", 300);
  // The first child's top margin joins the parent's, the larger shows; the last child's bottom
  // margin goes out of the parent and joins the next block's.
  EXPECT_DOUBLE_EQ(s.Testi()[0]->Y, 7);
  // 3 is the p's bottom margin, which passes through its parent and meets a margin of 0.
  EXPECT_DOUBLE_EQ(s.Testi()[1]->Y - s.Testi()[0]->Y, kRiga + 3);
}

TEST(OHtmlLayoutBlocchi, LarghezzeECentratura) {
  // Expected left edge and width on a 200 px page. A div of 150% is held to the page while a table
  // may reach 300; auto margins halve the 100 px left over, and in a right-to-left parent a 50 px
  // box starts at 200 - 50.
  struct Caso {
    const char* html;
    double x, l;
  } casi[] = {
      {"<div style='width:300px;background:red'>a</div>", 0, 300},
      {"<div style='width:150%;background:red'>a</div>", 0, 200},
      {"<table style='width:150%;background:red'><tr><td>a</td></tr></table>", 0, 300},
      {"<div style='width:100px;margin:0 auto;background:red'>a</div>", 50, 100},
      {"<div style='text-align:center'><table width=100 "
       "style='margin-left:20px;background:red'><tr><td>a</table></div>",
       40, 100},
      {"<div dir=rtl><div style='width:50px;background:red'>a</div></div>", 150, 50},
      {"<div style='max-width:50%;background:red'>a</div>", 0, 100},
  };
  for (const auto& c : casi) {
    Pagina p(c.html, 200);
    auto r = p.Rettangoli();
    // Fatal when nothing was painted, as the next lines read the first rectangle, the background.
    ASSERT_FALSE(r.empty()) << c.html;
    EXPECT_DOUBLE_EQ(r[0]->X, c.x) << c.html;
    EXPECT_DOUBLE_EQ(r[0]->L, c.l) << c.html;
  }
}

TEST(OHtmlLayoutBlocchi, TabellaComeGriglia) {
  Pagina p("<table border=1><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table><p>dopo</p>", 300);
  // Cells of one row share a line, the short second row stands alone, and the paragraph comes
  // after the whole table.
  EXPECT_EQ(p.Righe(), "a_b|c|dopo");
}

TEST(OHtmlLayoutBlocchi, RitaglioConAltezza) {
  Pagina p("<div style='overflow:hidden;height:30px;background:#eee'>a<br>b<br>c<br>d<br>e</div><p>x</p>", 300);
  auto r = p.Rettangoli();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_DOUBLE_EQ(r[0]->A, 30);
  // Lines are 18.9 high, so a ends at 18.9 and b would end at 37.8. The lines after b are dropped
  // as well.
  EXPECT_EQ(p.Righe(), "a|x");  // b crosses 30 by more than half a pixel
  // What follows starts from the fixed height of 30 and not from the height of the five lines; 14
  // is the paragraph's margin.
  EXPECT_DOUBLE_EQ(p.Testi()[1]->Y, 30 + 14);
}

TEST(OHtmlLayoutBlocchi, Marcatori) {
  // Returns copies of the strings, because the page and its drawing items end with the call.
  auto testi = [](const std::string& html) {
    Pagina p(html, 300);
    std::vector<std::string> r;
    for (auto* m : p.Di<OMarcatoreDisegno>(OTipoDisegno::Marcatore)) r.push_back(m->Testo);
    return r;
  };
  EXPECT_EQ(testi("<ol start=5><li>a<li>b</ol>"), (std::vector<std::string>{"5.", "6."}));
  // A start that is not a number counts as 1.
  EXPECT_EQ(testi("<ol start=x><li>a<li>b</ol>"), (std::vector<std::string>{"1.", "2."}));
  // The smallest 32-bit integer has to be read and written back without overflow.
  EXPECT_EQ(testi("<ol start=-2147483648><li>a</ol>"), (std::vector<std::string>{"-2147483648."}));
  EXPECT_EQ(testi("<li>a</li>"), (std::vector<std::string>{"\u2022"}));
  EXPECT_TRUE(testi("<ul style='list-style:none'><li>a</ul>").empty());

  Pagina ltr("<ul><li>a</ul>", 300);
  auto m = ltr.Di<OMarcatoreDisegno>(OTipoDisegno::Marcatore)[0];
  // The list's padding of 32, less the bullet's width of 10 and a gap of 6: the marker ends 6 px
  // before the text.
  EXPECT_DOUBLE_EQ(m->X, 32 - 10 - 6);
  EXPECT_DOUBLE_EQ(m->Y, ltr.Testi()[0]->Y);  // on the baseline of the item's text
  Pagina rtl("<ul dir=rtl><li>a</ul>", 300);
  auto mr = rtl.Di<OMarcatoreDisegno>(OTipoDisegno::Marcatore)[0];
  // Mirrored: the text ends at 300 - 32 and the marker starts 6 px after it, so its own width does
  // not come into the sum.
  EXPECT_DOUBLE_EQ(mr->X, 300 - 32 + 6);
}

TEST(OHtmlLayoutBlocchi, BordiPerLato) {
  Pagina p("<div style='border-bottom:2px solid red'>a</div>", 300);
  auto r = p.Rettangoli();
  ASSERT_EQ(r.size(), 1u);
  // 4 is the bit of the bottom side; one rectangle carries the border without drawing the other
  // three.
  EXPECT_EQ(r[0]->Lati, 4);
  EXPECT_EQ(r[0]->Bordo, 2);
  Pagina q("<div style='border:2px solid red;border-left-color:blue;border-left:2px solid blue'>a</div>", 300);
  auto s = q.Rettangoli();
  ASSERT_EQ(s.size(), 2u);  // a frame in the top colour and the left band in its own
  EXPECT_EQ(s[0]->Lati, 15);
  EXPECT_EQ(s[0]->Colore, 0xFFFF0000u);
  // The band is a filled rectangle as wide as the border it stands for, so it has no border of its
  // own.
  EXPECT_EQ(s[1]->Bordo, 0);
  EXPECT_EQ(s[1]->Colore, 0xFF0000FFu);
  EXPECT_DOUBLE_EQ(s[1]->L, 2);
}

TEST(OHtmlLayoutBlocchi, SfondoDellaPagina) {
  // The background on html wins over the one on body; body's is used when html has none, as in the
  // next case.
  EXPECT_EQ(*Pagina("<html style='background:red'><body style='background:blue'>x</body></html>", 100).imp.Sfondo,
            0xFFFF0000u);
  EXPECT_EQ(*Pagina("<body bgcolor=#00ff00>x</body>", 100).imp.Sfondo, 0xFF00FF00u);
  EXPECT_FALSE(Pagina("<p>x</p>", 100).imp.Sfondo);
}

TEST(OHtmlLayoutBlocchi, RegistriDiTenuta) {
  Pagina p("<p><b>Title</b> </p><p>x</p><div style='break-inside:avoid'>y</div><h2 style='break-after:avoid'>z</h2>",
           300);
  // Four blocks but three records: the plain paragraph "x" has no reason to be kept together with
  // anything.
  ASSERT_EQ(p.imp.Blocchi.size(), 3u);
  // A paragraph that is entirely bold is treated as a title and stays with what follows; the blank
  // after the bold text does not spoil that.
  EXPECT_TRUE(p.imp.Blocchi[0]->ConSeguente);
  EXPECT_FALSE(p.imp.Blocchi[0]->Indivisibile);
  // The record covers the text without the margin: from 14, the paragraph's top margin, to one
  // line below.
  EXPECT_DOUBLE_EQ(p.imp.Blocchi[0]->Alto, 14);
  EXPECT_DOUBLE_EQ(p.imp.Blocchi[0]->Basso, 14 + kRiga);
  EXPECT_TRUE(p.imp.Blocchi[1]->Indivisibile);
  EXPECT_TRUE(p.imp.Blocchi[2]->ConSeguente);
}

TEST(OHtmlLayoutBlocchi, ScatolaInRigaEFondiInline) {
  Pagina p("a<span style='display:inline-block;background:red;padding:2px'>bc</span>", 300);
  auto r = p.Rettangoli();
  ASSERT_EQ(r.size(), 1u);
  // Starts after "a", which is 10 wide; its text begins 2 px further in, at 12, because of the
  // padding.
  EXPECT_DOUBLE_EQ(r[0]->X, 10);
  EXPECT_DOUBLE_EQ(r[0]->L, 24);  // "bc" shrink-wrapped (no blank of its own), plus the paddings
  auto t = p.Testi();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_DOUBLE_EQ(t[1]->X, 12);

  Pagina q("x <span style='background:#ff0'>yy</span>", 300);
  auto f = q.Rettangoli();
  ASSERT_EQ(f.size(), 1u);
  // The text starts at 20, after "x" and the blank. The background reaches 0.15 of the font size,
  // 2.1 px, past it on either side.
  EXPECT_DOUBLE_EQ(f[0]->X, 20 - 0.15 * 14);
  EXPECT_DOUBLE_EQ(f[0]->L, 20 + 2 * 0.15 * 14);

  Pagina s("x<sup>2</sup>", 300);
  auto u = s.Testi();
  ASSERT_EQ(u.size(), 2u);
  // Superscript: lifted by 0.35 of the parent size, above the line's strut, so the line's
  // baseline goes down to hold it: 0.8 of 10.5 plus 4.9.
  const double base = 0.8 * 10.5 + 4.9;
  // The baseline is at 13.3. The normal text, with an ascent of 11.2, starts at 2.1, and the
  // raised one starts at exactly 0, the top of the line.
  EXPECT_NEAR(u[0]->Y, base - 0.8 * 14, 1e-9);
  EXPECT_NEAR(u[1]->Y, base - 0.8 * 10.5 - 4.9, 1e-9);
}

TEST(OOmbraDisegno, Gradi) {
  OOmbraDisegno o;
  o.Sfocatura = 0.4;
  o.Colore = 0xFF000000;
  // A blur this small needs no gradation and is drawn in one step.
  EXPECT_EQ(o.Gradi().size(), 1u);
  o.Sfocatura = 10;
  auto g = o.Gradi();
  // A real blur is split into 32 layers, going from outside the box's edge (positive) to inside it
  // (negative).
  ASSERT_EQ(g.size(), 32u);
  EXPECT_GT(g.front().first, 0);
  EXPECT_LT(g.back().first, 0);
  double trasparenza = 1;
  // Layers painted over one another let through the product of what each lets through, so the
  // opacities must combine to the colour's alpha, here 1, and not add up to it.
  for (auto [s, a] : g) trasparenza *= 1 - a;
  EXPECT_NEAR(1 - trasparenza, 1, 1e-9);
  o.Colore = 0x04000000;
  // With an alpha of 4 out of 255 there is too little to share out among layers, and one is used.
  EXPECT_EQ(o.Gradi().size(), 1u);
  // The middle of the distribution falls on the edge itself.
  EXPECT_NEAR(OOmbraDisegno::Quantile(0.5), 0, 1e-6);
}

// Pieces.
struct Raccolta {
  // Stops after collecting, so a test can see the pieces before they are broken into lines.
  OHtmlDocumento doc;
  OMappaStili stili;
  MisuratoreFinto m;
  std::vector<OHtmlLayout::Pezzo> pezzi;
  Raccolta(const std::string& html, double larghezza = 400, std::map<std::string, OMisuraImmagine> img = {})
      : doc(OHtmlParser::Analizza(html)) {
    m.Immagini = std::move(img);
    auto base = std::make_shared<OStile>();
    base->Display = OTipoBox::Blocco;
    stili = OCss::Calcola(doc, base, false);
    OHtmlLayout l(stili, m);
    // Declared outside the loop, like pezzi, so that consecutive siblings work on the same flag: a
    // blank at the end of one node matters to the next.
    bool spazio = false;
    std::shared_ptr<const OStile> s = stili.at(doc.Radice.get());
    // The root's children are collected one by one with the root's style as the parent style; the
    // width is what image sizes are limited to.
    for (const auto& c : doc.Radice->Figli) l.Raccogli(*c, s, std::nullopt, nullptr, pezzi, spazio, larghezza);
  }
  // Writes the pieces as a comma-separated list: "/" for a line break, img, box for an
  // inline-block, and quoted text. "_" before a text says that a blank precedes it, "~" that a
  // line may break there without one.
  std::string Forma() const {
    std::string r;
    for (const auto& p : pezzi) {
      if (!r.empty()) r += ",";
      switch (p.Tipo) {
        case OHtmlLayout::TipoPezzo::ACapo: r += "/"; break;
        case OHtmlLayout::TipoPezzo::Immagine: r += "img"; break;
        case OHtmlLayout::TipoPezzo::Scatola: r += "box"; break;
        default:
          if (p.SpazioPrima) r += "_";
          if (p.Rottura) r += "~";
          r += "'" + p.Testo + "'";
      }
    }
    return r;
  }
};

TEST(OHtmlLayoutPezzi, SpaziEParole) {
  // Blanks collapse and vanish at the start and after a break. A 1 by 1 image leaves no piece, and
  // blanks on both sides of it count once. A missing image shows its alt in brackets, or nothing
  // when the alt is blank. In pre, CR LF is one break and a tab becomes four blanks; pre-wrap
  // keeps the first blank between words as the separator and the others as text.
  struct Caso {
    const char* html;
    const char* forma;
  } casi[] = {
      {"a  b", "'a',_'b'"},
      {" a", "'a'"},
      {"a<br> b", "'a',/,'b'"},
      {"a&nbsp;b", "'a b'"},
      {"日本語", "'日',~'本',~'語'"},
      {"ab<b>cd</b> ef", "'ab','cd',_'ef'"},
      {"<img width=1 height=1 src=x> a", "'a'"},
      {"b <img width=1 height=1 src=x>a", "'b',_'a'"},
      {"<img src=none alt=logo>", "'[logo]'"},
      {"<img src=none alt=x>y", "'[x]','y'"},
      {"<img src=none alt=' '>y", "'y'"},
      {"<pre>a\r\n\nb\tc</pre>", "'a',/,/,'b    c'"},
      {"<div style='white-space:pre-wrap'>a   b</div>", "'a',_'  b'"},
      {"<div style='white-space:pre-wrap'>   a</div>", "'   a'"},
      {"<div style='white-space:pre-line'>a   b</div>", "'a',_'b'"},
      {"<p style='display:inline'>x<span style='display:inline-block'>y</span></p>", "'x',box"},
  };
  for (const auto& c : casi) EXPECT_EQ(Raccolta(c.html).Forma(), c.forma) << c.html;
}

TEST(OHtmlLayoutPezzi, Immagini) {
  std::map<std::string, OMisuraImmagine> img{{"big", {true, 800, 400}}};
  Raccolta a("<img src=big>", 400, img);
  ASSERT_EQ(a.pezzi.size(), 1u);
  EXPECT_DOUBLE_EQ(a.pezzi[0].L, 400);
  // Scaled down by half to the 400 available, keeping the ratio.
  EXPECT_DOUBLE_EQ(a.pezzi[0].A, 200);
  Raccolta b("<img src=big style='border:2px solid red'>", 400, img);
  EXPECT_DOUBLE_EQ(b.pezzi[0].L, 400);
  // The border counts in the 400: the picture gets 396, so it is 198 high, and the two borders
  // bring the piece to 202.
  EXPECT_DOUBLE_EQ(b.pezzi[0].A, 202);
  Raccolta c("<img src=big height=100>", 400, img);
  // The height given as an attribute sets the width by the ratio, 2 to 1.
  EXPECT_DOUBLE_EQ(c.pezzi[0].L, 200);
  Raccolta d("<img src=missing width=50 height=20 alt=a>", 400, img);
  // With both sizes given, a missing image keeps its place as an image, and its alt does not
  // replace it.
  EXPECT_EQ(d.pezzi[0].Tipo, OHtmlLayout::TipoPezzo::Immagine);
  EXPECT_FALSE(d.pezzi[0].Disponibile);

  Pagina p("<img src=big style='border:2px solid red'>", 400, 0, img);
  auto im = p.Di<OImmagineDisegno>(OTipoDisegno::Immagine);
  ASSERT_EQ(im.size(), 1u);
  // The drawn image is the piece less its borders, 400 - 4 by 202 - 4.
  EXPECT_DOUBLE_EQ(im[0]->L, 396);
  EXPECT_DOUBLE_EQ(im[0]->A, 198);
}

TEST(OHtmlLayoutPezzi, PaddingInlineEMisura) {
  Raccolta a("<span style='padding:0 5px'>ab cd</span>");
  ASSERT_EQ(a.pezzi.size(), 2u);
  // The span's padding goes before its first piece and after its last. The first word gets nothing
  // on its right, or the padding would widen the blank between the words.
  EXPECT_EQ(a.pezzi[0].PadPrima, 5);
  EXPECT_EQ(a.pezzi[0].PadDopo, 0);
  EXPECT_EQ(a.pezzi[1].PadDopo, 5);

  auto doc = OHtmlParser::Analizza("<div>ab cde</div>");
  auto base = std::make_shared<OStile>();
  auto stili = OCss::Calcola(doc, base, false);
  MisuratoreFinto m;
  OHtmlLayout l(stili, m);
  const OHtmlNodo& div = *doc.Radice->Figli[0];
  auto [mn, mx] = l.Misura(div, stili.at(&div));
  // The narrowest width is the longest unbreakable word, "cde"; the widest is the text on one
  // line.
  EXPECT_EQ(mn, 30);
  EXPECT_EQ(mx, 20 + 10 + 30);  // one blank between the words, none before the first
}

// A share of the width counts for nothing in the widths a content asks for, and the length beside
// it never for less than nothing: the cell is as wide as its words.
TEST(OHtmlLayoutPezzi, MisuraConPercentuali) {
  // In turn: a share with a larger negative length as margin, the same as padding, and a share
  // alone.
  for (const char* lato : {"margin-left:calc(50% - 300px)", "padding:calc(10% - 100px)", "margin:0 10%"}) {
    auto doc = OHtmlParser::Analizza(std::string("<div style='") + lato + "'>ab cde</div>");
    auto stili = OCss::Calcola(doc, std::make_shared<OStile>(), false);
    MisuratoreFinto m;
    OHtmlLayout l(stili, m);
    // Measures the root, so the div's own margins and paddings would show in the result. 30 and 60
    // are the bare words.
    auto [mn, mx] = l.Misura(*doc.Radice, stili.at(doc.Radice.get()));
    EXPECT_EQ(mn, 30) << lato;
    EXPECT_EQ(mx, 60) << lato;
  }
}

TEST(OHtmlLayoutRighe, Interruzioni) {
  // A line may be filled exactly, as "aa bb" at 50. Text in two styles without a blank between is
  // one word and moves whole, and a word too long overflows unless overflow-wrap allows a cut. The
  // hyphen takes room: "xx mac-" is 70 of 80. Emoji are cut between characters, four to a line.
  // The ideographic full stop may not begin a line, so it takes the character before it along.
  struct Caso {
    const char* html;
    double larghezza;
    const char* righe;
  } casi[] = {
      {"aa bb cc", 50, "aa_bb|cc"},
      {"x aa<b>bb</b>", 50, "x|aa_bb"},
      {"<p style='hyphens:auto'>xx macchina</p>", 80, "xx_mac-|china"},
      {"<p style='hyphens:auto'>x casa</p>", 30, "x|casa"},
      {"<p style='overflow-wrap:anywhere'>abcdefghij</p>", 30, "abcd|efgh|ij"},  // 40 at least
      {"<p style='overflow-wrap:anywhere'>xx abcdefghij</p>", 50, "xx|abcde|fghij"},
      {"<p style='overflow-wrap:anywhere'>x 😀😀😀😀😀😀</p>", 45, "x|😀😀😀😀|😀😀"},
      {"<p style='white-space:nowrap'>aa bb cc</p>", 50, "aa_bb_cc"},
      {"aaaaaaa b", 50, "aaaaaaa|b"},
      {"一二三四五", 45, "一二三四|五"},
      {"一二三四。", 40, "一二三|四。"},
  };
  for (const auto& c : casi) {
    Pagina p(c.html, c.larghezza);
    std::string r;
    double y = -1;
    // Same notation as Pagina::Righe.
    for (auto* t : p.Testi()) {
      if (y >= 0) r += t->Y != y ? "|" : "_";
      r += t->Testo;
      y = t->Y;
    }
    // Merged runs hold their blanks; show them as separators.
    for (auto& ch : r)
      if (ch == ' ') ch = '_';
    EXPECT_EQ(r, c.righe) << c.html;
  }
}

TEST(OHtmlLayoutRighe, DueAcapoEImmagini) {
  Pagina p("a<br><br>b", 300);
  auto t = p.Testi();
  // The second break makes an empty line of full height between the two letters.
  EXPECT_DOUBLE_EQ(t[1]->Y - t[0]->Y, 2 * kRiga);

  // Present in the table, 50 wide and 100 high.
  std::map<std::string, OMisuraImmagine> img{{"i", {true, 50, 100}}};
  OHtmlDocumento doc = OHtmlParser::Analizza("<p style='margin:0'><img src=i> x</p><p style='margin:0'>y</p>");
  auto base = std::make_shared<OStile>();
  base->Display = OTipoBox::Blocco;
  auto stili = OCss::Calcola(doc, base, false);
  MisuratoreFinto m;
  m.Immagini = img;
  auto imp = OHtmlLayout::Impagina(doc, stili, m, true, 300, 0);
  // Image and texts together, in drawing order: the image, "x", then "y".
  std::vector<const ODisegno*> v;
  for (auto& d : imp.Disegni) v.push_back(d.get());
  ASSERT_EQ(v[0]->Tipo, OTipoDisegno::Immagine);
  EXPECT_DOUBLE_EQ(v[0]->Y, 0);
  // The text sits on the image's baseline at 100; the next line starts below the image.
  EXPECT_DOUBLE_EQ(v[1]->Y, 100 - 0.8 * 14);
  EXPECT_DOUBLE_EQ(v[2]->Y, 100);
}

TEST(OHtmlLayoutRighe, GiustificazioneEAllineamenti) {
  Pagina p("<p style='text-align:justify'>aa bb cc dd ee</p>", 80);
  auto t = p.Testi();
  // Lines: "aa bb cc" (80: fits exactly, no extra), "dd ee" last line, left aligned.
  ASSERT_GE(t.size(), 2u);
  // The page is 75 wide and "aa b cc dd" would need 100, so dd goes to a second line.
  Pagina q("<p style='text-align:justify'>aa b cc dd</p>", 75);
  auto u = q.Testi();
  // First line "aa b cc" (70) gets 5 / 2 per blank: one item per word.
  ASSERT_EQ(u.size(), 4u);
  EXPECT_DOUBLE_EQ(u[0]->X, 0);
  // "b" starts after the 20 of "aa" and a blank of 10 widened by 2.5.
  EXPECT_DOUBLE_EQ(u[1]->X, 20 + 12.5);
  // The justified line ends exactly at the right edge, while the last line stays at the left with
  // its natural blanks.
  EXPECT_DOUBLE_EQ(u[2]->X + u[2]->L, 75);
  EXPECT_DOUBLE_EQ(u[3]->X, 0);

  // In right-to-left text the end is the left side, and without an alignment the text starts from
  // the right, at 100 - 20.
  Pagina r("<div dir=rtl style='text-align:end'>ab</div>", 100);
  EXPECT_DOUBLE_EQ(r.Testi()[0]->X, 0);
  Pagina s("<div dir=rtl>ab</div>", 100);
  EXPECT_DOUBLE_EQ(s.Testi()[0]->X, 80);
  Pagina c("<div style='text-align:center'>ab</div>", 100);
  EXPECT_DOUBLE_EQ(c.Testi()[0]->X, 40);
}

TEST(OHtmlLayoutRighe, BidiEColori) {
  Pagina p("\u05D0\u05D1 \u05D2\u05D3 x", 300);
  auto t = p.Testi();
  ASSERT_EQ(t.size(), 2u);
  // The two Hebrew words come out as one item, already reversed into visual order and marked as
  // right-to-left.
  EXPECT_EQ(t[0]->Testo, "\u05D3\u05D2 \u05D1\u05D0");
  EXPECT_TRUE(t[0]->Rtl);
  EXPECT_EQ(t[1]->Testo, "x");
  // The line itself runs left to right: five characters of Hebrew and one blank come before "x".
  EXPECT_DOUBLE_EQ(t[1]->X, 60);
  Pagina q("<span style='color:red'>a</span><span style='color:blue'>b</span>", 300);
  // Adjacent texts merge into one item just when they look the same, and two colours keep them
  // apart.
  EXPECT_EQ(q.Testi().size(), 2u);
}

TEST(OHtmlLayoutRighe, LinkConTuttoIlTestoDellAncora) {
  Pagina p("<a href='https://x.example/'>visit <b>example</b> now</a>", 300);
  // The bold word splits the link into three areas. Each carries the text of the whole anchor, so
  // one area is enough to tell what the link says.
  ASSERT_EQ(p.imp.Aree.size(), 3u);
  for (const auto& a : p.imp.Aree) {
    EXPECT_EQ(a->Href, "https://x.example/");
    EXPECT_EQ(a->Testo, "visit example now");
  }
}

TEST(OHtmlLayoutRighe, ContenutoOstileNonBlocca) {
  std::string h = "<style>p::before{content:'>'} .a{padding:1px}</style>";
  // Nothing is closed, so the nesting is 9000 elements deep, with an inline-block at each third
  // level. The test asks that parsing, styles and layout end without throwing.
  for (int i = 0; i < 3000; ++i) h += "<span class=a><span style='display:inline-block'><div>";
  h += "x";
  EXPECT_NO_THROW(Pagina(h, 500));
}

}  // namespace
}  // namespace vel

namespace vel {
namespace {

// line-height in px or % is inherited as the length it computed to; a plain number as the ratio.
// Each box keeps half its leading above and below the baseline, rounded down above: a bigger span
// with an inherited length reaches past the block's strut and the line grows to hold both.
TEST(OHtmlLayoutRighe, InterlineaEreditataComeLunghezzaOComeRapporto) {
  // First case: the span's natural line is 28 x 1.35 = 37.8, so 30 px leaves -7.8, half of which
  // is rounded down to -4 above: 22.4 - 4 = 18.4. The strut's natural line is 18.9, with 7.7 below
  // the baseline; of the 11.1 left over, 5 go above and 6.1 below, which makes 13.8. The second
  // line is a plain 30.
  struct Caso {
    const char* html;
    double altezza;  // of the two lines
  } casi[] = {
      // above the baseline the span's 22.4 - 4, below it the strut's 7.7 + 6.1
      {"<div style='line-height:30px'>a<span style='font-size:28px'>b</span><br>c</div>", 18.4 + 13.8 + 30},
      // above the span's 16 - 4, below the strut's 5.5 + 3.5
      {"<div style='font-size:10px;line-height:200%'>a<span style='font-size:20px'>b</span><br>c</div>", 12 + 9 + 20},
      {"<div style='font-size:10px;line-height:2'>a<span style='font-size:20px'>b</span><br>c</div>", 40 + 20},
      {"<div style='line-height:30px'><div style='line-height:normal'>a<br>c</div></div>", 2 * kRiga},
  };
  for (const auto& c : casi) {
    Pagina p(c.html, 300);
    // With the plain number 2 the span's own line is 40 high and holds the strut, so nothing is
    // added; with 200% it inherits 20 px and the two overlap only in part, giving 21.
    EXPECT_DOUBLE_EQ(p.imp.Altezza, c.altezza) << c.html;
  }
}

}  // namespace
}  // namespace vel
