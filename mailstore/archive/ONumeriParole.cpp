/*
 * Numbers words by their index in parole_ and finds them through posti_, where Posto picks the
 * slot for lookups and insertions alike. A word must enter parole_ before Metti runs, because
 * growing the table rehashes the words from there.
 */
#include "mailstore/archive/ONumeriParole.h"

#include <functional>

namespace vel {

uint64_t ONumeriParole::Hash(std::string_view t) { return std::hash<std::string_view>{}(t); }

size_t ONumeriParole::Posto(std::string_view t, uint64_t h) const {
  const size_t maschera = posti_.size() - 1;
  const uint32_t alto = uint32_t(h >> 32);
  for (size_t i = size_t(h) & maschera;; i = (i + 1) & maschera) {
    uint64_t s = posti_[i];
    // The string is compared only when the upper hash bits agree; the free slots left by the
    // half-full limit end the probe for an unknown word.
    if (s == 0 || (uint32_t(s >> 32) == alto && parole_[uint32_t(s) - 1] == t)) return i;
  }
}

// The table stays at most half full; growing rehashes every slot into one twice the size.
void ONumeriParole::Metti(size_t posto, uint64_t h, uint32_t numero) {
  bool nuovo = posti_[posto] == 0;
  posti_[posto] = (h & 0xFFFFFFFF00000000ull) | (uint64_t(numero) + 1);
  // Overwriting a repeated word's slot leaves the count alone; with 1024 slots, the 513th distinct
  // word doubles the table.
  if (!nuovo || ++occupati_ * 2 <= posti_.size()) return;
  std::vector<uint64_t> vecchi(posti_.size() * 2);
  vecchi.swap(posti_);
  const size_t maschera = posti_.size() - 1;
  for (uint64_t s : vecchi) {
    if (s == 0) continue;
    size_t i = size_t(Hash(parole_[uint32_t(s) - 1])) & maschera;
    while (posti_[i] != 0) i = (i + 1) & maschera;
    posti_[i] = s;
  }
}

std::optional<uint32_t> ONumeriParole::Trova(std::string_view parola) const {
  uint64_t s = posti_[Posto(parola, Hash(parola))];
  if (s == 0) return std::nullopt;
  return uint32_t(s) - 1;
}

std::pair<uint32_t, bool> ONumeriParole::Ottieni(std::string_view parola) {
  const uint64_t h = Hash(parola);
  const size_t p = Posto(parola, h);
  if (posti_[p] != 0) return {uint32_t(posti_[p]) - 1, false};
  const uint32_t n = uint32_t(parole_.size());
  parole_.emplace_back(parola);
  Metti(p, h, n);
  return {n, true};
}

void ONumeriParole::Accoda(std::string_view parola) {
  const uint64_t h = Hash(parola);
  const size_t p = Posto(parola, h);
  const uint32_t n = uint32_t(parole_.size());
  parole_.emplace_back(parola);
  Metti(p, h, n);
}

void ONumeriParole::Tronca(size_t n) {
  if (n >= parole_.size()) return;
  std::vector<std::string> tenute(std::make_move_iterator(parole_.begin()),
                                  std::make_move_iterator(parole_.begin() + std::ptrdiff_t(n)));
  Svuota();
  // Replaying the kept words gives back an earlier number whose slot a dropped duplicate had
  // taken: after a, b, a cut to 2, a is number 0 again.
  for (const auto& p : tenute) Accoda(p);
}

void ONumeriParole::Svuota() {
  posti_.assign(1024, 0);
  occupati_ = 0;
  parole_.clear();
}

}  // namespace vel
