/*
 * Builds small PDF files in memory and checks what OPdfLDocumento reads from them, or which error
 * it throws. Costruisci numbers the objects from 1 in list order, so the shared constants must
 * stay in the order catalogue, page tree, page for their references to hold. Tests that need exact
 * offsets append the text by hand and note the string's size just before each object.
 */
#include <gtest/gtest.h>

#include "pdf/reader/OPdfLDocumento.h"
#include "pdf/reader/tests/Strumenti.h"

using namespace vel;
using provapdf::Costruisci;
using provapdf::Flusso;

namespace {
const std::string kCatalogo = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string kPagine = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
const std::string kPagina = "<< /Type /Page /Parent 2 0 R >>";

// One 7-byte row for /W [1 4 2]: a type byte, then f2 in four bytes and f3 in two, high byte
// first. Riga(2, 4, 1) gives 02 00000004 0001.
std::string Riga(int tipo, uint32_t f2, uint16_t f3) {
  std::string r(1, static_cast<char>(tipo));
  for (int i = 3; i >= 0; --i) r += static_cast<char>((f2 >> (8 * i)) & 0xFF);
  r += static_cast<char>(f3 >> 8);
  r += static_cast<char>(f3 & 0xFF);
  return r;
}
}  // namespace

TEST(Documento, IntestazioneEMessaggi) {
  std::string buono = Costruisci({kCatalogo, kPagine, kPagina});
  // The blanks shift each object 500 bytes from its written offset, and the file must still open.
  // With 1100 blanks the header counts as missing.
  EXPECT_NO_THROW(OPdfLDocumento(std::string(500, ' ') + buono));
  try {
    OPdfLDocumento d(std::string(1100, ' ') + buono);
    FAIL();
  } catch (const OPdfLException& e) {
    EXPECT_STREQ(e.what(), "non e' un PDF");
  }
  try {
    // The one object is a number, so not even a search by type can find a catalogue.
    OPdfLDocumento d(Costruisci({"42"}));
    FAIL();
  } catch (const OPdfLException& e) {
    EXPECT_STREQ(e.what(), "catalogo non trovato");
  }
  try {
    // Object 99 does not exist; the Encrypt key alone must be enough to refuse the file.
    OPdfLDocumento d(Costruisci({kCatalogo, kPagine, kPagina}, "/Encrypt 99 0 R"));
    FAIL();
  } catch (const OPdfLException& e) {
    EXPECT_STREQ(e.what(), "PDF cifrato");
  }
}

// An incremental update: the newest section wins, keys of the newest trailer win, a Prev loop ends.
TEST(Documento, CatenaDiAggiornamenti) {
  std::string base = Costruisci({kCatalogo, kPagine, kPagina, "(vecchio)"});
  size_t sx = base.rfind("startxref");
  // Skips the nine letters of startxref and the line end; stoul then stops at the first character
  // that is not a digit.
  size_t off1 = std::stoul(base.substr(sx + 10));
  std::string agg = base;
  size_t o4 = agg.size();
  agg += "4 0 obj (nuovo) endobj\n";
  size_t x2 = agg.size();
  char riga[32];
  // A classic entry is exactly 20 bytes, counting the blank before the line end.
  std::snprintf(riga, sizeof riga, "%010zu 00000 n \n", o4);
  agg += "xref\n4 1\n" + std::string(riga) + "trailer\n<< /Size 5 /Root 1 0 R /Prev " + std::to_string(off1) +
         " /Info (x) >>\nstartxref\n" + std::to_string(x2) + "\n%%EOF\n";
  OPdfLDocumento d(agg);
  EXPECT_EQ(d.Oggetto(4).ToString(), "(nuovo)");
  // The new section lists object 4 only, so object 3 can be found only by following Prev.
  EXPECT_EQ(d.Oggetto(3).Diz()->Valore("Type").ToString(), "/Page");
  EXPECT_EQ(d.Trailer->Valore("Info").ToString(), "(x)");
  // A Prev pointing at itself stops without error.
  std::string loop = agg.substr(0, x2) + "xref\n4 1\n" + riga + "trailer\n<< /Size 5 /Root 1 0 R /Prev " +
                     std::to_string(x2) + " >>\nstartxref\n" + std::to_string(x2) + "\n%%EOF\n";
  OPdfLDocumento d2(loop);
  EXPECT_EQ(d2.Oggetto(4).ToString(), "(nuovo)");
}

// Cross-reference stream with compressed objects, a truncated last row and a hybrid classic table.
TEST(Documento, FlussiDiRiferimento) {
  std::string s = "%PDF-1.5\n";
  size_t o1 = s.size();
  s += "1 0 obj " + kCatalogo + " endobj\n";
  std::string corpo2 = kPagine;
  std::string corpo3 = "<< /Type /Page /Parent 2 0 R /Rotate -90 /MediaBox [612 792 0 0] >>";
  // The header gives object 3 the offset 45, so the 41 characters of kPagine get 4 blanks. A text
  // longer than 45 would make the unsigned subtraction wrap.
  std::string dentro = corpo2 + std::string(45 - corpo2.size(), ' ') + corpo3;
  std::string intest = "2 0 3 45 ";
  size_t o4 = s.size();
  s += "4 0 obj " + Flusso("/Type /ObjStm /N 2 /First " + std::to_string(intest.size()), intest + dentro) + " endobj\n";
  size_t o5 = s.size();
  // Rows stand for objects 0 to 5: 2 and 3 are items 0 and 1 of object stream 4, the others lie at
  // plain offsets. The tail is shorter than a row.
  std::string righe = Riga(0, 0, 0) + Riga(1, static_cast<uint32_t>(o1), 0) + Riga(2, 4, 0) + Riga(2, 4, 1) +
                      Riga(1, static_cast<uint32_t>(o4), 0) + Riga(1, static_cast<uint32_t>(o5), 0) + "\x01\x00";
  s += "5 0 obj " + Flusso("/Type /XRef /W [1 4 2] /Size 6 /Root 1 0 R", righe) + " endobj\n";
  s += "startxref\n" + std::to_string(o5) + "\n%%EOF\n";
  OPdfLDocumento d(s);
  auto pagine = d.Pagine();
  ASSERT_EQ(pagine.size(), 1u);
  EXPECT_EQ(pagine[0].Rotazione, 270);
  // The corners were given in reverse order and come back as lowest first.
  EXPECT_EQ(pagine[0].Riquadro, (std::array<double, 4>{0, 0, 612, 792}));
  // Row 0 has type 0 (free) and adds no entry.
  EXPECT_EQ(d.Xref.size(), 5u);
}

