/*
 * Checks the JSON reader and the JSON writer against literal texts. For the reader, Leggi parses a
 * text and Albero flattens the resulting tree to one string, so a single comparison covers names,
 * kinds, values and order, and a refused text shows as "none". The writer's tests append fragments
 * to one builder and compare the finished text, whose commas come from the builder and not from
 * the test.
 */
#include <gtest/gtest.h>

#include <string>

#include "assistant/OJsonBuilder.h"
#include "assistant/OJsonTool.h"

namespace vel {
namespace {

// A node as text: name=, then ~ (no value), 'text', null, #number or ?boolean, then its member
// chain in chain order {...} and its array [...].
std::string Albero(const OJsonTool::Jnode& n) {
  std::string s;
  if (!n.name.empty()) s += n.name + "=";
  switch (n.kind) {
    case 0: s += "~"; break;
    case 1: s += n.isNull ? "null" : "'" + n.value + "'"; break;
    case 2: s += "#" + n.getValueString(); break;
    default: s += "?" + n.getValueString();
  }
  if (n.child) {
    s += "{";
    // Siblings are walked in a loop and recursion goes down children and arrays, so the depth here
    // follows the nesting of the text, not the length of a chain.
    for (auto* m = n.child.get(); m; m = m->next.get()) s += (m == n.child.get() ? "" : ",") + Albero(*m);
    s += "}";
  }
  if (n.array) {
    s += "[";
    for (size_t i = 0; i < n.array->size(); ++i) {
      s += (i ? "," : "") + Albero((*n.array)[i]);
      // The mark appears only when the flag is missing, so an expected text without it also
      // asserts the flag on each array element.
      if (!(*n.array)[i].isArrayElement) s += "!notElement";
    }
    s += "]";
  }
  return s;
}

std::string Leggi(std::string_view testo) {
  OJsonTool t;
  auto r = t.Parse(testo);
  return r ? Albero(*r) : "none";
}

// Annidati(2, "1") gives [[1]].
std::string Annidati(int n, std::string_view dentro) {
  return std::string(size_t(n), '[') + std::string(dentro) + std::string(size_t(n), ']');
}

// The reader is lenient inside values and strict about structure. Blanks inside a bare value
// vanish (1 2 reads as 12) and a word it does not know stays text. An escape with a bad hex digit
// is dropped whole, one cut short keeps its digits, and an unpaired surrogate becomes U+FFFD.
// Unbalanced brackets, an open string or 10,000 levels refuse the whole text.
TEST(OJsonToolTest, TextsReadIntoTrees) {
  struct Caso {
    std::string testo, albero;
  } casi[] = {
      {R"({"a":1,"a":2})", "root=~{a=#2,a=#1}"},  // chain starts at the last member
      {R"({"n": tr ue})", "root=~{n=?true}"},
      {R"({"n":1 2})", "root=~{n=#12}"},
      {R"({"n":True})", "root=~{n='True'}"},
      {R"({"n":null})", "root=~{n=null}"},
      {R"({"n":})", "root=~{n=~}"},
      {R"({"s":"a\u00e9b"})",
       "root=~{s='a\xC3\xA9"
       "b'}"},
      {R"({"s":"a\u 0E9b"})",
       "root=~{s='a\xC3\xA9"
       "b'}"},
      {R"({"s":"a\u00g9b"})", "root=~{s='ab'}"},
      {R"({"s":"\q\/\"\\"})", R"(root=~{s='q/"\'})"},
      {R"({"s":"x\u12"})", "root=~{s='x12'}"},
      {R"({"s":"\ud83d\ude00"})", "root=~{s='\xF0\x9F\x98\x80'}"},
      {R"({"s":"\ud83dx"})", "root=~{s='\xEF\xBF\xBDx'}"},
      {R"({"s":"\ude00\ud83d"})", "root=~{s='\xEF\xBF\xBD\xEF\xBF\xBD'}"},
      {R"({"s":"t\tn\nr\rb\bf\f"})", "root=~{s='t\tn\nr\rb\bf\f'}"},
      {R"([1,[2,3],{"x":4}])", "root=~[#1,~[#2,#3],~{x=#4}]"},
      {"{}", "root=~{~}"},
      {"[]", "root=~[]"},
      {"\"5\"", "root=#5"},
      {R"({"n":-1.5e3,"m":+.5,"i":-Infinity,"z":1e-400,"g":1e400})", "root=~{g=#Inf,z=#0,i=#Inf,m=#0.5,n=#-1500}"},
      {R"({"n":1.5e,"m":0x10,"k":--1})", "root=~{k='--1',m='0x10',n='1.5e'}"},
      {R"({"o":{"p":{"q":"r"}},"v":[]})", "root=~{v=~[],o=~{p=~{q='r'}}}"},
      {R"({"a":"x}y{"})", "root=~{a='x}y{'}"},
      {"{\"a\":1}}", "none"},
      {"{\"a\":\"x}", "none"},
      {"[[1]", "none"},
      {Annidati(60, "1"), "root=~" +
                              [] {
                                // Each of the 59 outer arrays holds one valueless node, written
                                // [~, and the innermost holds #1; 60 closing brackets follow.
                                std::string s;
                                for (int i = 1; i < 60; ++i) s += "[~";
                                s += "[#1";
                                return s + std::string(60, ']');
                              }()},
      {Annidati(10'000, ""), "none"},
      {std::string(10'000, '{') + std::string(10'000, '}'), "none"},
  };
  for (const auto& c : casi) EXPECT_EQ(Leggi(c.testo), c.albero) << c.testo;
}

// 300,001 elements go over the node bound and the whole text is refused, not cut. 150,001 members
// stay under it, so the second half really builds and frees a long chain.
TEST(OJsonToolTest, NodeBoundAndLongChainsEndCleanly) {
  std::string molti = "[";
  for (int i = 0; i < 300'000; ++i) molti += "1,";
  molti += "1]";
  EXPECT_EQ(Leggi(molti), "none");
  // A long member chain is freed without recursion.
  std::string lunga = "{";
  for (int i = 0; i < 150'000; ++i) lunga += "\"a\":1,";
  lunga += "\"b\":2}";
  OJsonTool t;
  auto r = t.Parse(lunga);
  ASSERT_TRUE(r && r->child);
  EXPECT_EQ(r->child->name, "b");
}

// Blanks may surround the number but not split it, unlike in Parse, where 1 2 becomes 12. Text
// that is no complete number gives nullopt, not zero, and a thousands comma passes only when the
// flag allows it.
TEST(OJsonToolTest, InvariantNumbers) {
  struct Caso {
    std::string testo;
    bool separatori;
    std::optional<double> valore;
  } casi[] = {
      {" 42 ", false, 42},
      {"-3", false, -3},
      {"2.5", false, 2.5},
      {"1e3", false, 1000},
      {"1,000", true, 1000},
      {"1,000", false, std::nullopt},
      {"", false, std::nullopt},
      {"word", false, std::nullopt},
      {"1.", false, 1},
      {".", false, std::nullopt},
      {"1e", false, std::nullopt},
      {"1 2", false, std::nullopt},
  };
  for (const auto& c : casi) EXPECT_EQ(OJsonTool::LeggiNumero(c.testo, c.separatori), c.valore) << c.testo;
}

// Objects without a name, the root and the array's item, are opened by hand in the buffer; named
// ones have their own call.
TEST(OJsonBuilderTest, FragmentsMakeCompactJson) {
  OJsonBuilder b;
  b.buffer += "{";
  b.addStartArray("content");
  b.buffer += "{";
  b.addStringObject("type", "text");
  b.addStringObject("text", "hi");
  b.addEndObject();
  b.addEndArray();
  b.addBoolObject("isError", false);
  b.addIntObject("n", -7);
  b.addStartObjectName("o");
  b.addEndObject();
  b.addStartArray("s");
  b.addStringItem("a");
  b.addEndArray();
  OJsonBuilder::addRawObject(b.buffer, "r", "[1]");
  b.addEndJson();
  EXPECT_EQ(b.ToString(),
            R"({"content":[{"type":"text","text":"hi"}],"isError":false,"n":-7,"o":{},"s":["a"],"r":[1]})");
}

TEST(OJsonBuilderTest, EscapesAndCommas) {
  EXPECT_EQ(OJsonBuilder::EscapeJsonString("\x01/\xC3\xA9\"\\\n\r\t\b\f\x1F\x7F"),
            "\\u0001/\xC3\xA9\\\"\\\\\\n\\r\\t\\b\\f\\u001F\x7F");
  // Invalid UTF-8 never reaches the output.
  EXPECT_EQ(OJsonBuilder::EscapeJsonString("a\xFF"
                                           "b\xC3"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  // The comma is found even before a line end, which stays. One call takes off one comma, so "x,,"
  // keeps the other, and empty text is left as it is.
  std::string s = "x,\r\n";
  OJsonBuilder::removeComma(s);
  EXPECT_EQ(s, "x\r\n");
  s = "x,,";
  OJsonBuilder::removeComma(s);
  EXPECT_EQ(s, "x,");
  s = "";
  OJsonBuilder::removeComma(s);
  EXPECT_EQ(s, "");
}

}  // namespace
}  // namespace vel
