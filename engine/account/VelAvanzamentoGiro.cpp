/*
 * Keeps one done and total pair per key behind a mutex and returns the new sum from the same
 * locked step that changed it, so a caller reports figures that include its own update.
 */
#include "engine/account/VelAvanzamentoGiro.h"

namespace vel {

void VelAvanzamentoGiro::Azzera() {
  std::lock_guard g(m_);
  voci_.clear();
}

VelAvanzamentoGiro::Somme VelAvanzamentoGiro::Aggiorna(const std::string& chiave, int32_t fatti, int32_t totale) {
  std::lock_guard g(m_);
  auto it = voci_.find(chiave);
  if (it != voci_.end() && it->second.first > fatti) fatti = it->second.first;
  voci_[chiave] = {fatti, totale};
  return SommaLocked();
}

VelAvanzamentoGiro::Somme VelAvanzamentoGiro::TogliAccount(const std::string& id) {
  std::lock_guard g(m_);
  std::string prefisso = id + "\n";
  // The sorted map keeps an account's keys together, and the newline in the prefix stops id "a1"
  // from also removing the folders of "a12".
  for (auto it = voci_.lower_bound(prefisso); it != voci_.end() && it->first.starts_with(prefisso);)
    it = voci_.erase(it);
  return SommaLocked();
}

VelAvanzamentoGiro::Somme VelAvanzamentoGiro::Somma() const {
  std::lock_guard g(m_);
  return SommaLocked();
}

VelAvanzamentoGiro::Somme VelAvanzamentoGiro::SommaLocked() const {
  // Added up in 64 bits and narrowed only on return.
  int64_t f = 0, t = 0;
  for (const auto& [k, v] : voci_) {
    f += v.first;
    t += v.second;
  }
  return {int32_t(f), int32_t(t)};
}

}  // namespace vel
