/*
 * Codes ascending lists of positive ids as the difference of each from the one before, written as
 * varints, and intersects, unites and subtracts the decoded lists. The set operations rely on
 * ascending input, which Codifica enforces when it writes. Decodifica bounds its reads but does
 * not check the ids, while DecodificaControllata and UnisciCodificati hold a list to its count,
 * last id and length. OElenco edits its coded bytes in place when adding where it can, and
 * otherwise decodes, changes and codes the whole list again.
 */
#include "mailstore/archive/OPostings.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "mailstore/archive/OArchivioErrore.h"

namespace vel {

const char* NomeCampo(OMailField f) {
  switch (f) {
    case OMailField::Mittente: return "Mittente";
    case OMailField::Destinatari: return "Destinatari";
    case OMailField::Oggetto: return "Oggetto";
    case OMailField::Corpo: return "Corpo";
  }
  return "?";
}

// The field takes the low two bits and the term the other thirty, so a larger term would lose its
// top bits and share another term's key. Term 5 with Oggetto gives 5 * 4 + 2 = 22; 22 >> 2 and 22
// & 3 give both back.
uint32_t OIndexKey::Make(uint32_t termId, OMailField campo) {
  if (termId > 1073741823u) throw OArchivioException("termId oltre 2^30 - 1");
  return termId * 4 + (uint32_t(campo) & 3);
}

// Seven bits a byte, lowest first, with the high bit set on all but the last: 300 becomes 0xAC
// 0x02.
void OPostings::ScriviVarint(std::string& buf, uint32_t v) {
  while (v >= 0x80) {
    buf += char(uint8_t(v | 0x80));
    v >>= 7;
  }
  buf += char(uint8_t(v));
}

uint32_t OPostings::LeggiVarint(const uint8_t* p, size_t n, size_t& pos) {
  uint32_t v = 0;
  // Five bytes, at shifts 0 to 28, are enough for 32 bits; a fifth with its high bit still set is
  // refused.
  for (int shift = 0; shift <= 28; shift += 7) {
    if (pos >= n) throw OArchivioException("varint troncato");
    uint8_t b = p[pos++];
    v |= uint32_t(b & 0x7F) << shift;
    if (!(b & 0x80)) return v;
  }
  throw OArchivioException("varint troppo lungo");
}

std::vector<uint8_t> OPostings::Codifica(const int32_t* ids, size_t n) {
  // A 32-bit varint takes at most five bytes, so the writes below need no check of room.
  std::vector<uint8_t> out(n * 5);
  size_t pos = 0;
  int32_t prec = 0;
  for (size_t i = 0; i < n; ++i) {
    // prec starts at 0, so a first id of zero or below is refused too, and no difference is coded
    // as 0.
    if (ids[i] <= prec) throw OArchivioException("id non crescenti");
    ScriviVarint(out.data(), pos, uint32_t(ids[i] - prec));
    prec = ids[i];
  }
  out.resize(pos);
  return out;
}

OIdList OPostings::Decodifica(const uint8_t* p, size_t n, size_t conteggio) {
  OIdList r;
  // An id takes at least one byte, so n bounds the reserve when a damaged count is huge.
  r.reserve(std::min(conteggio, n));
  size_t pos = 0;
  uint32_t somma = 0;
  for (size_t i = 0; i < conteggio; ++i) {
    somma += LeggiVarint(p, n, pos);
    r.push_back(int32_t(somma));
  }
  return r;
}

bool OPostings::DecodificaControllata(const uint8_t* p, size_t n, size_t conteggio, int32_t ultimo, OIdList& r) {
  r.clear();
  if (conteggio > n) return false;
  r.reserve(conteggio);
  size_t pos = 0;
  uint64_t somma = 0;
  for (size_t i = 0; i < conteggio; ++i) {
    uint32_t d;
    if (pos < n && p[pos] < 0x80) {
      d = p[pos++];
    } else {
      try {
        d = LeggiVarint(p, n, pos);
      } catch (const OArchivioException&) {
        return false;
      }
    }
    somma += d;
    // A zero difference would repeat an id. The 64-bit sum shows an id past the int32 range, where
    // 32 bits could wrap round unseen.
    if (d == 0 || somma > 0x7FFFFFFF) return false;
    r.push_back(int32_t(somma));
  }
  return pos == n && int64_t(somma) == ultimo;
}

OIdList OPostings::Interseca(const OIdList& x, const OIdList& y) {
  const OIdList& a = x.size() <= y.size() ? x : y;
  const OIdList& b = x.size() <= y.size() ? y : x;
  OIdList r;
  if (a.empty()) return r;
  // When one list is at least 32 times longer, each id of the short one is sought in it by
  // doubling steps, instead of reading the long one through.
  if (b.size() / a.size() >= 32) {
    size_t p = 0;
    for (int32_t v : a) {
      if (p >= b.size()) break;
      size_t basso = p, passo = 1, sonda = p;
      // The probe goes to p, p + 1, p + 3, p + 7 and so on, and basso follows at the last place
      // seen below v, so the binary search covers only the last stride.
      while (sonda < b.size() && b[sonda] < v) {
        basso = sonda;
        sonda = p + (passo * 2 - 1);
        passo *= 2;
      }
      size_t alto = std::min(sonda, b.size() - 1);
      auto it = std::lower_bound(b.begin() + long(basso), b.begin() + long(alto) + 1, v);
      size_t q = size_t(it - b.begin());
      if (q < b.size() && b[q] == v) {
        r.push_back(v);
        p = q + 1;
      } else {
        p = q;
      }
    }
    return r;
  }
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] < b[j]) ++i;
    else if (b[j] < a[i]) ++j;
    else {
      r.push_back(a[i]);
      ++i;
      ++j;
    }
  }
  return r;
}

