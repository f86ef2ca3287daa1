#pragma once
// Paints a task row of the tasks tab: the item's check box and title (elided, in the item's font and
// colour) and, on the trailing side, the due text, red when past. One painter for thousands of rows
// instead of a widget each.
#include <QStyledItemDelegate>

namespace vel::ui {

class RigaDelegato : public QStyledItemDelegate {
 public:
  // Item data: the due text (none: no due date) and whether it is past for a task not done.
  static constexpr int kScadenza = Qt::UserRole + 1;
  static constexpr int kScaduta = Qt::UserRole + 2;
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* p, const QStyleOptionViewItem& opzione, const QModelIndex& indice) const override;
  QSize sizeHint(const QStyleOptionViewItem& opzione, const QModelIndex& indice) const override;
  static QFont FontScadenza(const QFont& base);
};

}  // namespace vel::ui
