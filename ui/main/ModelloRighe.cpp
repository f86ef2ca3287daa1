#include "ui/main/ModelloRighe.h"

#include <QStringList>

#include "ui/main/RigaVista.h"

namespace vel::ui {

int ModelloRighe::rowCount(const QModelIndex& genitore) const {
  if (genitore.isValid()) return 0;
  return int(pigre_ ? pigre_->Ordine.size() : righe_.size());
}

const std::vector<RigaMessaggio>* ModelloRighe::Pagina(size_t numero) const {
  auto& p = *pigre_;
  for (auto it = p.Pagine.begin(); it != p.Pagine.end(); ++it)
    if (it->first == numero) {
      p.Pagine.splice(p.Pagine.begin(), p.Pagine, it);
      return &p.Pagine.front().second;
    }
  const size_t da = numero * kPagina, a = std::min(p.Ordine.size(), da + kPagina);
  std::vector<int32_t> ids;
  ids.reserve(a - da);
  for (size_t i = da; i < a; ++i) ids.push_back(p.Ordine[i].Id);
  std::vector<RigaMessaggio> righe = p.Leggi(ids);
  righe.resize(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    if (auto n = p.Nuove.find(ids[i]); n != p.Nuove.end()) righe[i] = n->second;
    righe[i].Id = ids[i];
  }
  p.Pagine.emplace_front(numero, std::move(righe));
  if (p.Pagine.size() > kPagineTenute) p.Pagine.pop_back();
  return &p.Pagine.front().second;
}

const RigaMessaggio* ModelloRighe::Riga(int riga) const {
  if (riga < 0) return nullptr;
  if (!pigre_) return size_t(riga) < righe_.size() ? &righe_[size_t(riga)] : nullptr;
  if (size_t(riga) >= pigre_->Ordine.size()) return nullptr;
  return &(*Pagina(size_t(riga) / kPagina))[size_t(riga) % kPagina];
}

int32_t ModelloRighe::IdDi(int riga) const {
  if (riga < 0 || riga >= rowCount()) return 0;
  return pigre_ ? pigre_->Ordine[size_t(riga)].Id : righe_[size_t(riga)].Id;
}

std::vector<int32_t> ModelloRighe::Ids() const {
  std::vector<int32_t> ids;
  ids.reserve(size_t(rowCount()));
  for (int i = 0, n = rowCount(); i < n; ++i) ids.push_back(IdDi(i));
  return ids;
}

const std::vector<RigaMessaggio>& ModelloRighe::Righe() const {
  if (pigre_) {
    std::vector<RigaMessaggio> tutte;
    tutte.reserve(pigre_->Ordine.size());
    for (size_t numero = 0; numero * kPagina < pigre_->Ordine.size(); ++numero) {
      const auto& pagina = *Pagina(numero);
      tutte.insert(tutte.end(), pagina.begin(), pagina.end());
      pigre_->Pagine.pop_front();
    }
    righe_ = std::move(tutte);
    pigre_.reset();
  }
  return righe_;
}

int ModelloRighe::Posizione(int32_t id) const {
  for (int i = 0, n = rowCount(); i < n; ++i)
    if (IdDi(i) == id) return i;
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
  if (i.row() < 0 || i.row() >= rowCount()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

void ModelloRighe::Imposta(std::vector<RigaMessaggio> righe) {
  beginResetModel();
  pigre_.reset();
  righe_ = std::move(righe);
  endResetModel();
}

void ModelloRighe::ImpostaPigre(std::vector<VoceElenco> ordine, Lettore leggi,
                                std::unordered_map<int32_t, RigaMessaggio> nuove) {
  beginResetModel();
  righe_.clear();
  righe_.shrink_to_fit();
  pigre_ = std::make_unique<StatoPigro>();
  pigre_->Ordine = std::move(ordine);
  pigre_->Leggi = std::move(leggi);
  pigre_->Nuove = std::move(nuove);
  endResetModel();
}

void ModelloRighe::Sostituisci(std::vector<std::pair<size_t, RigaMessaggio>> nuove) {
  if (nuove.empty()) return;
  const int primo = int(nuove.front().first), ultimo = int(nuove.back().first);
  for (auto& [pos, r] : nuove) {
    if (pos >= size_t(rowCount())) continue;
    if (!pigre_) {
      righe_[pos] = std::move(r);
      continue;
    }
    // The page that holds it changes too; a page read again later shows the change.
    auto& voce = pigre_->Ordine[pos];
    voce.Letto = r.Letto;
    for (auto& [numero, pagina] : pigre_->Pagine)
      if (numero == pos / kPagina) pagina[pos % kPagina] = r;
    pigre_->Nuove[voce.Id] = std::move(r);
  }
  emit dataChanged(index(primo), index(std::min(ultimo, rowCount() - 1)));
}

}  // namespace vel::ui
