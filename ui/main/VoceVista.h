#pragma once
// Paints a row of ModelloVoci: the size at the end in its own column, the main line in bold and
// the detail line under it, both cut with an ellipsis. Rows are uniform.
#include <QStyledItemDelegate>
#include <string>

namespace vel::ui {

class VoceVista : public QStyledItemDelegate {
 public:
  static constexpr int kAltezza = 44;
  // `larghezzaDimensione`: the size column's width; `coloreDimensione`: its theme colour key.
  VoceVista(int larghezzaDimensione, std::string coloreDimensione, QObject* parent = nullptr);
  void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& i) const override;
  QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& i) const override;

 private:
  int larghezza_;
  std::string colore_;
};

}  // namespace vel::ui
