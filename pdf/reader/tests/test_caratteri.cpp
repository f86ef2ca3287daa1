/*
 * Checks what fonts and encryption yield from small documents built in memory: widths, code
 * splitting, glyph numbers, the text of each code, and decrypted strings. Font tests put a font
 * dictionary in as object 3, let the document resolve its helper objects, and query the resulting
 * font; a few feed a character map or a font program straight to the font class. Encryption tests
 * derive a valid encryption dictionary with the library's own MD5 and RC4, then open documents
 * with it. Several inputs are huge or damaged, and there the expected result is a bounded or
 * partial answer.
 */
#include <gtest/gtest.h>

#include "pdf/reader/OPdfLAnalizzatore.h"
#include "pdf/reader/OPdfLCarattere.h"
#include "pdf/reader/OPdfLCifratura.h"
#include "pdf/reader/OPdfLDocumento.h"
#include "pdf/reader/tests/Strumenti.h"

using namespace vel;

namespace {
// A document whose object 3 is the font dictionary under test, objects 4.. its helpers.
struct Font {
  // The document is declared first so that it outlives the font built from it, and it sits on the
  // heap so that its address holds even if this struct is moved.
  std::unique_ptr<OPdfLDocumento> doc;
  std::unique_ptr<OPdfLCarattere> f;
  Font(const std::string& font, const std::vector<std::string>& altri = {}) {
    // Objects are numbered by position: catalog 1, page tree 2, font 3, then the helpers from 4,
    // which is why the font dictionaries refer to `4 0 R`. No page is needed, so `Kids` is empty.
    std::vector<std::string> c = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] >>", font};
    c.insert(c.end(), altri.begin(), altri.end());
    doc = std::make_unique<OPdfLDocumento>(provapdf::Costruisci(c));
    f = std::make_unique<OPdfLCarattere>(*doc, *doc->Oggetto(3).Diz());
  }
};
}  // namespace

TEST(Caratteri, LarghezzeSemplici) {
  std::string w = "[";
  // Code c gets width 100 + (c - 32), from 100 at code 32 to 194 at code 126. Code 200 lies
  // outside and falls to MissingWidth, or to 500 when there is no descriptor.
  for (int i = 0; i < 95; ++i) w += std::to_string(100 + i) + " ";
  w += "]";
  Font a("<< /Subtype /TrueType /BaseFont /Foo /FirstChar 32 /Widths " + w + " /FontDescriptor 4 0 R >>",
         {"<< /MissingWidth 321 >>"});
  EXPECT_EQ(a.f->Larghezza(32), 100);
  EXPECT_EQ(a.f->Larghezza(126), 194);
  EXPECT_EQ(a.f->Larghezza(200), 321);
  Font b("<< /Subtype /TrueType /BaseFont /Foo /FirstChar 32 /Widths [1] >>");
  EXPECT_EQ(b.f->Larghezza(200), 500);
  // Without a Widths array the base font name picks the metrics. The six-letter subset prefix is
  // ignored and Arial takes Helvetica's bold widths; for a name holding both Serif and Sans, Sans
  // wins.
  struct Caso {
    const char* base;
    int spazio, A;
    OPdfLFamiglia fam;
  } casi[] = {
      {"ABCDEF+Arial-BoldMT", 278, 722, OPdfLFamiglia::SansSerif},
      {"Times-Italic", 250, 611, OPdfLFamiglia::Serif},
      {"Symbol", 500, 500, OPdfLFamiglia::SansSerif},
      {"Courier", 600, 600, OPdfLFamiglia::Monospaziato},
      {"FooSerifSans", 278, 667, OPdfLFamiglia::SansSerif},
  };
  for (auto& c : casi) {
    Font f(std::string("<< /Subtype /Type1 /BaseFont /") + c.base + " >>");
    EXPECT_EQ(f.f->Larghezza(32), c.spazio) << c.base;
    EXPECT_EQ(f.f->Larghezza(65), c.A) << c.base;
    EXPECT_EQ(f.f->Famiglia, c.fam) << c.base;
  }
  // Only the flag of value 64 means italic; 32 is a different flag and must not set it.
  Font g("<< /BaseFont /Foo /FontDescriptor 4 0 R >>", {"<< /Flags 32 >>"});
  EXPECT_FALSE(g.f->Corsivo);
  Font h("<< /BaseFont /Foo /FontDescriptor 4 0 R >>", {"<< /Flags 64 >>"});
  EXPECT_TRUE(h.f->Corsivo);
}

