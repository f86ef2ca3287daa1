// The print back end on Qt's printer: CUPS's printers, their colour and duplex abilities, and the
// pages painted one image per sheet.
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cmath>

#include "ui/kit/OLogKit.h"
#include "ui/kit/OPrint.h"

namespace vel::ui {

namespace {
std::string Stato(const QPrinter& p) {
  switch (p.printerState()) {
    case QPrinter::Idle: return "idle";
    case QPrinter::Active: return "active";
    case QPrinter::Aborted: return "aborted";
    case QPrinter::Error: return "error";
  }
  return "?";
}
}  // namespace

std::string OPrintQt::DefaultName() { return QPrinterInfo::defaultPrinterName().toStdString(); }

std::vector<OPrinter> OPrintQt::Printers() {
  std::vector<OPrinter> out;
  const QString predefinita = QPrinterInfo::defaultPrinterName();
  for (const QPrinterInfo& i : QPrinterInfo::availablePrinters()) {
    if (i.printerName().isEmpty()) continue;
    OPrinter p;
    p.Name = i.printerName().toStdString();
    p.IsDefault = i.printerName().compare(predefinita, Qt::CaseInsensitive) == 0;
    const auto colori = i.supportedColorModes();
    p.ColorKnown = !colori.isEmpty();
    p.Color = colori.contains(QPrinter::Color);
    const auto lati = i.supportedDuplexModes();
    p.DuplexKnown = !lati.isEmpty();
    p.Duplex = lati.contains(QPrinter::DuplexLongSide) || lati.contains(QPrinter::DuplexAuto);
    out.push_back(std::move(p));
  }
  return out;
}

void OPrintQt::Configure(QPrinter& p, const OPrintSettings& s, const OPrintJob& job, int32_t& passes) {
  const int32_t copie = std::max(1, s.Copies);
  p.setDocName(QString::fromStdString(job.Title));
  p.setFullPage(true);
  p.setPageOrientation(QPageLayout::Portrait);
  if (std::fabs(job.PaperWidth - 210) <= 1 && std::fabs(job.PaperHeight - 297) <= 1)
    p.setPageSize(QPageSize(QPageSize::A4));
  else p.setPageSize(QPageSize(QSizeF(job.PaperWidth, job.PaperHeight), QPageSize::Millimeter));
  p.setColorMode(s.Color ? QPrinter::Color : QPrinter::GrayScale);
  p.setDuplex(s.Duplex ? QPrinter::DuplexLongSide : QPrinter::DuplexNone);
  p.setCollateCopies(true);
  if (p.supportsMultipleCopies()) {
    p.setCopyCount(copie);
    passes = 1;
  } else {
    p.setCopyCount(1);
    passes = copie;
  }
}

OPrintResult OPrintQt::Print(const OPrintJob& job, const OPrintSettings& settings) {
  if (job.Pages.empty()) return OPrintResult::Failed("There are no pages to print.");
  auto numeri = OPrint::ParsePages(settings.Pages, int32_t(job.Pages.size()));
  if (!numeri || numeri->empty()) return OPrintResult::Failed("Pages not valid: " + settings.Pages);
  QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(settings.Printer));
  if (info.isNull())
    return OPrintResult::Failed("The printer «" + settings.Printer + "» cannot be opened (not installed).");
  QPrinter printer(info, QPrinter::HighResolution);
  if (!printer.isValid())
    return OPrintResult::Failed("The printer «" + settings.Printer + "» cannot be opened (" + Stato(printer) + ").");
  int32_t passes = 1;
  Configure(printer, settings, job, passes);
  QPainter painter;
  if (!painter.begin(&printer))
    return OPrintResult::Failed("The printer «" + settings.Printer + "» refused the job (" + Stato(printer) + ").");
  bool primo = true;
  for (int32_t pass = 0; pass < passes; ++pass) {
    for (int32_t n : *numeri) {
      bool ok = primo || printer.newPage();
      primo = false;
      ok = ok && Draw(painter, printer, job.Pages[size_t(n - 1)], job) && printer.printerState() != QPrinter::Error;
      if (!ok) {
        printer.abort();
        painter.end();
        return OPrintResult::Failed("Page " + std::to_string(n) + " was not printed.");
      }
    }
  }
  if (!painter.end() || printer.printerState() == QPrinter::Error || printer.printerState() == QPrinter::Aborted)
    return OPrintResult::Failed("The printer did not close the job.");
  zefra::OLog::Info("OPrint: " + settings.Printer + ", «" + job.Title + "», " + std::to_string(numeri->size()) +
                    " pages, " + std::to_string(std::max(1, settings.Copies)) + " copies");
  return {true, "", int32_t(numeri->size())};
}

