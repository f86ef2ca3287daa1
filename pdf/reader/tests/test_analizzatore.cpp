/*
 * Checks the PDF tokenizer and object parser on short literal inputs, from single tokens to
 * unfinished or hostile data. Most tests build a parser over a string, read objects from it and
 * compare their canonical text, or the position where reading stopped. Reading moves the parser
 * forward, so the checks for stream starts and inline data depend on what was read just before.
 * Malformed input is mostly expected to give a repaired object; an exception is expected at the
 * end of the data and for excessive nesting.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "pdf/reader/OPdfLAnalizzatore.h"

using namespace vel;

namespace {
// Reads objects until the parser reports its end and returns each one's text form, so a case shows
// both how the input is split and how each piece is understood.
std::vector<std::string> Tutti(std::string_view s) {
  OPdfLAnalizzatore a(s);
  std::vector<std::string> out;
  while (!a.Finito()) out.push_back(a.Leggi().ToString());
  return out;
}
using V = std::vector<std::string>;
}  // namespace

TEST(Analizzatore, Token) {
  // Three tokens join into one reference only when `R` ends there and both numbers are plain
  // non-negative integers: `12 0 Rx`, `-12 0 R` and `1.0 0 R` stay apart. Octal `\777` is 511 and
  // keeps its low eight bits, 0xFF. In `<41 4>` the odd last digit is padded with a zero, giving
  // 0x41 0x40, or `A@`. Unclosed strings and arrays are closed, and a key without a value gets
  // null.
  struct Caso {
    const char* in;
    V atteso;
  } casi[] = {
      {"12 0 R", {"12 0 R"}},
      {"12 0 R/x", {"12 0 R", "/x"}},
      {"12 0 Rx", {"12", "0", "Rx"}},
      {"-12 0 R", {"-12", "0", "R"}},
      {"1.0 0 R", {"1", "0", "R"}},
      {"/a#20b", {"/a b"}},
      {"/", {"/"}},
      {"(a(b)c)", {"(a(b)c)"}},
      {"(a\\\nb)", {"(ab)"}},
      {"(\\101)", {"(A)"}},
      {"(\\777)", {"(\xff)"}},
      {"(abc", {"(abc)"}},
      {"<41 4>", {"(A@)"}},
      {"<>", {"()"}},
      {"<< /A >>", {"<</A null >>"}},
      {"<< /A 1 /A 2 >>", {"<</A 2 >>"}},
      {"<< 5 /A 1 >>", {"<</A 1 >>"}},
      {"% c\n42", {"42"}},
      {"true", {"true"}},
      {"truex", {"truex"}},
      {"1e5", {"1", "e5"}},
      {"--5", {"0", "-5"}},
      {"1.2.3", {"0"}},
      {") ] } {", {")", "]", "}", "{"}},
      {"[1 2 endobj 3]", {"[1 2]", "3", "]"}},
  };
  for (auto& c : casi) EXPECT_EQ(Tutti(c.in), c.atteso) << c.in;
}

// Numbers come out as the nearest double to their decimal text, short or long, with or without a
// fraction or a sign.
TEST(Analizzatore, Numeri) {
  // The list mixes short numbers with ones that need care in rounding: 4503599627370497.5 lies
  // just above 2^52, where doubles are 1 apart, so it is a tie and goes to the even neighbour,
  // 4503599627370498.
  for (const char* n : {"0",
                        "-0",
                        "7",
                        "+7",
                        "-.5",
                        "5.",
                        "0.1",
                        "0.3",
                        "-12.75",
                        "595.275",
                        "841.861",
                        "0.028",
                        "3.14159265358979",
                        "123456789012345",
                        "1234567890123456",
                        "12345678901234567890",
                        "0.000000000000001",
                        "99999999999999.9",
                        "4503599627370497.5",
                        "1.00000000000000000001"}) {
    OPdfLAnalizzatore a(n);
    OPdfLOggetto o = a.Leggi();
    ASSERT_TRUE(o.Numero()) << n;
    EXPECT_EQ(*o.Numero(), std::strtod(n, nullptr)) << n;
    // Zero and minus zero compare equal, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(*o.Numero()), n[0] == '-') << n;
  }
}

TEST(Analizzatore, FineEFlussi) {
  OPdfLAnalizzatore a("  % only a comment");
  EXPECT_THROW(a.Leggi(), OPdfLException);
  try {
    OPdfLAnalizzatore b("");
    b.Leggi();
  } catch (const OPdfLException& e) {
    EXPECT_STREQ(e.what(), "fine dei dati");
  }
  std::string s = "<< /Length 3 >>stream\nabc";
  OPdfLAnalizzatore c(s);
  c.Leggi();
  // Once the dictionary is read, the stream start is the offset of the first data byte, past the
  // line end after the keyword. The next case has no line end there and its data begins at once;
  // without the keyword the answer is -1.
  EXPECT_EQ(c.InizioFlusso(), static_cast<int64_t>(s.find("abc")));
  std::string t = "<< >>streamabc";
  OPdfLAnalizzatore d(t);
  d.Leggi();
  EXPECT_EQ(d.InizioFlusso(), static_cast<int64_t>(t.find("abc")));
  OPdfLAnalizzatore e("<< /A 1 endobj");
  e.Leggi();
  // An unclosed dictionary stops in front of `endobj`, at offset 8, leaving that keyword for the
  // caller.
  EXPECT_EQ(e.Pos, std::string("<< /A 1 ").size());
  OPdfLAnalizzatore f("<< >> xx");
  f.Leggi();
  EXPECT_EQ(f.InizioFlusso(), -1);
}

TEST(Analizzatore, DatiInLinea) {
  // The `EI` inside `abEIc` does not end the data because other characters touch it. The blank
  // before the data and the line end before the real `EI` are not part of it; with no `EI` the
  // data runs to the end.
  std::string s = " abEIc\nEI Q";
  OPdfLAnalizzatore a(s);
  EXPECT_EQ(a.DatiInLinea(), "abEIc");
  EXPECT_EQ(a.Leggi().ToString(), "Q");
  OPdfLAnalizzatore b(" xyz");
  EXPECT_EQ(b.DatiInLinea(), "xyz");
  EXPECT_TRUE(b.Finito());
}

TEST(Analizzatore, AnnidamentoLimitato) {
  // Nested arrays and dictionaries must both hit a depth limit and throw, since unbounded
  // recursion would exhaust the stack.
  std::string s(100000, '[');
  OPdfLAnalizzatore a(s);
  EXPECT_THROW(a.Leggi(), OPdfLException);
  std::string d;
  for (int i = 0; i < 50000; ++i) d += "<</A ";
  OPdfLAnalizzatore b(d);
  EXPECT_THROW(b.Leggi(), OPdfLException);
}

TEST(Analizzatore, Ricerche) {
  std::string_view d = "abcabc";
  // A negative start counts as 0 and the end is exclusive: the match at 4 would finish at 6, past
  // the limit of 5. Backwards, the position bounds where a match may begin, so from 2 the one at 3
  // is out of reach.
  EXPECT_EQ(OPdfLAnalizzatore::Cerca(d, "bc", -5), 1);
  EXPECT_EQ(OPdfLAnalizzatore::Cerca(d, "bc", 2), 4);
  EXPECT_EQ(OPdfLAnalizzatore::Cerca(d, "bc", 2, 5), -1);
  EXPECT_EQ(OPdfLAnalizzatore::CercaIndietro(d, "abc", 100), 3);
  EXPECT_EQ(OPdfLAnalizzatore::CercaIndietro(d, "abc", 2), 0);
  EXPECT_EQ(OPdfLAnalizzatore::CercaIndietro(d, "x", 5), -1);
}

// A dictionary of many keys parses in linear time and keeps the last value of a repeated key.
TEST(Analizzatore, DizionarioGrande) {
  std::string s = "<<";
  for (int i = 0; i < 200000; ++i) s += "/k" + std::to_string(i) + " " + std::to_string(i) + " ";
  s += "/k7 (again) >>";
  OPdfLAnalizzatore a(s);
  OPdfLOggetto o = a.Leggi();
  ASSERT_TRUE(o.Diz());
  // The repeated `k7` replaces its first value, so the count stays at 200000.
  EXPECT_EQ(o.Diz()->Voci.size(), 200000u);
  EXPECT_EQ(o.Diz()->Valore("k199999").ToString(), "199999");
  EXPECT_EQ(o.Diz()->Valore("k7").ToString(), "(again)");
  EXPECT_TRUE(o.Diz()->Valore("k200000").Nullo());
}
