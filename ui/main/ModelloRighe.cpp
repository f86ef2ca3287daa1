/*
 * Serves the message list to views in one of two modes: all rows held in memory, or a lazy mode
 * that holds the order and reads rows page by page. Lazy pages are kept in a short list with the
 * latest used at the front, and the oldest is dropped when there are too many. Riga reads a
 * missing page on the spot, while RigaPerVista can have it read by a separate thread and show a
 * placeholder until Raccogli collects the result. Rows changed meanwhile are kept aside and laid
 * over each page as it is read. Righe ends the lazy mode by loading everything.
 */
#include "ui/main/ModelloRighe.h"

#include <QStringList>
#include <QTimer>
#include <chrono>
#include <thread>

#include "ui/main/RigaVista.h"

namespace vel::ui {

int ModelloRighe::rowCount(const QModelIndex& genitore) const {
  if (genitore.isValid()) return 0;
  return int(pigre_ ? pigre_->Ordine.size() : righe_.size());
}

// Needs the lazy mode and a page number within the order.
const std::vector<RigaMessaggio>* ModelloRighe::Pagina(size_t numero) const {
  auto& p = *pigre_;
  for (auto it = p.Pagine.begin(); it != p.Pagine.end(); ++it)
    if (it->first == numero) {
      // Splicing moves the page to the front without copying it, so pointers to its rows stay
      // good.
      p.Pagine.splice(p.Pagine.begin(), p.Pagine, it);
      return &p.Pagine.front().second;
    }
  // The last page may be short: with pages of 100 and 250 rows, page 2 covers 200 to 249.
  const size_t da = numero * kPagina, a = std::min(p.Ordine.size(), da + kPagina);
  std::vector<int32_t> ids;
  ids.reserve(a - da);
  for (size_t i = da; i < a; ++i) ids.push_back(p.Ordine[i].Id);
  return &Completa(numero, p.Leggi(ids));
}

const std::vector<RigaMessaggio>& ModelloRighe::Completa(size_t numero, std::vector<RigaMessaggio> righe) const {
  auto& p = *pigre_;
  const size_t da = numero * kPagina, a = std::min(p.Ordine.size(), da + kPagina);
  // Rows are matched to the order by position, so a short answer is padded with blank rows to keep
  // every position in the page valid.
  righe.resize(a - da);
  for (size_t i = da; i < a; ++i) {
    const int32_t id = p.Ordine[i].Id;
    // A row changed after the order was set wins over the one just read.
    if (auto n = p.Nuove.find(id); n != p.Nuove.end()) righe[i - da] = n->second;
    // The id comes from the order, so even a padded row answers with the right one.
    righe[i - da].Id = id;
  }
  p.InArrivo.erase(numero);
  p.Pagine.emplace_front(numero, std::move(righe));
  // The page least recently brought to the front goes. Pointers to its rows die with it, so a row
  // pointer should not be kept across other reads.
  if (p.Pagine.size() > kPagineTenute) p.Pagine.pop_back();
  return p.Pagine.front().second;
}

const RigaMessaggio* ModelloRighe::RigaPerVista(int riga) const {
  // Without the separate reading, or for a row out of range, the direct path answers.
  if (!pigre_ || !pigre_->APart || riga < 0 || size_t(riga) >= pigre_->Ordine.size()) return Riga(riga);
  auto& p = *pigre_;
  const size_t numero = size_t(riga) / kPagina;
  for (auto& [n, pagina] : p.Pagine)
    if (n == numero) return &pagina[size_t(riga) % kPagina];
  // A first request creates an empty entry; one already filled means a read was started, so no
  // second thread is launched for the same page.
  auto& attesa = p.InArrivo[numero];
  if (!attesa) {
    attesa = std::make_shared<InLettura>();
    std::vector<int32_t> ids;
    for (size_t i = numero * kPagina; i < std::min(p.Ordine.size(), (numero + 1) * kPagina); ++i)
      ids.push_back(p.Ordine[i].Id);
    // The thread captures the shared state, a copy of the reader and the ids, but not the model,
    // so replacing the list does not pull these from under it.
    std::thread([attesa, leggi = p.Leggi, ids = std::move(ids)] {
      std::vector<RigaMessaggio> righe;
      bool fallita = false;
      try {
        righe = leggi(ids);
      } catch (...) {
        fallita = true;  // a thread of its own must not end the program for a refused read
      }
      std::lock_guard g(attesa->M);
      attesa->Righe = std::move(righe);
      attesa->Fallita = fallita;
      attesa->Pronta = true;
    }).detach();
    // Most reads take well under a frame: waited for a while, then announced when done.
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard g(attesa->M);
        if (attesa->Pronta) break;
      }
      // 200 rounds of half a millisecond: a slow page holds up the caller for about a tenth of a
      // second or a little more, and only on its first request.
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    QTimer::singleShot(20, const_cast<ModelloRighe*>(this), [this] { const_cast<ModelloRighe*>(this)->Raccogli(); });
  }
  {
    // A refused page is dropped by Raccogli, so the next paint asks again.
    std::lock_guard g(attesa->M);
    if (attesa->Pronta && !attesa->Fallita) {
      auto righe = std::move(attesa->Righe);
      return &Completa(numero, std::move(righe))[size_t(riga) % kPagina];
    }
  }
  // Meanwhile what the order knows: the date and the read flag.
  const VoceElenco& v = p.Ordine[size_t(riga)];
  // One buffer serves all placeholders, so the returned pointer holds only until the next one is
  // made. Assigning a fresh row clears what the previous left behind.
  provvisoria_.assign(1, RigaMessaggio{});
  provvisoria_[0].Id = v.Id;
  provvisoria_[0].Data = ODataOra{v.Ticks, ODataOraTipo::Locale};
  provvisoria_[0].Letto = v.Letto;
  return &provvisoria_[0];
}

