/*
 * Divides a coded id list into blocks of kPasso ids and keeps for each its first byte and the last
 * id before it, so that decoding can begin at a block. Costruisci makes the table while checking
 * the whole list; Codifica writes it out with a checksum per block. Carica reads it back and
 * checks only that its entries are plausible, leaving the blocks to BloccoSano, which checks each
 * on first use and keeps the verdict. Calls must be given the list the table belongs to, as it
 * holds offsets into it.
 */
#include "mailstore/archive/OSaltiElenco.h"

#include <algorithm>
#include <cstring>

#include "core/OAppendLog.h"
#include "core/VelLog.h"
#include "mailstore/archive/OArchivioErrore.h"

namespace vel {

bool OSaltiElenco::Costruisci(const OElencoCodificato& l) { return Scorri(l, true); }

bool OSaltiElenco::Sana(const OElencoCodificato& l) {
  // Scorri clears the table of its object first, so the check runs on a temporary one.
  OSaltiElenco t;
  return t.Scorri(l, false);
}

bool OSaltiElenco::Scorri(const OElencoCodificato& l, bool tabella) {
  byte_.clear();
  prima_.clear();
  controlli_.clear();
  stati_.reset();
  const auto guasto = [&] {
    byte_.clear();
    prima_.clear();
    return false;
  };
  // Offsets are kept in 32 bits, so a longer list is refused.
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
      // The first test finds a byte of 0x80 or more, the second a zero byte. Both are left to the
      // single step below, which decodes the one and refuses the other.
      if ((w & kAlti) || ((w - kUno) & ~w & kAlti)) break;
      const uint64_t coppie = (w & kPari) + ((w >> 8) & kPari);
      // The multiplication gathers the four pair sums in the top 16 bits: eight deltas of 1 give
      // pairs of 2 and a sum of 8. The most is 8 * 127 = 1016, which fits.
      somma += (coppie * 0x0001000100010001u) >> 48;
      if (somma > 0x7FFFFFFF) return guasto();
      pos += 8;
      i += 8;
      // These eight can end on a block's edge, which the head of the loop would not see, as a
      // single step follows first. A list that ends there gets no empty block.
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

// ids must ascend and presenti must have a place for each; places are set to 1 here, never
// cleared.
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
    if (!BloccoSano(l, b)) {
      // Ids that would lie in a damaged block stay unmarked, and the search goes on after it.
      const int64_t oltre = b + 1 < prima_.size() ? prima_[b + 1] : l.ultimo;
      while (i < ids.size() && ids[i] <= oltre) ++i;
      if (++b >= prima_.size()) break;
      continue;
    }
    size_t pos = byte_[b];
    int64_t id = prima_[b];
    const int64_t fine = std::min<int64_t>(l.conteggio, int64_t(b + 1) * kPasso);
    const int64_t oltre = b + 1 < prima_.size() ? prima_[b + 1] : l.ultimo;
    for (int64_t k = int64_t(b) * kPasso; k < fine && i < ids.size() && ids[i] <= oltre; ++k) {
      // Eight one-byte deltas at a time while they stay below the id sought: the ids sought are
      // mostly far fewer than the list's (a month's messages against a common word).
      while (fine - k > 8 && pos + 8 <= l.n) {
        // More than eight must remain in the block, since the single read after this loop takes
        // one more.
        uint64_t w;
        std::memcpy(&w, l.p + pos, 8);
        if (w & 0x8080808080808080u) break;
        const uint64_t coppie = (w & 0x00FF00FF00FF00FFu) + ((w >> 8) & 0x00FF00FF00FF00FFu);
        const int64_t somma = int64_t((coppie * 0x0001000100010001u) >> 48);
        if (id + somma >= ids[i]) break;
        id += somma;
        pos += 8;
        k += 8;
      }
      id += Delta(l, pos);
      while (i < ids.size() && ids[i] < id) ++i;
      if (i < ids.size() && ids[i] == id) presenti[i++] = 1;
    }
    ++b;
    if (b >= prima_.size()) break;
  }
}

}  // namespace vel

