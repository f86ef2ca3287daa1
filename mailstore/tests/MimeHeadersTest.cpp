/*
 * Checks the lower layers of MIME reading on small literal inputs: splitting a header block into
 * fields, decoding encoded words and parameters, choosing a charset and undoing base64 and
 * quoted-printable. The tests are mostly tables of input and expected output, with expected text
 * in UTF-8. Malformed input is part of the contract: it gives a best reading, or comes back as
 * written, and for header lines a warning may be added to the caller's list.
 */
#include <gtest/gtest.h>

#include "core/OCharset.h"
#include "mailstore/mime/OMimeCharset.h"
#include "mailstore/mime/OMimeDecoder.h"
#include "mailstore/mime/OMimeHeaders.h"

using namespace vel;

// Continuation lines join the field before them, and the doubled CR leaves no trace. The orphan
// first line and the mbox From line are dropped without a warning. The line without a colon is
// reported and takes its continuation with it, so "continuazione persa" does not end up in
// "Received: primo". Lookup ignores case; Valore gives the first match, Valori all of them in
// order.
TEST(MimeHeaders, BloccoDiIntestazioni) {
  std::vector<std::string> avvisi;
  auto h = OMimeHeaders::Analizza(
      " orfana prima di ogni campo\r\n"
      "From mario@example.org\r\n"
      "Subject: Hello\r\n"
      " World\r\r\n"
      "Received: primo\n"
      "riga senza due punti\n"
      " continuazione persa\n"
      ":senza nome\n"
      "received: secondo\n"
      "Content-Type:text/plain",
      &avvisi);
  ASSERT_EQ(h.Voci.size(), 4u);
  EXPECT_EQ(h.Voci[0], (std::pair<std::string, std::string>{"Subject", "Hello World"}));
  EXPECT_EQ(*h.Valore("SUBJECT"), "Hello World");
  EXPECT_EQ(*h.Valore("content-type"), "text/plain");
  EXPECT_EQ(*h.Valore("Received"), "primo");
  std::vector<std::string> tutti;
  for (const auto& v : h.Valori("RECEIVED")) tutti.push_back(v);
  EXPECT_EQ(tutti, (std::vector<std::string>{"primo", "secondo"}));
  EXPECT_FALSE(h.Valore("X-Manca"));
  EXPECT_EQ(avvisi, (std::vector<std::string>{"riga di intestazione senza ':' -> riga senza due punti",
                                              "riga di intestazione senza ':' -> :senza nome"}));
}

TEST(MimeHeaders, AvvisoTagliaLaRiga) {
  std::vector<std::string> avvisi;
  // The boundary is 60 characters: the line of 61 is cut to 60 plus dots, the one of exactly 60 is
  // quoted whole.
  std::string lunga(61, 'x');
  OMimeHeaders::Analizza(lunga + "\n" + std::string(60, 'y') + "\n", &avvisi);
  ASSERT_EQ(avvisi.size(), 2u);
  EXPECT_EQ(avvisi[0], "riga di intestazione senza ':' -> " + std::string(60, 'x') + "...");
  EXPECT_EQ(avvisi[1], "riga di intestazione senza ':' -> " + std::string(60, 'y'));
}

TEST(MimeHeaders, IntestazioniUtf8ELatin1) {
  // Raw UTF-8 reads as UTF-8; a block with any invalid byte is read wholly as Windows-1252.
  EXPECT_EQ(*OMimeHeaders::Analizza("Subject: caff\xC3\xA8\n").Valore("subject"), "caff\xC3\xA8");
  // Byte 0x80 tells the two charsets apart: it is the euro sign in Windows-1252 but a control
  // character in ISO-8859-1.
  auto h = OMimeHeaders::Analizza("Subject: caff\xE8\nX: \x80\n");
  EXPECT_EQ(*h.Valore("subject"), "caff\xC3\xA8");
  EXPECT_EQ(*h.Valore("x"), "\xE2\x82\xAC");
}