TEST(Caratteri, Composti) {
  // `W` mixes its two forms: `1 [500 600]` lists widths from CID 1 on, while `10 20 700` gives one
  // width to CIDs 10 through 20. The map holds two bytes for each CID, so CIDs 0, 1 and 2 go to
  // glyphs 0, 7 and 9.
  Font a("<< /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [4 0 R] >>",
         {"<< /Subtype /CIDFontType2 /DW 1000 /W [1 [500 600] 10 20 700] /CIDToGIDMap 5 0 R >>",
          provapdf::Flusso("", std::string("\x00\x00\x00\x07\x00\x09", 6))});
  std::vector<uint32_t> cod;
  // Five bytes make two codes; the odd last byte is dropped. The explicit length keeps the zero
  // bytes that would otherwise end the literal.
  a.f->Codici(std::string("\x00\x01\x00\x02\x05", 5), cod);
  EXPECT_EQ(cod, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(a.f->Larghezza(1), 500);
  EXPECT_EQ(a.f->Larghezza(2), 600);
  EXPECT_EQ(a.f->Larghezza(15), 700);
  EXPECT_EQ(a.f->Larghezza(3), 1000);
  EXPECT_EQ(a.f->GlifoCid(1), 7);
  // CID 3 lies past the end of the six-byte map and gets glyph 0; below, a font not read as CID
  // answers -1 instead.
  EXPECT_EQ(a.f->GlifoCid(3), 0);
  // A Type0 font with a simple encoding is read one code at a time through that encoding, yet
  // still takes its widths from the descendant's `W`.
  Font b("<< /Subtype /Type0 /Encoding /WinAnsiEncoding /DescendantFonts [4 0 R] >>", {"<< /W [65 [900]] >>"});
  EXPECT_FALSE(b.f->Cid);
  EXPECT_EQ(b.f->Testo(65), "A");
  EXPECT_EQ(b.f->Larghezza(65), 900);
  EXPECT_EQ(b.f->GlifoCid(3), -1);
  // A W range of a billion codes is cut to what one range may hold.
  Font c("<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [4 0 R] >>", {"<< /W [0 1000000000 5] >>"});
  EXPECT_EQ(c.f->Larghezze.size(), 65536u);
  Font t3("<< /Subtype /Type3 /FontMatrix [-0.01 0 0 0.01 0 0] >>");
  // The scale is a magnitude: a mirrored matrix must not give negative widths.
  EXPECT_DOUBLE_EQ(t3.f->ScalaType3, 0.01);
}

TEST(Caratteri, CodificheEGlifi) {
  // In Differences a number sets the code and each name after it takes the next one, so `65`
  // starts a run in which `/u1F600` is 66, `/zzz9` 67, `/f_f` 68 and `/A` 69.
  Font a(
      "<< /Subtype /Type1 /BaseFont /Foo /Encoding << /BaseEncoding /MacRomanEncoding "
      "/Differences [128 /Euro /bullet 200 /eacute 65 /uni00E9.alt /u1F600 /zzz9 /f_f /A] >> >>");
  EXPECT_EQ(a.f->Testo(128), "\u20ac");
  EXPECT_EQ(a.f->Testo(129), "\u2022");
  EXPECT_EQ(a.f->Testo(200), "\u00e9");
  EXPECT_EQ(a.f->Testo(65), "\u00e9");
  EXPECT_EQ(a.f->Testo(66), "\U0001F600");
  // A name that cannot be resolved leaves its code without text; it does not fall back to the base
  // encoding's letter.
  EXPECT_EQ(a.f->Testo(67), "");
  EXPECT_EQ(a.f->Testo(68), "");
  EXPECT_EQ(a.f->Testo(69), "A");
  EXPECT_EQ(a.f->Testo(219), "\u20ac");  // MacRoman base
  EXPECT_EQ(OPdfLCarattere::DaNomeGlifo("Aring"), "\u00c5");
  EXPECT_EQ(OPdfLCarattere::DaNomeGlifo("scaron"), "\u0161");
  EXPECT_EQ(OPdfLCarattere::DaNomeGlifo("fi"), "fi");
  EXPECT_EQ(OPdfLCarattere::DaNomeGlifo("minus"), "\u2212");
  EXPECT_EQ(OPdfLCarattere::DaNomeGlifo("a.sc"), "a");
  // D800 is half of a surrogate pair and no character by itself, so the name is refused with an
  // exception.
  EXPECT_THROW(OPdfLCarattere::DaNomeGlifo("uniD800"), std::invalid_argument);
  Font w("<< /Subtype /Type1 /BaseFont /Helvetica >>");
  // With no Encoding, code 0x80 reads as in WinAnsi. 0x81, which has no character there, keeps its
  // own number, and a control code such as 10 gives no text.
  EXPECT_EQ(w.f->Testo(0x80), "\u20ac");
  EXPECT_EQ(w.f->Testo(0x81), "\u0081");
  EXPECT_EQ(w.f->Testo(10), "");
}

TEST(Caratteri, ToUnicode) {
  OPdfLCarattere f;
  // The sections cover a counted range, a range with a list of targets, single codes, a target of
  // two characters, a surrogate pair, an oversized range and a section cut off after its first
  // code.
  f.LeggiToUnicode(
      "/CIDInit /ProcSet findresource begin 1 begincodespacerange <00> <FF> endcodespacerange\n"
      "2 beginbfrange <0001> <0003> <0041> <0010> <0011> <00FF> <0020> <0022> [<0061> (b) <0063>] endbfrange\n"
      "2 beginbfchar <05> <41> <06> <00410042> <07> <D83DDE00> endbfchar\n"
      "1 beginbfrange <0000> <FFFFFF> <0041> endbfrange\n"
      "beginbfchar <08> ");
  EXPECT_EQ(f.Testo(2), "B");
  EXPECT_EQ(f.Testo(3), "C");
  EXPECT_EQ(f.Testo(0x10), "\u00ff");
  // Counting up from 00FF changes the last byte only: FF + 1 wraps to 00 with no carry, so code
  // 0x11 gives U+0000 and not U+0100. The explicit length is needed because a bare literal would
  // be empty.
  EXPECT_EQ(f.Testo(0x11), std::string("\0", 1));
  EXPECT_EQ(f.Testo(0x21), "b");
  EXPECT_EQ(f.Testo(5), "A");
  EXPECT_EQ(f.Testo(6), "AB");
  EXPECT_EQ(f.Testo(7), "\U0001F600");
  EXPECT_EQ(f.Unicode.count(0x500), 0u);  // the huge range was skipped
}

TEST(Cifratura, Primitive) {
  // RC4 undoes itself, so a round trip would pass even with a wrong keystream; fixed ciphertexts
  // do not allow that.
  EXPECT_EQ(OPdfLCifratura::Rc4("Key", "Plaintext"), std::string("\xBB\xF3\x16\xE8\xD9\x40\xAF\x0A\xD3", 9));
  EXPECT_EQ(OPdfLCifratura::Rc4("Secret", "Attack at dawn"),
            std::string("\x45\xA0\x1F\x64\x5F\xC3\x5B\x38\x35\x52\x54\x4B\x9B\xF5", 14));
}

namespace {
std::string Esa(std::string_view s) {
  static const char* h = "0123456789ABCDEF";
  std::string r;
  // The bytes are taken as unsigned because a negative char would index in front of the table.
  for (unsigned char c : s) {
    r += h[c >> 4];
    r += h[c & 15];
  }
  return r;
}
// An encryption dictionary whose empty user password is right, for revision 4 and a key of
// `bytes` bytes, built with the standard's key algorithm.
std::string Encrypt(int bytes, const std::string& metodo, const std::string& id) {
  const unsigned char pad[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                 0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
  // An empty password is represented by the padding alone. `O` may be any 32 bytes, as long as the
  // same ones are hashed here and written in the dictionary.
  std::string P(reinterpret_cast<const char*>(pad), 32), O(32, 'o');
  // The four bytes are -4 in little-endian order and must agree with `/P -4` below, or the reader
  // derives another key.
  std::string d = OPdfLCifratura::Md5(P + O + std::string("\xFC\xFF\xFF\xFF", 4) + id);
  for (int i = 0; i < 50; ++i) d = OPdfLCifratura::Md5(d.substr(0, static_cast<size_t>(bytes)));
  std::string k = d.substr(0, static_cast<size_t>(bytes));
  std::string x = OPdfLCifratura::Rc4(k, OPdfLCifratura::Md5(P + id));
  // Together with the plain pass above, which amounts to i = 0, this makes twenty RC4 passes, each
  // with the key XORed by its number.
  for (int i = 1; i <= 19; ++i) {
    std::string ki = k;
    for (char& c : ki) c = static_cast<char>(c ^ i);
    x = OPdfLCifratura::Rc4(ki, x);
  }
  // `Length` is in bits, so 5 bytes are written as 40. `U` has only 16 meaningful bytes and is
  // filled up to 32.
  return "<< /Filter /Standard /V 4 /R 4 /Length " + std::to_string(bytes * 8) + " /O <" + Esa(O) + "> /U <" +
         Esa(x + std::string(16, '\0')) + "> /P -4 /CF << /StdCF << /CFM /" + metodo +
         " >> >> /StmF /StdCF /StrF /StdCF >>";
}
}  // namespace

TEST(Cifratura, ChiaveCortaPerAes) {
  std::vector<std::string> c = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] >>",
                                std::string("(") + std::string(32, 'z') + ")", Encrypt(5, "AESV2", "abc")};
  // The first `ID` string goes into the key, so it has to equal the id given to `Encrypt`.
  std::string s = provapdf::Costruisci(c, "/Encrypt 4 0 R /ID [(abc) (abc)]");
  OPdfLDocumento doc(s);  // the handler accepts the empty password
  EXPECT_EQ(doc.Cifratura->ChiaveFile.size(), 5u);
  // A 10-byte object key cannot drive AES: that string is unreadable, the document stays usable.
  EXPECT_TRUE(doc.Oggetto(3).Nullo());
  // The object key is the file key plus five bytes from the object and generation numbers, up to
  // 16: here 5 + 5 = 10, while AES-128 needs 16. Asked directly, the handler throws; reading the
  // object above turns the same failure into null.
  EXPECT_THROW(doc.Cifratura->Decifra(std::string(32, 'a'), 3, 0, true), OPdfLException);
  // RC4 under the same key reads.
  OPdfLDocumento rc4(provapdf::Costruisci({c[0], c[1], c[2], Encrypt(5, "V2", "abc")}, "/Encrypt 4 0 R /ID [(abc)]"));
  EXPECT_EQ(rc4.Oggetto(3).Stringa()->Dati.size(), 32u);
  // AES sizes: the IV alone is empty, an odd length is left as it is.
  OPdfLDocumento aes(
      provapdf::Costruisci({c[0], c[1], c[2], Encrypt(16, "AESV2", "abc")}, "/Encrypt 4 0 R /ID [(abc)]"));
  EXPECT_EQ(aes.Cifratura->Decifra(std::string(16, 'a'), 3, 0, true), "");
  EXPECT_EQ(aes.Cifratura->Decifra(std::string(20, 'a'), 3, 0, true), std::string(20, 'a'));
  EXPECT_EQ(aes.Cifratura->Decifra(std::string(32, 'a'), 3, 0, true).size() % 16, 0u);  // bad padding kept
  // The wrong file identifier makes the empty password wrong.
  try {
    // The identifier takes part in the key, so `abc` in the hash and `xyz` in the trailer give a
    // `U` that does not match, and the constructor throws.
    OPdfLDocumento no(
        provapdf::Costruisci({c[0], c[1], c[2], Encrypt(16, "AESV2", "abc")}, "/Encrypt 4 0 R /ID [(xyz)]"));
    FAIL();
  } catch (const OPdfLException& e) {
    EXPECT_STREQ(e.what(), "PDF protetto da password");
  }
}

