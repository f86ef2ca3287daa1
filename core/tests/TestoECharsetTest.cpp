/*
 * Checks the text helpers that the rest builds on: UTF-8 and UTF-16 conversion, named charsets,
 * case-blind comparison, number parsing, GUIDs and hex. Non-ASCII input is written as byte
 * escapes, so the expectations do not hang on the source file's encoding. Bad input is met in two
 * ways: lenient conversions put a replacement character in its place, while strict parsers return
 * an empty optional. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/OCharset.h"
#include "core/OHex.h"
#include "core/ONumeri.h"
#include "core/OTesto.h"
#include "core/OUtf8.h"

using namespace vel;

TEST(OUtf8, ConteggioUtf16ETaglio) {
  std::string s = "a\xC3\xA8\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a è € 😀 z
  // The emoji takes two UTF-16 units and the other four characters one each: 6 units, 5 code
  // points.
  EXPECT_EQ(utf8::LunghezzaUtf16(s), 6u);
  EXPECT_EQ(utf8::LunghezzaCodePoint(s), 5u);
  // The first three characters use 3 units; the emoji would need units 4 and 5, so a limit of 4
  // stops at 3 and a limit of 5 fits exactly.
  EXPECT_EQ(utf8::TagliaUtf16(s, 4), "a\xC3\xA8\xE2\x82\xAC");  // never half a surrogate pair
  EXPECT_EQ(utf8::TagliaUtf16(s, 5), "a\xC3\xA8\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8::DaUtf16(utf8::AUtf16(s)), s);
  EXPECT_EQ(utf8::DaUtf16(u"a\xD800z"), "a\xEF\xBF\xBDz");
  EXPECT_TRUE(utf8::Valido(s));
  // U+FFFD written in the input is valid text, so finding it is no proof of damage.
  EXPECT_TRUE(utf8::Valido("\xEF\xBF\xBD"));
  // In order: two overlong forms, an encoded surrogate, a value past U+10FFFF, a cut sequence and
  // a lone continuation byte.
  for (std::string male : {"\xC0\xAF", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3", "\x80"})
    EXPECT_FALSE(utf8::Valido(male));
  EXPECT_EQ(utf8::Ripara("a\xC3z"), "a\xEF\xBF\xBDz");
}

// The tail held back between pieces of UTF-8 is the one the converter holds back: every ending of
// up to four bytes drawn from the bytes where the rules change.
TEST(OUtf8, CodaIncompletaComeIlConvertitore) {
  const unsigned char bordi[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  std::vector<std::string> code = {""};
  // Each round extends just the strings added by the round before, from da up to a, with a fixed
  // before the list grows. That gives 1 + 25 + 625 + 15625 = 16276 endings of up to three bytes;
  // the variant with \xBF appended below reaches four.
  for (size_t da = 0, lunghezza = 0; lunghezza < 3; ++lunghezza) {
    const size_t a = code.size();
    for (size_t i = da; i < a; ++i)
      for (unsigned char b : bordi) code.push_back(code[i] + char(b));
    da = a;
  }
  for (const std::string& c : code)
    for (const std::string& s : {c, "x" + c, c + "\xBF"})
      ASSERT_EQ(utf8::CodaIncompleta(s), OCharset::CodaIncompleta(s, "UTF-8")) << OHex::Testo(s);
}

TEST(OUtf8, Utf16BigEndian) {
  // The length is given because the bytes hold NULs, which would otherwise end the literal. D83D
  // DE00 is the surrogate pair of U+1F600.
  EXPECT_EQ(utf8::AUtf16Be("a\xC3\xA8\xF0\x9F\x98\x80"), std::string("\0a\0\xE8\xD8\x3D\xDE\x00", 8));
  struct Caso {
    std::string byte, testo;
  } casi[] = {
      {"", ""},
      {std::string("\0a\0\xE8\xD8\x3D\xDE\x00", 8), "a\xC3\xA8\xF0\x9F\x98\x80"},
      {std::string("\xD8\x3D\0z", 4), "\xEF\xBF\xBDz"},                  // a high surrogate alone
      {std::string("\xDE\x00\xD8\x3D", 4), "\xEF\xBF\xBD\xEF\xBF\xBD"},  // a pair in the wrong order
      {std::string("\0a\0", 3), "a\xEF\xBF\xBD"},                        // an odd last byte
  };
  for (const auto& c : casi) EXPECT_EQ(utf8::DaUtf16Be(c.byte), c.testo) << c.testo;
}

TEST(OCharset, CodePageEAlias) {
  struct Caso {
    const char* nome;
    std::string byte;
    std::string atteso;
  };
  const Caso casi[] = {
      {"windows-1252", "\x80\xE8", "\xE2\x82\xAC\xC3\xA8"},
      {"ISO-8859-1", "\xE8", "\xC3\xA8"},
      {"latin1", "\xE8", "\xC3\xA8"},
      {"iso-8859-15", "\xA4", "\xE2\x82\xAC"},
      {"koi8-r", "\xC1", "\xD0\xB0"},
      {"Shift_JIS", "\x82\xA0", "\xE3\x81\x82"},
      {"gb2312", "\xC4\xE3", "\xE4\xBD\xA0"},
      {"utf-8", "ok", "ok"},
  };
  for (const auto& c : casi) {
    auto r = OCharset::Decodifica(c.byte, c.nome);
    ASSERT_TRUE(r) << c.nome;
    EXPECT_EQ(*r, c.atteso) << c.nome;
  }
  // 28591 is the Windows code page number of ISO-8859-1.
  EXPECT_EQ(*OCharset::DecodificaCodePage("\x80", 1252), "\xE2\x82\xAC");
  EXPECT_EQ(*OCharset::DecodificaCodePage("\xE4", 28591), "\xC3\xA4");
  EXPECT_FALSE(OCharset::Decodifica("x", "x-nessuno"));
  EXPECT_FALSE(OCharset::DecodificaCodePage("x", 4242));
  // The literal is split because a hex escape takes every hex digit that follows, so "\xFFb" would
  // be read as one escape.
  EXPECT_EQ(*OCharset::Decodifica("a\xFF"
                                  "b",
                                  "utf-8"),
            "a\xEF\xBF\xBD"
            "b");  // replaced, not refused
  EXPECT_FALSE(OCharset::Utf8Stretto("a\xFF"));
  EXPECT_EQ(*OCharset::Utf8Stretto("\xEF\xBB\xBFok"), "ok");
  // The euro sign is 0x80 in windows-1252; the Chinese character has no place there and becomes a
  // question mark.
  EXPECT_EQ(*OCharset::Codifica("\xE2\x82\xAC\xE4\xBD\xA0", "windows-1252"), "\x80?");
}

TEST(OTesto, Aiuti) {
  EXPECT_EQ(testo::Trim(" \t a b \r\n"), "a b");
  EXPECT_TRUE(testo::UgualeIgnoraCase("INBOX", "inbox"));
  EXPECT_EQ(testo::TrovaIgnoraCase("Content-TYPE: x", "type"), 8u);
  // The empty field between the commas is kept.
  EXPECT_EQ(testo::Dividi("a,,b", ',').size(), 3u);
  EXPECT_EQ(testo::Sostituisci("a.b.c", ".", "::"), "a::b::c");
}

TEST(OTesto, MinoreIgnoraCase) {
  std::set<std::string, testo::MinoreIgnoraCase> s = {"STARTTLS", "Auth=Plain", "idle"};
  EXPECT_FALSE(s.insert("starttls").second);
  // Lookup by string_view without building a string needs a transparent comparator.
  EXPECT_EQ(s.count(std::string_view("IDLE")), 1u);
  EXPECT_EQ(s.count("AUTH=PLAIN"), 1u);
  EXPECT_EQ(s.count("AUTH"), 0u);
  // Folding to lower case decides the first check: "_" is 0x5F, below "b" (0x62) but above "B"
  // (0x42). The second needs bytes compared as unsigned, or 0xC3 would count as negative and come
  // before "z".
  testo::MinoreIgnoraCase m;
  // Ordered as the lower-case forms: "_" sorts before letters, bytes past ASCII after them.
  EXPECT_TRUE(m("a_", "AB"));
  EXPECT_TRUE(m("Z", "\xC3\xA8"));
  EXPECT_TRUE(m("ab", "ABC"));
  EXPECT_FALSE(m("ABC", "ab"));
  EXPECT_TRUE(m("\xC3\x88", "\xC3\xA8"));  // non-ASCII letters are not folded: È and è differ
}

TEST(ONumeri, SenzaLocale) {
  EXPECT_EQ(numeri::Testo(0.1), "0.1");
  EXPECT_EQ(numeri::Testo(-2.5), "-2.5");
  EXPECT_EQ(*numeri::LeggiInt64("-42"), -42);
  // The whole text must be a number: a trailing space is refused, as are overflow and a sign on an
  // unsigned value.
  EXPECT_FALSE(numeri::LeggiInt64("42 "));
  EXPECT_FALSE(numeri::LeggiInt64("99999999999999999999"));
  EXPECT_FALSE(numeri::LeggiUInt64("-1"));
  EXPECT_EQ(*numeri::LeggiDouble("1e3"), 1000.0);
  EXPECT_FALSE(numeri::LeggiDouble("1,5"));
}

TEST(OGuid, FormeETesto) {
  auto g = OGuid::Nuovo();
  EXPECT_EQ(g.N().size(), 32u);
  EXPECT_EQ(g.D().size(), 36u);
  // The groups are 8-4-4-4-12 digits, so the third starts at 8 + 1 + 4 + 1 = 14.
  EXPECT_EQ(g.D()[14], '4');  // version 4
  EXPECT_EQ(*OGuid::Leggi(g.D()), g);
  EXPECT_EQ(*OGuid::Leggi(g.N()), g);
  EXPECT_EQ(*OGuid::Leggi("{" + g.D() + "}"), g);
  EXPECT_FALSE(OGuid::Leggi("xyz"));
  EXPECT_NE(OGuid::Nuovo(), g);
  EXPECT_EQ(OHex::Testo(std::string("\x01\xAB", 2), true), "01AB");
  EXPECT_EQ(*OHex::Byte("01ab"), std::string("\x01\xAB", 2));
  EXPECT_FALSE(OHex::Byte("0g"));
}
