/*
 * Drives a document from page calls to finished bytes and compares exact text. File objects are
 * cut out by number, so the expected numbers also pin the order in which the document registers
 * its parts. Page content is compared as PDF operators, converted from millimetres to points at 72
 * / 25.4 and printed with at most four decimals. The date test changes the process's TZ variable
 * and clears it at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "pdf/writer/OPdfDoc.h"
#include "pdf/writer/OPdfException.h"
#include "pdf/writer/tests/ProvaPng.h"

using namespace vel;

namespace {

std::string S(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

std::vector<uint8_t> PngRgb(int w, int h) {
  prova::Png p;
  p.Width = w;
  p.Height = h;
  p.Rows = prova::Motivo(p);
  return p.Encode();
}

// The text of object n ("n 0 obj\n" to "\nendobj").
std::string Oggetto(const std::string& f, int n) {
  // The leading newline keeps "1 0 obj" from matching inside "11 0 obj". Each object has one
  // before it: the first follows the header's binary comment, the others the previous "endobj".
  const std::string apre = "\n" + std::to_string(n) + " 0 obj\n";
  const size_t a = f.find(apre);
  if (a == std::string::npos) return {};
  const size_t b = f.find("\nendobj\n", a);
  return f.substr(a + apre.size(), b - a - apre.size());
}

// Raw page content of the document's pages, without compression.
std::vector<std::string> Contenuti(OPdfDoc& d) {
  std::vector<std::string> v;
  for (auto& p : d.Pages) v.push_back(p->GetContent());
  return v;
}

}  // namespace

TEST(OPdfDoc, DocumentoVuotoHaUnaPaginaA4) {
  OPdfDoc d(OPdfPageSize::A4);
  const std::string f = S(d.ToBytes());
  ASSERT_EQ(d.Pages.size(), 1u);
  // resources, page tree, content, page, catalogue, information
  EXPECT_EQ(Oggetto(f, 1), "<</ProcSet [/PDF /Text /ImageB /ImageC /ImageI]>>");
  EXPECT_EQ(Oggetto(f, 2), "<</Type /Pages /Kids [4 0 R] /Count 1>>");
  EXPECT_EQ(Oggetto(f, 3), "<</Length 0>>\nstream\n\nendstream");
  EXPECT_EQ(Oggetto(f, 4),
            "<</Type /Page /Parent 2 0 R /MediaBox [0 0 595.2756 841.8898] /Resources 1 0 R /Contents 3 0 R>>");
  EXPECT_EQ(Oggetto(f, 5), "<</Type /Catalog /Pages 2 0 R>>");
  const std::string info = Oggetto(f, 6);
  EXPECT_EQ(info.rfind("<</Author (Folvane) /Creator (ONLIB_PDFN_NET_10) /Producer (ONLIB_PDFN_NET_10 - Folvane) "
                       "/CreationDate (D:",
                       0),
            0u)
      << info;
  // 14 and 9 are the lengths of the two keys with slash and space. The 24 characters compared are
  // the date without its closing parenthesis: "(D:", 14 digits and a 7-character zone. The clock
  // makes the value unpredictable, so the two dates are checked against each other.
  const size_t c = info.find("/CreationDate ") + 14, m = info.find("/ModDate ") + 9;
  EXPECT_EQ(info.substr(c, 24), info.substr(m, 24));
  EXPECT_NE(f.find("trailer\n<< /Size 7 /Root 5 0 R /Info 6 0 R /ID"), std::string::npos);
}

TEST(OPdfDoc, PaginePortanoConSeLoStato) {
  OPdfDoc d(210, 297);
  auto& p1 = d.AddPage();
  EXPECT_EQ(p1.GetContent(), "");
  p1.SetLineWidth(1);
  p1.SetDrawColor({255, 0, 0});
  p1.SetFillColor({0, 128, 255});
  d.AddPage(100, 50);
  d.AddPage();
  const auto c = Contenuti(d);
  // 1 mm is 72 / 25.4 = 2.8346 pt, and 128 / 255 = 0.50196 rounds to 0.5020, printed without its
  // last zero.
  EXPECT_EQ(c[0], "2.8346 w\n1 0 0 RG\n0 0.502 1 rg\n");
  // A PDF page starts with default graphics state, so width and colours set on page one must be
  // written again at the top of later pages.
  EXPECT_EQ(c[1], c[0]);
  EXPECT_EQ(c[2], c[0]);
  EXPECT_EQ(d.CurrentPage, d.Pages[2].get());

  OPdfDoc predefiniti(210, 297);
  predefiniti.AddPage();
  predefiniti.AddPage();
  // Even untouched settings are written on the second page: 0.5669 pt is a 0.2 mm line.
  EXPECT_EQ(predefiniti.Pages[1]->GetContent(), "0.5669 w\n0 0 0 RG\n0 0 0 rg\n");
  EXPECT_EQ(predefiniti.Pages[0]->GetContent(), "");
}

TEST(OPdfDoc, ImmaginiDisegnateERisorse) {
  OPdfDoc d(210, 297);
  auto img = d.AddImage(PngRgb(4, 3));
  auto& p1 = d.AddPage();
  p1.DrawImage(img, 15, 15, 180, 100);
  // The y given is the image's top edge measured down from the page top, while PDF wants its
  // bottom edge measured up: (297 - 15 - 100) mm = 182 mm = 515.9055 pt.
  EXPECT_EQ(p1.GetContent(), "q\n510.2362 0 0 283.4646 42.5197 515.9055 cm\n/Im1 Do\nQ\n");
  auto& p2 = d.AddPage(100, 100);
  p2.DrawImage(img, 0, 0, 100, 100);
  // An image drawn without AddImage is registered on first use.
  auto altra = OPdfImage::FromBytes(PngRgb(2, 2));
  p2.DrawImage(altra, 10, 10, 5, 5);
  p2.DrawImage(altra, 20, 10, 5, 5);
  EXPECT_EQ(d.Images.size(), 2u);
  EXPECT_EQ(d.GetImageResName(altra), "Im2");
  EXPECT_NE(p2.GetContent().find("q\n283.4646 0 0 283.4646 0 0 cm\n/Im1 Do\nQ\n"), std::string::npos);

  // The image already belongs to the document, so registering it again is an error, whereas
  // drawing it again is fine.
  EXPECT_THROW(d.RegisterImage(img), OPdfException);
  const size_t prima = p2.GetContent().size();
  try {
    p2.DrawImage(nullptr, 0, 0, 1, 1);
    FAIL();
  } catch (const OPdfException& e) {
    EXPECT_EQ(e.Tipo(), OPdfErrore::Argomento);
    EXPECT_EQ(GenereDi(e), OGenereErrore::Permanente);
    EXPECT_NE(std::string(e.what()).find("img"), std::string::npos);
  }
  // The argument is checked before anything is written; a stray "q" would leave the page's state
  // stack unbalanced.
  EXPECT_EQ(p2.GetContent().size(), prima);

  // A failed image leaves nothing behind.
  EXPECT_THROW(d.AddImage(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}), OPdfException);
  EXPECT_EQ(d.Images.size(), 2u);

  // With compression off, /Length equals the size of the page text, and the operators can be read
  // in the file.
  d.Compress = false;
  const std::string f = S(d.ToBytes());
  // images first, then resources, page tree, and content + page per page
  EXPECT_NE(Oggetto(f, 1).find("/Width 4 /Height 3"), std::string::npos);
  EXPECT_NE(Oggetto(f, 2).find("/Width 2 /Height 2"), std::string::npos);
  EXPECT_EQ(Oggetto(f, 3), "<</ProcSet [/PDF /Text /ImageB /ImageC /ImageI] /XObject <</Im1 1 0 R /Im2 2 0 R>>>>");
  // The images hold 1 and 2, resources 3 and the tree 4; content 5 goes with page 6 and content 7
  // with page 8.
  EXPECT_EQ(Oggetto(f, 4), "<</Type /Pages /Kids [6 0 R 8 0 R] /Count 2>>");
  EXPECT_EQ(Oggetto(f, 5).rfind("<</Length " + std::to_string(p1.GetContent().size()) + ">>\nstream\nq\n", 0), 0u);
  EXPECT_NE(Oggetto(f, 8).find("/MediaBox [0 0 283.4646 283.4646]"), std::string::npos);
  EXPECT_EQ(Oggetto(f, 9), "<</Type /Catalog /Pages 4 0 R>>");
}

TEST(OPdfDoc, InformazioniESecondaChiamata) {
  OPdfDoc d(210, 297);
  d.Title = "Riunione di luned\xc3\xac";
  d.Author = "";
  d.Subject = "Oggetto (prova)";
  d.Keywords = "a\tb";
  d.Creator = "";
  const std::string f = S(d.ToBytes());
  const std::string info = Oggetto(f, 6);
  // The accented letter turns the whole title into UTF-16 hex, and so does the tab in the
  // keywords. An empty creator is still written as "()", while an empty author drops its key.
  EXPECT_EQ(info.rfind("<</Title <FEFF005200690075006E0069006F006E00650020006400690020006C0075006E0065006400EC> "
                       "/Subject (Oggetto \\(prova\\)) /Keywords <FEFF006100090062> /Creator () /Producer",
                       0),
            0u)
      << info;
  EXPECT_EQ(info.find("/Author"), std::string::npos);

  d.AddPage();  // too late: the file is made once
  EXPECT_EQ(S(d.ToBytes()), f);
  // Equal pointers show that repeated calls hand out the same buffer, not an equal copy.
  EXPECT_EQ(d.ToBytes().data(), d.ToBytes().data());
}

TEST(OPdfDoc, DatePdf) {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so month 2 prints as 03.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  struct Caso {
    int offset;
    const char* atteso;
  };
  // The sign covers hours and minutes together: -210 minutes is 3 h 30 min behind, printed
  // -03'30'.
  for (auto c : {Caso{60, "(D:20260307090503+01'00')"}, Caso{0, "(D:20260307090503+00'00')"},
                 Caso{-210, "(D:20260307090503-03'30')"}, Caso{345, "(D:20260307090503+05'45')"},
                 Caso{-600, "(D:20260307090503-10'00')"}})
    EXPECT_EQ(OPdfDoc::FormatPdfDate(t, c.offset), c.atteso);

  // The machine's zone at that instant: 1 July 2026 12:00 UTC in New York is 08:00, -04'00'.
  setenv("TZ", "America/New_York", 1);
  // The C library caches the zone, so each change of TZ needs tzset to take effect.
  tzset();
  const auto estate = std::chrono::system_clock::from_time_t(1782907200);
  EXPECT_EQ(OPdfDoc::FormatPdfDate(estate), "(D:20260701080000-04'00')");
  setenv("TZ", "Asia/Kolkata", 1);
  tzset();
  EXPECT_EQ(OPdfDoc::FormatPdfDate(estate), "(D:20260701173000+05'30')");
  unsetenv("TZ");
  tzset();
}

TEST(OPdfDoc, ColoriComeOperatori) {
  EXPECT_EQ((OPdfColor{255, 255, 255}.ToFillOp()), "1 1 1 rg");
  // 1 / 255 = 0.0039 and 254 / 255 = 0.9961.
  EXPECT_EQ((OPdfColor{1, 0, 254}.ToStrokeOp()), "0.0039 0 0.9961 RG");
  EXPECT_EQ((OPdfColor{1, 2, 3}.ToString()), "OPdfColor { R = 1, G = 2, B = 3 }");
  EXPECT_EQ(OPdfPageSize::A4.ToString(), "OPdfPageSize { Width = 210, Height = 297 }");
  EXPECT_NE(std::hash<OPdfColor>()({1, 2, 3}), std::hash<OPdfColor>()({3, 2, 1}));
  OPdfDoc d(10, 20);
  auto& p = d.AddPage();
  // On a page 20 mm high, the top (0) maps to 56.69 pt and the bottom (20) to 0.
  EXPECT_DOUBLE_EQ(p.ToPtY(0), 20 * 72 / 25.4);
  EXPECT_DOUBLE_EQ(p.ToPtY(20), 0);
}