void ModelloRighe::Raccogli() {
  if (!pigre_) return;
  bool ancora = false;
  // Page numbers are gathered first and handled afterwards, because both erasing and Completa
  // change the map this loop walks.
  std::vector<size_t> pronte, fallite;
  for (auto& [numero, attesa] : pigre_->InArrivo) {
    std::lock_guard g(attesa->M);
    if (!attesa->Pronta) ancora = true;
    else (attesa->Fallita ? fallite : pronte).push_back(numero);
  }
  for (size_t numero : fallite) pigre_->InArrivo.erase(numero);
  for (size_t numero : pronte) {
    // A copy of the shared pointer, since Completa removes the entry from the map.
    auto attesa = pigre_->InArrivo[numero];
    std::vector<RigaMessaggio> righe;
    {
      std::lock_guard g(attesa->M);
      righe = std::move(attesa->Righe);
    }
    Completa(numero, std::move(righe));
    // Last row included: page 2 of 250 rows, with pages of 100, announces 200 to 249.
    const int da = int(numero * kPagina), a = std::min(rowCount(), int((numero + 1) * kPagina)) - 1;
    emit dataChanged(index(da), index(a));
  }
  // Asks again in 20 ms only while some page is still being read, so the polling ends by itself.
  if (ancora) QTimer::singleShot(20, this, [this] { Raccogli(); });
}

const RigaMessaggio* ModelloRighe::Riga(int riga) const {
  if (riga < 0) return nullptr;
  if (!pigre_) return size_t(riga) < righe_.size() ? &righe_[size_t(riga)] : nullptr;
  if (size_t(riga) >= pigre_->Ordine.size()) return nullptr;
  return &(*Pagina(size_t(riga) / kPagina))[size_t(riga) % kPagina];
}

// Answers from the order alone, so Ids and Posizione can walk the whole list without reading a
// page. Out of range gives 0.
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
      // Pagina has just put this page at the front, so this drops the one already copied and the
      // rows are not held twice.
      pigre_->Pagine.pop_front();
    }
    righe_ = std::move(tutte);
    // From here on the model is in plain mode. Order and count are the same, so no reset is
    // announced.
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
  // Goes through the view's path, so a role may first answer from a placeholder and again after
  // dataChanged.
  const RigaMessaggio* r = RigaPerVista(i.row());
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
                                std::unordered_map<int32_t, RigaMessaggio> nuove, bool aParte) {
  beginResetModel();
  righe_.clear();
  // Clearing alone would keep the old capacity allocated, which the lazy mode has no use for.
  righe_.shrink_to_fit();
  pigre_ = std::make_unique<StatoPigro>();
  pigre_->Ordine = std::move(ordine);
  pigre_->Leggi = std::move(leggi);
  pigre_->Nuove = std::move(nuove);
  pigre_->APart = aParte;
  endResetModel();
}

// Replaces single rows without a reset. The pairs must be sorted by position, because the first
// and last of them bound the range announced at the end.
void ModelloRighe::Sostituisci(std::vector<std::pair<size_t, RigaMessaggio>> nuove) {
  if (nuove.empty()) return;
  const int primo = int(nuove.front().first), ultimo = int(nuove.back().first);
  for (auto& [pos, r] : nuove) {
    // A position beyond the present list is skipped.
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
    // Moved last, after any loaded page has taken its copy.
    pigre_->Nuove[voce.Id] = std::move(r);
  }
  emit dataChanged(index(primo), index(std::min(ultimo, rowCount() - 1)));
}

}  // namespace vel::ui
