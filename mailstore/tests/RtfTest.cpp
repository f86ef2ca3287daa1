/*
 * Checks the decompression of RTF bodies, the detection of what an RTF was made from, and the
 * extraction of text or HTML. A small compressor defined here produces input for round trips, and
 * when a Node decoder is installed it reads the same compressed data, so that an error shared by
 * compressor and decoder does not go unnoticed. The remaining tests feed short RTF strings with
 * known results, including damaged, deeply nested and out-of-range ones.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "VelPercorsiProva.h"
#include "core/OHex.h"
#include "core/tests/TestUtil.h"
#include "mailstore/formati/ORtf.h"

using namespace vel;

namespace {

// The result is dereferenced unchecked, so the literal must be valid hex.
std::string Bin(std::string_view hex) { return *OHex::Byte(hex); }

// A small greedy LZFu compressor for the tests: it shares only the format with the decoder.
std::string Comprimi(const std::string& raw) {
  // Both sides start from this preset dictionary, so it must match the decoder's byte for byte.
  // The first references may point into it, and writing continues right after it.
  const std::string iniziale =
      "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
      "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par "
      "\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
  std::array<char, 4096> diz{};
  std::memcpy(diz.data(), iniziale.data(), iniziale.size());
  // `w` is the next write position, which wraps at 4096; `pieni` counts the filled bytes and stops
  // at 4096, so the search never reads unwritten ones.
  size_t w = iniziale.size(), pieni = iniziale.size();
  std::string corpo;
  size_t i = 0;
  bool finito = false;
  while (!finito) {
    // The control byte comes before the eight tokens it describes, so a zero is reserved and
    // filled in once their kinds are known: a set bit for a reference, a clear one for a literal.
    size_t posCtrl = corpo.size();
    corpo += '\0';
    uint8_t ctrl = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (i >= raw.size()) {
        ctrl |= uint8_t(1 << bit);  // end marker: a reference to the write position
        corpo += char(w >> 4);
        corpo += char((w & 15) << 4);
        finito = true;
        break;
      }
      size_t miglior = 0, off = 0;
      for (size_t o = 0; o < std::min<size_t>(pieni, 4096); ++o) {
        // A reference to the write position means end of data, so a match starting there cannot be
        // used. The inner loop also stops on reaching `w`, whose byte does not belong to the match
        // yet.
        if (o == w) continue;
        size_t l = 0;
        while (l < 17 && i + l < raw.size() && diz[(o + l) % 4096] == raw[i + l] && (o + l) % 4096 != w) ++l;
        if (l > miglior) miglior = l, off = o;
      }
      // A reference takes two bytes, 12 bits of offset and 4 of length minus 2, hence lengths 2 to
      // 17. Offset 100 with length 5 gives 1603, stored as 06 43.
      if (miglior >= 2) {
        ctrl |= uint8_t(1 << bit);
        unsigned ref = unsigned(off << 4) | unsigned(miglior - 2);
        corpo += char(ref >> 8);
        corpo += char(ref & 0xFF);
        // Copied bytes enter the dictionary as literals do; otherwise later offsets would no
        // longer agree with the decoder's.
        for (size_t k = 0; k < miglior; ++k) {
          diz[w] = raw[i + k];
          w = (w + 1) % 4096;
          pieni = std::min<size_t>(pieni + 1, 4096);
        }
        i += miglior;
      } else {
        corpo += raw[i];
        diz[w] = raw[i++];
        w = (w + 1) % 4096;
        pieni = std::min<size_t>(pieni + 1, 4096);
      }
    }
    corpo[posCtrl] = char(ctrl);
  }
  auto le = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  // The first size counts everything after itself: the other 12 header bytes and the body. The
  // checksum is left at zero, which the decoder has to accept for the round trips to pass.
  return le(uint32_t(corpo.size() + 12)) + le(uint32_t(raw.size())) + "LZFu" + le(0) + corpo;
}

TEST(ORtf, EsempioPubblicatoEFormati) {
  std::string c =
      Bin("2d0000002b0000004c5a4675f1c5c7a703000a0072637067313235423"
          "20af32068656c090020627705b06c647d0a800fa0");
  EXPECT_EQ(ORtf::Decomprimi(c), "{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n");
  // The uncompressed type: the raw size of 5 decides how much is returned, so "extra" is dropped.
  std::string mela = std::string("\x20\0\0\0\x05\0\0\0MELA\0\0\0\0", 16) + "ciao!extra";
  EXPECT_EQ(ORtf::Decomprimi(mela), "ciao!");
  EXPECT_THROW(ORtf::Decomprimi(std::string(15, 'x')), ORtfException);
  try {
    // Sixteen bytes make a complete header, so the failure concerns the type and not the length as
    // above.
    ORtf::Decomprimi(std::string(12, '\0') + "XXXX");
    FAIL();
  } catch (const ORtfException& e) {
    EXPECT_STREQ(e.what(), "RTF compresso: tipo sconosciuto");
  }
  // Truncated in the middle of a reference: what was decoded so far, no error.
  EXPECT_EQ(ORtf::Decomprimi(c.substr(0, 30)).substr(0, 6), "{\\rtf1");
  // A huge RAWSIZE hint allocates nothing up front.
  std::string bugiardo = c;
  // Byte 7 is the top byte of the little-endian raw size, which now claims about 2 GB. The end
  // marker still ends the output.
  bugiardo[7] = '\x7f';
  EXPECT_EQ(ORtf::Decomprimi(bugiardo), "{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n");
}

TEST(ORtf, CompressoreDiProvaEDecodificatoreIndipendente) {
  std::mt19937 rng(7);
  // 5000 equal bytes go past the 4096-byte dictionary and force it to wrap.
  std::vector<std::string> testi = {"{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n", std::string(5000, 'a')};
  for (int k = 0; k < 6; ++k) {
    std::string t = "{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag <p>}";
    for (int j = 0; j < 300; ++j) t += "parola" + std::to_string(rng() % 50) + (rng() % 3 ? " " : "\\par\r\n");
    testi.push_back(t + "}");
  }
  std::string hex;
  for (auto& t : testi) {
    std::string c = Comprimi(t);
    EXPECT_EQ(ORtf::Decomprimi(c), t);
    hex += OHex::Testo(c) + "\n";
  }
  std::filesystem::path strumenti = std::filesystem::path(VELMARIS_BINARY_DIR) / "node-tools";
  // The round trips above have already run, so skipping here gives up only the comparison with the
  // second decoder.
  if (!std::filesystem::exists(strumenti / "node_modules/@kenjiuno/decompressrtf"))
    GTEST_SKIP() << "independent decoder not installed (./x installs it under build/node-tools)";
  test::CartellaTemporanea cartella;
  const std::string in = (cartella / "testi.hex").string();
  std::ofstream(in) << hex;
  std::string cmd = "NODE_TOOLS='" + strumenti.string() +
                    "' node '" VELMARIS_SOURCE_DIR "/mailstore/tests/tools/decompressrtf.js' '" + in + "'";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  std::string risposta;
  char buf[65536];
  while (size_t n = fread(buf, 1, sizeof buf, p)) risposta.append(buf, n);
  // The exit status is checked first, since the output of a failed tool would only give confusing
  // mismatches.
  ASSERT_EQ(pclose(p), 0);
  size_t pos = 0;
  // The tool must answer with one hex line per text, in input order.
  for (auto& t : testi) {
    size_t nl = risposta.find('\n', pos);
    ASSERT_NE(nl, std::string::npos);
    EXPECT_EQ(*OHex::Byte(risposta.substr(pos, nl - pos)), t);
    pos = nl + 1;
  }
}

TEST(ORtf, Origine) {
  EXPECT_EQ(ORtf::Origine("{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{x}"), "html");
  EXPECT_EQ(ORtf::Origine("{\\rtf1\\ansi\\fromtext \\deff0"), "testo");
  // The opening brace is the first token.
  EXPECT_EQ(ORtf::Origine("{\\rtf1\\a\\b\\c\\d\\e\\f\\g\\h\\fromhtml1"), "rtf");  // eleventh token
  EXPECT_EQ(ORtf::Origine("{\\rtf1\\a\\b\\c\\d\\e\\f\\g\\fromhtml1"), "html");    // tenth
  EXPECT_EQ(ORtf::Origine("{\\rtf"), "nessuna");
  EXPECT_EQ(ORtf::Origine("ciao"), "nessuna");
}

TEST(ORtf, EstrazioneDiTestoEHtml) {
  struct Caso {
    const char* rtf;
    bool html;
    std::string atteso;
  };
  const Caso casi[] = {
      {"{\\rtf1 Ciao\\par mondo}", false, "Ciao\r\nmondo"},
      {"{\\rtf1\\uc1 \\u8364?}", false, "\xE2\x82\xAC"},
      {"{\\rtf1\\uc0 \\u8364?}", false, "\xE2\x82\xAC?"},
      {"{\\rtf1 a\\u-3913?b}", false,
       "a\xEF\x82\xB7"
       "b"},  // negative: upper half of the BMP
      {"{\\rtf1{\\fonttbl{\\f1\\fcharset204 Arial;}}\\f1 \\'c0\\'c1}", false, "\xD0\x90\xD0\x91"},
      {"{\\rtf1\\ansi \\'e8}", false, "\xC3\xA8"},
      {"{\\rtf1{\\*\\ignota cosa}{\\colortbl;\\red0;}x\\{y\\}}", false, "x{y}"},
      {"{\\rtf1 \\lquote a\\rquote  \\emdash\\~\\_}", false,
       "\xE2\x80\x98"
       "a\xE2\x80\x99 \xE2\x80\x94\xC2\xA0\xC2\xAD"},
      {"{\\rtf1\\fromhtml1 {\\*\\htmltag19 <p>}\\htmlrtf solo rtf\\htmlrtf0 testo{\\*\\htmltag <br>}}", true,
       "<p>testo<br>"},
      {"{\\rtf1\\fromhtml1 \\htmlrtf {\\*\\htmltag <b>}x\\htmlrtf0 }", true, "<b>"},
      {"{\\rtf1 \\'zz}", false, "zz"},
      {"}}}{\\rtf1 ok", false, "ok"},
  };
  for (const auto& c : casi) EXPECT_EQ(ORtf::Estrai(c.rtf, c.html), c.atteso) << c.rtf;
  EXPECT_EQ(*ORtf::Html("{\\rtf1\\fromhtml1 {\\*\\htmltag <i>}\\~}"), "<i>&nbsp;");
  EXPECT_FALSE(ORtf::Html("{\\rtf1 niente}"));
  // Deep nesting is bounded, never a crash.
  std::string profondo = "{\\rtf1 " + std::string(100000, '{') + "x" + std::string(100000, '}');
  EXPECT_EQ(ORtf::Estrai(profondo, false), "x");
}

// A control word's parameter holds a 32-bit signed value; one beyond it (however many digits) is
// dropped as if absent, and the digits still belong to the word.
TEST(ORtf, ParametriFuoriMisura) {
  const std::string cifre(400, '9');
  struct Caso {
    std::string rtf, atteso;
  };
  // The skip count makes the difference visible. At 2147483647 everything after the character is
  // skipped, leaving "A"; one more and the parameter is dropped, so the default of one applies and
  // only "?" goes. The lowest negative value still counts as a parameter and skips nothing.
  const Caso casi[] = {
      {"{\\rtf1\\uc2147483647 \\u65?xyz}", "A"},       {"{\\rtf1\\uc2147483648 \\u65?xyz}", "Axyz"},
      {"{\\rtf1\\uc-2147483648 \\u65?xyz}", "A?xyz"},  {"{\\rtf1\\uc-2147483649 \\u65?xyz}", "Axyz"},
      {"{\\rtf1\\uc" + cifre + " \\u65?xyz}", "Axyz"}, {"{\\rtf1\\uc-" + cifre + " \\u65?xyz}", "Axyz"},
      {"{\\rtf1\\uc0 \\u" + cifre + "?b}", "?b"},      {"{\\rtf1\\uc0\\u" + cifre + "x}", "x"},
  };
  for (const auto& c : casi) EXPECT_EQ(ORtf::Estrai(c.rtf, false), c.atteso) << c.rtf.substr(0, 40);
}

}  // namespace