OIdList OPostings::Unisci(const OIdList& a, const OIdList& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  OIdList r;
  r.reserve(a.size() + b.size());
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(r));
  return r;
}

OIdList OPostings::UnisciTutti(std::vector<OIdList> liste) {
  if (liste.empty()) return {};
  if (liste.size() == 1) return std::move(liste[0]);
  if (liste.size() == 2) return Unisci(liste[0], liste[1]);
  // Many lists (a prefix brings thousands): one pass over all of them into a bitmap over the id
  // space when that is not much larger than the ids themselves, else one sort of them all;
  // merging two at a time would copy the growing union once per list.
  size_t totale = 0;
  int32_t massimo = 0;
  for (const auto& l : liste)
    if (!l.empty()) {
      totale += l.size();
      massimo = std::max(massimo, l.back());
    }
  OIdList r;
  if (totale == 0) return r;
  const size_t parole = size_t(uint32_t(massimo)) / 64 + 1;
  // Each bitmap word takes eight bytes and is scanned once: 1000 ids in all allow 4000 words, so a
  // largest id of up to 255999.
  if (parole <= totale * 4) {
    std::vector<uint64_t> bit(parole);
    for (const auto& l : liste)
      for (int32_t id : l) bit[size_t(uint32_t(id)) >> 6] |= uint64_t(1) << (uint32_t(id) & 63);
    r.reserve(totale);
    // x & (x - 1) clears the lowest set bit, so the ids come out ascending, and one held by
    // several lists comes out once.
    for (size_t w = 0; w < parole; ++w)
      for (uint64_t x = bit[w]; x; x &= x - 1) r.push_back(int32_t(w * 64 + size_t(std::countr_zero(x))));
    return r;
  }
  r.reserve(totale);
  for (const auto& l : liste) r.insert(r.end(), l.begin(), l.end());
  std::sort(r.begin(), r.end());
  r.erase(std::unique(r.begin(), r.end()), r.end());
  return r;
}

OIdList OPostings::UnisciCodificati(const std::vector<OElencoCodificato>& liste, std::vector<size_t>& guasti) {
  guasti.clear();
  size_t totale = 0;
  int32_t massimo = 0;
  for (const auto& l : liste) {
    if (l.conteggio <= 0) continue;
    totale += size_t(l.conteggio);
    // This is the last id as the list declares it, not yet compared with its bytes.
    massimo = std::max(massimo, l.ultimo);
  }
  const size_t parole = size_t(uint32_t(massimo)) / 64 + 1;
  if (liste.size() <= 2 || parole > totale * 4) {
    std::vector<OIdList> decodificate;
    for (size_t i = 0; i < liste.size(); ++i) {
      const auto& l = liste[i];
      if (l.conteggio <= 0) continue;
      OIdList r;
      if (DecodificaControllata(l.p, l.n, size_t(l.conteggio), l.ultimo, r)) decodificate.push_back(std::move(r));
      else guasti.push_back(i);
    }
    return UnisciTutti(std::move(decodificate));
  }
  std::vector<uint64_t> bit(parole);
  // Each list is checked as it is decoded; one found unsound afterwards means starting again
  // without it (its first ids are in the bitmap already).
  for (bool daCapo = true; daCapo;) {
    daCapo = false;
    for (size_t i = 0; i < liste.size() && !daCapo; ++i) {
      const auto& l = liste[i];
      if (l.conteggio <= 0 || std::find(guasti.begin(), guasti.end(), i) != guasti.end()) continue;
      size_t pos = 0;
      uint64_t somma = 0;
      bool sana = size_t(l.conteggio) <= l.n;
      for (int32_t k = 0; sana && k < l.conteggio; ++k) {
        uint32_t d;
        if (pos < l.n && l.p[pos] < 0x80) {
          d = l.p[pos++];
        } else {
          try {
            d = LeggiVarint(l.p, l.n, pos);
          } catch (const OArchivioException&) {
            sana = false;
            break;
          }
        }
        somma += d;
        // The bitmap is sized by massimo, so this test must come before the bit is set. A list
        // that passes its own last id but not massimo is caught after its last difference.
        if (d == 0 || somma > uint64_t(uint32_t(massimo))) {
          sana = false;
          break;
        }
        bit[size_t(somma) >> 6] |= uint64_t(1) << (somma & 63);
      }
      if (!sana || pos != l.n || int64_t(somma) != l.ultimo) {
        guasti.push_back(i);
        // The bits of one list cannot be told from those of the others, so all are cleared. Each
        // restart adds an index to guasti, which is skipped from then on, so the loop ends.
        std::fill(bit.begin(), bit.end(), 0);
        daCapo = true;
      }
    }
  }
  OIdList r;
  r.reserve(std::min(totale, size_t(uint32_t(massimo)) + 1));
  for (size_t w = 0; w < parole; ++w)
    for (uint64_t x = bit[w]; x; x &= x - 1) r.push_back(int32_t(w * 64 + size_t(std::countr_zero(x))));
  return r;
}

