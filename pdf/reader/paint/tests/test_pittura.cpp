// Painting and thumbnails: sizes, blank pages, and pages compared with poppler's rendering.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <cmath>
#include <thread>

#include "VelPercorsiProva.h"
#include "pdf/reader/paint/OPdfSkia.h"
#include "pdf/reader/tests/Strumenti.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

// A one-page PDF with the given page dictionary extras and content, with a correct xref.
std::string Pdf(const std::string& contenuto, const std::string& pagina = "/MediaBox [0 0 595 842]") {
  std::vector<std::string> ogg = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R " + pagina +
          " /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(contenuto.size()) + " >>\nstream\n" + contenuto + "\nendstream"};
  std::string s = "%PDF-1.4\n";
  std::vector<size_t> off;
  for (size_t i = 0; i < ogg.size(); ++i) {
    off.push_back(s.size());
    s += std::to_string(i + 1) + " 0 obj\n" + ogg[i] + "\nendobj\n";
  }
  size_t x = s.size();
  s += "xref\n0 " + std::to_string(ogg.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : off) {
    char b[32];
    std::snprintf(b, sizeof b, "%010zu 00000 n \n", o);
    s += b;
  }
  s += "trailer\n<< /Size " + std::to_string(ogg.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(x) +
       "\n%%EOF\n";
  return s;
}

QImage DaPng(const std::string& png) {
  return QImage::fromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()));
}

// Mean absolute difference of 4×4-block averages, 0 (same) to 1; blocks smooth out the
// anti-aliasing and glyph-shape differences between two renderers.
double Differenza(QImage a, QImage b) {
  a = a.convertToFormat(QImage::Format_RGB32);
  b = b.convertToFormat(QImage::Format_RGB32).scaled(a.size());
  double tot = 0;
  int n = 0;
  for (int y = 0; y + 4 <= a.height(); y += 4)
    for (int x = 0; x + 4 <= a.width(); x += 4) {
      double sa = 0, sb = 0;
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
          sa += qGray(a.pixel(x + i, y + j));
          sb += qGray(b.pixel(x + i, y + j));
        }
      tot += std::fabs(sa - sb) / (16 * 255.0);
      ++n;
    }
  return n ? tot / n : 1;
}

double Inchiostro(const QImage& a) {
  double t = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) t += 1 - qGray(a.pixel(x, y)) / 255.0;
  return t / (a.width() * a.height());
}

}  // namespace

TEST(Anteprima, DimensioniAdattate) {
  struct Caso {
    std::string pagina;
    int w, h, attesoW, attesoH;
  };
  const Caso casi[] = {
      {"/MediaBox [0 0 595 842]", 720, 1022, 720, 1019},
      {"/MediaBox [0 0 595 842]", 300, 300, 212, 300},
      {"/MediaBox [0 0 595 842] /Rotate 90", 720, 1022, 720, 509},
      {"/MediaBox [0 0 0 0]", 300, 300, 232, 300},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.pagina);
    auto png = OPdfAnteprima::Png(Pdf("", c.pagina), c.w, c.h);
    ASSERT_TRUE(png.has_value());
    QImage img = DaPng(*png);
    EXPECT_EQ(img.width(), c.attesoW);
    EXPECT_EQ(img.height(), c.attesoH);
    EXPECT_EQ(Inchiostro(img), 0.0);  // empty page: all white
  }
  EXPECT_FALSE(OPdfAnteprima::Png("not a pdf at all", 300, 300).has_value());
  EXPECT_FALSE(OPdfAnteprima::Png("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>", 300, 300)
                   .has_value());
}

TEST(Anteprima, GeometriaDellaPagina) {
  // The page box corner (100, 500) is the top-left pixel; a filled square lands there.
  auto png = OPdfAnteprima::Png(Pdf("0 0 1 rg 100 480 20 20 re f", "/MediaBox [100 100 500 500]"), 400, 400);
  ASSERT_TRUE(png);
  QImage img = DaPng(*png);
  EXPECT_EQ(QColor(img.pixel(5, 5)), QColor(0, 0, 255));
  EXPECT_EQ(QColor(img.pixel(30, 30)), QColor(255, 255, 255));
  // A 0.1-unit line under a 0.25 scale is still one pixel wide.
  auto sottile = OPdfAnteprima::Png(Pdf("0.1 w 0 0 m 595 842 l S"), 149, 211);
  ASSERT_TRUE(sottile);
  EXPECT_GT(Inchiostro(DaPng(*sottile)), 0.001);
  // Clip inside q/Q ends at Q.
  auto clip =
      OPdfAnteprima::Png(Pdf("q 0 0 10 10 re W n 1 0 0 rg 0 0 595 842 re f Q 0 1 0 rg 500 800 95 42 re f"), 595, 842);
  ASSERT_TRUE(clip);
  QImage c = DaPng(*clip);
  EXPECT_EQ(QColor(c.pixel(590, 5)), QColor(0, 255, 0));
  EXPECT_EQ(QColor(c.pixel(300, 400)), QColor(255, 255, 255));
  EXPECT_EQ(QColor(c.pixel(3, 838)), QColor(255, 0, 0));
}