namespace vel {

std::string OSaltiElenco::Codifica(const OElencoCodificato& l) const {
  std::string r(byte_.size() * kVoceTabella, '\0');
  for (size_t b = 0; b < byte_.size(); ++b) {
    // The last block has no successor and runs to the end of the list.
    const size_t fine = b + 1 < byte_.size() ? byte_[b + 1] : l.n;
    const uint32_t h = Fnv1a(l.p + byte_[b], fine - byte_[b]);
    std::memcpy(r.data() + b * kVoceTabella, &byte_[b], 4);
    std::memcpy(r.data() + b * kVoceTabella + 4, &prima_[b], 4);
    std::memcpy(r.data() + b * kVoceTabella + 8, &h, 4);
  }
  return r;
}

// q must hold an entry for every block of the list, as no length is passed to check against.
bool OSaltiElenco::Carica(const uint8_t* q, const OElencoCodificato& l, std::shared_ptr<std::atomic<bool>> allarme) {
  const size_t nb = BlocchiDi(l.conteggio);
  byte_.assign(nb, 0);
  prima_.assign(nb, 0);
  controlli_.assign(nb, 0);
  for (size_t b = 0; b < nb; ++b) {
    std::memcpy(&byte_[b], q + b * kVoceTabella, 4);
    std::memcpy(&prima_[b], q + b * kVoceTabella + 4, 4);
    std::memcpy(&controlli_[b], q + b * kVoceTabella + 8, 4);
    // Every id takes at least one byte and is above the one before it; the last block holds one at least.
    const bool buono =
        b == 0 ? byte_[0] == 0 && prima_[0] == 0
               : byte_[b] >= byte_[b - 1] + uint32_t(kPasso) && prima_[b] >= int64_t(prima_[b - 1]) + kPasso;
    // Later reads take a block's bounds from these offsets, so one out of order or past the end is
    // refused here.
    if (!buono || byte_[b] >= l.n || prima_[b] >= l.ultimo) {
      byte_.clear();
      prima_.clear();
      controlli_.clear();
      return false;
    }
  }
  stati_ = std::make_unique<std::atomic<uint8_t>[]>(nb);
  allarme_ = std::move(allarme);
  return nb > 0;
}

bool OSaltiElenco::BloccoSano(const OElencoCodificato& l, size_t b) const {
  // A table made by Costruisci has no checksums: Scorri has already decoded the whole list.
  if (controlli_.empty()) return true;
  // 0 is not yet checked, 1 sound, 2 damaged. Threads that meet a block at 0 together may each
  // check it, and store the same verdict.
  uint8_t s = stati_[b].load(std::memory_order_acquire);
  if (s != 0) return s == 1;
  const size_t inizio = byte_[b], fine = b + 1 < byte_.size() ? byte_[b + 1] : l.n;
  bool sano = Fnv1a(l.p + inizio, fine - inizio) == controlli_[b];
  // The checksum covers the list's bytes but not prima_, so the ids must also run from this entry
  // to exactly the next.
  if (sano) {
    const int64_t conta = std::min<int64_t>(kPasso, int64_t(l.conteggio) - int64_t(b) * kPasso);
    const int64_t atteso = b + 1 < prima_.size() ? prima_[b + 1] : l.ultimo;
    int64_t id = prima_[b];
    size_t pos = inizio;
    try {
      for (int64_t k = 0; sano && k < conta; ++k) {
        const uint32_t d = pos < fine && l.p[pos] < 0x80 ? l.p[pos++] : OPostings::LeggiVarint(l.p, fine, pos);
        id += d;
        sano = d != 0 && id <= atteso;
      }
    } catch (const OArchivioException&) {
      sano = false;
    }
    sano = sano && pos == fine && id == atteso;
  }
  stati_[b].store(sano ? 1 : 2, std::memory_order_release);
  if (!sano) {
    VelLog::Errore("elenco: blocco " + std::to_string(b) + " guasto");
    if (allarme_) allarme_->store(true);
  }
  return sano;
}

bool OSaltiElenco::TuttiSani(const OElencoCodificato& l) const {
  bool tutti = !byte_.empty();
  // BloccoSano stands before tutti so that one damaged block does not stop the check of those
  // after it.
  for (size_t b = 0; b < byte_.size(); ++b) tutti = BloccoSano(l, b) && tutti;
  return tutti;
}

}  // namespace vel
