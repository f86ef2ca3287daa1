#include "ui/views/ChipEvento.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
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
  // The box is painted here, not by a style sheet: one per chip is slow to apply in a busy month,
  // and the stripe has to follow the reading direction.
  const bool forse = o.Stato == "TENTATIVE";
  sfondo_ = CalendarioVista::Colore(o.Colore, forse ? 60 : 110);
  striscia_ = CalendarioVista::Colore(o.Colore, 255);
  setContentsMargins(kStriscia + kImbottitura, 1, kImbottitura, 1);
  QFont f = font();
  f.setPixelSize(dimensione);
  f.setStrikeOut(o.Stato == "CANCELLED");
  setFont(f);
  setCursor(Qt::PointingHandCursor);
  setMinimumWidth(10);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QString ChipEvento::Visibile(int larghezza) const { return Visibile(larghezza, nullptr); }

QString ChipEvento::Visibile(int larghezza, bool* entra) const {
  if (trascinando_) return Isola(text());
  if (ora_.isEmpty()) return Isola(titolo_);
  const QString intero = Isola(ora_) + " " + Isola(titolo_);
  if (fontMetrics().horizontalAdvance(intero) <= larghezza) {
    if (entra) *entra = true;
    return intero;
  }
  return Isola(titolo_) + " " + Isola(ora_);
}

QSize ChipEvento::sizeHint() const {
  const QMargins m = contentsMargins();
  return {m.left() + m.right() + 4 * fontMetrics().averageCharWidth(), m.top() + m.bottom() + fontMetrics().height()};
}

QSize ChipEvento::minimumSizeHint() const { return {10, sizeHint().height()}; }

void ChipEvento::SenzaSfondo() {
  sfondo_ = striscia_ = Qt::transparent;
  update();
}

QRect ChipEvento::RettangoloTesto() const {
  // The stripe's side is the leading one: the right in right-to-left layouts.
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  return rect().adjusted(rtl ? kImbottitura : kStriscia + kImbottitura, 1,
                         rtl ? -(kStriscia + kImbottitura) : -kImbottitura, -1);
}

void ChipEvento::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (sfondo_.alpha() > 0 || striscia_.alpha() > 0) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 3, 3);
    p.setClipPath(box);
    p.fillRect(rect(), sfondo_);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    p.fillRect(rtl ? QRect(width() - kStriscia, 0, kStriscia, height()) : QRect(0, 0, kStriscia, height()), striscia_);
    p.setClipping(false);
  }
  // The text is ours, elided to the room left inside the box; the elided form is kept per width.
  const QRect r = RettangoloTesto();
  if (r.width() != larghezzaTagliata_ || text() != sorgenteTagliata_ || trascinando_ != tagliatoTrascinando_) {
    larghezzaTagliata_ = r.width();
    sorgenteTagliata_ = text();
    tagliatoTrascinando_ = trascinando_;
    // Measured once: a text known to fit is not measured again to be elided.
    bool entra = false;
    const QString v = Visibile(r.width(), &entra);
    tagliato_ = entra ? v : fontMetrics().elidedText(v, Qt::ElideRight, r.width());
  }
  p.setPen(palette().color(foregroundRole()));
  p.setFont(font());
  QTextOption opzioni(Qt::AlignLeft | Qt::AlignTop);
  opzioni.setWrapMode(QTextOption::NoWrap);
  opzioni.setTextDirection(layoutDirection());
  p.drawText(QRectF(r), tagliato_, opzioni);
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
  if (e->type() == QEvent::FontChange || e->type() == QEvent::LayoutDirectionChange) larghezzaTagliata_ = -1;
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
