#pragma once
// Posting lists by key: the lists side by side in one array, found through an open-addressing
// table of eight-byte slots. A lookup reads one slot and the list, where a node map misses the
// cache on its node and allocates one for every new key; a batch of saves looks up thousands.
#include <cstdint>
#include <utility>
#include <vector>

#include "mailstore/archive/OPostings.h"

namespace vel {

class OMappaElenchi {
 public:
  using Voce = std::pair<uint32_t, OElenco>;

  OElenco* Trova(uint32_t chiave);
  const OElenco* Trova(uint32_t chiave) const;
  // The list of `chiave`, an empty one added when there is none.
  OElenco& Prendi(uint32_t chiave);
  // Removes the list of `chiave`; false when there was none. The others stay, the order changes.
  bool Togli(uint32_t chiave);
  // Room for `n` lists in all without growing again.
  void Riserva(size_t n);
  size_t Conteggio() const { return voci_.size(); }
  bool Vuota() const { return voci_.empty(); }
  // Every list with its key, in no particular order.
  std::vector<Voce>::const_iterator begin() const { return voci_.begin(); }
  std::vector<Voce>::const_iterator end() const { return voci_.end(); }

 private:
  // The slot that holds `chiave`, or the free one where it would go; the table is not empty.
  size_t Posto(uint32_t chiave) const;
  size_t Casa(uint32_t chiave) const { return size_t((uint64_t(chiave) * 0x9E3779B97F4A7C15ull) >> spostamento_); }
  void Cresci(size_t posti);
  // Each slot: the key above, its list's place in voci_ plus one below; 0 when free.
  std::vector<uint64_t> posti_;
  int spostamento_ = 64;
  std::vector<Voce> voci_;
};

}  // namespace vel
