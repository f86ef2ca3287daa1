#pragma once
// The message panel of the chat tab: day headers and bubbles in a model, painted by a delegate.
// The model keeps the engine's messages as they came and one index per row; a bubble is built
// when it is measured or painted. The delegate keeps each row's height per width in one array
// and the laid-out rows around what shows in a small cache, so a long conversation costs what
// shows. A bubble's text opens in a read-only editor to be selected; attachment buttons are
// painted and hit-tested.
#include <QAbstractListModel>
#include <QHash>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ui/views/ChatVista.h"

namespace vel::ui {

class ModelloMessaggiChat : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  void Imposta(std::vector<VelMessaggioChat> messaggi, bool gruppo, ODataOra oggi);
  // The row's header or bubble, built afresh (nothing when out of range).
  std::optional<VoceChat> Voce(int riga) const;
  // Every row at once, built on the first call after a change: for the tests.
  const std::vector<VoceChat>& Voci() const;
  int rowCount(const QModelIndex& p = {}) const override;
  QVariant data(const QModelIndex& i, int ruolo) const override;
  Qt::ItemFlags flags(const QModelIndex& i) const override;

 private:
  std::vector<VelMessaggioChat> messaggi_;
  ChatVista::Righe righe_;
  bool gruppo_ = false;
  mutable std::optional<std::vector<VoceChat>> tutte_;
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
  void Dimentica() const;
  // Rows laid out and kept at this moment (bounded, whatever the conversation's length).
  size_t Disposte() const { return cache_.size(); }

 private:
  // A row ready to paint: its bubble, where its parts lie, its text laid out and its one-line
  // texts already elided.
  struct Disposta {
    VoceChat Voce;
    GeometriaFumetto G;
    std::unique_ptr<QTextLayout> Testo;
    QString Mittente;
    std::vector<QString> Allegati;
    uint64_t Uso = 0;
  };
  const Disposta& Disponi(const QStyleOptionViewItem& o, const QModelIndex& i) const;
  void Larghezza(const QStyleOptionViewItem& o) const;

  mutable std::unordered_map<int, Disposta> cache_;
  mutable std::vector<int32_t> altezze_;  // per row at the current width; 0 until measured
  mutable uint64_t uso_ = 0;
  mutable int larghezza_ = -1;
  mutable QFont font_;
  mutable QPersistentModelIndex inModifica_;  // its text shows in the editor, not painted under it
};

}  // namespace vel::ui
