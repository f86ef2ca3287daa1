#pragma once
// The folder tree as a model over the engine's nodes, and the one delegate that paints a node:
// its name (with the message count), the unread badge and the synchronisation warning.
#include <QAbstractItemModel>
#include <QStyledItemDelegate>
#include <vector>

#include "engine/elenchi/VelViste.h"

namespace vel::ui {

class ModelloCartelle : public QAbstractItemModel {
 public:
  enum Ruolo {
    RuoloChiave = Qt::UserRole + 1,
    RuoloTotale,
    RuoloNonLette,
    RuoloRadice,
    RuoloProblema,
    RuoloRicerca,
  };
  using QAbstractItemModel::QAbstractItemModel;

  QModelIndex index(int riga, int colonna, const QModelIndex& genitore = {}) const override;
  QModelIndex parent(const QModelIndex& i) const override;
  int rowCount(const QModelIndex& genitore = {}) const override;
  int columnCount(const QModelIndex& = {}) const override { return 1; }
  QVariant data(const QModelIndex& i, int ruolo) const override;
  Qt::ItemFlags flags(const QModelIndex& i) const override;

  // Replaces the whole tree (one reset).
  void Imposta(std::vector<VelCartellaVista> radici);
  const std::vector<VelCartellaVista>& Radici() const { return radici_; }
  const VelCartellaVista* Nodo(const QModelIndex& i) const;
  // The index of the first non-root node with that key, in depth-first pre-order.
  QModelIndex Indice(const std::string& chiave) const;

 private:
  struct Voce {
    const VelCartellaVista* Nodo;
    int Genitore;  // -1 for a root
    int Riga;
    std::vector<int> Figli;
  };
  void Aggiungi(const VelCartellaVista& n, int genitore, int riga);
  std::vector<VelCartellaVista> radici_;
  std::vector<Voce> voci_;
  std::vector<int> primi_;
};

class DelegatoCartella : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  static inline const QColor Arancio{0xF0, 0x8C, 0x00};
  static constexpr const char* kAvviso = "M1,21H23L12,2L1,21M13,18H11V16H13V18M13,14H11V10H13V14Z";
  void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& i) const override;
  QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& i) const override;
  bool helpEvent(QHelpEvent* e, QAbstractItemView* vista, const QStyleOptionViewItem& opt,
                 const QModelIndex& i) override;
};

}  // namespace vel::ui
