#include "ui/main/ModelloRighe.h"

#include <QStringList>

#include "ui/main/RigaVista.h"

namespace vel::ui {

int ModelloRighe::rowCount(const QModelIndex& genitore) const {
  return genitore.isValid() ? 0 : int(righe_.size());
}

const RigaMessaggio* ModelloRighe::Riga(int riga) const {
  return riga >= 0 && size_t(riga) < righe_.size() ? &righe_[size_t(riga)] : nullptr;
}

int ModelloRighe::Posizione(int32_t id) const {
  for (size_t i = 0; i < righe_.size(); ++i)
    if (righe_[i].Id == id) return int(i);
  return -1;
}

QVariant ModelloRighe::data(const QModelIndex& i, int ruolo) const {
  const RigaMessaggio* r = Riga(i.row());
  if (!r) return {};
  switch (ruolo) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return RigaVista::Mostrabile(RigaVista::Oggetto(*r));
    case RuoloId: return r->Id;
    case RuoloLetto: return r->Letto;
    case RuoloContrassegnata: return r->Contrassegnata;
    case RuoloAllegati: return r->Allegati;
    case RuoloNelFilo: return r->NelFilo;
    case RuoloDa: return RigaVista::Mostrabile(r->Da);
    case RuoloA: return RigaVista::Mostrabile(r->A);
    case RuoloEtichette: {
      QStringList l;
      for (const auto& e : r->Etichette) l << RigaVista::Mostrabile(e);
      return l;
    }
    default: return {};
  }
}

Qt::ItemFlags ModelloRighe::flags(const QModelIndex& i) const {
  if (!Riga(i.row())) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

void ModelloRighe::Imposta(std::vector<RigaMessaggio> righe) {
  beginResetModel();
  righe_ = std::move(righe);
  endResetModel();
}

void ModelloRighe::Sostituisci(std::vector<std::pair<size_t, RigaMessaggio>> nuove) {
  if (nuove.empty()) return;
  const int primo = int(nuove.front().first), ultimo = int(nuove.back().first);
  for (auto& [pos, r] : nuove)
    if (pos < righe_.size()) righe_[pos] = std::move(r);
  emit dataChanged(index(primo), index(std::min(ultimo, rowCount() - 1)));
}

}  // namespace vel::ui