std::optional<QRectF> OPrintQt::Rectangle(const Device& d, const OPrintJob& job) {
  if (d.DpiX <= 0 || d.DpiY <= 0) return std::nullopt;
  const double f =
      std::min({d.PhysicalW / (job.PaperWidth / 25.4 * d.DpiX), d.PhysicalH / (job.PaperHeight / 25.4 * d.DpiY), 1.0});
  double x = job.ImageX / 25.4 * d.DpiX * f - d.OffsetX;
  double y = job.ImageY / 25.4 * d.DpiY * f - d.OffsetY;
  double w = job.ImageWidth / 25.4 * d.DpiX * f;
  double h = job.ImageHeight / 25.4 * d.DpiY * f;
  if (x < 0 || y < 0 || x + w > d.HorzRes || y + h > d.VertRes) {
    const double s = std::min(d.HorzRes / w, d.VertRes / h);
    if (s < 1) {
      w *= s;
      h *= s;
    }
    x = std::clamp(x, 0.0, std::max(d.HorzRes - w, 0.0));
    y = std::clamp(y, 0.0, std::max(d.VertRes - h, 0.0));
  }
  return QRectF(x, y, w, h);
}

QRectF OPrintQt::Place(const QRectF& r, QSize image) {
  if (image.width() <= 0 || image.height() <= 0) return {r.topLeft(), QSizeF(0, 0)};
  double w = r.width();
  double h = w * image.height() / image.width();
  if (h > r.height()) {
    w *= r.height() / h;
    h = r.height();
  }
  return {r.topLeft(), QSizeF(w, h)};
}

bool OPrintQt::Draw(QPainter& painter, const QPrinter& printer, const QImage& page, const OPrintJob& job) {
  const QRectF carta = printer.paperRect(QPrinter::DevicePixel);
  const QRectF area = printer.pageRect(QPrinter::DevicePixel);
  Device d;
  d.DpiX = printer.logicalDpiX();
  d.DpiY = printer.logicalDpiY();
  d.OffsetX = area.left() - carta.left();
  d.OffsetY = area.top() - carta.top();
  d.PhysicalW = carta.width();
  d.PhysicalH = carta.height();
  d.HorzRes = area.width();
  d.VertRes = area.height();
  auto r = Rectangle(d, job);
  if (!r || page.isNull()) return false;
  const std::vector<uint8_t> px = Pixels(page);
  const QImage opaca(px.data(), page.width(), page.height(), page.width() * 4, QImage::Format_RGB32);
  // Full page: the painter's origin is the sheet's corner, the rectangle is the printable area's.
  QRectF dove = Place(*r, page.size()).translated(d.OffsetX, d.OffsetY);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(dove, opaca);
  return true;
}

std::vector<uint8_t> OPrintQt::Pixels(const QImage& image) {
  const bool premoltiplicata = image.pixelFormat().premultiplied() == QPixelFormat::Premultiplied;
  QImage i = image.convertToFormat(premoltiplicata ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32);
  std::vector<uint8_t> out(size_t(i.width()) * size_t(i.height()) * 4);
  for (int y = 0; y < i.height(); ++y) {
    const QRgb* riga = reinterpret_cast<const QRgb*>(i.constScanLine(y));
    uint8_t* o = out.data() + size_t(y) * size_t(i.width()) * 4;
    for (int x = 0; x < i.width(); ++x, o += 4) {
      const QRgb c = riga[x];
      const int a = qAlpha(c);
      int b = qBlue(c), g = qGreen(c), r = qRed(c);
      if (a != 255) {
        auto su = [&](int v) { return std::min(255, premoltiplicata ? v + 255 - a : (v * a + 255 * (255 - a)) / 255); };
        b = su(b);
        g = su(g);
        r = su(r);
      }
      o[0] = uint8_t(b);
      o[1] = uint8_t(g);
      o[2] = uint8_t(r);
      o[3] = 255;
    }
  }
  return out;
}

}  // namespace vel::ui
