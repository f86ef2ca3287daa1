#include "mailstore/archive/OMappaElenchi.h"

#include <algorithm>
#include <bit>

namespace vel {

size_t OMappaElenchi::Posto(uint32_t chiave) const {
  const size_t maschera = posti_.size() - 1;
  for (size_t i = Casa(chiave);; i = (i + 1) & maschera) {
    const uint64_t s = posti_[i];
    if (s == 0 || uint32_t(s >> 32) == chiave) return i;
  }
}

OElenco* OMappaElenchi::Trova(uint32_t chiave) {
  return const_cast<OElenco*>(static_cast<const OMappaElenchi*>(this)->Trova(chiave));
}

const OElenco* OMappaElenchi::Trova(uint32_t chiave) const {
  if (voci_.empty()) return nullptr;
  const uint64_t s = posti_[Posto(chiave)];
  return s == 0 ? nullptr : &voci_[uint32_t(s) - 1].second;
}

// The table stays at most half full, so that a probe ends within a few slots.
void OMappaElenchi::Cresci(size_t posti) {
  posti = std::bit_ceil(std::max<size_t>(posti, 16));
  posti_.assign(posti, 0);
  spostamento_ = 64 - std::countr_zero(posti);
  const size_t maschera = posti - 1;
  for (size_t v = 0; v < voci_.size(); ++v) {
    size_t i = Casa(voci_[v].first);
    while (posti_[i] != 0) i = (i + 1) & maschera;
    posti_[i] = uint64_t(voci_[v].first) << 32 | (v + 1);
  }
}

void OMappaElenchi::Riserva(size_t n) {
  if (n > voci_.capacity()) voci_.reserve(std::max(n, 2 * voci_.capacity()));
  if (2 * n > posti_.size()) Cresci(2 * n);
}

OElenco& OMappaElenchi::Prendi(uint32_t chiave) {
  if (2 * (voci_.size() + 1) > posti_.size()) Cresci(2 * posti_.size());
  const size_t i = Posto(chiave);
  if (posti_[i] != 0) return voci_[uint32_t(posti_[i]) - 1].second;
  voci_.emplace_back(chiave, OElenco{});
  posti_[i] = uint64_t(chiave) << 32 | voci_.size();
  return voci_.back().second;
}

bool OMappaElenchi::Togli(uint32_t chiave) {
  if (voci_.empty()) return false;
  size_t i = Posto(chiave);
  if (posti_[i] == 0) return false;
  const size_t v = uint32_t(posti_[i]) - 1;
  // The slots after it that would not be found past a free one move back into the gap.
  const size_t maschera = posti_.size() - 1;
  for (size_t j = (i + 1) & maschera; posti_[j] != 0; j = (j + 1) & maschera) {
    const size_t casa = Casa(uint32_t(posti_[j] >> 32));
    // Whether the entry at j may stay: its home lies cyclically in (i, j].
    const bool resta = i < j ? (casa > i && casa <= j) : (casa > i || casa <= j);
    if (resta) continue;
    posti_[i] = posti_[j];
    i = j;
  }
  posti_[i] = 0;
  // The last list takes the removed one's place in the array.
  if (v + 1 != voci_.size()) {
    voci_[v] = std::move(voci_.back());
    posti_[Posto(voci_[v].first)] = uint64_t(voci_[v].first) << 32 | (v + 1);
  }
  voci_.pop_back();
  return true;
}

}  // namespace vel
