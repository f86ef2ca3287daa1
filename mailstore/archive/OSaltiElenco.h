#pragma once
// Where to start decoding a coded id list part way through: the byte offset of every kPasso-th id
// and the id before it, so that a search bounded by a few ids or by a range of ids decodes just the
// blocks that hold them. Built from the list's bytes, or taken as stored beside them with a check
// of each block's bytes, a block then checked the first time it is read.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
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
  // The stored form: per block its first byte, the id before it and the FNV-1a of its bytes.
  static constexpr size_t kVoceTabella = 12;
  static size_t BlocchiDi(int32_t conteggio) { return conteggio > 0 ? (size_t(conteggio) + kPasso - 1) / kPasso : 0; }
  // The stored form of the table Costruisci built from `l`.
  std::string Codifica(const OElencoCodificato& l) const;
  // Takes a stored table of `l` (BlocchiDi(l.conteggio) entries at `q`); false when its offsets and
  // ids cannot be those of `l`. A block found unsound when read raises `allarme`.
  bool Carica(const uint8_t* q, const OElencoCodificato& l, std::shared_ptr<std::atomic<bool>> allarme);
  // Whether block `b` of `l` is sound: always for a table built from the bytes; for a stored one,
  // its bytes against their check and its ids, once.
  bool BloccoSano(const OElencoCodificato& l, size_t b) const;
  bool TuttiSani(const OElencoCodificato& l) const;
  // Sets presenti[i] for each ids[i] (ascending) that `l`, the list the table was built from, holds.
  void SegnaPresenti(const OElencoCodificato& l, const OIdList& ids, std::vector<uint8_t>& presenti) const;
  // Calls f(id) for each id of `l` in [da, a], ascending.
  template <typename F>
  void PerOgniTra(const OElencoCodificato& l, int32_t da, int32_t a, F&& f) const {
    if (da < 1) da = 1;
    if (prima_.empty() || da > a || da > l.ultimo) return;
    for (size_t b = Blocco(da, 0); b < prima_.size() && prima_[b] < a; ++b) {
      if (!BloccoSano(l, b)) continue;  // its ids are left out; the alarm has been raised
      size_t pos = byte_[b];
      int64_t id = prima_[b];
      const int64_t fine = std::min<int64_t>(l.conteggio, int64_t(b + 1) * kPasso);
      for (int64_t k = int64_t(b) * kPasso; k < fine; ++k) {
        id += Delta(l, pos);
        if (id > a) return;
        if (id >= da) f(int32_t(id));
      }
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
  // Of a stored table only: each block's check, and its state (0 not read yet, 1 sound, 2 not).
  std::vector<uint32_t> controlli_;
  std::unique_ptr<std::atomic<uint8_t>[]> stati_;
  std::shared_ptr<std::atomic<bool>> allarme_;
};

}  // namespace vel