// Real pages rendered at 150 dpi beside pdftoppm's rendering of the same file: the block
// difference must stay under 0.03, and both must carry a similar amount of ink.
TEST(Anteprima, ComePoppler) {
  test::CartellaTemporanea dir;
  provapdf::Scrivi(dir / "t.ps", provapdf::PostScript(1, 40));
  fs::path gs = dir / "gs.pdf", cairo = dir / "cairo.pdf";
  ASSERT_TRUE(provapdf::Esegui("ps2pdf " + (dir / "t.ps").string() + " " + gs.string()));
  ASSERT_TRUE(provapdf::Esegui("pdftocairo -pdf " + gs.string() + " " + cairo.string()));
  // An embedded TrueType program (ghostscript embeds the system's DejaVu Sans).
  std::string ps = provapdf::PostScript(1, 40);
  for (size_t p; (p = ps.find("/Helvetica")) != std::string::npos;) ps.replace(p, 10, "/DejaVuSans");
  provapdf::Scrivi(dir / "tt.ps", ps);
  fs::path tt = dir / "tt.pdf";
  ASSERT_TRUE(provapdf::Esegui("ps2pdf -sFONTPATH=/usr/share/fonts/truetype/dejavu " + (dir / "tt.ps").string() + " " +
                               tt.string()));
  for (const fs::path& f : {gs, cairo, tt}) {
    SCOPED_TRACE(f.string());
    ASSERT_TRUE(provapdf::Esegui("pdftoppm -r 150 -png -singlefile " + f.string() + " " + (dir / "ref").string()));
    QImage ref(QString::fromStdString((dir / "ref.png").string()));
    ASSERT_FALSE(ref.isNull());
    OPdfLDocumento doc(provapdf::Leggi(f));
    auto p = doc.PrimaPagina();
    ASSERT_TRUE(p);
    QImage nostra = OPdfAnteprima::Raster(doc, *p, 1240, 1754);
    EXPECT_NEAR(nostra.width(), ref.width(), 2);
    EXPECT_NEAR(nostra.height(), ref.height(), 2);
    double d = Differenza(nostra, ref);
    EXPECT_LT(d, 0.03);
    EXPECT_NEAR(Inchiostro(nostra), Inchiostro(ref), 0.25 * Inchiostro(ref));
    nostra.save(QString::fromStdString((dir / "nostra.png").string()));
  }
}

// A JPEG image passed through encoded, and a decoded RGB image, land where their matrix says.
TEST(Anteprima, Immagini) {
  QImage rosso(16, 16, QImage::Format_RGB32);
  rosso.fill(QColor(220, 20, 20));
  QByteArray jpg;
  {
    QBuffer b(&jpg);
    b.open(QIODevice::WriteOnly);
    rosso.save(&b, "JPG", 95);
  }
  std::string dct(jpg.constData(), static_cast<size_t>(jpg.size()));
  std::string rgb;
  for (int i = 0; i < 4; ++i) rgb += std::string("\x00\x00\xff", 3);
  std::string pdf = provapdf::Pagina(
      "q 100 0 0 100 50 50 cm /J Do Q q 100 0 0 100 300 300 cm /R Do Q", "/XObject << /J 5 0 R /R 6 0 R >>",
      {provapdf::Flusso(
           "/Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", dct),
       provapdf::Flusso("/Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8", rgb)});
  auto png = OPdfAnteprima::Png(pdf, 612, 792);
  ASSERT_TRUE(png);
  QImage img = DaPng(*png);
  QColor j(img.pixel(100, 792 - 100)), r(img.pixel(350, 792 - 350)), bianco(img.pixel(200, 792 - 200));
  EXPECT_GT(j.red(), 180);
  EXPECT_LT(j.green(), 60);
  EXPECT_EQ(r, QColor(0, 0, 255));
  EXPECT_EQ(bianco, QColor(255, 255, 255));
}

// Damaged files found by fuzzing: painting them ends normally.
TEST(Anteprima, FileDanneggiati) {
  for (const char* nome : {"glifo_enorme.pdf"}) {
    std::string dati = provapdf::Leggi(fs::path(VELMARIS_TEST_DATA) / nome);
    ASSERT_FALSE(dati.empty()) << nome;
    (void)OPdfAnteprima::Png(dati, 300, 300);
    (void)OPdfAnteprima::Png(dati, 720, 1022);
  }
}

// A bilevel image that ghostscript stores as Group 4 fax data in an inline image: painted like
// poppler paints it.
TEST(Anteprima, ImmagineFax) {
  const int w = 240, h = 120;
  std::string hex;
  static const char* cifre = "0123456789abcdef";
  for (int y = 0; y < h; ++y)
    for (int x0 = 0; x0 < w; x0 += 8) {
      int v = 0;
      for (int x = x0; x < x0 + 8; ++x) {
        bool bianco = ((x / 12 + y / 10) % 2 == 0) || (std::abs(x - 120) + std::abs(y - 60) < 30);
        v = v * 2 + (bianco ? 0 : 1);
      }
      hex += cifre[v >> 4];
      hex += cifre[v & 15];
    }
  test::CartellaTemporanea dir;
  provapdf::Scrivi(dir / "f.ps",
                   "%!PS\n<< /PageSize [595 842] >> setpagedevice\n100 500 translate 360 180 scale\n240 120 1 "
                   "[240 0 0 -120 0 120] {<" +
                       hex + ">} image\nshowpage\n");
  // Group 4 (ghostscript's default) and one-dimensional Group 3 (K 0).
  for (const char* k : {"", "-c \"<< /MonoImageDict << /K 0 /Columns 240 >> >> setdistillerparams\" -f "}) {
    SCOPED_TRACE(k);
    fs::path f = dir / "f.pdf";
    ASSERT_TRUE(
        provapdf::Esegui("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dAutoFilterMonoImages=false "
                         "-dMonoImageFilter=/CCITTFaxEncode -sOutputFile=" +
                         f.string() + " " + k + (dir / "f.ps").string()));
    ASSERT_TRUE(provapdf::Esegui("qpdf --qdf --object-streams=disable " + f.string() + " " + (dir / "q.pdf").string()));
    ASSERT_NE(provapdf::Leggi(dir / "q.pdf").find("/CCF"), std::string::npos);
    ASSERT_TRUE(provapdf::Esegui("pdftoppm -r 150 -png -singlefile " + f.string() + " " + (dir / "ref").string()));
    QImage ref(QString::fromStdString((dir / "ref.png").string()));
    OPdfLDocumento doc(provapdf::Leggi(f));
    QImage nostra = OPdfAnteprima::Raster(doc, *doc.PrimaPagina(), ref.width(), ref.height());
    EXPECT_LT(Differenza(nostra, ref), 0.01);
    EXPECT_NEAR(Inchiostro(nostra), Inchiostro(ref), 0.05 * Inchiostro(ref));
  }
}