TEST(Documento, Riparazione) {
  // No xref at all, two copies of object 3: the later one wins.
  std::string s = "%PDF-1.4\n1 0 obj " + kCatalogo + " endobj\n2 0 obj " + kPagine +
                  " endobj\n3 0 obj << /Type /Page /Rotate 90 >> endobj\n3 0 obj << /Type /Page /Rotate 180 >> endobj\n"
                  "trailer << /Root 1 0 R >>\n";
  OPdfLDocumento d(s);
  ASSERT_TRUE(d.PrimaPagina());
  EXPECT_EQ(d.PrimaPagina()->Rotazione, 180);
  // No trailer at all: the catalogue is found by its type, also inside an object stream.
  std::string intest = "1 0 ";
  // The catalogue is object 1 inside stream 9, with no "1 0 obj" in the file, so the repair must
  // unpack the stream to find it. First is 4, the length of "1 0 ".
  std::string s2 = "%PDF-1.5\n2 0 obj " + kPagine + " endobj\n3 0 obj " + kPagina + " endobj\n9 0 obj " +
                   Flusso("/Type /ObjStm /N 1 /First 4", intest + kCatalogo) + " endobj\n";
  OPdfLDocumento d2(s2);
  EXPECT_EQ(d2.Pagine().size(), 1u);
  // An object number beyond 32 bits ends the repair with an overflow.
  EXPECT_THROW(OPdfLDocumento("%PDF-1.4\n99999999999 0 obj << >> endobj\n"), std::overflow_error);
}

TEST(Documento, OggettiEFlussi) {
  std::string s = Costruisci({kCatalogo, kPagine, kPagina,
                              "<< /Length 2 >>\nstream\nabcdef\nendstream",     // wrong length
                              "<< /Length 5 0 R >>\nstream\nxyz\r\nendstream",  // length is itself
                              "7 0 R", "6 0 R"});
  OPdfLDocumento d(s);
  // No endstream follows the two declared bytes, so the data run up to the keyword, without the
  // line end before it.
  EXPECT_EQ(d.Oggetto(4).Flusso()->Dati, "abcdef");
  EXPECT_EQ(d.Oggetto(5).Flusso()->Dati, "xyz");
  EXPECT_TRUE(d.Risolvi(OPdfLRif{6, 0}).Rif() != nullptr);  // a cycle stops after 32 steps
  EXPECT_TRUE(d.Oggetto(42).Nullo());
}

TEST(Documento, AlberoDellePagine) {
  // Kids also names node 2 itself, which must not be walked again. Page 3 inherits a Rotate that
  // is no quarter turn, read as 0, and a MediaBox without area, replaced by one 612 wide.
  std::string s = Costruisci({kCatalogo, "<< /Type /Pages /Kids [3 0 R 2 0 R 4 0 R] /Rotate 45 /MediaBox [0 0 0 0] >>",
                              "<< /Type /Page /Contents [5 0 R 6 0 R] >>",
                              "<< /Type /Page /Rotate -90 /CropBox [10 20 110 220] /MediaBox [0 0 10 10] >>",
                              Flusso("", "AAA"), Flusso("", "BBB")});
  OPdfLDocumento d(s);
  auto p = d.Pagine();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].Contenuto, "AAA\nBBB\n");
  EXPECT_EQ(p[0].Rotazione, 0);
  EXPECT_EQ(p[0].Larghezza(), 612);
  EXPECT_EQ(p[1].Rotazione, 270);
  // The CropBox wins over the MediaBox and is not clipped to it.
  EXPECT_EQ(p[1].Riquadro, (std::array<double, 4>{10, 20, 110, 220}));
  EXPECT_EQ(d.PrimaPagina()->Contenuto, "AAA\nBBB\n");
}

// Ten thousand streams whose lengths point at the next one load without exhausting the stack.
TEST(Documento, CatenaDiLunghezze) {
  std::vector<std::string> c = {kCatalogo, kPagine, kPagina};
  // Only object 10004 is a number; each Length before it names another stream. Parsing every
  // target in full first would nest ten thousand calls.
  for (int i = 4; i < 10004; ++i) c.push_back("<< /Length " + std::to_string(i + 1) + " 0 R >>\nstream\nxy\nendstream");
  c.push_back("2");
  OPdfLDocumento d(Costruisci(c));
  EXPECT_EQ(d.Oggetto(4).Flusso()->Dati, "xy");
  EXPECT_EQ(d.Oggetto(10003).Flusso()->Dati, "xy");
}
