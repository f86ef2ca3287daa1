#pragma once
// The message panel of the chat tab: day headers and bubbles in a model, painted by a delegate
// that caches each row's layout per width (long conversations scroll without laying out every
// bubble again). A bubble's text opens in a read-only editor to be selected; attachment buttons
// are painted and hit-tested.
#include <QAbstractListModel>
#include <QHash>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <functional>
#include <vector>

#include "ui/views/ChatVista.h"

namespace vel::ui {

class ModelloMessaggiChat : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  void Imposta(std::vector<VoceChat> voci);
  const std::vector<VoceChat>& Voci() const { return voci_; }
  const VoceChat* Voce(int riga) const;
  int rowCount(const QModelIndex& p = {}) const override;
  QVariant data(const QModelIndex& i, int ruolo) const override;
  Qt::ItemFlags flags(const QModelIndex& i) const override;

 private:
  std::vector<VoceChat> voci_;
};

// Where the parts of one row lie, from the row's top-left corner.
struct GeometriaFumetto {
  QSize Riga;
  QRect Bordo, Mittente, Testo, Ora;
  std::vector<QRect> Allegati;
};

class DelegatoFumetto : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Called with (message id, attachment index) when an attachment button is clicked.
  std::function<void(int32_t, int32_t)> Allegato;

  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override;
  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& o, const QModelIndex& i) const override;
  void setEditorData(QWidget* e, const QModelIndex& i) const override;
  void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
  void destroyEditor(QWidget* e, const QModelIndex& i) const override;
  void updateEditorGeometry(QWidget* e, const QStyleOptionViewItem& o, const QModelIndex& i) const override;
  bool editorEvent(QEvent* e, QAbstractItemModel* m, const QStyleOptionViewItem& o, const QModelIndex& i) override;

  const GeometriaFumetto& Geometria(const QStyleOptionViewItem& o, const QModelIndex& i) const;
  static GeometriaFumetto Misura(const VoceChat& v, int larghezza, const QFont& base);
  void Dimentica() const { cache_.clear(); }

 private:
  mutable QHash<int, GeometriaFumetto> cache_;
  mutable int larghezza_ = -1;
  mutable QFont font_;
  mutable QPersistentModelIndex inModifica_;  // its text shows in the editor, not painted under it
};

}  // namespace vel::ui