namespace {
// Width in pixels of the inked columns of an image.
int LarghezzaInchiostro(const QImage& img) {
  int minx = img.width(), maxx = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) < 128) {
        minx = std::min(minx, x);
        maxx = std::max(maxx, x);
      }
  return maxx < minx ? 0 : maxx - minx + 1;
}
std::string PdfConFont(const std::string& font, const std::string& testo) {
  return provapdf::Pagina("BT /F1 100 Tf 50 300 Td (" + testo + ") Tj ET", "/Font << /F1 " + font + " >>");
}
}  // namespace

// A glyph drawn from a system typeface is scaled to the advance the file gives it, by at most 2.
TEST(Anteprima, LarghezzaDeiGlifi) {
  auto ink = [](const std::string& widths) {
    auto png = OPdfAnteprima::Png(
        PdfConFont("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 77 /Widths [" + widths + "] >>",
                   "M"),
        612, 792);
    return png ? LarghezzaInchiostro(DaPng(*png)) : 0;
  };
  int normale = ink("833"), doppio = ink("1666"), triplo = ink("2499");
  ASSERT_GT(normale, 40);
  EXPECT_NEAR(static_cast<double>(doppio) / normale, 2.0, 0.1);
  EXPECT_EQ(triplo, doppio);
  // Bold serif without a program: a bold serif typeface, heavier than the regular one.
  auto inchiostro = [](const char* base) {
    auto png = OPdfAnteprima::Png(
        PdfConFont(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + base + " >>", "Hamburg"), 612, 792);
    return png ? Inchiostro(DaPng(*png)) : 0.0;
  };
  EXPECT_GT(inchiostro("Times-Bold"), 1.2 * inchiostro("Times-Roman"));
}

// LibreOffice's export painted like poppler paints it, page by page.
TEST(Anteprima, LibreOffice) {
  test::CartellaTemporanea dir;
  fs::path f = provapdf::LibreOffice(dir.Percorso());
  ASSERT_FALSE(f.empty());
  OPdfLDocumento doc(provapdf::Leggi(f));
  auto pagine = doc.Pagine();
  for (size_t i = 0; i < pagine.size(); ++i) {
    std::string n = std::to_string(i + 1);
    ASSERT_TRUE(provapdf::Esegui("pdftoppm -r 150 -png -singlefile -f " + n + " -l " + n + " " + f.string() + " " +
                                 (dir / ("ref" + n)).string()));
    QImage ref(QString::fromStdString((dir / ("ref" + n + ".png")).string()));
    QImage nostra = OPdfAnteprima::Raster(doc, pagine[i], ref.width(), ref.height());
    EXPECT_LT(Differenza(nostra, ref), 0.03) << "page " << n;
    EXPECT_NEAR(Inchiostro(nostra), Inchiostro(ref), 0.1 * Inchiostro(ref) + 1e-4) << "page " << n;
  }
}

// LibreOffice embeds TrueType subsets whose only cmap, a Mac one, numbers the glyphs in order of
// first use; with more glyphs than the letters' own codes, a letter taken for a code draws another
// glyph. The painted title reads as the file's text.
TEST(Anteprima, SottoinsiemeConCodiciMac) {
  if (!provapdf::Ha("tesseract")) GTEST_SKIP() << "tesseract missing";
  test::CartellaTemporanea dir;
  OPdfLDocumento doc(provapdf::Leggi(fs::path(VELMARIS_TEST_DATA) / "codici_mac.pdf"));
  auto p = doc.PrimaPagina();
  ASSERT_TRUE(p);
  // The top of the page, where the title and the version line stand.
  QImage img = OPdfAnteprima::Raster(doc, *p, 1240, 1754).copy(0, 0, 1240, 400);
  ASSERT_TRUE(img.save(QString::fromStdString((dir / "pagina.png").string())));
  // One thread: on a busy machine its thread pool only waits.
  ASSERT_TRUE(
      provapdf::Esegui("OMP_THREAD_LIMIT=1 tesseract " + (dir / "pagina.png").string() + " " + (dir / "ocr").string()));
  std::string letto = provapdf::Leggi(dir / "ocr.txt");
  EXPECT_NE(letto.find("GNU GENERAL PUBLIC LICENSE"), std::string::npos) << letto;
  EXPECT_NE(letto.find("Version 3, 29 June 2007"), std::string::npos) << letto;
}

// Glyphs are drawn in the order of the content whatever the painter gathers: a fill shown after
// text covers it, text under a clip stays clipped after Q (also from a level within), text shown
// before a clip is not clipped by it, and so does text of another colour.
TEST(Anteprima, OrdineDeiGlifi) {
  const std::string testo = "BT /F1 40 Tf 100 700 Td (Hamburg Hamburg) Tj ET ";
  struct Caso {
    std::string contenuto;
    bool inchiostro;
  } casi[] = {
      {testo, true},
      {testo + "1 1 1 rg 0 0 595 842 re f", false},
      {"q 0 0 10 10 re W n " + testo + "Q", false},
      {"q 0 0 10 10 re W n " + testo + "Q 0 0 10 10 re f", true},
      {"q 0 0 10 10 re W n q " + testo + "Q Q", false},
      {"q " + testo + "Q q 0 0 10 10 re W n Q", true},
      {"BT /F1 40 Tf 100 700 Td 1 1 1 rg (Hamburg) Tj 0 0 0 rg (Hamburg) Tj ET 1 1 1 rg 0 0 595 750 re f", false},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.contenuto);
    auto png = OPdfAnteprima::Png(Pdf(c.contenuto), 595, 842);
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(Inchiostro(DaPng(*png)) > 0, c.inchiostro);
  }
}