OIdList OPostings::Sottrai(const OIdList& a, const OIdList& b) {
  if (a.empty() || b.empty()) return a;
  OIdList r;
  r.reserve(a.size());
  size_t j = 0;
  for (int32_t v : a) {
    while (j < b.size() && b[j] < v) ++j;
    if (j < b.size() && b[j] == v) continue;
    r.push_back(v);
  }
  return r;
}

void OElenco::Aggiungi(int32_t id) {
  if (id <= 0) throw OArchivioException("id non crescenti");
  if (id > Ultimo) {
    if (Byte.size() - Usati < 5) Byte.resize(std::max<size_t>(8, Byte.size() * 2));
    size_t pos = Usati;
    OPostings::ScriviVarint(Byte.data(), pos, uint32_t(id - Ultimo));
    Usati = uint32_t(pos);
    Ultimo = id;
    ++Conteggio;
    return;
  }
  // Ids arrive almost in order (parallel saves finish a little out of turn), so walk back from the
  // end to the gap and split its one delta in two, instead of decoding and re-encoding the list.
  // A varint ends at a byte below 0x80, which tells where the one before it ends.
  size_t fine = Usati;
  int64_t valore = Ultimo;
  while (fine > 0) {
    size_t inizio = fine - 1;
    while (inizio > 0 && (Byte[inizio - 1] & 0x80)) --inizio;
    size_t pos = inizio;
    int64_t prec = valore - int64_t(OPostings::LeggiVarint(Byte.data(), fine, pos));
    if (prec < id || inizio == 0) {
      // The walk goes on while prec is not below id, so in a sound list an id already held turns
      // up here as valore.
      if (valore == id) return;
      if (prec >= id || prec < 0) break;  // not a sound list: take the long way below
      // Ids 3 and 10 are coded 3, 7. Adding 5 stops with prec 3 and valore 10, and puts 2, 5 in
      // place of the 7, giving 3, 2, 5.
      uint8_t nuovi[10];
      size_t n = 0;
      OPostings::ScriviVarint(nuovi, n, uint32_t(id - prec));
      OPostings::ScriviVarint(nuovi, n, uint32_t(valore - id));
      size_t usati = Usati - (fine - inizio) + n;
      if (usati > Byte.size()) Byte.resize(std::max(usati, Byte.size() * 2));
      // The tail moves before the new bytes go in, as they can reach over its start. Ultimo stays
      // as it is, since the new id lies below it.
      std::memmove(Byte.data() + inizio + n, Byte.data() + fine, Usati - fine);
      std::memcpy(Byte.data() + inizio, nuovi, n);
      Usati = uint32_t(usati);
      ++Conteggio;
      return;
    }
    fine = inizio;
    valore = prec;
  }
  OIdList v = Decodifica();
  auto it = std::lower_bound(v.begin(), v.end(), id);
  if (it != v.end() && *it == id) return;
  v.insert(it, id);
  Ricodifica(v);
}

// Taking an id out joins two differences into one and may change Ultimo, so the whole list is
// coded again. An id not held changes nothing.
void OElenco::Rimuovi(int32_t id) {
  OIdList v = Decodifica();
  auto it = std::lower_bound(v.begin(), v.end(), id);
  if (it == v.end() || *it != id) return;
  v.erase(it);
  Ricodifica(v);
}

OIdList OElenco::Decodifica() const { return OPostings::Decodifica(Byte.data(), Usati, size_t(Conteggio)); }

void OElenco::Ricodifica(const OIdList& ids) {
  // Codifica comes first and throws on ids that do not ascend, so in that case the list keeps its
  // old bytes and counts.
  auto b = OPostings::Codifica(ids.data(), ids.size());
  Usati = uint32_t(b.size());
  Byte = b.empty() ? std::vector<uint8_t>(8) : std::move(b);
  Conteggio = int32_t(ids.size());
  Ultimo = ids.empty() ? 0 : ids.back();
}

bool OElenco::Coerente() const {
  if (Conteggio < 0 || Usati > Byte.size() || size_t(Conteggio) > Usati)
    return Conteggio == 0 && Usati == 0 && Ultimo == 0;
  size_t pos = 0;
  uint64_t somma = 0;
  try {
    for (int32_t i = 0; i < Conteggio; ++i) {
      uint32_t d = OPostings::LeggiVarint(Byte.data(), Usati, pos);
      if (d == 0) return false;
      somma += d;
      if (somma > 0x7FFFFFFF) return false;
    }
  } catch (const OArchivioException&) {
    return false;
  }
  return pos == Usati && int64_t(somma) == Ultimo;
}

}  // namespace vel
