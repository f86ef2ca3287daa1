/*
 * Turns a laid-out display list into QPainter calls, so that an item later in the list covers the
 * ones before it. Dipingi is the way in for a whole page: it fills the background, sends each item
 * to a helper by its Tipo and lays the selection on top. Glyphs, metrics and decoded pictures come
 * from the OMisuratoreQt passed along. The helpers set the pen and brush they need and leave them
 * changed, so none may count on what the previous item left; Dipingi restores the caller's painter
 * state at the end.
 */
#include "render/view/OPittore.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace vel {

namespace {

QColor Colore(uint32_t argb) { return QColor::fromRgba(argb); }

// The miter join keeps the corners of stroked boxes sharp, where QPen's default would bevel them.
QPen Penna(uint32_t argb, double w, Qt::PenCapStyle cap) {
  QPen pen(Colore(argb));
  pen.setWidthF(w);
  pen.setJoinStyle(Qt::MiterJoin);
  pen.setMiterLimit(10);
  pen.setCapStyle(cap);
  return pen;
}

}  // namespace

void OPittore::Rettangolo(QPainter& p, const ORettangoloDisegno& r) {
  double l = std::max(r.L, 0.0), a = std::max(r.A, 0.0);
  // The radius stops at half the shorter side: a 100 x 20 box with Raggio 50 gets k = 10, a pill.
  double k = r.Squadrato ? 0 : std::min(r.Raggio, std::min(l, a) / 2);
  QRectF q(r.X, r.Y, l, a);
  // An item is either a fill or an outline, never both: with a positive Bordo, Colore is the
  // border's and the inside stays unpainted.
  if (r.Bordo <= 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(Colore(r.Colore));
    if (k > 0.5) p.drawRoundedRect(q, k, k);
    else p.drawRect(q);
    return;
  }
  double w = r.Bordo;
  // QPainter centres a stroke on its path, so the path is inset by half the width to keep the ink
  // inside the box: 100 wide with Bordo 4, it runs from 2 to 98 and the ink covers 0 to 100.
  QRectF d = q.adjusted(w / 2, w / 2, -w / 2, -w / 2);
  p.setBrush(Qt::NoBrush);
  if (r.Lati == 15) {
    p.setPen(Penna(r.Colore, w, Qt::SquareCap));
    // Raggio belongs to the outer edge and the path lies w / 2 inside it: k = 8 with w = 4 gives
    // 6.
    double rr = std::max(k - w / 2, 0.0);
    if (k > 0.5) p.drawRoundedRect(d, rr, rr);
    else p.drawRect(d);
    return;
  }
  // Lati is a bit mask: 1 top, 2 right, 4 bottom, 8 left, so 5 draws top and bottom. The radius
  // plays no part here.
  p.setPen(Penna(r.Colore, w, Qt::FlatCap));
  if (r.Lati & 1) p.drawLine(d.topLeft(), d.topRight());
  if (r.Lati & 2) p.drawLine(d.topRight(), d.bottomRight());
  if (r.Lati & 4) p.drawLine(d.bottomLeft(), d.bottomRight());
  if (r.Lati & 8) p.drawLine(d.topLeft(), d.bottomLeft());
}

void OPittore::Testo(QPainter& p, OMisuratoreQt& m, const std::string& testo, const OStile& s, double x, double y,
                     bool decora) {
  const double asc = m.Ascendente(s);
  p.setPen(Colore(s.Colore));
  // The runs have their origin at the top left, so y goes in as it is; the ascent serves only to
  // find the baseline for the lines below.
  for (const QGlyphRun& g : m.Glifi(testo, s)) p.drawGlyphRun(QPointF(x, y), g);
  if (decora && (s.Sottolineato || s.Barrato)) {
    // Measured on the reference device, so the offsets and thickness are in the same units as the
    // layout whatever p paints on.
    QFontMetricsF fm(m.Carattere(s), const_cast<QPaintDevice*>(&OMisuratoreQt::Riferimento()));
    double w = m.Larghezza(testo, s);
    double spessore = std::max(fm.lineWidth(), 1.0);
    p.setPen(Penna(s.Colore, spessore, Qt::FlatCap));
    double base = y + asc;
    if (s.Sottolineato) {
      double yy = base + fm.underlinePos();
      p.drawLine(QPointF(x, yy), QPointF(x + w, yy));
    }
    if (s.Barrato) {
      // Qt gives the strike-out position as a distance above the baseline and the underline's as
      // one below, hence the opposite signs.
      double yy = base - fm.strikeOutPos();
      p.drawLine(QPointF(x, yy), QPointF(x + w, yy));
    }
  }
}

