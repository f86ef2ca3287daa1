// Layout with the real faces against a browser's figures for the same fixtures (14 px Arial, that
// is Liberation Sans, 800 px wide, no page margin): where baselines fall and how tall blocks are.
// The browser's viewport was 800 x 513.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/OCss.h"
#include "render/OHtmlLayout.h"
#include "render/OHtmlParser.h"
#include "render/view/OMisuratoreQt.h"

namespace vel {
namespace {

struct Impaginata {
  OMisuratoreQt m;
  OHtmlImpaginato imp;
  explicit Impaginata(const std::string& html) {
    auto doc = OHtmlParser::Analizza(html);
    auto base = std::make_shared<OStile>();
    base->Display = OTipoBox::Blocco;
    auto stili = OCss::Calcola(doc, base, false, OVista{800, 513});
    imp = OHtmlLayout::Impagina(doc, stili, m, true, 800, 0);
  }
  const ODisegno* Rettangolo(uint32_t colore) const {
    for (const auto& d : imp.Disegni)
      if (d->Tipo == OTipoDisegno::Rettangolo && static_cast<const ORettangoloDisegno&>(*d).Colore == colore)
        return d.get();
    return nullptr;
  }
  const OTestoDisegno* Testo(const std::string& parola) const {
    for (const auto& d : imp.Disegni)
      if (d->Tipo == OTipoDisegno::Testo) {
        const auto& t = static_cast<const OTestoDisegno&>(*d);
        if (t.Testo.rfind(parola, 0) == 0) return &t;
      }
    return nullptr;
  }
  // Where the glyphs of the run starting with `parola` sit: the painter draws them one ascent
  // below the item's top.
  double Base(const std::string& parola) {
    const OTestoDisegno* t = Testo(parola);
    return t ? t->Y + m.Ascendente(*t->Stile) : -1;
  }
};

struct Caso {
  const char* html;
  double altezza;
  std::vector<std::pair<const char*, double>> basi;
};

void Verifica(const std::vector<Caso>& casi) {
  for (const Caso& c : casi) {
    Impaginata p(c.html);
    EXPECT_NEAR(p.imp.Altezza, c.altezza, 1) << c.html;
    for (const auto& [parola, base] : c.basi) EXPECT_NEAR(p.Base(parola), base, 1) << parola << " in " << c.html;
  }
}

// Every word of a line sits on one baseline: each inline box has half its leading above and half
// below, and the line grows to hold the boxes of every size.
TEST(ImpaginazioneReale, UnaLineaDiBaseConGrandezzeMiste) {
  Verifica({
      {"<div style='line-height:30px'><span>aaa</span> <span style='font-size:40px'>BBB</span> ccc</div><div>ddd</div>",
       55,
       {{"aaa", 29}, {"BBB", 29}, {"ccc", 29}, {"ddd", 52}}},
      {"<div style='line-height:150%'><span>aaa</span> <span style='font-size:30px'>BBB</span> ccc</div><div>ddd</div>",
       43,
       {{"aaa", 21}, {"BBB", 21}, {"ddd", 40}}},
      {"<div><span>aaa</span> <span style='font-size:28px'>BBB</span></div><div>ddd</div>",
       48,
       {{"aaa", 25}, {"BBB", 25}, {"ddd", 45}}},
      // The leading of a tall line is above the glyphs as well as below them.
      {"<p style='line-height:1.5;margin:0'>aaa</p><p style='margin:0;font-size:16px;line-height:24px'>bbb</p>",
       45,
       {{"aaa", 15}, {"bbb", 38}}},
  });
}

TEST(ImpaginazioneReale, SpaziDeiBlocchi) {
  Verifica({
      // em lengths are of the element's own font size, whichever rule sets it.
      {"<style>.a{margin-top:1em}.a{font-size:20px}</style><p style='margin:0'>a</p><div class=a>bb</div>"
       "<div style='margin-top:2em;font-size:10px'>cc</div>",
       90,
       {{"bb", 54}, {"cc", 88}}},
      // A first child's top margin and a last child's bottom margin join the parent's.
      {"<div style='margin-top:10px'><p>aa</p></div><div><p>bb</p></div><div>cc</div>",
       90,
       {{"aa", 27}, {"bb", 57}, {"cc", 87}}},
      // An empty paragraph takes no room: its margins join the ones around it.
      {"<p>aa</p><p></p><p>  </p><p>bb</p>", 74, {{"aa", 27}, {"bb", 57}}},
      // The newline right after <pre> is not a line of its own.
      {"<pre>\nabc</pre><div>bb</div>", 60, {{"abc", 27}, {"bb", 57}}},
      // A list inside a list adds no margins.
      {"<ul><li>aa<ul><li>bb</li></ul></li></ul><p>cc</p>", 90, {{"aa", 27}, {"bb", 43}, {"cc", 73}}},
      {"<dl><dt>tt</dt><dd>dd</dd></dl><p>xx</p>", 90, {{"tt", 27}, {"dd", 43}, {"xx", 73}}},
      {"<p>aa</p><blockquote>qq</blockquote><p>bb</p>", 104, {{"aa", 27}, {"qq", 57}, {"bb", 87}}},
      // Heading margins are em of the heading's own size.
      {"<h3>aa</h3><h5>bb</h5><h6>cc</h6><div>dd</div>",
       137.45,
       {{"aa", 31.38}, {"bb", 65.77}, {"cc", 97.61}, {"dd", 134.45}}},
  });
}

// Text is as wide as the face's own advances make it, not a little narrower.
TEST(ImpaginazioneReale, LarghezzeDelTesto) {
  struct Caso {
    const char* testo;
    double dimensione, larghezza;
  } casi[] = {
      {"iiiiiiiiiiiiiiiiiiii", 14, 62.22},
      {"mmmmmmmmmmmmmmmmmmmm", 14, 233.25},
      {"The quick brown fox jumps over the lazy dog", 14, 277.03},
      {"aaaaaaaaaaaaaaaaaaaa", 13, 144.61},
      {"iiiiiiiiiiiiiiiiiiii", 15, 66.66},
  };
  OMisuratoreQt m;
  for (const Caso& c : casi) {
    OStile s;
    s.DimensioneFont = c.dimensione;
    EXPECT_NEAR(m.Larghezza(c.testo, s), c.larghezza, 0.03) << c.testo << " at " << c.dimensione;
  }
}

TEST(ImpaginazioneReale, UnitaDiLunghezza) {
  struct Larga {
    const char* html;
    double x, l;
  } casi[] = {
      {"<div style='width:40ex;height:2px;background:red'></div>", 0, 295.86},
      {"<div style='width:20ch;height:2px;background:red'></div>", 0, 155.72},
      {"<dl><dd style='height:2px;background:red'></dd></dl>", 40, 760},
  };
  for (const Larga& c : casi) {
    Impaginata p(c.html);
    const ODisegno* r = nullptr;
    for (const auto& d : p.imp.Disegni)
      if (d->Tipo == OTipoDisegno::Rettangolo) r = d.get();
    ASSERT_NE(r, nullptr) << c.html;
    EXPECT_NEAR(r->X, c.x, 1) << c.html;
    EXPECT_NEAR(r->L, c.l, 1) << c.html;
  }
}

// Viewport lengths are of the viewport; margins and paddings in % (top and bottom too) are of the
// containing block's width, alone or inside calc(), as is a width in % next to margins.
TEST(ImpaginazioneReale, LunghezzeDellaVistaEPercentuali) {
  constexpr uint32_t kR = 0xFFFF0000, kB = 0xFF0000FF;
  struct Scatola {
    uint32_t colore;
    double x, y, l, a;
  };
  struct Caso {
    const char* html;
    std::vector<Scatola> scatole;
    // Where the run of text starting with the word begins.
    std::vector<std::pair<const char*, double>> testi;
  } casi[] = {
      {"<div style='width:50vw;height:2px;background:#f00'></div>", {{kR, 0, 0, 400, 2}}, {}},
      {"<div style='margin-left:10vw;width:25vw;height:2px;background:#f00'></div>", {{kR, 80, 0, 200, 2}}, {}},
      {"<div style='height:10vh;background:#f00'></div>", {{kR, 0, 0, 800, 51.3}}, {}},
      {"<div style='width:10vmin;height:1px;background:#f00'></div>"
       "<div style='width:10vmax;height:1px;background:#00f'></div>",
       {{kR, 0, 0, 51.3, 1}, {kB, 0, 1, 80, 1}},
       {}},
      {"<div style='padding:2vw;background:#f00'>x</div>", {{kR, 0, 0, 800, 48}}, {{"x", 16}}},
      {"<p style='font-size:3vw;margin:0;background:#f00'>Hello</p>"
       "<p style='margin:2vw 0;height:2px;background:#00f'></p>",
       {{kR, 0, 0, 800, 28}, {kB, 0, 44, 800, 2}},
       {}},
      {"<div style='width:400px'><div style='padding:5%;background:#f00'>x</div></div>",
       {{kR, 0, 0, 400, 56}},
       {{"x", 20}}},
      {"<div style='padding-left:10%'>x</div>", {}, {{"x", 80}}},
      {"<div style='padding-top:10%;background:#f00'>x</div>", {{kR, 0, 0, 800, 96}}, {}},
      {"<div style='margin:0 10%;height:2px;background:#f00'></div>"
       "<div style='margin-top:5%;height:2px;background:#00f'></div>",
       {{kR, 80, 0, 640, 2}, {kB, 0, 42, 800, 2}},
       {}},
      {"<div style='width:400px'><div style='margin-left:25%;height:2px;background:#f00'></div></div>",
       {{kR, 100, 0, 300, 2}},
       {}},
      {"<div style='width:300px'><div style='width:50%;margin-left:20%;height:2px;background:#f00'></div></div>",
       {{kR, 60, 0, 150, 2}},
       {}},
      // A first child's margin in % is of its own container, also when it goes through the parent's top.
      {"<div style='height:2px'></div><div style='width:400px'><div style='padding:0 10%'>"
       "<div style='margin-top:10%;height:2px;background:#f00'></div></div></div>",
       {{kR, 40, 34, 320, 2}},
       {}},
      // A cell's, of the table's width.
      {"<table cellspacing=10 style='width:400px'><tr><td style='padding:5%;background:#f00'>x</td></tr></table>",
       {{kR, 10, 10, 380, 56}},
       {}},
      {"<div style='display:flex;width:400px'><span style='margin-left:10%'>aa</span><span>bb</span></div>",
       {},
       {{"aa", 40}, {"bb", 55.58}}},
      {"<div style='width:400px'><span style='display:inline-block;padding:5%;background:#f00'>x</span></div>",
       {{kR, 0, 0, 47, 56}},
       {}},
      {"<div style='width:calc(100% - 40px);height:2px;background:#f00'></div>"
       "<div style='max-width:calc(100% - 100px);height:2px;background:#00f'></div>",
       {{kR, 0, 0, 760, 2}, {kB, 0, 2, 700, 2}},
       {}},
      {"<div style='padding:calc(2% + 4px);background:#f00'>x</div>", {{kR, 0, 0, 800, 56}}, {{"x", 20}}},
      {"<div style='margin-left:calc(50% - 300px);width:600px;height:2px;background:#f00'></div>"
       "<div style='width:500px'><div style='margin-left:calc(50% - 100px);width:200px;height:2px;background:#00f'>"
       "</div></div>",
       {{kR, 100, 0, 600, 2}, {kB, 150, 2, 200, 2}},
       {}},
      {"<div style='width:calc(50% + 2vw);height:2px;background:#f00'></div>"
       "<div style='padding-left:calc(5% + 1vw)'>x</div>",
       {{kR, 0, 0, 416, 2}},
       {{"x", 48}}},
      {"<div style='width:500px'><span style='padding-left:10%'>x</span> <span>y</span></div>", {}, {{"y", 60.89}}},
  };
  for (const Caso& c : casi) {
    Impaginata p(c.html);
    for (const Scatola& s : c.scatole) {
      const ODisegno* r = p.Rettangolo(s.colore);
      ASSERT_NE(r, nullptr) << c.html;
      EXPECT_NEAR(r->X, s.x, 1) << c.html;
      EXPECT_NEAR(r->Y, s.y, 1) << c.html;
      EXPECT_NEAR(r->L, s.l, 1) << c.html;
      EXPECT_NEAR(r->A, s.a, 1) << c.html;
    }
    for (const auto& [parola, x] : c.testi) {
      const OTestoDisegno* t = p.Testo(parola);
      ASSERT_NE(t, nullptr) << parola << " in " << c.html;
      EXPECT_NEAR(t->X, x, 1) << parola << " in " << c.html;
    }
  }
}

}  // namespace
}  // namespace vel
