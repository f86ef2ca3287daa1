/*
 * Runs small HTML snippets through OHtmlText::ToPlain, comparing the text byte for byte in one
 * test and asking only for valid UTF-8 from bad numeric references in the other.
 */
#include <gtest/gtest.h>

#include "core/OUtf8.h"
#include "mailstore/mime/OHtmlText.h"

using namespace vel;

// Decoded text is not parsed again: &lt;b&gt; shows as <b>, and &amp;nbsp; gives a literal &nbsp;.
TEST(HtmlText, ToPlain) {
  struct Caso {
    // Zero, surrogate and out-of-range references expect U+FFFD (bytes EF BF BD); malformed ones
    // such as &#12a; stay as written.
    std::string in, atteso;
  } casi[] = {
      {"uno<br>due", "uno\ndue"},
      {"<p>primo</p><p>secondo</p>", "primo\n\nsecondo"},
      {"<ul><li>a</li><li>b</li></ul>", "- a\n\n- b"},
      {"<table><tr><td>x</td><td>y</td></tr></table>", "x y"},
      {"<pre>  a\n\tb  c\n</pre>", "  a\n  b  c\n"},
      {"prima<SCRIPT>if (a < b) x();</ScRiPt>dopo", "primadopo"},
      {"a<style>p{}</style>b<head><title>t</title></head>c", "abc"},
      {"ciao<svg/>resto del documento", "ciao"},
      {"&lt;b&gt;grassetto&lt;/b&gt;", "<b>grassetto</b>"},
      {"&amp;nbsp;", "&nbsp;"},
      {"&eacute &eacute;", "&eacute \xC3\xA9"},
      {"&#0; &#xD800; &#x110000; &#99999999999999;", "\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD"},
      {"&#65;&#x42;&#X43;&apos;&euro;&Euro;&#;&#x;&#12a;", "ABC'\xE2\x82\xAC&Euro;&#;&#x;&#12a;"},
      {"a < b e 3<4", "a < b e 3<4"},
      {"testo<a href=\"x>y\">link</a> fine", "testolink fine"},
      {"testo <img src='a>b' alt=x>", "testo"},
      {"fine <b", "fine"},
      {"&nbsp;&nbsp;parola", "parola"},
      {"<!-- <p>commento</p> -->visibile<!-- aperto", "visibile"},
      {"<!DOCTYPE html><?xml x?>corpo", "corpo"},
      {"  molti    spazi\r\n\tqui  ", "molti spazi qui"},
      {"<div>a</div>\n\n\n<div>b</div>", "a\n\nb"},
      {"\xEE\x80\x80x\xEE\x80\x81y", " x\ny"},
      {"</script>resta", "resta"},
      {"<h1>T</h1>corpo<hr>", "T\ncorpo"},
      {"", ""},
  };
  // The input is printed because a failed EXPECT does not stop the loop.
  for (const auto& c : casi) EXPECT_EQ(OHtmlText::ToPlain(c.in), c.atteso) << c.in;
  EXPECT_EQ(OHtmlText::ToPlain(std::nullopt), "");
}

TEST(HtmlText, RiferimentiNonDannoMaiUtf8NonValido) {
  // 1114112 is 0x110000, one past the last code point; 55296 and 56320 are the surrogates D800 and
  // DC00, which UTF-8 may not encode even as a pair.
  for (std::string in : {"&#xDFFF;", "&#1114112;", "&#xFFFFFFFFFF;", "&#55296;&#56320;"})
    EXPECT_TRUE(utf8::Valido(OHtmlText::ToPlain(in))) << in;
}
