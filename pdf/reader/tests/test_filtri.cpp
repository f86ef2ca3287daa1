/*
 * Feeds the stream decoders small inputs with known results and compares the bytes, then runs
 * filter chains through a whole document. Binary results are compared as hex text, so a mismatch
 * can be read. Several cases damage the data, cut them short or claim huge sizes, to pin down what
 * is kept and how far the output may grow.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "pdf/reader/OPdfLCcitt.h"
#include "pdf/reader/OPdfLDocumento.h"
#include "pdf/reader/OPdfLFiltri.h"
#include "pdf/reader/tests/Strumenti.h"

using namespace vel;

namespace {
// compressBound sizes the buffer for the worst case and compress2 sets n to the length really
// used, so the resize must come last.
std::string Zlib(const std::string& s) {
  uLongf n = compressBound(static_cast<uLong>(s.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()),
            static_cast<uLong>(s.size()), 9);
  out.resize(n);
  return out;
}
// Packs the digits from the high bit down and fills the last byte with zeros: "101" gives 0xA0.
std::string Bit(const std::string& bits) {
  std::string out((bits.size() + 7) / 8, '\0');
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
  return out;
}
std::string Hex(const std::string& s) {
  static const char* h = "0123456789ABCDEF";
  std::string r;
  // The unsigned type matters: a negative char would index before the table.
  for (unsigned char c : s) {
    r += h[c >> 4];
    r += h[c & 15];
  }
  return r;
}
OPdfLDiz Diz(std::initializer_list<std::pair<const char*, double>> v) {
  OPdfLDiz d;
  for (auto& [k, x] : v) d.Imposta(k, x);
  return d;
}
}  // namespace

TEST(Filtri, Flate) {
  std::string testo(5000, 'x');
  for (size_t i = 0; i < testo.size(); i += 7) testo[i] = static_cast<char>('a' + i % 26);
  std::string z = Zlib(testo);
  EXPECT_EQ(OPdfLFiltri::Flate(z), testo);
  std::string rotto = z;
  rotto[0] = 'Q';  // damaged header: decoded as raw deflate after the two header bytes
  EXPECT_EQ(OPdfLFiltri::Flate(rotto), testo);
  std::string corto = z.substr(0, z.size() - 4) + "XXXX";  // wrong checksum: the data stay
  EXPECT_EQ(OPdfLFiltri::Flate(corto), testo);
}

TEST(Filtri, FlateLimitato) {
  std::string z = Zlib(std::string(230u << 20, '\0'));
  std::string out = OPdfLFiltri::Flate(z);
  // Oversized data come back cut, not refused, and may pass the limit by one block at most.
  EXPECT_GT(out.size(), OPdfLFiltri::kMassimo);
  EXPECT_LE(out.size(), OPdfLFiltri::kMassimo + OPdfLFiltri::kBlocco);
}

TEST(Filtri, Predittori) {
  // PNG: Colors 3, 8 bits, Columns 2 -> rows of 1 + 6 bytes, 3 bytes per pixel.
  OPdfLDiz p = Diz({{"Predictor", 12}, {"Colors", 3}, {"Columns", 2}});
  // The first byte of each row picks its filter, whatever the Predictor number says. Row one is
  // Sub, adding the pixel three bytes back: 01 02 03 becomes 02 03 04. Row two is Up, adding 1 to
  // each byte above.
  std::string dati = std::string("\x01\x01\x02\x03\x01\x01\x01", 7) + std::string("\x02\x01\x01\x01\x01\x01\x01", 7) +
                     std::string("\x04\x00", 2);  // a partial row is dropped
  EXPECT_EQ(Hex(OPdfLFiltri::Predittore(dati, &p)), "010203020304020304030405");
  OPdfLDiz avg = Diz({{"Predictor", 13}, {"Columns", 2}});
  // Average, second row: 10 + (00 + 10) / 2 = 18, then 10 + (18 + 20) / 2 = 2C, all in hex.
  EXPECT_EQ(Hex(OPdfLFiltri::Predittore(std::string("\x00\x10\x20\x03\x10\x10", 6), &avg)), "1020182C");
  // The estimate is left + up - corner, here 10 + 20 - 15 = 15, and the nearest of the three
  // neighbours wins: the corner.
  EXPECT_EQ(OPdfLFiltri::Paeth(10, 20, 15), 15);
  EXPECT_EQ(OPdfLFiltri::Paeth(10, 20, 30), 10);
  EXPECT_EQ(OPdfLFiltri::Paeth(30, 20, 5), 30);
  OPdfLDiz tiff = Diz({{"Predictor", 2}, {"Colors", 1}, {"Columns", 3}});
  // Unlike the PNG rows, a partial last row is kept: the 05 stays.
  EXPECT_EQ(Hex(OPdfLFiltri::Predittore(std::string("\x01\x01\x01\x05", 4), &tiff)), "01020305");
  OPdfLDiz tiff16 = Diz({{"Predictor", 2}, {"BitsPerComponent", 16}, {"Columns", 2}});
  // 16-bit samples come back unchanged; adding the left one would give 01010202.
  EXPECT_EQ(Hex(OPdfLFiltri::Predittore(std::string("\x01\x01\x01\x01", 4), &tiff16)), "01010101");
  // Rows of 2^35 bytes claimed over 8 bytes of data: nothing decoded and nothing allocated.
  OPdfLDiz enorme = Diz({{"Predictor", 12}, {"Colors", 256}, {"BitsPerComponent", 64}, {"Columns", 1 << 24}});
  EXPECT_EQ(OPdfLFiltri::Predittore(std::string(8, '\x01'), &enorme), "");
}

TEST(Filtri, AsciiERunLengthELzw) {
  // The cases cover skipped blanks, an odd last hex digit padded with 0 (6 becomes 0x60, a
  // backquote), text after the end mark, z for four zero bytes, and short last groups: four
  // characters give three bytes, one gives none.
  struct Caso {
    std::string (*f)(std::string_view);
    std::string in, atteso;
  } casi[] = {
      {OPdfLFiltri::AsciiHex, "48 65 6c6C6\n>ff", "Hell`"},
      {[](std::string_view x) { return OPdfLFiltri::Ascii85(x); }, "<~87cURDZ~>", "Hello"},
      {[](std::string_view x) { return OPdfLFiltri::Ascii85(x); }, "z87cUz RDZ", std::string(4, '\0') + "Hello"},
      {[](std::string_view x) { return OPdfLFiltri::Ascii85(x); }, "87cU", "Hel"},
      {[](std::string_view x) { return OPdfLFiltri::Ascii85(x); }, "8", ""},
  };
  for (auto& c : casi) EXPECT_EQ(c.f(c.in), c.atteso) << c.in;
  // Length 02 copies three bytes, and FE repeats the next one 257 - 254 = 3 times. C8 asks for a
  // repeat but no byte follows, so decoding ends. The literals are split because \x would swallow
  // the letters a, b and c as hex digits.
  EXPECT_EQ(OPdfLFiltri::RunLength(std::string("\x02"
                                               "abc"
                                               "\xfe"
                                               "z"
                                               "\xc8",
                                               7)),
            "abczzz");
  // 80 ends the data, so the two b are ignored.
  EXPECT_EQ(OPdfLFiltri::RunLength(std::string("\x00"
                                               "a"
                                               "\x80"
                                               "bb",
                                               5)),
            "a");
  // 45 codes of 9 bits: the classic example with a code that is being defined (259 after 258).
  std::string bits;
  auto codice = [&](int c, int w) {
    for (int i = w - 1; i >= 0; --i) bits += ((c >> i) & 1) ? '1' : '0';
  };
  // 258 and 259 are each used while being defined, so each is the previous string plus its own
  // first character: "-", "--", "---", then A.
  for (int c : {256, 45, 258, 259, 65, 257}) codice(c, 9);
  EXPECT_EQ(OPdfLFiltri::Lzw(Bit(bits), nullptr), "------A");
  bits.clear();
  // There is no clear code at the start either; 258 is "AB", defined when 66 is read.
  for (int c : {65, 66, 258}) codice(c, 9);  // no end code: stops at the data's end
  EXPECT_EQ(OPdfLFiltri::Lzw(Bit(bits), nullptr), "ABAB");
}

TEST(Filtri, CatenaNelDocumento) {
  std::string jpeg = "\xff\xd8\xff\xe0 fake jpeg";
  std::string a85z;
  {
    // ASCII85 of the zlib data, through the independent encoder of Python would be nicer;
    // hex is enough to prove the chain order.
    a85z = Hex(Zlib("chained text")) + ">";
  }
  // Object 3 uses short filter names, object 4 ends in an image filter, and object 5 takes both
  // filter and parameters through references.
  std::string s = provapdf::Costruisci(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] >>", provapdf::Flusso("/Filter [/AHx /Fl]", a85z),
       provapdf::Flusso("/Filter [/FlateDecode /DCTDecode]", Zlib(jpeg)),
       provapdf::Flusso("/Filter 6 0 R /DecodeParms 7 0 R", Zlib(std::string("\x02\x05\x05", 3))), "/FlateDecode",
       "<< /Predictor 12 /Columns 2 >>"});
  OPdfLDocumento d(s);
  std::string filtro;
  EXPECT_EQ(d.Decodifica(*d.Oggetto(3).Flusso(), &filtro), "chained text");
  EXPECT_EQ(filtro, "");
  EXPECT_EQ(d.Decodifica(*d.Oggetto(4).Flusso(), &filtro), jpeg);
  // The JPEG data are returned still encoded, with the name of the filter left to apply; an empty
  // name means all were applied.
  EXPECT_EQ(filtro, "DCTDecode");
  // Row filter 2 adds the row above, which counts as zeros for the first row.
  EXPECT_EQ(Hex(d.Decodifica(*d.Oggetto(5).Flusso(), &filtro)), "0505");
}

TEST(Ccitt, Decodifica) {
  struct Caso {
    std::string bits;
    // K is 0 for one-dimensional rows, negative for two-dimensional ones and positive for a mix
    // chosen by tag bits. With righe 0 the data decide where to stop.
    int K, colonne, righe;
    bool nero1;
    std::string atteso;
  } casi[] = {
      {"10011", 0, 8, 1, false, "FF"},
      {"10011", 0, 8, 1, true, "00"},
      {"00110101"
       "0000100",
       0, 10, 1, false, "003F"},  // black row, padding stays white
      {"000000010010"
       "101010",
       0, 2000, 1, false, std::string(500, 'F')},  // 1984 + 16
      {"1"
       "1"
       "000000000001000000000001"
       "1",
       -1, 8, 0, false, "FFFF"},  // stops at end of block
      {"000000000001"
       "1"
       "10011"
       "000000000001"
       "0"
       "1",
       1, 8, 0, false, "FFFF"},  // tag 1: 1D, then tag 0: 2D
      {"0111"
       "0000",
       0, 16, 1, false, "FFFF"},  // data end mid-line: rest stays white
      {"0111"
       "0000011000",
       0, 16, 1, false, "C000"},  // white 2, black 17 cut at the row end
  };
  for (auto& c : casi) {
    std::string out = OPdfLCcitt::Decodifica(Bit(c.bits), c.K, c.colonne, c.righe, false, c.nero1);
    EXPECT_EQ(Hex(out), c.atteso) << c.bits;
  }
  // Nonsense column counts fall back to 1728; Rows alone never sizes the output.
  EXPECT_EQ(OPdfLCcitt::Decodifica(Bit("010011011"
                                       "00110101"),
                                   0, 0, 1, false, false)
                .size(),
            216u);
  // A row takes 8192 bytes and the single input byte holds at most eight one-bit rows, so nine
  // rows bound the output despite the two billion claimed.
  EXPECT_LE(OPdfLCcitt::Decodifica(Bit("1"), -1, 65536, 2000000000, false, false).size(), 8192u * 9);
}

// Fifty contents that all name one inflating stream cannot decode past the document's budget.
TEST(Filtri, BudgetDelDocumento) {
  std::string refs;
  for (int i = 0; i < 50; ++i) refs += "5 0 R ";
  std::string s = provapdf::Costruisci({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] >>",
                                        "<< /Type /Page /Contents [" + refs + "] >>", "null",
                                        provapdf::Flusso("/Filter /FlateDecode", Zlib(std::string(1 << 20, 'q')))});
  OPdfLDocumento d(s);
  // Must be set before Pagine, which fills Contenuto. Five of the fifty 1 MiB decodes use it up.
  d.BudgetDecodifica = 5u << 20;
  auto p = d.Pagine();
  ASSERT_EQ(p.size(), 1u);
  // Each of the 50 parts may add one block of overshoot and its newline.
  EXPECT_LE(p[0].Contenuto.size(), (5u << 20) + 50 * (OPdfLFiltri::kBlocco + 1));
  EXPECT_GE(p[0].Contenuto.size(), 5u << 20);
}
