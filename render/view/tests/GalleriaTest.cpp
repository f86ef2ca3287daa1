// Renders realistic mails to PNG files under the build folder so a person can look at them;
// checks only facts that stay stable across font versions.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "VelPercorsiProva.h"
#include "render/OCss.h"
#include "render/OHtmlLayout.h"
#include "render/OHtmlParser.h"
#include "render/view/OMisuratoreQt.h"
#include "render/view/OPittore.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

// Encodes a w x h gradient as PNG in memory, the form in which a host callback hands over a
// picture. The moduli keep the channels within 0 to 255 at any size.
std::vector<uint8_t> Striscia(int w, int h) {
  QImage i(w, h, QImage::Format_RGB32);
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) i.setPixel(x, y, qRgb(60 + x % 120, 120, 200 - y % 100));
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  i.save(&buf, "PNG");
  return {b.begin(), b.end()};
}

// The parameter is a fixture's file name without its extension; it also names the PNG files.
class Galleria : public ::testing::TestWithParam<std::string> {};

TEST_P(Galleria, Disegna) {
  fs::path sorgente = fs::path(VELMARIS_SOURCE_DIR) / "render/tests/data/galleria" / (GetParam() + ".html");
  std::ifstream in(sorgente, std::ios::binary);
  // Stops here if the fixture is missing, since an empty document would otherwise go on to the
  // layout checks.
  ASSERT_TRUE(in) << sorgente;
  std::stringstream ss;
  ss << in.rdbuf();
  auto doc = OHtmlParser::Analizza(ss.str());
  auto base = std::make_shared<OStile>();
  base->Display = OTipoBox::Blocco;
  // One measurer lays out and paints at both widths, so glyphs are drawn with the faces they were
  // measured with.
  OMisuratoreQt m;
  m.CaricaImmagine = [](const std::string& s) -> std::optional<std::vector<uint8_t>> {
    if (s == "cid:banner") return Striscia(552, 120);
    return std::nullopt;
  };
  for (double larghezza : {800.0, 320.0}) {
    // Styled for each width, as the reader does for a text with viewport lengths.
    auto stili = OCss::Calcola(doc, base, false, OVista{larghezza, 600});
    auto imp = OHtmlLayout::Impagina(doc, stili, m, true, larghezza, 12);
    EXPECT_GT(imp.Altezza, 24);
    // Content that cannot shrink may make the page wider than asked, so the image below takes its
    // size from the layout.
    EXPECT_GE(imp.Larghezza, larghezza);
    EXPECT_LT(imp.Altezza, 20000);
    for (const auto& d : imp.Disegni) {
      // Items must lie within the page, give or take half a pixel, or the image would cut them
      // off.
      EXPECT_GE(d->X, -0.5) << GetParam();
      EXPECT_GE(d->Y, -0.5) << GetParam();
      EXPECT_LE(d->Y + d->A, imp.Altezza + 0.5) << GetParam();
      EXPECT_LE(d->X + d->L, imp.Larghezza + 0.5) << GetParam();
    }
    for (const auto& a : imp.Aree) {
      EXPECT_FALSE(a->Href.empty());
      EXPECT_EQ(a->Href.find("javascript"), std::string::npos);
    }
    // Rounded up so that a fractional last row or column is kept: 800.4 gives 801. A new QImage
    // holds undefined pixels, so Dipingi gets the image's own size and its background covers them
    // all.
    QImage img(static_cast<int>(std::ceil(imp.Larghezza)), static_cast<int>(std::ceil(imp.Altezza)),
               QImage::Format_ARGB32);
    QPainter p(&img);
    OPittore::Dipingi(p, &imp, m, img.width(), img.height());
    // Painting must be finished before the image is saved.
    p.end();
    fs::path cartella = fs::path(VELMARIS_BINARY_DIR) / "render-galleria";
    fs::create_directories(cartella);
    fs::path png = cartella / (GetParam() + "-" + std::to_string(static_cast<int>(larghezza)) + ".png");
    ASSERT_TRUE(img.save(QString::fromStdString(png.string()), "PNG"));
  }
}

INSTANTIATE_TEST_SUITE_P(Posta, Galleria,
                         ::testing::Values("newsletter", "risposta", "rtl", "cjk", "lunghi", "rotto", "tabelle", "flex",
                                           "bottoni", "formule", "sondaggio", "percentuali"));

}  // namespace
}  // namespace vel
