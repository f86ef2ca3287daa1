#pragma once
// The conversation list of the chat tab: a model of rows and the delegate that paints them
// (name, time, preview, unread badge), all as plain text.
#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <vector>

#include "ui/views/ChatVista.h"

namespace vel::ui {

class ModelloChat : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  void Imposta(const std::vector<VelChat>& chat, ODataOra oggi);
  const VelChat* Chat(int riga) const;
  const RigaChat* Riga(int riga) const;
  int rowCount(const QModelIndex& p = {}) const override;
  QVariant data(const QModelIndex& i, int ruolo) const override;

 private:
  std::vector<VelChat> chat_;
  std::vector<RigaChat> righe_;
};

class DelegatoRigaChat : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override;
  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const override;
  static QFont Font(const QFont& base, double pixel, int peso = 400);
};

}  // namespace vel::ui