void OPittore::Immagine(QPainter& p, OMisuratoreQt& m, const OImmagineDisegno& i) {
  QRectF q(i.X, i.Y, std::max(i.L, 0.0), std::max(i.A, 0.0));
  if (const QImage* b = m.Bitmap(i.Sorgente)) {
    p.drawImage(q, *b);
    return;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(Colore(0xFFF0F1F3));
  p.drawRect(q);
  p.setBrush(Qt::NoBrush);
  p.setPen(Penna(0xFFD8DBE0, 1, Qt::SquareCap));
  // Half a pixel inwards, the 1-wide frame stays within the box.
  p.drawRect(q.adjusted(0.5, 0.5, -0.5, -0.5));
  bool alt = i.Alt && std::any_of(i.Alt->begin(), i.Alt->end(),
                                  [](char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; });
  if (alt && i.L > 30 && i.A > 14) {
    OStile s;
    s.DimensioneFont = 11;
    s.Colore = 0xFF7A808A;
    p.save();
    p.setClipRect(q);
    // Here Qt lays out the text for the target itself, unlike the ready-made glyph runs in Testo:
    // 8.25 pt is 11 units at 96 dpi, and must become 4.125 pt to stay 11 units at 192.
    QFont f = m.Carattere(s);
    // Sizes are for the 96-dpi reference device; Qt would grow them again on a finer one.
    if (const QPaintDevice* d = p.device(); d && d->logicalDpiY() > 0 && d->logicalDpiY() != 96)
      f.setPointSizeF(f.pointSizeF() * 96.0 / d->logicalDpiY());
    p.setFont(f);
    p.setPen(Colore(s.Colore));
    QRectF area(i.X + 4, i.Y + 2, std::max(i.L - 8, 1.0), std::max(i.A - 4, 1.0));
    p.drawText(area, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, OMisuratoreQt::PerQt(*i.Alt));
    p.restore();
  }
}

void OPittore::Ombra(QPainter& p, const OOmbraDisegno& o) {
  p.setPen(Qt::NoPen);
  // Each step is a box grown by s on every side (shrunk if s is negative) with opacity a, and
  // overlapping steps build up the soft edge. The alpha within o.Colore is replaced by a.
  for (auto [s, a] : o.Gradi()) {
    double w = o.L + 2 * s, h = o.A + 2 * s;
    if (w <= 0 || h <= 0 || a < 0.002) continue;
    QColor c = Colore(o.Colore);
    c.setAlpha(static_cast<int>(std::lround(a * 255)));
    p.setBrush(c);
    double r = std::min(std::max(o.Raggio + s, 0.0), std::min(w, h) / 2);
    p.drawRoundedRect(QRectF(o.X - s, o.Y - s, w, h), r, r);
  }
}

void OPittore::Dipingi(QPainter& p, const OHtmlImpaginato* imp, OMisuratoreQt& m, double larghezza, double altezza,
                       const std::vector<ORiquadro>& selezione) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  QRectF tutto(0, 0, larghezza, altezza);
  if (!imp) {
    p.fillRect(tutto, Qt::white);
    p.restore();
    return;
  }
  p.fillRect(tutto, imp->Sfondo ? Colore(*imp->Sfondo) : QColor(Qt::white));
  for (const auto& d : imp->Disegni) {
    switch (d->Tipo) {
      case OTipoDisegno::Rettangolo: Rettangolo(p, static_cast<const ORettangoloDisegno&>(*d)); break;
      case OTipoDisegno::Testo: {
        const auto& t = static_cast<const OTestoDisegno&>(*d);
        if (std::fabs(t.Scala - 1) > 0.001) {
          p.save();
          // Keeps the left edge in place while the width is scaled: with X = 100 and Scala = 0.9,
          // x = 100 lands at 10 + 90 = 100. Underlines scale along with the glyphs.
          p.translate(t.X * (1 - t.Scala), 0);
          p.scale(t.Scala, 1);
          Testo(p, m, t.Testo, *t.Stile, t.X, t.Y, true);
          p.restore();
        } else {
          Testo(p, m, t.Testo, *t.Stile, t.X, t.Y, true);
        }
        break;
      }
      case OTipoDisegno::Marcatore: {
        const auto& k = static_cast<const OMarcatoreDisegno&>(*d);
        Testo(p, m, k.Testo, *k.Stile, k.X, k.Y, false);
        break;
      }
      case OTipoDisegno::Immagine: Immagine(p, m, static_cast<const OImmagineDisegno&>(*d)); break;
      case OTipoDisegno::Linea: {
        const auto& l = static_cast<const OLineaDisegno&>(*d);
        p.setPen(Penna(l.Colore, l.Spessore, Qt::RoundCap));
        p.drawLine(QPointF(l.X + l.X1, l.Y + l.Y1), QPointF(l.X + l.X2, l.Y + l.Y2));
        break;
      }
      case OTipoDisegno::Ombra: Ombra(p, static_cast<const OOmbraDisegno&>(*d)); break;
    }
  }
  // The last item may have left a pen set, which would outline the selection. The colour is
  // translucent, so the text under it stays readable.
  p.setPen(Qt::NoPen);
  p.setBrush(Colore(kColoreSelezione));
  for (const auto& r : selezione) p.drawRect(QRectF(r.X, r.Y, r.L, r.A));
  p.restore();
}

}  // namespace vel