// Pages painted one after another in one document, painted again, and painted on another thread
// (with a typeface store of its own, gone when it ends) come out as each page painted from a
// freshly opened file: what is kept from page to page never stands in for what a page draws.
TEST(Anteprima, PagineDiUnDocumento) {
  if (!provapdf::Ha("ps2pdf")) GTEST_SKIP() << "ghostscript missing";
  test::CartellaTemporanea dir;
  provapdf::Scrivi(dir / "t.ps", provapdf::PostScript(4, 45));
  ASSERT_TRUE(provapdf::Esegui("ps2pdf " + (dir / "t.ps").string() + " " + (dir / "gs.pdf").string()));
  std::vector<fs::path> file = {dir / "gs.pdf"};
  if (provapdf::Esegui("pdftocairo -pdf " + (dir / "gs.pdf").string() + " " + (dir / "cairo.pdf").string()))
    file.push_back(dir / "cairo.pdf");
  for (const fs::path& f : file) {
    SCOPED_TRACE(f.filename().string());
    const std::string dati = provapdf::Leggi(f);
    auto dipingi = [](OPdfLDocumento& d, const OPdfLPagina& p) { return OPdfAnteprima::Raster(d, p, 612, 792); };
    std::vector<QImage> attese;
    for (size_t i = 0;; ++i) {
      OPdfLDocumento d(dati);
      auto p = d.Pagine();
      if (i >= p.size()) break;
      attese.push_back(dipingi(d, p[i]));
    }
    ASSERT_EQ(attese.size(), 4u);
    ASSERT_GT(Inchiostro(attese[0]), 0.001);
    OPdfLDocumento doc(dati);
    auto pagine = doc.Pagine();
    auto confronta = [&](const std::vector<QImage>& ottenute, const char* come) {
      ASSERT_EQ(ottenute.size(), attese.size()) << come;
      for (size_t i = 0; i < attese.size(); ++i) EXPECT_TRUE(ottenute[i] == attese[i]) << come << ", page " << i + 1;
    };
    auto tutte = [&](OPdfLDocumento& d) {
      std::vector<QImage> v;
      for (auto& p : pagine) v.push_back(dipingi(d, p));
      return v;
    };
    confronta(tutte(doc), "in order");
    std::vector<QImage> indietro;
    for (size_t i = pagine.size(); i-- > 0;) indietro.insert(indietro.begin(), dipingi(doc, pagine[i]));
    confronta(indietro, "backwards");
    // A document first painted on another thread, then here.
    OPdfLDocumento altro(dati);
    pagine = altro.Pagine();
    std::vector<QImage> altrove;
    std::thread t([&] { altrove = tutte(altro); });
    t.join();
    confronta(altrove, "on another thread");
    confronta(tutte(altro), "after the other thread");
  }
}

namespace {
// A small Type 1 program made here as font tools make one: cleartext part, eexec-encrypted
// private part with encrypted charstrings. Glyphs: "quadrato", a full em square; "barra", a bar
// 100 units wide; "alto", a bar from three ems below the baseline to one above (as the large
// delimiters of math fonts reach); the built-in encoding puts quadrato at 'A'.
std::string Cifra(const std::string& chiaro, uint16_t r) {
  std::string s = std::string("\0\0\0\0", 4) + chiaro;
  for (char& c : s) {
    uint8_t v = static_cast<uint8_t>(static_cast<uint8_t>(c) ^ (r >> 8));
    r = static_cast<uint16_t>((v + r) * 52845u + 22719u);
    c = static_cast<char>(v);
  }
  return s;
}
std::string Tratto(std::initializer_list<int> numeri, uint8_t comando) {
  std::string s;
  for (int v : numeri) {
    if (v >= -107 && v <= 107) {
      s += static_cast<char>(v + 139);
    } else if (v >= 108 && v <= 1131) {
      s += static_cast<char>(((v - 108) >> 8) + 247);
      s += static_cast<char>((v - 108) & 0xFF);
    } else if (v <= -108 && v >= -1131) {
      s += static_cast<char>(((-v - 108) >> 8) + 251);
      s += static_cast<char>((-v - 108) & 0xFF);
    } else {
      s += static_cast<char>(255);
      for (int b = 24; b >= 0; b -= 8) s += static_cast<char>((static_cast<uint32_t>(v) >> b) & 0xFF);
    }
  }
  return s + static_cast<char>(comando);
}
// hsbw (advance w), a closed rectangle w wide from y0 to y1, endchar.
std::string Rettangolo(int w, int y0, int y1) {
  if (w == 0) return Tratto({0, 0}, 13) + Tratto({}, 14);
  return Tratto({0, w}, 13) + Tratto({0, y0}, 21) + Tratto({w, 0}, 5) + Tratto({0, y1 - y0}, 5) + Tratto({-w, 0}, 5) +
         Tratto({}, 9) + Tratto({}, 14);
}
struct ProgrammaType1 {
  std::string Dati;
  size_t Chiaro = 0, Cifrato = 0;
};
ProgrammaType1 Type1() {
  std::string chiaro =
      "%!PS-AdobeFont-1.0: Prova 001.000\n11 dict begin\n/FontName /Prova def\n/PaintType 0 def\n"
      "/FontType 1 def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/FontBBox {0 0 1000 1000} readonly def\n"
      "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 65 /quadrato put\nreadonly def\n"
      "currentdict end\ncurrentfile eexec\n";
  std::string privato =
      "dup /Private 8 dict dup begin\n/RD {string currentfile exch readstring pop} executeonly def\n"
      "/ND {noaccess def} executeonly def\n/NP {noaccess put} executeonly def\n/MinFeature {16 16} def\n"
      "/password 5839 def\n/lenIV 4 def\n/BlueValues [] def\nend\n2 index /CharStrings 4 dict dup begin\n";
  struct Glifo {
    const char* nome;
    int w, y0, y1;
  };
  for (auto [nome, w, y0, y1] :
       {Glifo{".notdef", 0, 0, 0}, {"quadrato", 1000, 0, 1000}, {"barra", 100, 0, 1000}, {"alto", 100, -3000, 1000}}) {
    std::string cs = Cifra(Rettangolo(w, y0, y1), 4330);
    privato += std::string("/") + nome + " " + std::to_string(cs.size()) + " RD " + cs + " ND\n";
  }
  privato +=
      "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n";
  std::string cifrato = Cifra(privato, 55665);
  std::string coda;
  for (int i = 0; i < 8; ++i) coda += std::string(64, '0') + "\n";
  coda += "cleartomark\n";
  return {chiaro + cifrato + coda, chiaro.size(), cifrato.size()};
}
// A page with the Type 1 program above as /F1 and Helvetica as /F2: by default showing `testo` at
// 100 points from (100, 300).
std::string PdfType1(const std::string& codifica, const std::string& testo, std::string contenuto = "") {
  ProgrammaType1 p = Type1();
  if (contenuto.empty()) contenuto = "BT /F1 100 Tf 100 300 Td (" + testo + ") Tj ET";
  return provapdf::Pagina(
      contenuto,
      "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Prova /FirstChar 65 /LastChar 67 /Widths [1000 "
      "100 1000] " +
          codifica + " /FontDescriptor 5 0 R >> /F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
      {"<< /Type /FontDescriptor /FontName /ABCDEF+Prova /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent "
       "1000 /Descent 0 /CapHeight 1000 /StemV 80 /FontFile 6 0 R >>",
       provapdf::Flusso("/Length1 " + std::to_string(p.Chiaro) + " /Length2 " + std::to_string(p.Cifrato) +
                            " /Length3 " + std::to_string(p.Dati.size() - p.Chiaro - p.Cifrato),
                        p.Dati)});
}
}  // namespace

