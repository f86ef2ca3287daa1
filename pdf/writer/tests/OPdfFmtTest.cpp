/*
 * Tables of inputs pin the exact characters that numbers, names and strings take in PDF syntax.
 * The rows concentrate on the edges: rounding, signs of zero, non-finite values, delimiters,
 * control bytes and text outside ASCII. Failures in most tables print the input that caused them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pdf/writer/OPdfFmt.h"

using namespace vel;

namespace {
std::vector<uint8_t> B(std::string_view s) { return {s.begin(), s.end()}; }
}  // namespace

TEST(OPdfFmt, Numeri) {
  struct Caso {
    double v;
    const char* atteso;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // PDF has no exponent notation, so 1e20 is written out in full. Rounding comes before the sign
  // and the trimming of zeros: -0.00001 becomes plain 0, 0.00005 rounds away from zero to 0.0001,
  // and 0.99995 carries over to 1.
  for (auto c : {Caso{nan, "0"},
                 Caso{inf, "0"},
                 Caso{-inf, "0"},
                 Caso{-0.00001, "0"},
                 Caso{-0.0, "0"},
                 Caso{-3, "-3"},
                 Caso{2.5, "2.5"},
                 Caso{42, "42"},
                 Caso{0, "0"},
                 Caso{1e9, "1000000000"},
                 Caso{-1e9, "-1000000000"},
                 Caso{999999999, "999999999"},
                 Caso{0.123456, "0.1235"},
                 Caso{0.5669291338582678, "0.5669"},
                 Caso{595.2755905511812, "595.2756"},
                 Caso{1 / 255.0, "0.0039"},
                 Caso{0.00005, "0.0001"},
                 Caso{-0.00005, "-0.0001"},
                 Caso{0.99995, "1"},
                 Caso{9.99996, "10"},
                 Caso{-2.5, "-2.5"},
                 Caso{1234567890.123456, "1234567890.1235"},
                 Caso{1e20, "100000000000000000000"},
                 Caso{0.1 + 0.2, "0.3"},
                 Caso{1.00004999, "1"},
                 Caso{841.8897637795276, "841.8898"}})
    EXPECT_EQ(OPdfFmt::Num(c.v), c.atteso) << c.v;
}

TEST(OPdfFmt, Nomi) {
  struct Caso {
    const char* testo;
    const char* atteso;
  };
  // Delimiters and spaces become "#" and two hex digits. The accented letter is two bytes in UTF-8
  // but gives one escape, E8, its code point.
  for (auto c : {Caso{"Im1", "/Im1"}, Caso{"a b", "/a#20b"}, Caso{"", "/"}, Caso{"A-Z+_.9", "/A-Z+_.9"},
                 Caso{"x/y#(", "/x#2Fy#23#28"}, Caso{"\t", "/#09"}, Caso{"\xc3\xa8", "/#E8"}})
    EXPECT_EQ(OPdfFmt::Name(c.testo), c.atteso) << c.testo;
}

TEST(OPdfFmt, EsadecimaleEStringheLetterali) {
  EXPECT_EQ(OPdfFmt::Hex(std::vector<uint8_t>{0x00, 0xAB, 0x0F, 0xFF}), "00AB0FFF");
  EXPECT_EQ(OPdfFmt::Hex(std::vector<uint8_t>{}), "");
  struct Caso {
    std::vector<uint8_t> dati;
    const char* atteso;
  };
  // Octal escapes have three digits, 0x1F being 037, so a digit that follows cannot be read as
  // part of them.
  for (const auto& c : {Caso{B("abc"), "(abc)"}, Caso{B("a(b)c\\"), "(a\\(b\\)c\\\\)"}, Caso{{}, "()"},
                        Caso{{0x00, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF}, "(\\000\\037 ~\\177\\200\\377)"}})
    EXPECT_EQ(OPdfFmt::LiteralString(c.dati), c.atteso);
}

TEST(OPdfFmt, StringheDiTesto) {
  struct Caso {
    const char* testo;
    const char* atteso;
  };
  // One character outside printable ASCII moves the whole string to UTF-16 hex after the FEFF
  // mark. For U+1F600, less 0x10000 is 0xF600: its upper ten bits give D83D, its lower ten DE00.
  for (auto c :
       {Caso{"", "()"}, Caso{"Posta (1)", "(Posta \\(1\\))"}, Caso{"perch\xc3\xa9", "<FEFF0070006500720063006800E9>"},
        Caso{"a\nb", "<FEFF0061000A0062>"}, Caso{"\t", "<FEFF0009>"},
        // Outside the BMP: a surrogate pair, four digits per unit.
        Caso{"\xf0\x9f\x98\x80", "<FEFFD83DDE00>"}, Caso{"\xe2\x82\xac", "<FEFF20AC>"},
        // Broken UTF-8 never leaks raw bytes.
        Caso{"\xff", "<FEFFFFFD>"}})
    EXPECT_EQ(OPdfFmt::TextString(c.testo), c.atteso) << c.testo;
}
