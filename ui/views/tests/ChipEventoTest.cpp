// Event chips: narrow chips put the title first and elide instead of cutting; each part keeps its
// own direction; outside text stays text, in the tooltip too.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui/views/ChipEvento.h"

using namespace vel;
using namespace vel::ui;

namespace {

const QString kFSI(QChar(0x2068)), kPDI(QChar(0x2069));

VelOccorrenza Occ(const std::string& titolo) {
  VelOccorrenza o;
  o.Titolo = titolo;
  o.Luogo = "<i>Sala</i>";
  o.Inizio = *ODataOra::Da(2026, 3, 10, 9, 0, 0, 0, ODataOraTipo::Locale);
  o.Fine = *ODataOra::Da(2026, 3, 10, 10, 0, 0, 0, ODataOraTipo::Locale);
  o.Colore = "#7F77DD";
  return o;
}

TEST(ChipEvento, StrettoIlTitoloPrimaEMaiTagliato) {
  struct {
    std::string ora, titolo;
    int larghezza;
    bool titoloPrima;
  } casi[] = {
      {"09:00", "Riunione", 400, false},    {"09:00", "Riunione", 40, true},
      {"10:00 م", "per Berlino", 40, true}, {"10:00 م", "per Berlino", 400, false},
      {"", "Tutto il giorno", 20, true},    {"09:00", std::string(10000, 'x'), 400, true},
  };
  for (const auto& c : casi) {
    ChipEvento chip(c.ora, c.titolo, Occ(c.titolo), 12, nullptr);
    const QString ora = QString::fromStdString(c.ora), titolo = QString::fromStdString(c.titolo);
    const QString atteso = c.ora.empty()   ? kFSI + titolo + kPDI
                           : c.titoloPrima ? kFSI + titolo + kPDI + " " + kFSI + ora + kPDI
                                           : kFSI + ora + kPDI + " " + kFSI + titolo + kPDI;
    EXPECT_EQ(chip.Visibile(c.larghezza), atteso) << c.titolo.substr(0, 20) << " " << c.larghezza;
    // The normal label stays the time and the title, whatever the width.
    EXPECT_EQ(chip.text(), c.ora.empty() ? titolo : ora + " " + titolo);
  }
}

TEST(ChipEvento, DisegnaEllissiETestoSemplice) {
  for (auto direzione : {Qt::LeftToRight, Qt::RightToLeft}) {
    ChipEvento chip("09:00", "Riunione <b>lunga</b> \u202Eal contrario", Occ("Riunione <b>lunga</b>"), 12, nullptr);
    chip.setLayoutDirection(direzione);
    chip.resize(44, 20);
    QImage img(chip.size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    chip.render(&img);  // an override in the title cannot leak past its isolate, nor crash
    EXPECT_EQ(chip.textFormat(), Qt::PlainText);
  }
  // The colour stripe on the leading side: the right one in right-to-left layouts; the text clear of it.
  for (auto direzione : {Qt::LeftToRight, Qt::RightToLeft}) {
    ChipEvento chip("", "", Occ(""), 12, nullptr);
    chip.setLayoutDirection(direzione);
    chip.resize(60, 20);
    QImage img(chip.size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    chip.render(&img);
    const bool rtl = direzione == Qt::RightToLeft;
    const QColor dentro = img.pixelColor(rtl ? 58 : 1, 10), fuori = img.pixelColor(rtl ? 1 : 58, 10);
    EXPECT_EQ(dentro, QColor("#7F77DD")) << rtl;
    EXPECT_NE(fuori, QColor("#7F77DD")) << rtl;
    const QRect testo = chip.RettangoloTesto();
    EXPECT_TRUE(rtl ? testo.right() < 57 : testo.left() > 3) << rtl;
  }
  ChipEvento chip("09:00", "A", Occ("<b>x</b> & y"), 12, nullptr);
  EXPECT_EQ(
      chip.toolTip().toStdString(),
      "<div style=\"white-space:pre-wrap\">&lt;b&gt;x&lt;/b&gt; &amp; y\n09:00 – 10:00\n&lt;i&gt;Sala&lt;/i&gt;</div>");
}

}  // namespace
