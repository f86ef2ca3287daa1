#include "mailstore/archive/OSaltiElenco.h"

#include <algorithm>

#include "mailstore/archive/OArchivioErrore.h"

namespace vel {

bool OSaltiElenco::Costruisci(const OElencoCodificato& l) {
  byte_.clear();
  prima_.clear();
  const auto guasto = [&] {
    byte_.clear();
    prima_.clear();
    return false;
  };
  if (l.conteggio < 0 || size_t(l.conteggio) > l.n || l.n > UINT32_MAX) return guasto();
  byte_.reserve(size_t(l.conteggio) / kPasso + 1);
  prima_.reserve(size_t(l.conteggio) / kPasso + 1);
  size_t pos = 0;
  uint64_t somma = 0;
  for (int32_t i = 0; i < l.conteggio; ++i) {
    if (i % kPasso == 0) {
      byte_.push_back(uint32_t(pos));
      prima_.push_back(int32_t(somma));
    }
    uint32_t d;
    if (pos < l.n && l.p[pos] < 0x80) {
      d = l.p[pos++];
    } else {
      try {
        d = OPostings::LeggiVarint(l.p, l.n, pos);
      } catch (const OArchivioException&) {
        return guasto();
      }
    }
    somma += d;
    if (d == 0 || somma > 0x7FFFFFFF) return guasto();
  }
  if (pos != l.n || int64_t(somma) != l.ultimo) return guasto();
  return true;
}

size_t OSaltiElenco::Blocco(int32_t id, size_t da) const {
  // prima_ ascends; the first block's id before it is 0, below every id.
  auto it = std::lower_bound(prima_.begin() + long(da), prima_.end(), id);
  return size_t(it - prima_.begin()) - 1;
}

void OSaltiElenco::SegnaPresenti(const OElencoCodificato& l, const OIdList& ids, std::vector<uint8_t>& presenti) const {
  if (prima_.empty()) return;
  size_t i = 0, b = 0;
  // Past the first, a block is decoded only when the next id sought lies in it, and at most once.
  while (i < ids.size() && ids[i] <= l.ultimo) {
    if (ids[i] <= 0) {
      ++i;
      continue;
    }
    b = Blocco(ids[i], b);
    size_t pos = byte_[b];
    int64_t id = prima_[b];
    const int64_t fine = std::min<int64_t>(l.conteggio, int64_t(b + 1) * kPasso);
    for (int64_t k = int64_t(b) * kPasso; k < fine && i < ids.size(); ++k) {
      id += Delta(l, pos);
      while (i < ids.size() && ids[i] < id) ++i;
      if (i < ids.size() && ids[i] == id) presenti[i++] = 1;
    }
    ++b;
    if (b >= prima_.size()) break;
  }
}

}  // namespace vel
