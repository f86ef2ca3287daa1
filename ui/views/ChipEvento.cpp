#include "ui/views/ChipEvento.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTextOption>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "ui/views/CalendarioVista.h"

namespace vel::ui {

namespace {

// First-strong isolate: a Latin title in an Arabic chip (or the reverse) does not pull the time
// across it.
QString Isola(const QString& s) { return QChar(0x2068) + s + QChar(0x2069); }

QString Suggerimento(const VelOccorrenza& o) {
  std::string t = o.Titolo;
  if (!o.TuttoIlGiorno)
    t += "\n" + formato::Data(OTranslate::Cultura(), o.Inizio, "t") + " – " +
         formato::Data(OTranslate::Cultura(), o.Fine, "t");
  if (!o.Luogo.empty()) t += "\n" + o.Luogo;
  // Tooltips render rich text: the outside text is escaped, its line breaks kept.
  return "<div style=\"white-space:pre-wrap\">" + QString::fromStdString(t).toHtmlEscaped() + "</div>";
}

}  // namespace

ChipEvento::ChipEvento(const std::string& ora, const std::string& titolo, const VelOccorrenza& o, int dimensione,
                       std::function<void(const VelOccorrenza&)> apri)
    : ora_(QString::fromStdString(ora)),
      titolo_(QString::fromStdString(titolo)),
      occorrenza_(o),
      apri_(std::move(apri)) {
  setTextFormat(Qt::PlainText);
  setText(ora_.isEmpty() ? titolo_ : ora_ + " " + titolo_);
  setObjectName("chip");
  setToolTip(Suggerimento(o));
  const bool forse = o.Stato == "TENTATIVE";
  const QColor c = CalendarioVista::Colore(o.Colore, forse ? 60 : 110);
  const QColor bordo = CalendarioVista::Colore(o.Colore, 255);
  setStyleSheet(QString("background:rgba(%1,%2,%3,%4);border-left:3px solid %5;border-radius:3px;padding:1px 5px;")
                    .arg(c.red())
                    .arg(c.green())
                    .arg(c.blue())
                    .arg(c.alpha())
                    .arg(bordo.name()));
  QFont f = font();
  f.setPixelSize(dimensione);
  f.setStrikeOut(o.Stato == "CANCELLED");
  setFont(f);
  setCursor(Qt::PointingHandCursor);
  setMinimumWidth(10);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QString ChipEvento::Visibile(int larghezza) const {
  if (ora_.isEmpty()) return Isola(titolo_);
  const QString intero = Isola(ora_) + " " + Isola(titolo_);
  if (fontMetrics().horizontalAdvance(intero) <= larghezza) return intero;
  return Isola(titolo_) + " " + Isola(ora_);
}

void ChipEvento::paintEvent(QPaintEvent* e) {
  // The frame draws the style sheet's box; the text is ours, elided to the room left inside it.
  QFrame::paintEvent(e);
  QPainter p(this);
  const QRect r = contentsRect();
  p.setPen(palette().color(foregroundRole()));
  p.setFont(font());
  QTextOption opzioni(Qt::AlignLeft | Qt::AlignTop);
  opzioni.setWrapMode(QTextOption::NoWrap);
  opzioni.setTextDirection(layoutDirection());
  p.drawText(QRectF(r), fontMetrics().elidedText(Visibile(r.width()), Qt::ElideRight, r.width()), opzioni);
}

void ChipEvento::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && apri_) apri_(occorrenza_);
}

}  // namespace vel::ui
