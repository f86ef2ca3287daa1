// Files from Qt's own PDF writer: composite (Type0, Identity-H) fonts with embedded TrueType
// subsets and ToUnicode maps, in several scripts. Text against pdftotext, pixels against pdftoppm.
#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <cmath>

#include "pdf/reader/OPdfLTesto.h"
#include "pdf/reader/paint/OPdfSkia.h"
#include "pdf/reader/tests/Strumenti.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {
// Mean grey difference of two images, from 0 (alike) to 1. It compares averages of 4x4 blocks
// rather than pixels, so that two renderers may smooth an edge differently without failing. One
// pixel black in one image and white in the other adds 255 / 4080 = 0.0625 to its block. `b` is
// scaled to the size of `a`; rows and columns left over after the last whole block are not
// compared.
double DifferenzaBlocchi(QImage a, QImage b) {
  a = a.convertToFormat(QImage::Format_Grayscale8);
  b = b.convertToFormat(QImage::Format_Grayscale8).scaled(a.size());
  double tot = 0;
  int n = 0;
  for (int y = 0; y + 4 <= a.height(); y += 4)
    for (int x = 0; x + 4 <= a.width(); x += 4) {
      double sa = 0, sb = 0;
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
          sa += a.constScanLine(y + j)[x + i];
          sb += b.constScanLine(y + j)[x + i];
        }
      tot += std::fabs(sa - sb) / (16 * 255.0);
      ++n;
    }
  // An image smaller than one block yields the worst score, so an empty raster cannot pass for a
  // match.
  return n ? tot / n : 1;
}
}  // namespace

TEST(QtPdf, CaratteriCompostiIncorporati) {
  test::CartellaTemporanea dir;
  fs::path f = dir / "qt.pdf";
  {
    // The inner scope matters: the painter, declared after the writer, is destroyed first and ends
    // the painting, then the writer goes, and only then is the file read back.
    QPdfWriter w(QString::fromStdString(f.string()));
    // At 72 dpi one painter unit is one PDF point, so the coordinates below are points on the A4
    // page.
    w.setResolution(72);
    w.setPageSize(QPageSize(QPageSize::A4));
    QPainter p(&w);
    const char* righe[] = {"Plain Latin words in a sans serif face", "Ελληνικά γράμματα και λέξεις",
                           "Кириллица тоже работает хорошо", "Accents: àéîõü çñ ß"};
    int y = 60;
    for (const char* r : righe) {
      QFont fo("DejaVu Sans");
      fo.setPixelSize(18);
      p.setFont(fo);
      p.drawText(40, y, QString::fromUtf8(r));
      y += 40;
    }
    QFont serif("DejaVu Serif");
    serif.setPixelSize(24);
    serif.setBold(true);
    p.setFont(serif);
    p.drawText(40, y + 20, QStringLiteral("Bold serif heading"));
    p.fillRect(40, 400, 200, 60, QColor(200, 30, 30));
  }
  OPdfLDocumento doc(provapdf::Leggi(f));
  auto pagina = doc.PrimaPagina();
  ASSERT_TRUE(pagina);
  std::string nostro = OPdfLTesto::Estrai(doc, *pagina);
  ASSERT_TRUE(provapdf::Esegui("pdftotext " + f.string() + " " + (dir / "t.txt").string()));
  std::string loro = provapdf::Leggi(dir / "t.txt");
  // The score counts how many of pdftotext's words we also found; extra words of ours do not lower
  // it, and the order of words plays no part.
  EXPECT_GE(provapdf::Sovrapposizione(loro, nostro), 0.95) << nostro;
  EXPECT_NE(nostro.find("Кириллица"), std::string::npos);
  // `-singlefile` keeps the page number out of the name, hence `ref.png`. Our raster then takes
  // its size from that image, so the two compare without rescaling.
  ASSERT_TRUE(provapdf::Esegui("pdftoppm -r 150 -png -singlefile " + f.string() + " " + (dir / "ref").string()));
  QImage ref(QString::fromStdString((dir / "ref.png").string()));
  QImage nostra = OPdfAnteprima::Raster(doc, *pagina, ref.width(), ref.height());
  EXPECT_LT(DifferenzaBlocchi(nostra, ref), 0.03);
}

// Typefaces are kept from page to page and from file to file: two files whose embedded subsets
// share their glyph numbers but not their shapes each paint with their own, whatever came before.
TEST(QtPdf, CaratteriTenutiFraFile) {
  test::CartellaTemporanea dir;
  auto crea = [&](const char* nome, const char* famiglia) {
    fs::path f = dir / nome;
    QPdfWriter w(QString::fromStdString(f.string()));
    w.setResolution(72);
    w.setPageSize(QPageSize(QPageSize::A4));
    QPainter p(&w);
    QFont fo(QString::fromLatin1(famiglia));
    fo.setPixelSize(30);
    p.setFont(fo);
    p.drawText(40, 80, QStringLiteral("Hamburg Wien"));
    return f;
  };
  fs::path sans = crea("sans.pdf", "DejaVu Sans"), serif = crea("serif.pdf", "DejaVu Serif");
  // Each call opens its own document, so whatever survives from one painting to the next lives
  // outside it.
  auto pittura = [](const fs::path& f) {
    OPdfLDocumento doc(provapdf::Leggi(f));
    return OPdfAnteprima::Raster(doc, *doc.PrimaPagina(), 595, 842);
  };
  // The declarators run from left to right, so the files alternate: `a2` is painted after the
  // serif file and `b2` after the sans one. A glyph kept from the wrong file would show in the
  // comparisons below.
  QImage a = pittura(sans), b = pittura(serif), a2 = pittura(sans), b2 = pittura(serif);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, a2);
  EXPECT_EQ(b, b2);
}
