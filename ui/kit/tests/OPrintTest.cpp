// The print records, the page list, the dialog over a given printer list, and the placement and
// pixels of the Qt back end.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include "ui/kit/OPrint.h"
#include "ui/kit/OPrintDialog.h"
#include "ui/kit/VelPostaUi.h"

namespace vel::ui {
namespace {

TEST(OPrint, ParsePages) {
  using V = std::vector<int32_t>;
  const std::vector<std::tuple<std::optional<std::string>, int32_t, std::optional<V>>> casi = {
      {std::nullopt, 3, V{1, 2, 3}},
      {"  ", 3, V{1, 2, 3}},
      {"", 0, V{}},
      {"1-3, 5", 5, V{1, 2, 3, 5}},
      {"5, 1-3", 5, V{5, 1, 2, 3}},
      {"2, 2", 5, V{2, 2}},
      {" 2 - 4 ", 5, V{2, 3, 4}},
      {"+2", 5, V{2}},
      {"3-1", 5, std::nullopt},
      {"0", 5, std::nullopt},
      {"6", 5, std::nullopt},
      {"a", 5, std::nullopt},
      {"1,,2", 5, std::nullopt},
      {"1,", 5, std::nullopt},
      {"1-", 5, std::nullopt},
      {"-1", 5, std::nullopt},
      {"1-2-3", 5, std::nullopt},
      {"99999999999", 5, std::nullopt},
      {"1-2147483647", 5, std::nullopt},
  };
  for (const auto& [t, n, atteso] : casi)
    EXPECT_EQ(OPrint::ParsePages(t, n), atteso) << t.value_or("(none)") << " / " << n;
}

TEST(OPrint, Risultati) {
  EXPECT_EQ((OPrintResult{true, "", 4}).ToString(), "Ok, 4 pages");
  EXPECT_EQ(OPrintResult::Failed("No printer chosen.").ToString(), "No printer chosen.");
  EXPECT_EQ(OPrintResult::Failed("x").Pages, 0);
}

TEST(OPrintQt, Pixels) {
  struct Caso {
    QImage::Format formato;
    QRgb colore;
    std::array<uint8_t, 4> bgra;
  };
  const std::vector<Caso> casi = {
      {QImage::Format_ARGB32, qRgba(10, 20, 30, 255), {30, 20, 10, 255}},
      {QImage::Format_ARGB32, qRgba(10, 20, 30, 0), {255, 255, 255, 255}},
      {QImage::Format_ARGB32, qRgba(0, 0, 0, 128), {127, 127, 127, 255}},
      {QImage::Format_RGBA8888, qRgba(200, 100, 50, 255), {50, 100, 200, 255}},
      {QImage::Format_RGB32, qRgb(1, 2, 3), {3, 2, 1, 255}},
  };
  for (const auto& c : casi) {
    QImage i(2, 1, c.formato);
    i.fill(QColor::fromRgba(c.colore));
    auto px = OPrintQt::Pixels(i);
    ASSERT_EQ(px.size(), 8u);
    EXPECT_EQ((std::array<uint8_t, 4>{px[4], px[5], px[6], px[7]}), c.bgra) << c.formato;
  }
  QImage p(1, 1, QImage::Format_ARGB32_Premultiplied);
  p.fill(Qt::transparent);
  EXPECT_EQ(OPrintQt::Pixels(p), (std::vector<uint8_t>{255, 255, 255, 255}));
}

TEST(OPrintQt, Rettangolo) {
  OPrintJob job;
  const double mm = 600 / 25.4;  // pixels per millimetre at 600 dpi
  auto D = [&](double margine, double larghezzaArea) {
    OPrintQt::Device d;
    d.DpiX = d.DpiY = 600;
    d.PhysicalW = 210 * mm;
    d.PhysicalH = 297 * mm;
    d.OffsetX = d.OffsetY = margine * mm;
    d.HorzRes = larghezzaArea * mm;
    d.VertRes = (297 - 2 * margine) * mm;
    return d;
  };
  // 5 mm margins: 10 mm inside the printable area, full size.
  auto r = OPrintQt::Rectangle(D(5, 200), job);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->x(), 10 * mm, 0.01);
  EXPECT_NEAR(r->y(), 10 * mm, 0.01);
  EXPECT_NEAR(r->width(), 180 * mm, 0.01);
  EXPECT_NEAR(r->height(), 270 * mm, 0.01);
  // A printable area narrower than 180 mm: both sides shrink by one factor, inside the area.
  r = OPrintQt::Rectangle(D(5, 150), job);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->width(), 150 * mm, 0.01);
  EXPECT_NEAR(r->height(), 225 * mm, 0.01);
  EXPECT_LE(r->right(), 150 * mm + 0.01);
  EXPECT_GE(r->x(), 0);
  OPrintQt::Device zero;
  EXPECT_FALSE(OPrintQt::Rectangle(zero, job));

