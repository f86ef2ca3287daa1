#include "ui/main/ModelloVoci.h"

namespace vel::ui {

void ModelloVoci::Imposta(int righe, Crea crea) {
  beginResetModel();
  righe_ = righe;
  crea_ = std::move(crea);
  endResetModel();
}

int ModelloVoci::rowCount(const QModelIndex& padre) const { return padre.isValid() ? 0 : righe_; }

QVariant ModelloVoci::data(const QModelIndex& i, int ruolo) const {
  if (!i.isValid() || i.row() >= righe_ || !crea_) return {};
  if (ruolo != Qt::DisplayRole && ruolo != Qt::AccessibleTextRole && ruolo != RuoloDettaglio &&
      ruolo != RuoloDimensione)
    return {};
  VoceElenco v = crea_(i.row());
  if (ruolo == RuoloDettaglio) return v.Dettaglio;
  if (ruolo == RuoloDimensione) return v.Dimensione;
  return v.Principale;
}

}  // namespace vel::ui
