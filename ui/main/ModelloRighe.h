#pragma once
// The rows the message list shows, as a flat model; the delegate reads the records directly.
#include <QAbstractListModel>
#include <optional>
#include <vector>

#include "engine/VelViste.h"

namespace vel::ui {

class ModelloRighe : public QAbstractListModel {
 public:
  enum Ruolo {
    RuoloId = Qt::UserRole + 1,
    RuoloLetto,
    RuoloContrassegnata,
    RuoloAllegati,
    RuoloNelFilo,
    RuoloDa,
    RuoloA,
    RuoloEtichette,
  };
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& genitore = {}) const override;
  QVariant data(const QModelIndex& i, int ruolo) const override;
  Qt::ItemFlags flags(const QModelIndex& i) const override;

  // Replaces every row (one reset).
  void Imposta(std::vector<RigaMessaggio> righe);
  const std::vector<RigaMessaggio>& Righe() const { return righe_; }
  const RigaMessaggio* Riga(int riga) const;
  // The row of a message id, or -1.
  int Posizione(int32_t id) const;
  // New contents for rows by position (ascending), announced as one changed range: the view keeps
  // its selection and scrolling.
  void Sostituisci(std::vector<std::pair<size_t, RigaMessaggio>> nuove);

 private:
  std::vector<RigaMessaggio> righe_;
};

}  // namespace vel::ui