// An embedded Type 1 program draws its own glyphs: by the program's built-in encoding, by the
// names the Differences give, and nothing from a system typeface for a name it does not have.
TEST(Anteprima, ProgrammiType1) {
  struct Caso {
    const char* nome;
    std::string codifica, testo;
    int larghezza;  // inked columns: 100 for the square, 10 for the bar, 0 for nothing
    bool pieno;     // the square's inside wholly inked
  } casi[] = {
      {"built-in encoding", "", "A", 100, true},
      {"Differences", "/Encoding << /Differences [65 /quadrato /barra] >>", "AB", 110, true},
      {"Differences over a named encoding", "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [66 /barra] >>",
       "B", 10, false},
      {"a name the program lacks", "/Encoding << /Differences [65 /assente] >>", "A", 0, false},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    auto png = OPdfAnteprima::Png(PdfType1(c.codifica, c.testo), 612, 792);
    ASSERT_TRUE(png.has_value());
    QImage img = DaPng(*png);
    EXPECT_NEAR(LarghezzaInchiostro(img), c.larghezza, 2);
    if (c.pieno) {
      // The em square stands on the baseline at (100, 300): pixels 100..200 across, 392..492 down.
      QImage dentro = img.copy(104, 396, 92, 92);
      EXPECT_GT(Inchiostro(dentro), 0.97);
    }
  }
}

// A page is filled white band by band as the drawing reaches it: whatever reaches past a line of
// text (a glyph three ems deep, rotated text, text drawn bottom first, a mitred stroke, a large
// glyph filled as an outline, an image) finds white under it, and the page equals one painted on
// a canvas filled white beforehand. A black page painted just before leaves its memory to be
// reused, so a band left unfilled would show.
TEST(Anteprima, PaginaImbiancataAPoco) {
  const std::string riga = "BT /F2 12 Tf 72 700 Td (Hamburg Hamburg Hamburg) Tj 0 -14 Td (Hamburg) Tj ET ";
  struct Caso {
    const char* nome;
    std::string contenuto;
  } casi[] = {
      {"deep glyph", riga + "BT /F1 20 Tf 72 500 Td (C) Tj ET BT /F2 12 Tf 72 300 Td (Hamburg) Tj ET"},
      {"rotated text", "BT 0 1 -1 0 300 100 Tm /F2 30 Tf (Hamburg Hamburg Hamburg) Tj ET " + riga},
      {"bottom first", "BT /F2 12 Tf 72 100 Td (Hamburg) Tj 0 600 Td (Hamburg) Tj 0 -300 Td (Hamburg) Tj ET"},
      {"mitred stroke", riga + "20 w 10 M 100 400 m 400 410 l 100 420 l S BT /F2 12 Tf 72 200 Td (Hamburg) Tj ET"},
      {"large glyph", riga + "BT /F2 400 Tf 50 200 Td (H) Tj ET BT /F2 12 Tf 72 100 Td (Hamburg) Tj ET"},
      {"image", riga + "q 200 0 0 100 100 300 cm BI /W 2 /H 2 /CS /G /BPC 8 ID 0a~Z EI Q"},
  };
  const std::string nero = provapdf::Pagina("0 0 0 rg 0 0 612 792 re f");
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    OPdfLDocumento doc(PdfType1("/Encoding << /Differences [67 /alto] >>", "", c.contenuto));
    auto p = doc.PrimaPagina();
    ASSERT_TRUE(p);
    QImage attesa(1275, 1650, QImage::Format_ARGB32_Premultiplied);
    attesa.fill(Qt::white);
    {
      QPainter painter(&attesa);
      OPdfSkia tela(painter, *p, 1275 / 612.0);
      OPdfLDisegno(doc, tela).Pagina(*p);
    }
    {
      OPdfLDocumento d(nero);
      (void)OPdfAnteprima::Raster(d, *d.PrimaPagina(), 1275, 1650);
    }
    QImage img = OPdfAnteprima::Raster(doc, *p, 1275, 1650);
    ASSERT_EQ(img.size(), attesa.size());
    EXPECT_TRUE(img == attesa);
    EXPECT_EQ(QColor(img.pixel(0, 0)), QColor(Qt::white));
    EXPECT_EQ(QColor(img.pixel(1274, 1649)), QColor(Qt::white));
    EXPECT_GT(Inchiostro(img), 0.0001);
  }
}