// White space between two encoded words goes away, but beside plain text it stays. Bytes of
// neighbours in the same charset are joined before conversion: E2 82 and AC give one euro sign.
// With different charsets they are not: E2 82 is broken UTF-8 and falls back to Windows-1252 as
// two characters, and AC is read as ISO-8859-1. A word with an unknown encoding, a bad or empty
// charset or no end stays as written.
TEST(MimeHeaders, ParoleCodificate) {
  struct Caso {
    std::string in, atteso;
  } casi[] = {
      {"=?utf-8?B?w6g=?= =?utf-8?B?w6k=?=", "\xC3\xA8\xC3\xA9"},
      // one character split over two words of the same charset
      {"=?utf-8?B?4oI=?= =?UTF-8?B?rA==?=", "\xE2\x82\xAC"},
      {"=?utf-8?Q?a_b=3Dc?=", "a b=c"},
      {"=?iso-8859-1?q?caf=E9?= bar", "caf\xC3\xA9 bar"},
      {"x =?utf-8?B?w6g=?= y =?utf-8?B?w6k=?=z", "x \xC3\xA8 y \xC3\xA9z"},
      {"=?utf-8?X?abc?=", "=?utf-8?X?abc?="},
      {"=?utf 8?B?w6g=?=", "=?utf 8?B?w6g=?="},
      {"=??B?w6g=?=", "=??B?w6g=?="},
      {"=?utf-8?B?w6g=", "=?utf-8?B?w6g="},
      {"a =? b", "a =? b"},
      {"=?utf-8*it?Q?=C3=A8?=", "\xC3\xA8"},
      // words of a stateful charset each end in ASCII state and stand alone
      {"=?ISO-2022-JP?B?GyRCTEBGfCROMnE1RBsoQg==?= =?ISO-2022-JP?B?GyRCJE89PTt+JCskaRsoQg==?=",
       "\xE6\x98\x8E\xE6\x97\xA5\xE3\x81\xAE\xE4\xBC\x9A\xE8\xAD\xB0"
       "\xE3\x81\xAF\xE5\x8D\x81\xE6\x99\x82\xE3\x81\x8B\xE3\x82\x89"},
      {"=?HZ-GB-2312?B?fntDd0xsfn0=?= =?HZ-GB-2312?B?fns7YTx7fn0=?=",
       "\xE6\x98\x8E\xE5\xA4\xA9\xE4\xBC\x9A\xE8\xA7\x81"},
      {"=?utf-7?Q?+AOk-?= =?utf-7?Q?+AOg-?=", "\xC3\xA9\xC3\xA8"},
      // a character cut over three words, and a two-byte one in a stateless East Asian charset
      {"=?utf-8?B?8A==?= =?utf-8?B?n5g=?= =?utf-8?B?gA==?=", "\xF0\x9F\x98\x80"},
      {"=?shift_jis?B?gg==?= =?shift_jis?B?oA==?=", "\xE3\x81\x82"},
      // a whole word is not joined to a broken one: only the broken one falls back
      {"=?utf-8?B?w6k=?= =?utf-8?B?6Q==?=", "\xC3\xA9\xC3\xA9"},
      {"nessuna parola", "nessuna parola"},
      {"", ""},
  };
  for (const auto& c : casi) EXPECT_EQ(OMimeHeaders::DecodificaParole(c.in), c.atteso) << c.in;
  EXPECT_EQ(OMimeHeaders::DecodificaParole(std::nullopt), "");
  // The same bytes under two charsets are decoded apart: nothing joins.
  EXPECT_EQ(OMimeHeaders::DecodificaParole("=?utf-8?B?4oI=?= =?iso-8859-1?B?rA==?="), "\xC3\xA2\xE2\x80\x9A\xC2\xAC");
  // 2000 characters of encoded text still decode; with one more the word is returned untouched.
  std::string lungo = "=?utf-8?Q?" + std::string(2001, 'a') + "?=";
  EXPECT_EQ(OMimeHeaders::DecodificaParole(lungo), lungo);
  std::string limite = "=?utf-8?Q?" + std::string(2000, 'a') + "?=";
  EXPECT_EQ(OMimeHeaders::DecodificaParole(limite), std::string(2000, 'a'));
}

