#include "core/VelBatcher.h"

#include <stdexcept>
#include <utility>

namespace vel {

VelBatcher::VelBatcher(Accoda accoda) : accoda_(std::move(accoda)) {
  if (!accoda_) throw std::invalid_argument("VelBatcher senza operazione di accodamento");
}

VelBatcher::VelBatcher(std::shared_ptr<VelDispatcher> dispatcher) {
  if (!dispatcher) throw std::invalid_argument("VelBatcher senza dispatcher");
  accoda_ = [d = std::move(dispatcher)](VelLavoro l) { d->Posta(std::move(l)); };
}

void VelBatcher::Imposta(const std::string& chiave, VelLavoro azione) {
  bool giaInviato;
  {
    std::lock_guard lk(s_->m);
    auto [it, nuova] = s_->azioni.try_emplace(chiave);
    if (nuova) s_->ordine.push_back(chiave);
    it->second = std::move(azione);
    giaInviato = std::exchange(s_->inviato, true);
  }
  if (giaInviato) return;
  // The posted batch must not keep the batcher's owner alive, nor run once it is gone.
  std::weak_ptr<Stato> debole = s_;
  try {
    accoda_([debole] {
      if (auto s = debole.lock()) s->Applica();
    });
  } catch (...) {
    std::lock_guard lk(s_->m);
    s_->inviato = false;  // no batch is on its way: the next update asks again
    throw;
  }
}

void VelBatcher::Applica() { s_->Applica(); }

void VelBatcher::Stato::Applica() {
  std::map<std::string, VelLavoro> prese;
  std::vector<std::string> o;
  {
    std::lock_guard lk(m);
    prese.swap(azioni);
    o.swap(ordine);
    inviato = false;
  }
  for (const auto& k : o) {
    auto& a = prese[k];
    if (a) a();
  }
}

}  // namespace vel
