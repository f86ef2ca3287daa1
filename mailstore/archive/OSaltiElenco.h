#pragma once
// Where to start decoding a coded id list part way through: the byte offset of every kPasso-th id
// and the id before it. Derived from the list's bytes and kept in memory only, so that a search
// bounded by a few ids or by a range of ids decodes just the blocks that hold them.
#include <cstdint>
#include <vector>

#include "mailstore/archive/OPostings.h"

namespace vel {

class OSaltiElenco {
 public:
  static constexpr int32_t kPasso = 128;
  // Shorter lists are decoded whole: a table would save next to nothing.
  static constexpr int32_t kMinimo = 4 * kPasso;

  // The table of `l`, its bytes checked on the way as OPostings::DecodificaControllata checks
  // them; false (and no table) when they are not sound.
  bool Costruisci(const OElencoCodificato& l);
  // The same check, without a table.
  static bool Sana(const OElencoCodificato& l);
  // Sets presenti[i] for each ids[i] (ascending) that `l`, the list the table was built from, holds.
  void SegnaPresenti(const OElencoCodificato& l, const OIdList& ids, std::vector<uint8_t>& presenti) const;
  // Calls f(id) for each id of `l` in [da, a], ascending.
  template <typename F>
  void PerOgniTra(const OElencoCodificato& l, int32_t da, int32_t a, F&& f) const {
    if (da < 1) da = 1;
    if (prima_.empty() || da > a || da > l.ultimo) return;
    size_t b = Blocco(da, 0);
    size_t pos = byte_[b];
    int64_t id = prima_[b];
    for (int64_t k = int64_t(b) * kPasso; k < l.conteggio; ++k) {
      id += Delta(l, pos);
      if (id > a) return;
      if (id >= da) f(int32_t(id));
    }
  }
  // Reads a sound list from its newest id down, where `fine` bytes and the id `id` are left
  // (the list's length and last id at first): f(id) for each id down to `da`, leaving `fine` and
  // `id` at the first id below it (both 0 once past the first id). A varint ends at a byte below 0x80,
  // which tells where the one before it ends.
  template <typename F>
  static void DallaFine(const OElencoCodificato& l, size_t& fine, int64_t& id, int32_t da, F&& f) {
    while (fine > 0 && id >= da) {
      f(int32_t(id));
      if (l.p[fine - 1] < 0x80 && (fine == 1 || l.p[fine - 2] < 0x80)) {  // a one-byte delta
        id -= l.p[--fine];
        continue;
      }
      size_t inizio = fine - 1;
      while (inizio > 0 && (l.p[inizio - 1] & 0x80)) --inizio;
      size_t pos = inizio;
      id -= OPostings::LeggiVarint(l.p, fine, pos);
      fine = inizio;
    }
  }
  size_t Blocchi() const { return byte_.size(); }
  size_t Byte() const { return byte_.capacity() * sizeof(uint32_t) + prima_.capacity() * sizeof(int32_t); }

 private:
  bool Scorri(const OElencoCodificato& l, bool tabella);
  // The block that holds `id` if the list does: the last from `da` on whose id before it is below `id`.
  size_t Blocco(int32_t id, size_t da) const;
  // One delta of bytes already found sound.
  static uint32_t Delta(const OElencoCodificato& l, size_t& pos) {
    if (l.p[pos] < 0x80) return l.p[pos++];
    if (pos + 1 < l.n && l.p[pos + 1] < 0x80) {
      pos += 2;
      return uint32_t(l.p[pos - 2] & 0x7F) | uint32_t(l.p[pos - 1]) << 7;
    }
    return OPostings::LeggiVarint(l.p, l.n, pos);
  }
  std::vector<uint32_t> byte_;
  std::vector<int32_t> prima_;
};

}  // namespace vel