// The extended form f*= wins over the plain one in either order. Numbered pieces are joined by
// number, not by appearance, and only those marked with a final * are percent-decoded: in the case
// of t, %E9 becomes a letter, %20 stays literal and the invalid %zz% is kept. Names are
// lowercased, the last duplicate wins, and an item without = is dropped.
TEST(MimeHeaders, Parametri) {
  struct Caso {
    std::string in, principale;
    OMimeParametri attesi;
  } casi[] = {
      {"attachment; filename*=UTF-8''%C3%A8.txt; filename=x.txt", "attachment", {{"filename", "\xC3\xA8.txt"}}},
      {"attachment; filename=x.txt; filename*=UTF-8''%C3%A8.txt", "attachment", {{"filename", "\xC3\xA8.txt"}}},
      {"inline; name*0=abc; name*1=def", "inline", {{"name", "abcdef"}}},
      {"a; name*1=def; name*0=abc", "a", {{"name", "abcdef"}}},
      {"a; t*0*=iso-8859-1'it'caf%E9; t*1=%20x; t*2*=%zz%", "a", {{"t", "caf\xC3\xA9%20x%zz%"}}},
      {"text/plain; charset=\"a\\\"b;c\"", "text/plain", {{"charset", "a\"b;c"}}},
      {"text/plain; name=\"=?utf-8?B?w6g=?=.txt\"", "text/plain", {{"name", "\xC3\xA8.txt"}}},
      {"  Text/HTML ; CHARSET = \"ISO-8859-1\" ; =x; senzauguale; b=1; B=2",
       "Text/HTML",
       {{"", "x"}, {"charset", "ISO-8859-1"}, {"b", "2"}}},
      {"multipart/mixed; boundary=\"\"", "multipart/mixed", {{"boundary", ""}}},
      {"x; f*=''%41", "x", {{"f", "A"}}},
      {"x; f* +1 =b; f*0=a", "x", {{"f", "ab"}}},
      {"   ", "", {}},
  };
  for (const auto& c : casi) {
    // The map starts with a stale entry to show that Parametri replaces its content instead of
    // adding to it.
    OMimeParametri p{{"vecchio", "x"}};
    EXPECT_EQ(OMimeHeaders::Parametri(c.in, p), c.principale) << c.in;
    EXPECT_EQ(p, c.attesi) << c.in;
  }
  OMimeParametri p;
  EXPECT_EQ(OMimeHeaders::Parametri(std::nullopt, p), "");
}

// The outer quotes go only as a pair, so a lone quote stays. In the second case the closing quote
// is removed although a backslash precedes it, and that backslash, left with nothing to escape, is
// kept.
TEST(MimeHeaders, TogliVirgolette) {
  EXPECT_EQ(OMimeHeaders::TogliVirgolette("  \"a\\\"b\\\\c\"  "), "a\"b\\c");
  EXPECT_EQ(OMimeHeaders::TogliVirgolette("\"fine\\\""), "fine\\");
  EXPECT_EQ(OMimeHeaders::TogliVirgolette("\""), "\"");
  EXPECT_EQ(OMimeHeaders::TogliVirgolette(" senza "), "senza");
}

// Quotes and a language suffix after * are ignored, and aliases lead to one charset. Names that
// are unknown, empty or absent give no result, which leaves the choice of a fallback to the
// decoder.
TEST(MimeCharset, Trova) {
  struct Caso {
    std::optional<std::string> nome;
    bool trovato;
    bool utf8;
  } casi[] = {
      {"\"UTF8\"", true, true},
      {"utf-8*en", true, true},
      {"'utf-8'", true, true},
      {"unicode-1-1-utf-8", true, true},
      {"Latin1", true, false},
      {"iso_8859-1", true, false},
      {"windows-1251", true, false},
      {"koi8-r", true, false},
      {"x-unknown", false, false},
      {"unknown-8bit", false, false},
      {"default", false, false},
      {"charset-inventato-42", false, false},
      {"", false, false},
      {std::nullopt, false, false},
      {"*it", false, false},
  };
  for (const auto& c : casi) {
    auto t = OMimeCharset::Trova(c.nome);
    EXPECT_EQ(t.has_value(), c.trovato) << c.nome.value_or("(none)");
    if (t) {
      EXPECT_EQ(t->Utf8, c.utf8) << c.nome.value_or("");
    }
  }
  EXPECT_EQ(OMimeCharset::Trova("latin-1")->Nome, OMimeCharset::Trova("ISO-8859-1")->Nome);
}

