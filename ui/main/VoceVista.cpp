/*
 * Draws a list row as two stacked lines of text beside a fixed-width column, reading the texts
 * from the model index at paint time. The constructor fixes the column's width and colour key,
 * sizeHint gives one height whatever the row, and paint splits that height between the two lines.
 * The layout direction in the style option decides which side the column takes.
 */
#include "ui/main/VoceVista.h"

#include <QPainter>

#include "ui/kit/VelTheme.h"
#include "ui/main/ModelloVoci.h"
#include "ui/main/RigaVista.h"

namespace vel::ui {

VoceVista::VoceVista(int larghezzaDimensione, std::string coloreDimensione, QObject* parent)
    : QStyledItemDelegate(parent), larghezza_(larghezzaDimensione), colore_(std::move(coloreDimensione)) {}

QSize VoceVista::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {200, kAltezza}; }

void VoceVista::paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& i) const {
  // The view hands the same painter to other rows, so the font and pen set below must be undone at
  // the end.
  p->save();
  const QRect r = opt.rect;
  if (opt.state & QStyle::State_Selected) p->fillRect(r, VelTheme::Colore("VelSelezione"));
  else if (opt.state & QStyle::State_MouseOver) p->fillRect(r, VelTheme::Colore("VelSelezione").lighter(108));
  const Qt::LayoutDirection dir = opt.direction;
  const QRectF area = QRectF(r).adjusted(8, 2, -8, -2);
  // The size column sits at the row's end, the two lines fill the rest.
  QRectF dimensione(dir == Qt::RightToLeft ? area.left() : area.right() - larghezza_, area.top(), larghezza_,
                    area.height());
  // The 8 is the gap to the size column: in a row 300 wide with a column of 80, area is 284 and
  // the text gets 196.
  QRectF testo =
      area.adjusted(dir == Qt::RightToLeft ? larghezza_ + 8 : 0, 0, dir == Qt::RightToLeft ? 0 : -larghezza_ - 8, 0);

  QFont f = opt.font;
  f.setPixelSize(13);
  p->setFont(f);
  p->setPen(VelTheme::Colore(colore_));
  RigaVista::Scrivi(p, dimensione, i.data(ModelloVoci::RuoloDimensione).toString(), Qt::AlignRight | Qt::AlignVCenter,
                    dir);

  QFont principale = opt.font;
  principale.setPixelSize(14);
  principale.setWeight(QFont::DemiBold);
  p->setFont(principale);
  p->setPen(VelTheme::Colore("VelTesto"));
  QRectF riga1(testo.left(), testo.top() + 2, testo.width(), testo.height() / 2 - 1);
  QString t1 = QFontMetricsF(principale).elidedText(i.data(Qt::DisplayRole).toString(), Qt::ElideRight, riga1.width());
  RigaVista::Scrivi(p, riga1, t1, Qt::AlignLeft | Qt::AlignVCenter, dir);

  QFont dettaglio = opt.font;
  dettaglio.setPixelSize(12);
  p->setFont(dettaglio);
  p->setPen(VelTheme::Colore("VelTestoTenue"));
  QRectF riga2(testo.left(), testo.top() + testo.height() / 2, testo.width(), testo.height() / 2 - 2);
  QString t2 = QFontMetricsF(dettaglio).elidedText(i.data(ModelloVoci::RuoloDettaglio).toString(), Qt::ElideRight,
                                                   riga2.width());
  RigaVista::Scrivi(p, riga2, t2, Qt::AlignLeft | Qt::AlignVCenter, dir);
  p->restore();
}

}  // namespace vel::ui