  // A short page keeps its proportions, full width from the top-left corner; a tall one fits the height.
  QRectF box(100, 200, 1800, 2700);
  EXPECT_EQ(OPrintQt::Place(box, QSize(1063, 1595 / 2)), QRectF(100, 200, 1800, 1800.0 * 797 / 1063));
  EXPECT_EQ(OPrintQt::Place(box, QSize(1000, 3000)), QRectF(100, 200, 900, 2700));
  EXPECT_EQ(OPrintQt::Place(box, QSize(0, 0)).size(), QSizeF(0, 0));
}

std::vector<OPrinter> Stampanti() {
  return {{"ufficio", false, true, true, true, true},
          {"bianconero", true, true, false, true, false},
          {"ignota", false, false, false, false, false}};
}

struct Finestra {
  Finestra() {
    w.resize(400, 300);
    w.show();
  }
  OPrintBox* Box(int pagine, std::vector<OPrinter> p, std::optional<OPrintSettings> s = std::nullopt) {
    box = std::make_unique<OPrintBox>(&w, OPrintTexts{}, pagine, std::move(p), s);
    box->show();
    return box.get();
  }
  QWidget w;
  std::unique_ptr<OPrintBox> box;
};

TEST(OPrintDialog, PartenzaECapacita) {
  Finestra f;
  // A printer that is not installed: the default one is chosen.
  OPrintSettings s;
  s.Printer = "sparita";
  s.Color = false;
  s.Copies = 5000;
  auto* b = f.Box(0, Stampanti(), s);
  EXPECT_EQ(b->PrinterBox()->currentText().toStdString(), "bianconero");
  EXPECT_EQ(b->AllButton()->text().toStdString(), "All (1)") << "0 pages count as 1";
  EXPECT_EQ(b->CopiesBox()->value(), 999);
  EXPECT_FALSE(b->ColorBox()->isVisible()) << "a printer without colour";
  EXPECT_FALSE(b->ColorLabel()->isVisible());
  EXPECT_FALSE(b->BothSidesBox()->isVisible());
  b->PrinterBox()->setCurrentIndex(0);
  EXPECT_TRUE(b->ColorBox()->isVisible());
  EXPECT_TRUE(b->BothSidesBox()->isVisible());
  EXPECT_EQ(b->ColorBox()->currentIndex(), 1) << "black and white, as the settings said";
  b->PrinterBox()->setCurrentIndex(2);
  EXPECT_TRUE(b->ColorBox()->isVisible()) << "unknown: the choices stay";

  // Choosing the black-and-white printer returns Color false whatever was selected.
  b->PrinterBox()->setCurrentIndex(1);
  b->ColorBox()->setCurrentIndex(0);
  b->BothSidesBox()->setChecked(true);
  QTest::mouseClick(b->PrintButton(), Qt::LeftButton);
  ASSERT_TRUE(b->Result());
  EXPECT_EQ(b->Result()->Printer, "bianconero");
  EXPECT_FALSE(b->Result()->Color);
  EXPECT_FALSE(b->Result()->Duplex);
  EXPECT_EQ(b->Result()->Copies, 999);
}

TEST(OPrintDialog, PagineErrateTengonoAperto) {
  Finestra f;
  auto* b = f.Box(3, Stampanti());
  EXPECT_EQ(b->PrinterBox()->currentText().toStdString(), "bianconero");
  QTest::keyClicks(b->PagesBox(), "2");
  EXPECT_TRUE(b->OnlyButton()->isChecked());
  b->PagesBox()->setText("9");
  QTest::mouseClick(b->PrintButton(), Qt::LeftButton);
  EXPECT_FALSE(b->Result());
  EXPECT_TRUE(b->isVisible());
  EXPECT_EQ(b->ErrorLine()->text().toStdString(), "Pages not valid: write for example 1-3, 5 (from 1 to 3)");
  EXPECT_TRUE(b->ErrorLine()->isVisible());
  b->PagesBox()->setText(" 1-2 ");
  b->Accept();
  ASSERT_TRUE(b->Result());
  EXPECT_EQ(b->Result()->Pages, "1-2");
}

TEST(OPrintDialog, SenzaStampantiEdEsc) {
  Finestra f;
  auto* b = f.Box(2, {});
  EXPECT_FALSE(b->PrintButton()->isEnabled());
  EXPECT_EQ(b->ErrorLine()->text().toStdString(), "No printer found");
  b->Accept();
  EXPECT_FALSE(b->Result());

  bool fatto = false;
  std::optional<OPrintSettings> esito = OPrintSettings{};
  auto t = OPrintDialog::Show(&f.w, 2, std::nullopt, Stampanti());
  t.Poi(VelPostaUi::Dispatcher(), [&](VelTask<std::optional<OPrintSettings>> r) {
    esito = r.Prendi();
    fatto = true;
  });
  OPrintBox* aperto = nullptr;
  for (int i = 0; i < 200 && !aperto; ++i) {
    for (auto* x : f.w.findChildren<OPrintBox*>())
      if (x != b) aperto = x;
    QTest::qWait(5);
  }
  ASSERT_TRUE(aperto);
  QTest::keyClick(aperto, Qt::Key_Escape);
  for (int i = 0; i < 200 && !fatto; ++i) QTest::qWait(5);
  ASSERT_TRUE(fatto);
  EXPECT_FALSE(esito);
}

}  // namespace
}  // namespace vel::ui
