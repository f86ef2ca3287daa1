/*
 * Lets the style draw a task row without its text, then draws the due text and the title by hand
 * in the text area the style reports. The due text takes its place on the trailing side first, and
 * the title is elided into what is left.
 */
#include "ui/views/RigaDelegato.h"

#include <QApplication>
#include <QPainter>

#include "ui/kit/VelTheme.h"

namespace vel::ui {

QFont RigaDelegato::FontScadenza(const QFont& base) {
  QFont f = base;
  // 12 pixels at 96 dots per inch, which is 9 points. The base font may be struck through for a
  // done task; the due text is not.
  f.setPointSizeF(12 * 72.0 / 96.0);
  f.setStrikeOut(false);
  return f;
}

QSize RigaDelegato::sizeHint(const QStyleOptionViewItem& opzione, const QModelIndex& indice) const {
  QSize s = QStyledItemDelegate::sizeHint(opzione, indice);
  s.setHeight(std::max(s.height(), 22) + 6);  // 3 above and below
  return s;
}

void RigaDelegato::paint(QPainter* p, const QStyleOptionViewItem& opzione, const QModelIndex& indice) const {
  QStyleOptionViewItem o(opzione);
  initStyleOption(&o, indice);
  const QWidget* w = o.widget;
  QStyle* stile = w ? w->style() : QApplication::style();
  // The box, selection and check box as the style draws them (so clicks on the box land on it).
  const QString titolo = o.text;
  // Emptied so that the style does not draw the title too, under the one painted below.
  o.text.clear();
  stile->drawControl(QStyle::CE_ItemViewItem, &o, p, w);
  QRect testo = stile->subElementRect(QStyle::SE_ItemViewItemText, &o, w);
  const bool rtl = o.direction == Qt::RightToLeft;
  p->save();
  const QString scadenza = indice.data(kScadenza).toString();
  if (!scadenza.isEmpty()) {
    const QFont fs = FontScadenza(o.font);
    const int larghezza = QFontMetrics(fs).horizontalAdvance(scadenza) + 2;
    QRect r = testo;
    // The 8 pixels between the two texts come out of the title's side.
    if (rtl) {
      r.setRight(testo.left() + larghezza);
      testo.setLeft(r.right() + 8);
    } else {
      r.setLeft(testo.right() - larghezza);
      testo.setRight(r.left() - 8);
    }
    p->setFont(fs);
    // Red wins even on a selected row; otherwise the selection's colour comes before the dimmed
    // one.
    if (indice.data(kScaduta).toBool()) p->setPen(VelTheme::Rosso);
    else
      p->setPen(o.state & QStyle::State_Selected ? o.palette.color(QPalette::HighlightedText)
                                                 : VelTheme::Colore("VelTestoTenue"));
    p->drawText(r, int(Qt::AlignVCenter | Qt::AlignHCenter) | Qt::TextSingleLine, scadenza);
  }
  p->setFont(o.font);
  const QVariant primo = indice.data(Qt::ForegroundRole);
  if (o.state & QStyle::State_Selected) p->setPen(o.palette.color(QPalette::HighlightedText));
  else p->setPen(primo.isValid() ? primo.value<QBrush>().color() : o.palette.color(QPalette::Text));
  const QString tagliato = QFontMetrics(o.font).elidedText(titolo, Qt::ElideRight, std::max(0, testo.width()));
  p->drawText(testo, int(Qt::AlignVCenter | Qt::AlignLeading) | Qt::TextSingleLine, tagliato);
  p->restore();
}

}  // namespace vel::ui
