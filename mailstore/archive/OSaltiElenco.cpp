#include "mailstore/archive/OSaltiElenco.h"

#include <algorithm>
#include <cstring>

#include "mailstore/archive/OArchivioErrore.h"

namespace vel {

bool OSaltiElenco::Costruisci(const OElencoCodificato& l) { return Scorri(l, true); }

bool OSaltiElenco::Sana(const OElencoCodificato& l) {
  OSaltiElenco t;
  return t.Scorri(l, false);
}

bool OSaltiElenco::Scorri(const OElencoCodificato& l, bool tabella) {
  byte_.clear();
  prima_.clear();
  const auto guasto = [&] {
    byte_.clear();
    prima_.clear();
    return false;
  };
  if (l.conteggio < 0 || size_t(l.conteggio) > l.n || l.n > UINT32_MAX) return guasto();
  if (tabella) {
    byte_.reserve(size_t(l.conteggio) / kPasso + 1);
    prima_.reserve(size_t(l.conteggio) / kPasso + 1);
  }
  size_t pos = 0;
  uint64_t somma = 0;
  constexpr uint64_t kAlti = 0x8080808080808080u, kUno = 0x0101010101010101u, kPari = 0x00FF00FF00FF00FFu;
  for (int32_t i = 0; i < l.conteggio; ++i) {
    if (tabella && i % kPasso == 0) {
      byte_.push_back(uint32_t(pos));
      prima_.push_back(int32_t(somma));
    }
    // A common word's deltas are mostly one byte: eight at a time while all eight are one byte
    // and none is zero, within one block.
    while (i % kPasso + 8 <= kPasso && l.conteggio - i >= 8 && l.n - pos >= 8) {
      uint64_t w;
      std::memcpy(&w, l.p + pos, 8);
      if ((w & kAlti) || ((w - kUno) & ~w & kAlti)) break;
      const uint64_t coppie = (w & kPari) + ((w >> 8) & kPari);
      somma += (coppie * 0x0001000100010001u) >> 48;
      if (somma > 0x7FFFFFFF) return guasto();
      pos += 8;
      i += 8;
      if (tabella && i % kPasso == 0 && i < l.conteggio) {
        byte_.push_back(uint32_t(pos));
        prima_.push_back(int32_t(somma));
      }
    }
    if (i == l.conteggio) break;
    uint32_t d;
    if (pos < l.n && l.p[pos] < 0x80) {
      d = l.p[pos++];
    } else if (pos + 1 < l.n && l.p[pos + 1] < 0x80) {
      d = uint32_t(l.p[pos] & 0x7F) | uint32_t(l.p[pos + 1]) << 7;
      pos += 2;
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
