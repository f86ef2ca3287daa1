#include <gtest/gtest.h>

#include <functional>

#include "render/OHtmlParser.h"

namespace vel {
namespace {

// A compact text form of a tree: elements as tag(children), text as "text".
std::string Forma(const OHtmlNodo& n) {
  if (n.Testo) return "\"" + *n.Testo + "\"";
  std::string r = n.Tag == "#documento" ? "" : n.Tag;
  if (n.Figli.empty()) return r;
  r += "(";
  for (size_t i = 0; i < n.Figli.size(); ++i) {
    if (i) r += ",";
    r += Forma(*n.Figli[i]);
  }
  return r + ")";
}

struct CasoAlbero {
  const char* html;
  const char* albero;
};

class AlberoTest : public ::testing::TestWithParam<CasoAlbero> {};

TEST_P(AlberoTest, DaLaFormaAttesa) {
  auto doc = OHtmlParser::Analizza(GetParam().html);
  EXPECT_EQ(Forma(*doc.Radice), GetParam().albero) << GetParam().html;
}

INSTANTIATE_TEST_SUITE_P(
    Casi, AlberoTest,
    ::testing::Values(
        CasoAlbero{"a < b", "(\"a < b\")"}, CasoAlbero{"x<3", "(\"x<3\")"},
        CasoAlbero{"<P>One<p>Two", "(p(\"One\"),p(\"Two\"))"},
        CasoAlbero{"<table><tr><td>a<td>b</table>", "(table(tr(td(\"a\"),td(\"b\"))))"},
        CasoAlbero{"<table><tr><td><table><tr><td>x</td></table></td></table>",
                   "(table(tr(td(table(tr(td(\"x\")))))))"},
        CasoAlbero{"<td>a<table><tr><td>b</td></tr></table></td>c", "(td(\"a\",table(tr(td(\"b\")))),\"c\")"},
        CasoAlbero{"<ul><li>a<li>b</ul>", "(ul(li(\"a\"),li(\"b\")))"},
        CasoAlbero{"<ul><li>a<ul><li>b</ul></ul>", "(ul(li(\"a\",ul(li(\"b\")))))"},
        CasoAlbero{"<div><p>x</div>y", "(div(p(\"x\")),\"y\")"}, CasoAlbero{"<b>x</i>y", "(b(\"xy\"))"},
        CasoAlbero{"a<br>b<br/>c<img src=x.png>d", "(\"a\",br,\"b\",br,\"c\",img,\"d\")"},
        CasoAlbero{"<span/>t", "(span,\"t\")"}, CasoAlbero{"<a href=x/>t", "(a,\"t\")"},
        CasoAlbero{"<script>if (a<b) x()</script>after", "(\"after\")"},
        CasoAlbero{"<iframe><iframe></iframe>inner</iframe>after", "(\"after\")"},
        CasoAlbero{"<SVG><svg></SVG>in</svg >after", "(\"after\")"},
        CasoAlbero{"<button>a<button>b</button>c</button><p>x</p>", "(button(\"a\"),button(\"b\"),\"c\",p(\"x\"))"},
        CasoAlbero{"<select><option>a<option selected>b</select>t", "(select(option(\"a\"),option(\"b\")),\"t\")"},
        CasoAlbero{"<textarea rows=2>\n<b>a&amp;b</textarea>t", "(textarea(\"<b>a&b\"),\"t\")"},
        CasoAlbero{"<pre>\r\n\nx</pre><pre> \ny</pre>", "(pre(\"\nx\"),pre(\" \ny\"))"},
        CasoAlbero{"<iframe></iframe>a<iframe>b</iframe>c", "(\"ac\")"}, CasoAlbero{"<svg><svg></svg>never closed", ""},
        CasoAlbero{"<svg/>x", "(\"x\")"}, CasoAlbero{"<p><form><input>t</form></p>", "(p(input,\"t\"))"},
        CasoAlbero{"<!-->x-->y", "(\"y\")"}, CasoAlbero{"<!DOCTYPE html><?xml x?>z", "(\"z\")"},
        CasoAlbero{"a<!-- c -->b", "(\"ab\")"}, CasoAlbero{"<p>a<div>b", "(p(\"a\"),div(\"b\"))"},
        CasoAlbero{"<p>a<table>", "(p(\"a\"),table)"},
        CasoAlbero{"<dl><dt>a<dd>b<dt>c</dl>", "(dl(dt(\"a\"),dd(\"b\"),dt(\"c\")))"},
        CasoAlbero{"<b>open", "(b(\"open\"))"}, CasoAlbero{"<div class=\"a>b\">t</div>", "(div(\"t\"))"},
        CasoAlbero{"<a href='x>y'<b>t", "(a(b(\"t\")))"}));

TEST(OHtmlParser, VuotoENullo) {
  auto d = OHtmlParser::Analizza("");
  EXPECT_TRUE(d.Radice->Figli.empty());
  EXPECT_EQ(d.Rimossi, 0);
  EXPECT_EQ(d.Radice->Tag, "#documento");
  EXPECT_EQ(d.Radice->Padre, nullptr);
}

TEST(OHtmlParser, StileERimossi) {
  auto d = OHtmlParser::Analizza("<style>p{color:red}</style><script>x<y</script><form><input>t</form>");
  ASSERT_EQ(d.Fogli.size(), 1u);
  EXPECT_EQ(d.Fogli[0], "p{color:red}");
  EXPECT_EQ(d.Rimossi, 2);  // the script and the form; the input stays, to be drawn
  auto e = OHtmlParser::Analizza("<STYLE>a&amp;b</Style >x");
  ASSERT_EQ(e.Fogli.size(), 1u);
  EXPECT_EQ(e.Fogli[0], "a&amp;b");  // sheets are not entity-decoded
}

TEST(OHtmlParser, Attributi) {
  auto d = OHtmlParser::Analizza(
      "<a onclick=x onload='y' one=1 class=a class=b HREF=\"java&#9;script:alert(1)\" title=t>x</a>"
      "<img src=\"data:text/html,<b>\"><img src='data:image/png;base64,AA'><img SRC=\" JavaScript:x\">"
      "<a href=https://ok.example/>");
  const auto& a = *d.Radice->Figli[0];
  EXPECT_EQ(a.Attributo("onclick"), nullptr);
  EXPECT_EQ(a.Attributo("onload"), nullptr);
  EXPECT_EQ(a.Attributo("one"), nullptr);
  EXPECT_EQ(a.Attributo("href"), nullptr);
  ASSERT_NE(a.Attributo("class"), nullptr);
  EXPECT_EQ(*a.Attributo("class"), "a");
  EXPECT_EQ(*a.Attributo("TITLE"), "t");
  EXPECT_EQ(d.Radice->Figli[1]->Attributo("src"), nullptr);
  ASSERT_NE(d.Radice->Figli[2]->Attributo("src"), nullptr);
  EXPECT_EQ(d.Radice->Figli[3]->Attributo("src"), nullptr);
  EXPECT_EQ(*d.Radice->Figli[4]->Attributo("href"), "https://ok.example/");
}

TEST(OHtmlParser, Entita) {
  struct Caso {
    const char* in;
    const char* out;
  } casi[] = {
      {"&amp;lt;", "&lt;"},
      {"&amp", "&amp"},
      {"&lt;&gt;&quot;", "<>\""},
      {"&nbsp;", "\u00A0"},
      {"&eacute;&Eacute;&euro;&hellip;", "éÉ€…"},
      {"&#65;&#x42;&#X43;", "ABC"},
      {"&#xD800;", "\uFFFD"},
      {"&#1114112;", "\uFFFD"},
      {"&bogus;", "&bogus;"},
      {"&apos;", "'"},
      {"&sigmaf;&Omega;", "ςΩ"},
      {"& x", "& x"},
      {"&#;", "&#;"},
  };
  for (const auto& c : casi) EXPECT_EQ(OHtmlParser::Decodifica(c.in), c.out) << c.in;
}

TEST(OHtmlParser, TestoCompletoEToString) {
  auto d = OHtmlParser::Analizza("<p>a<b>b</b>c</p>");
  EXPECT_EQ(d.Radice->TestoCompleto(), "abc");
  EXPECT_EQ(d.Radice->Figli[0]->ToString(), "<p>");
  EXPECT_EQ(d.Radice->Figli[0]->Figli[0]->ToString(), "\"a\"");
}

TEST(OHtmlParser, ImmaginiRemote) {
  auto d = OHtmlParser::Analizza(
      "<img src=' https://t.example/p.gif ' width=1 height=1>"
      "<img src='HTTPS://a.example/x.png'><img src='https://a.example/x.png'><img src='https://a.example/x.png'>"
      "<img src='//b.example/y.png' width='2px' height='1.5'><img src='http://c.example/z.png' width=1>"
      "<img src='cid:part1'><img src='local.png'>");
  auto r = OHtmlParser::ImmaginiRemote(d);
  std::vector<std::string> atteso{"HTTPS://a.example/x.png", "https://a.example/x.png", "http://c.example/z.png"};
  EXPECT_EQ(r, atteso);
}

TEST(OHtmlParser, AnnidamentoLimitatoESenzaCrash) {
  std::string h;
  for (int i = 0; i < 100000; ++i) h += "<div><span>";
  h += "fondo";
  auto d = OHtmlParser::Analizza(h);
  size_t prof = 0;
  const OHtmlNodo* n = d.Radice.get();
  while (!n->Figli.empty()) {
    n = n->Figli.front().get();
    ++prof;
  }
  EXPECT_LE(prof, OHtmlParser::kProfonditaMassima + 2);
  EXPECT_NE(d.Radice->TestoCompleto().find("fondo"), std::string::npos);
}

TEST(OHtmlParser, ContenutiSaltatiAnnidatiInProfondita) {
  // Deep nesting of skipped elements: balanced, the text after them is kept; one closer short,
  // everything after the first opener is dropped.
  for (std::string tag : {"svg", "object", "iframe"}) {
    std::string aperti, chiusi;
    for (int i = 0; i < 20000; ++i) {
      aperti += "<" + tag + " a=1>";
      chiusi += "</" + tag + ">";
    }
    auto d = OHtmlParser::Analizza("<p>prima</p>" + aperti + "x" + chiusi + "<p>dopo</p>");
    EXPECT_EQ(Forma(*d.Radice), "(p(\"prima\"),p(\"dopo\"))") << tag;
    EXPECT_EQ(d.Rimossi, 1) << tag;
    auto e = OHtmlParser::Analizza("<p>prima</p>" + aperti + chiusi.substr(tag.size() + 3) + "<p>dopo</p>");
    EXPECT_EQ(Forma(*e.Radice), "(p(\"prima\"))") << tag;
  }
}

TEST(OHtmlParser, Pericoloso) {
  EXPECT_TRUE(OHtmlParser::Pericoloso("  JAVASCRIPT:x"));
  EXPECT_TRUE(OHtmlParser::Pericoloso("vb\x01script:x"));
  EXPECT_TRUE(OHtmlParser::Pericoloso("data:text/html;base64,AA"));
  EXPECT_FALSE(OHtmlParser::Pericoloso("data:image/gif;base64,AA"));
  EXPECT_FALSE(OHtmlParser::Pericoloso("https://x.example/"));
  EXPECT_TRUE(OHtmlParser::Remota("  //x"));
  EXPECT_FALSE(OHtmlParser::Remota("ftp://x"));
}

}  // namespace
}  // namespace vel