// Overlapping full ranges, repeated: the work stops at a bound instead of running for minutes.
TEST(Caratteri, IntervalliRipetuti) {
  std::string cmap = "beginbfrange ";
  // In full this would be 20000 x 65536, about 1.3 billion assignments. The bound must still let
  // one whole range through, hence the 65536 entries expected.
  for (int i = 0; i < 20000; ++i) cmap += "<0000> <FFFF> <0041> ";
  OPdfLCarattere f;
  f.LeggiToUnicode(cmap + "endbfrange");
  EXPECT_EQ(f.Unicode.size(), 65536u);
  std::string w = "[";
  for (int i = 0; i < 20000; ++i) w += "0 65535 5 ";
  Font g("<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [4 0 R] >>", {"<< /W " + w + "] >>"});
  EXPECT_EQ(g.f->Larghezza(65535), 5);
}

// An embedded Type 1 program's built-in encoding gives the text of its codes when the font names
// no encoding and has no ToUnicode map, as TeX's fonts do; Differences still apply on top of it.
TEST(Caratteri, CodificaType1Incorporata) {
  // The loop sets the 256 codes to `.notdef` before the `dup` lines fill some in. `dup
  // 20/lessequal` has no blank before the name, which is valid PostScript and must be read too.
  const std::string chiaro =
      "%!PS-AdobeFont-1.0: CMR10 003.002\n/FontName /CMR10 def\n/Encoding 256 array\n"
      "0 1 255 {1 index exch /.notdef put} for\ndup 11 /ff put\ndup 12 /fi put\ndup 15 /bullet put\n"
      "dup 20/lessequal put\ndup 65 /A put\nreadonly def\ncurrentfile eexec\n";
  // What follows the cleartext is encrypted; it is never read as an encoding.
  const std::string programma = chiaro + "dup 66 /B put\x9b\x01\x02";
  auto fontfile = provapdf::Flusso("/Length1 " + std::to_string(chiaro.size()) + " /Length2 3 /Length3 0", programma);
  // Object 6, the character map, is in every document but takes effect only when `extra` refers to
  // it.
  auto con = [&](const std::string& extra) {
    return Font("<< /Subtype /Type1 /BaseFont /ABCDEF+CMR10 /FontDescriptor 4 0 R " + extra + " >>",
                {"<< /Type /FontDescriptor /Flags 4 /FontFile 5 0 R >>", fontfile,
                 provapdf::Flusso("", "1 beginbfchar <41> <0058> endbfchar")});
  };
  // The rows fix the precedence. ToUnicode comes first, and a code it lacks gets no text from the
  // program. A named encoding replaces the program's own, while Differences without a base change
  // only the codes they list.
  struct Caso {
    const char* extra;
    uint32_t codice;
    const char* testo;
  } casi[] = {
      {"", 12, "fi"},
      {"", 11, "ff"},
      {"", 15, "\u2022"},
      {"", 20, "\u2264"},
      {"", 65, "A"},
      {"", 66, ""},  // .notdef in the program, whatever a standard table says
      {"/Encoding << /Differences [12 /fl] >>", 12, "fl"},
      {"/Encoding << /Differences [12 /fl] >>", 20, "\u2264"},
      {"/Encoding /WinAnsiEncoding", 12, ""},
      {"/Encoding /WinAnsiEncoding", 66, "B"},
      {"/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [12 /fl] >>", 20, ""},
      {"/ToUnicode 6 0 R", 65, "X"},
      {"/ToUnicode 6 0 R", 20, ""},
  };
  for (const Caso& c : casi) EXPECT_EQ(con(c.extra).f->Testo(c.codice), c.testo) << c.extra << " " << c.codice;

  // The PFB form: the cleartext is the first segment after its six-byte header.
  std::string pfb = "\x80\x01";
  // The segment length is four bytes, lowest first. The second header announces 13 bytes, the
  // length of `dup 66 /B put`, which must not be taken for an encoding entry.
  for (int i = 0; i < 4; ++i) pfb += static_cast<char>((chiaro.size() >> (8 * i)) & 0xFF);
  pfb += chiaro + std::string("\x80\x02\x0d\x00\x00\x00", 6) + "dup 66 /B put";
  auto t = OPdfLCarattere::CodificaType1(pfb);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ((*t)[12], "fi");
  EXPECT_EQ((*t)[66], "");
  // A program may name the standard table instead of listing codes; there 174 gives the ligature
  // character itself, unlike the two letters that the glyph name `fi` gives above.
  EXPECT_EQ((*OPdfLCarattere::CodificaType1("/FontName /X def /Encoding StandardEncoding def"))[174], "\ufb01");
  // An encoding that appears only after `eexec` does not count, and the result is empty.
  EXPECT_FALSE(OPdfLCarattere::CodificaType1("/FontName /X def currentfile eexec /Encoding 256 array dup 1 /A put"));
}