// A page's canvas is used again for the next page only once its image is gone: an image still
// held keeps its pixels while other pages are painted, and a page painted on a used canvas equals
// the same page painted on a fresh one.
TEST(Anteprima, TelaRiusata) {
  OPdfLDocumento nero(provapdf::Pagina("0 0 0 rg 0 0 612 792 re f"));
  OPdfLDocumento testo(
      Pdf("BT /F1 24 Tf 72 700 Td (Hamburg) Tj ET 0 0 1 rg 100 100 50 50 re f", "/MediaBox [0 0 612 792]"));
  auto dipingi = [](OPdfLDocumento& d) { return OPdfAnteprima::Raster(d, *d.PrimaPagina(), 1275, 1650); };
  const QImage prima = dipingi(testo).copy();  // a canvas of its own
  QImage tenuta = dipingi(nero);
  QImage dopo = dipingi(testo);
  EXPECT_TRUE(dopo == prima);
  EXPECT_EQ(Inchiostro(tenuta), 1.0);
  tenuta = QImage();
  dopo = QImage();
  for (int i = 0; i < 2; ++i) {
    (void)dipingi(nero);
    EXPECT_TRUE(dipingi(testo) == prima) << i;
  }
}

// A canvas used again is filled white only where the page before may have drawn: whatever that
// page drew (text of every size and direction, a glyph three ems deep, a large glyph filled as an
// outline, a mitred stroke, a fill, an image, text at the canvas's edges, text the painter draws
// under a clip, glyphs of other colours overlapping a line), the next page painted there equals
// itself painted on a fresh canvas. A page changed by whoever holds it leaves nothing behind
// either.
TEST(Anteprima, TelaDopoUnAltraPagina) {
  const std::string riga = "BT /F2 12 Tf 72 700 Td (Hamburg Hamburg Hamburg) Tj 0 -14 Td (Hamburg) Tj ET ";
  const std::string prima[] = {
      riga,
      "BT /F1 20 Tf 300 500 Td (C) Tj ET",
      "BT 0 1 -1 0 590 100 Tm /F2 30 Tf (Hamburg Hamburg Hamburg) Tj ET",
      "BT 0.7 -0.7 0.7 0.7 100 600 Tm /F2 40 Tf (Hamburg) Tj ET",
      "BT /F2 12 Tf 560 5 Td (Hamburg) Tj -560 780 Td (Hamburg) Tj ET",
      "BT /F2 400 Tf 50 200 Td (H) Tj ET",
      "20 w 10 M 100 400 m 400 410 l 100 420 l S",
      "0 0 1 rg 420 60 100 30 re f",
      "q 200 0 0 100 300 300 cm BI /W 2 /H 2 /CS /G /BPC 8 ID 0a~Z EI Q",
      "q 72 690 m 200 720 l 72 720 l h W n BT /F2 24 Tf 72 700 Td (Hamburg) Tj ET Q",
      "q 100.3 650 60.2 100 re W n BT /F2 24 Tf 72 700 Td (Hamburg Hamburg) Tj ET Q",
      "BT /F2 12 Tf 72 700 Td (Hamburg) Tj 1 0 0 rg 0 -3 Td (gggg) Tj 0 0 1 rg 0.5 -3 Td (ffff) Tj ET",
  };
  const std::string dopo[] = {"", "BT /F2 12 Tf 72 300 Td (Hamburg) Tj ET"};
  auto dipingi = [](const std::string& pdf) {
    OPdfLDocumento d(pdf);
    return OPdfAnteprima::Raster(d, *d.PrimaPagina(), 1275, 1650);
  };
  auto sempre = [](const std::string& pdf) {
    OPdfLDocumento d(pdf);
    QImage img(1275, 1650, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter painter(&img);
    OPdfSkia tela(painter, *d.PrimaPagina(), 1275 / 612.0);
    OPdfLDisegno(d, tela).Pagina(*d.PrimaPagina());
    return img;
  };
  for (const std::string& b : dopo) {
    const std::string pdfB = PdfType1("/Encoding << /Differences [67 /alto] >>", "", b.empty() ? " " : b);
    const QImage attesa = sempre(pdfB);
    for (const std::string& a : prima) {
      SCOPED_TRACE(a + " | " + b);
      EXPECT_GT(Inchiostro(dipingi(PdfType1("/Encoding << /Differences [67 /alto] >>", "", a))), 0.00001);
      EXPECT_TRUE(dipingi(pdfB) == attesa);
    }
    {
      QImage cambiata = dipingi(PdfType1("/Encoding << /Differences [67 /alto] >>", "", riga));
      cambiata.fill(Qt::black);
    }
    EXPECT_TRUE(dipingi(pdfB) == attesa);
  }
}

// Lines of the same codes and text in three fonts, sizes and colours, the fonts taken in turn:
// each line is painted as it is painted alone, so no font, size or colour lends its glyphs to
// another.
TEST(Anteprima, StessiCodiciInAltriCaratteri) {
  const std::string righe[] = {
      "BT /F1 20 Tf 72 700 Td (Hamburg) Tj ET", "BT /F2 20 Tf 72 650 Td (Hamburg) Tj ET",
      "BT /F1 20 Tf 72 600 Td (Hamburg) Tj ET", "BT /F3 20 Tf 72 550 Td (Hamburg) Tj ET",
      "BT /F2 30 Tf 72 500 Td (Hamburg) Tj ET", "BT 1 0 0 rg /F2 20 Tf 72 450 Td (Hamburg) Tj ET",
      "BT /F1 12 Tf 72 400 Td (Hamburg) Tj ET", "BT /F3 20 Tf 72 350 Td (Hamburg) Tj ET",
  };
  auto dipingi = [](const std::string& contenuto) {
    OPdfLDocumento d(
        provapdf::Pagina(contenuto,
                         "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /F2 << /Type "
                         "/Font /Subtype /Type1 /BaseFont /Times-Roman >> /F3 << /Type /Font /Subtype "
                         "/Type1 /BaseFont /Courier >> >>"));
    return OPdfAnteprima::Raster(d, *d.PrimaPagina(), 1275, 1650).copy();
  };
  std::string tutte;
  QImage attesa(1275, 1650, QImage::Format_ARGB32_Premultiplied);
  attesa.fill(Qt::white);
  for (const std::string& r : righe) {
    tutte += "q " + r + " Q\n";
    const QImage sola = dipingi(r);
    ASSERT_GT(Inchiostro(sola), 0.00001) << r;
    for (int y = 0; y < sola.height(); ++y) {
      auto* a = reinterpret_cast<QRgb*>(attesa.scanLine(y));
      auto* s = reinterpret_cast<const QRgb*>(sola.constScanLine(y));
      for (int x = 0; x < sola.width(); ++x)
        if (s[x] != 0xFFFFFFFFu) a[x] = s[x];
    }
  }
  EXPECT_TRUE(dipingi(tutte) == attesa);
}

namespace {
// The pixels that differ between a page painted with our own glyph masks (on an ARGB32
// premultiplied canvas) and the same page the painter draws alone (on an RGB32 one); `inchiostro`
// gets the share of our page that is inked.
int DiversiDalPittore(OPdfLDocumento& doc, const OPdfLPagina& p, double& inchiostro) {
  const bool girata = p.Rotazione == 90;
  auto dipingi = [&](QImage::Format formato) {
    QImage img(girata ? 1650 : 1275, girata ? 1275 : 1650, formato);
    img.fill(Qt::white);
    {
      QPainter painter(&img);
      OPdfSkia tela(painter, p, 1275 / 612.0, &doc);
      OPdfLDisegno(doc, tela).Pagina(p);
    }
    return img.convertToFormat(QImage::Format_RGB32);
  };
  const QImage nostra = dipingi(QImage::Format_ARGB32_Premultiplied), sua = dipingi(QImage::Format_RGB32);
  inchiostro = Inchiostro(nostra);
  int diversi = 0;
  for (int y = 0; y < nostra.height(); ++y)
    for (int x = 0; x < nostra.width(); ++x) diversi += nostra.pixel(x, y) != sua.pixel(x, y);
  return diversi;
}
}  // namespace

// Glyphs are blended from masks of our own on an ARGB32 canvas, and drawn by the painter itself on
// an RGB32 one: both must give the same pixels, whatever lends a mask to what (fonts, sizes,
// colours, quarter-pixel positions, stretched widths), at the canvas's edges and under clips
// (rectangles a glyph lies inside, outside or across, nested, undone by Q, on a rotated page, and
// a shape that is no rectangle).
TEST(Anteprima, MaschereComeIlPittore) {
  const std::string risorse =
      "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /F2 << /Type /Font /Subtype /Type1 "
      "/BaseFont /Times-Roman >> /F3 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >>";
  // The same glyphs at x + 0, 0.12, 0.24 … points (a quarter pixel is 0.12 points at this scale).
  std::string quarti;
  for (int i = 0; i < 10; ++i)
    quarti +=
        "BT /F1 11 Tf " + std::to_string(72 + 0.12 * i) + " " + std::to_string(700 - 14 * i) + " Td (mmmm) Tj ET ";
  // Every code of the font on one line, at a size whose masks do not all fit on one scratch image.
  std::string tutti;
  for (int c = 33; c < 256; ++c)
    if (c != '(' && c != ')' && c != '\\') tutti += static_cast<char>(c);
  struct Caso {
    const char* nome;
    std::string contenuto, pagina = "/MediaBox [0 0 612 792]";
  } casi[] = {
      {"quarter pixels", quarti},
      {"many glyphs on a line", "BT /F1 24 Tf 10 400 Td (" + tutti + ") Tj ET"},
      {"fonts, sizes, colours",
       "BT /F1 12 Tf 72 700 Td (Hamburg) Tj /F2 12 Tf (Hamburg) Tj /F1 12.5 Tf (Hamburg) Tj 1 0 0 rg /F1 12 Tf "
       "(Hamburg) Tj 0 0 1 rg (Hamburg) Tj /F3 12 Tf (Hamburg) Tj ET"},
      {"spacing and stretch", "BT /F2 10 Tf 0.37 Tc 72 600 Td (Hamburg Hamburg) Tj 80 Tz 0 -20 Td (Hamburg) Tj ET"},
      {"canvas edges",
       "BT /F1 24 Tf -9 400 Td (Hamburg) Tj 0 0 Td 590 -100 Td (Hamburg) Tj -300 -305 Td (Hamburg) Tj 0 781 Td "
       "(Hamburg) Tj ET"},
      {"clip inside and outside",
       "q 50 650 300 100 re W n BT /F1 12 Tf 72 700 Td (Hamburg) Tj 0 -200 Td (Hamburg) Tj ET Q"},
      {"clip across", "q 100.3 650 60.2 100 re W n BT /F1 24 Tf 72 700 Td (Hamburg Hamburg) Tj ET Q"},
      {"nested clips, then none",
       "q 50 600 400 150 re W n q 60 690 80 20 re W n BT /F1 12 Tf 72 700 Td (Hamburg) Tj 0 -60 Td (Hamburg) Tj ET "
       "Q BT /F1 12 Tf 72 660 Td (Hamburg) Tj ET Q BT /F1 12 Tf 72 500 Td (Hamburg) Tj ET"},
      {"clip that is no rectangle", "q 72 690 m 200 720 l 72 720 l h W n BT /F1 24 Tf 72 700 Td (Hamburg) Tj ET Q"},
      {"clip on a rotated page",
       "q 50 650 300 100 re W n BT /F1 12 Tf 72 700 Td (Hamburg) Tj ET Q "
       "q 100.3 650 60.2 100 re W n BT /F1 24 Tf 72 680 Td (Hamburg) Tj ET Q",
       "/MediaBox [0 0 612 792] /Rotate 90"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    OPdfLDocumento doc(provapdf::Pagina(c.contenuto, risorse, {}, c.pagina));
    auto p = doc.PrimaPagina();
    ASSERT_TRUE(p);
    double inchiostro = 0;
    EXPECT_EQ(DiversiDalPittore(doc, *p, inchiostro), 0);
    EXPECT_GT(inchiostro, 0.00001);
  }
}

// The masks' scratch image is used again from run to run: the masks a later run makes there (at
// another size, in fewer cells) carry nothing of the ink an earlier run left. On a thread of its
// own the painter has a store of its own, its scratch image first made here.
TEST(Anteprima, MaschereSuUnFoglioUsato) {
  // The M's cell, smaller than the sheet the first run made, takes in all of the H and of the dot
  // that run left there.
  const std::string contenuto = "BT /F1 27.1 Tf 72 700 Td (H.:) Tj ET BT /F1 26.5 Tf 72 600 Td (M) Tj ET";
  OPdfLDocumento doc(provapdf::Pagina(contenuto,
                                      "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>", {},
                                      "/MediaBox [0 0 612 792]"));
  auto p = doc.PrimaPagina();
  ASSERT_TRUE(p);
  auto dipingi = [&](QImage::Format formato) {
    QImage img(1275, 1650, formato);
    img.fill(Qt::white);
    {
      QPainter painter(&img);
      OPdfSkia tela(painter, *p, 1275 / 612.0, &doc);
      OPdfLDisegno(doc, tela).Pagina(*p);
    }
    return img.convertToFormat(QImage::Format_RGB32);
  };
  QImage nostra, sua;
  std::thread t([&] {
    nostra = dipingi(QImage::Format_ARGB32_Premultiplied);
    sua = dipingi(QImage::Format_RGB32);
  });
  t.join();
  EXPECT_GT(Inchiostro(nostra), 0.00001);
  EXPECT_TRUE(nostra == sua);
}

// An embedded Type 1 program's glyph masks come from the program's own face, not from the painter:
// on an ARGB32 premultiplied canvas they must give the pixels the painter gives on an RGB32 one
// (which draws every glyph itself), for a real hinted program at many sizes, at every quarter
// pixel, stretched, slanted, rotated and mirrored.
TEST(Anteprima, MaschereType1ComeIlPittore) {
  const fs::path file = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
  if (!fs::exists(file)) GTEST_SKIP() << "fonts-urw-base35 missing";
  const std::string programma = provapdf::Leggi(file);
  const size_t chiaro = programma.find("eexec") + 6;
  const std::string risorse =
      "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FontDescriptor 5 0 R >> >>";
  const std::string descrittore =
      "<< /Type /FontDescriptor /FontName /NimbusSans-Regular /Flags 32 /FontBBox [-210 -299 1032 1075] "
      "/ItalicAngle 0 /Ascent 1075 /Descent -299 /CapHeight 729 /StemV 85 /FontFile 6 0 R >>";
  const std::string flusso = provapdf::Flusso(
      "/Length1 " + std::to_string(chiaro) + " /Length2 " + std::to_string(programma.size() - chiaro) + " /Length3 0",
      programma);
  const std::string testo = "(Hamburgefonstiv Wavy @&%$ 0123456789 ,.;:!? fi gjpqy)";
  // The same words at x + 0, 0.03, 0.06 … points: several 64ths in each quarter pixel.
  std::string quarti;
  for (int i = 0; i < 12; ++i)
    quarti += "BT /F1 10 Tf " + std::to_string(72 + 0.03 * i) + " " + std::to_string(760 - 14 * i) + " Td " + testo +
              " Tj ET ";
  // Each quarter of the same glyphs in a run of its own, the runs alternating between two sizes
  // and a turn: each size and transform has outlines of its own, kept for its later quarters.
  std::string alterni;
  for (int i = 0; i < 8; ++i) {
    const std::string x = std::to_string(72 + 0.06 * i), y = std::to_string(700 - 20 * i);
    alterni += "BT /F1 " + std::string(i % 2 ? "10" : "10.5") + " Tf " + x + " " + y + " Td (Wavy fi) Tj ET ";
    alterni += "BT 0 1 -1 0 " + std::to_string(400 + 20 * i) + " " + x + " Tm /F1 10 Tf (Wavy fi) Tj ET ";
  }
  std::string dimensioni;
  int y = 740;
  for (double d : {4.5, 6.0, 7.3, 8.0, 9.0, 9.96, 11.0, 12.4, 14.35, 17.2, 20.0, 24.8})
    dimensioni += "BT /F1 " + std::to_string(d) + " Tf 30 " + std::to_string(y -= 50) + " Td " + testo + " Tj ET ";
  struct Caso {
    const char* nome;
    std::string contenuto;
  } casi[] = {
      {"quarter pixels", quarti},
      {"quarters in runs of their own, sizes and turns between", alterni},
      {"sizes", dimensioni},
      {"stretched and spaced",
       "BT /F1 10 Tf 0.37 Tc 70 Tz 72 600 Td " + testo + " Tj 130 Tz 0 -20 Td " + testo + " Tj ET"},
      {"slanted", "BT 1 0 0.21 1 72 600 Tm /F1 11 Tf " + testo + " Tj ET"},
      {"rotated", "BT 0 1 -1 0 300 100 Tm /F1 11 Tf " + testo + " Tj 0.8 0.6 -0.6 0.8 100 300 Tm " + testo + " Tj ET"},
      {"scaled by the text matrix",
       "BT 2 0 0 2 72 600 Tm /F1 5 Tf " + testo + " Tj 0 -1.5 1.5 0 100 300 Tm /F1 7 Tf " + testo + " Tj ET"},
      // The typeface the painter needs then is loaded only after our masks were made.
      {"painter after our masks", "BT /F1 10 Tf 72 700 Td " + testo +
                                      " Tj ET q 72 590 m 300 620 l 72 620 l h W n BT /F1 12 Tf 72 600 Td " + testo +
                                      " Tj ET Q BT /F1 150 Tf 72 300 Td (Ag) Tj ET"},
      {"mirrored", "BT -1 0 0 1 500 600 Tm /F1 11 Tf " + testo + " Tj 1 0 0 -1 72 400 Tm " + testo + " Tj ET"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    OPdfLDocumento doc(provapdf::Pagina(c.contenuto, risorse, {descrittore, flusso}, "/MediaBox [0 0 612 792]"));
    auto p = doc.PrimaPagina();
    ASSERT_TRUE(p);
    double inchiostro = 0;
    EXPECT_EQ(DiversiDalPittore(doc, *p, inchiostro), 0);
    EXPECT_GT(inchiostro, 0.0001);
  }
}