// The declared charset is tried first; when it is unknown, missing or does not fit the bytes,
// valid UTF-8 is read as such and the rest as Windows-1252. Literals such as "\xE8" "A" are split
// because the A would otherwise be taken as another hex digit, and the UTF-16 case gives its
// length because it contains zero bytes.
TEST(MimeCharset, DecodificaConRipieghi) {
  struct Caso {
    std::string byte;
    std::optional<std::string> charset;
    std::string atteso;
  } casi[] = {
      {"\xE8"
       "A",
       "utf-8",
       "\xC3\xA8"
       "A"},
      {"\xE8"
       "A",
       std::nullopt,
       "\xC3\xA8"
       "A"},
      {"\xE8"
       "A",
       "x-unknown",
       "\xC3\xA8"
       "A"},
      {"\xC3\xA8", "utf-8", "\xC3\xA8"},
      {"\xC3\xA8", "charset-inventato", "\xC3\xA8"},
      {"\xE8", "iso-8859-1", "\xC3\xA8"},
      {"\x80", "iso-8859-1", "\xC2\x80"},
      {"\x80", "windows-1252", "\xE2\x82\xAC"},
      {"\xA4", "iso-8859-15", "\xE2\x82\xAC"},
      {"\xC1\xD2", "koi8-r", "\xD0\xB0\xD1\x80"},
      {"\x82\xA0", "shift_jis", "\xE3\x81\x82"},
      {std::string("a\0b\0", 4), "utf-16le", "ab"},
      {"~{<:Ky2;S{#,NpJ7~}", "hz-gb-2312",
       "\xE5\xB7\xB1\xE6\x89\x80\xE4\xB8\x8D\xE6\xAC\xB2\xEF\xBC\x8C\xE5\x8B\xBF\xE5\x8F\xB2"},
      {"+AGEAYgBj-", "utf-7", "abc"},
  };
  for (const auto& c : casi)
    EXPECT_EQ(OMimeCharset::Decodifica(c.byte, c.charset), c.atteso) << c.charset.value_or("(none)");
}

// Charsets of one byte per character go through a table of their own: every byte, alone and in
// runs beside ASCII, reads as the converter reads it, unmapped bytes included.
TEST(MimeCharset, UnByteComeIlConvertitore) {
  std::string tutti;
  for (int b = 0; b < 0x100; ++b) tutti += char(b);
  std::string misto;
  // Puts two high bytes side by side between ASCII runs; the second runs from 0xFF down to 0xC0,
  // so for b = 0x85 it is 0xFA.
  for (int b = 0x80; b < 0x100; ++b) misto += "parola " + std::string(1, char(b)) + char(0xFF - (b & 0x3F)) + ".";
  for (const char* cs : {"koi8-r", "koi8-u", "iso-8859-2", "iso-8859-5", "iso-8859-7", "iso-8859-8", "windows-1250",
                         "windows-1251", "windows-1256", "ibm866", "macintosh", "tis-620"})
    for (const std::string& b : {tutti, misto}) {
      const auto cv = OMimeCharset::Trova(cs);
      ASSERT_TRUE(cv) << cs;
      // The reference result comes from OCharset under the name Trova resolved, so both paths
      // decode the same charset.
      EXPECT_EQ(OMimeCharset::Decodifica(b, cs), OCharset::Decodifica(b, cv->Nome).value()) << cs;
    }
}

// Characters outside the alphabet are skipped, wherever they stand. A final group without padding
// gives the whole bytes it holds: the two characters RA make a D, while a single R has only 6 bits
// and is dropped.
TEST(MimeDecoder, Base64) {
  struct Caso {
    std::string in, atteso;
  } casi[] = {
      {"QU\r\nJD=*&^%$", "ABC"},
      {"QUJDR", "ABC"},
      {"QUJDRA", "ABCD"},
      {"QU JD RE U=", "ABCDE"},
      {"", ""},
      {"====", ""},
      {"\xC3\xA8QUJD!", "ABC"},
      {"/+8=", "\xFF\xEF"},
  };
  for (const auto& c : casi) EXPECT_EQ(OMimeDecoder::Base64(c.in), c.atteso) << c.in;
}

// An = before CRLF or LF joins the lines, even with blanks in between, but a lone CR is not a line
// end. Incomplete or invalid escapes stay as text. The flag turns _ into a space, a rule of
// encoded words that must not touch bodies.
TEST(MimeDecoder, QuotedPrintable) {
  struct Caso {
    std::string in;
    bool sottolineatura;
    std::string atteso;
  } casi[] = {
      {"a=\r\nb", false, "ab"},       {"a=\nb", false, "ab"},
      {"a=  \r\nb", false, "ab"},     {"a=\rb", false, "a=\rb"},
      {"x=4", false, "x=4"},          {"=ZZ", false, "=ZZ"},
      {"a_b", false, "a_b"},          {"a_b", true, "a b"},
      {"=3d=3D=e8", false, "==\xE8"}, {"riga  \r\nfine", false, "riga  \r\nfine"},
      {"a=  ", false, "a"},           {"=", false, ""},
  };
  for (const auto& c : casi) EXPECT_EQ(OMimeDecoder::QuotedPrintable(c.in, c.sottolineatura), c.atteso) << c.in;
}
