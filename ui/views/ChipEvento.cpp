#include "ui/views/ChipEvento.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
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
                       std::function<void(const VelOccorrenza&)> apri, Rilascio rilascio,
                       std::function<void(const VelOccorrenza&, ODurata)> sposta)
    : ora_(QString::fromStdString(ora)),
      titolo_(QString::fromStdString(titolo)),
      occorrenza_(o),
      apri_(std::move(apri)),
      rilascio_(std::move(rilascio)),
      sposta_(std::move(sposta)) {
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
  if (trascinando_) return Isola(text());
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

void ChipEvento::mousePressEvent(QMouseEvent* e) {
  // Other buttons go on to the cell or column below (a right click there makes a new event).
  if (e->button() != Qt::LeftButton) return e->ignore();
  e->accept();
  if (!rilascio_ || occorrenza_.SoloLettura) {
    if (apri_) apri_(occorrenza_);
    return;
  }
  premuto_ = true;
  trascinando_ = false;
  bersaglio_.reset();
  pressione_ = e->globalPosition();
}

void ChipEvento::mouseMoveEvent(QMouseEvent* e) {
  if (!premuto_) return e->ignore();
  // A pop-up took the pointer: the drag is over.
  if (QApplication::activePopupWidget()) return Riposa();
  const QPointF d = e->globalPosition() - pressione_;
  if (!trascinando_ && std::abs(d.x()) < 6 && std::abs(d.y()) < 6) return;
  if (!trascinando_) {
    trascinando_ = true;
    auto* velo = new QGraphicsOpacityEffect(this);
    velo->setOpacity(0.65);
    setGraphicsEffect(velo);
    setCursor(Qt::SizeAllCursor);
  }
  bersaglio_ = rilascio_(e->globalPosition());
  std::string etichetta = ora_.isEmpty() ? titolo_.toStdString() : (ora_ + " " + titolo_).toStdString();
  if (bersaglio_) {
    const auto& c = OTranslate::Cultura();
    std::string quando = formato::Data(c, *bersaglio_, "ddd") + " " + formato::Data(c, *bersaglio_, "M");
    if (!occorrenza_.TuttoIlGiorno) quando += " " + formato::Data(c, *bersaglio_, "t");
    etichetta = "→ " + CalendarioVista::Maiuscola(quando) + "  " + occorrenza_.Titolo;
  }
  setText(QString::fromStdString(etichetta));
  update();
}

void ChipEvento::mouseReleaseEvent(QMouseEvent* e) {
  e->ignore();  // the cell below still sees the release
  if (e->button() != Qt::LeftButton) return;
  const bool era = premuto_, trascinato = trascinando_;
  const auto bersaglio = bersaglio_;
  Riposa();
  if (!era || QApplication::activePopupWidget()) return;
  if (!trascinato) {
    if (apri_) apri_(occorrenza_);
  } else if (bersaglio && *bersaglio != occorrenza_.Inizio && sposta_) {
    sposta_(occorrenza_, *bersaglio - occorrenza_.Inizio);
  }
}

void ChipEvento::Riposa() {
  premuto_ = trascinando_ = false;
  bersaglio_.reset();
  setGraphicsEffect(nullptr);
  setCursor(Qt::PointingHandCursor);
  setText(ora_.isEmpty() ? titolo_ : ora_ + " " + titolo_);
  update();
}

void ChipEvento::changeEvent(QEvent* e) {
  // The window going to the background takes the pointer with it.
  if (e->type() == QEvent::ActivationChange && !isActiveWindow() && premuto_) Riposa();
  QLabel::changeEvent(e);
}

void ChipEvento::hideEvent(QHideEvent* e) {
  if (premuto_) Riposa();
  QLabel::hideEvent(e);
}

void ChipEvento::mouseDoubleClickEvent(QMouseEvent* e) {
  // The first click opened the event; the double click is the chip's, not a new event below it.
  e->accept();
}

}  // namespace vel::ui
