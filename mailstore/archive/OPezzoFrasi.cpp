#include "mailstore/archive/OPezzoFrasi.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "core/OAppendLog.h"
#include "core/OAtomicFile.h"
#include "core/VelLog.h"

namespace vel {

namespace {

// The file: the words' lists, the ids of its texts (varint differences), the directory (per word
// ascending: the word, its messages, its blocks, the list's offset) and the end below. A list: per
// block its last id, where its bytes end and their check (uint32 each), then the blocks; per
// message the id's difference from the one before, the bytes of its places and the places (the
// first, then the differences): a message the other words lack is stepped over unread.
constexpr std::string_view kMagia{"VELPEZZ2", 8};
constexpr size_t kVoce = 20, kTavola = 12;
// magic, span, words, entries, the directory's offset, ids, their offset and bytes, the lowest and
// highest id, the log's check and the check of the ids, the directory and the fields before it.
constexpr size_t kFine = 8 + 8 * 8 + 4 * 4;

template <typename T>
void Metti(std::string& s, T v) {
  s.append(reinterpret_cast<const char*>(&v), sizeof(T));
}
template <typename T>
T Prendi(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

// Bounded by `e`; false when the bytes end first or the number is longer than 32 bits.
inline bool Leggi32(const uint8_t*& p, const uint8_t* e, uint32_t& v) {
  if (p < e && *p < 0x80) {
    v = *p++;
    return true;
  }
  v = 0;
  for (int spost = 0; spost < 35; spost += 7) {
    if (p == e) return false;
    const uint32_t b = *p++;
    if (spost == 28 && b > 0x0F) return false;
    v |= (b & 0x7F) << spost;
    if (b < 0x80) return true;
  }
  return false;
}

void Varint64(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out += char(uint8_t(v) | 0x80);
    v >>= 7;
  }
  out += char(uint8_t(v));
}

inline uint64_t Varint64(const uint8_t*& p) {
  uint64_t v = 0;
  for (int spost = 0;; spost += 7) {
    const uint64_t b = *p++;
    v |= (b & 0x7F) << spost;
    if (b < 0x80) return v;
  }
}

// Thrown out of a file's writing stopped part way: the file is dropped unwritten, not forced to
// the disk first.
struct Fermato {};

}  // namespace

// One word's list in the mapping, its bounds checked against the file.
struct OPezzoFrasi::Lista {
  const uint8_t* tavola = nullptr;
  const uint8_t* dati = nullptr;
  size_t byte = 0;
  uint32_t blocchi = 0, messaggi = 0;
  int32_t Ultimo(uint32_t b) const { return Prendi<int32_t>(tavola + size_t(b) * kTavola); }
  uint32_t FineBlocco(uint32_t b) const { return Prendi<uint32_t>(tavola + size_t(b) * kTavola + 4); }
  uint32_t Controllo(uint32_t b) const { return Prendi<uint32_t>(tavola + size_t(b) * kTavola + 8); }
};

// Reads one list a block at a time, ids only going up; a message's places are read only when asked.
struct OPezzoFrasi::Cursore {
  struct Voce {
    int32_t id;
    uint32_t off, byte;  // where its places lie in the list's bytes
  };
  const Lista* l = nullptr;
  int64_t blocco = -1;
  std::vector<Voce> voci;
  size_t i = 0;
  bool guasto = false;
  const Voce* letta = nullptr;  // whose places `luoghi` holds
  std::vector<uint32_t> luoghi;

  bool Decodifica(uint32_t b) {
    voci.clear();
    i = 0;
    letta = nullptr;
    blocco = b;
    const uint32_t da = b ? l->FineBlocco(b - 1) : 0, a = l->FineBlocco(b);
    if (a < da || a > l->byte) return !(guasto = true);
    const uint8_t* p = l->dati + da;
    const uint8_t* e = l->dati + a;
    if (Crc32c(p, size_t(e - p)) != l->Controllo(b)) return !(guasto = true);
    int64_t id = b ? int64_t(l->Ultimo(b - 1)) : -1;
    while (p < e) {
      uint32_t d = 0, n = 0;
      if (!Leggi32(p, e, d) || d == 0 || !Leggi32(p, e, n) || n == 0 || n > size_t(e - p)) return !(guasto = true);
      id += d;
      // The places end on a number's last byte.
      if (id > INT32_MAX || p[n - 1] >= 0x80) return !(guasto = true);
      voci.push_back({int32_t(id), uint32_t(p - l->dati), n});
      p += n;
    }
    if (voci.empty() || voci.back().id != l->Ultimo(b) || voci.size() > kPerBlocco) return !(guasto = true);
    return true;
  }
  // The entry of `id`, or none; ids asked must not go down.
  const Voce* Cerca(int32_t id) {
    if (guasto) return nullptr;
    if (blocco < 0 || id > l->Ultimo(uint32_t(blocco))) {
      // The first block whose last id reaches `id`.
      uint32_t lo = uint32_t(std::max<int64_t>(blocco, 0)), hi = l->blocchi;
      while (lo < hi) {
        const uint32_t m = lo + (hi - lo) / 2;
        if (l->Ultimo(m) < id) lo = m + 1;
        else hi = m;
      }
      if (lo == l->blocchi || !Decodifica(lo)) return nullptr;
    }
    while (i < voci.size() && voci[i].id < id) ++i;
    return i < voci.size() && voci[i].id == id ? &voci[i] : nullptr;
  }
  // The places of an entry of the block read last, ascending; none when they are not sound.
  const std::vector<uint32_t>* Luoghi(const Voce& v) {
    if (letta == &v) return &luoghi;
    luoghi.clear();
    if (!Posti(l->dati + v.off, v.byte, luoghi)) {
      guasto = true;
      return nullptr;
    }
    letta = &v;
    return &luoghi;
  }
  // Places as written (the first, then differences above zero), appended to `out`.
  static bool Posti(const uint8_t* p, uint32_t byte, std::vector<uint32_t>& out) {
    const uint8_t* e = p + byte;
    uint32_t x = 0;
    if (!Leggi32(p, e, x)) return false;
    uint64_t pos = x;
    out.push_back(x);
    constexpr uint64_t kAlti = 0x8080808080808080u, kUno = 0x0101010101010101u;
    while (p < e) {
      // Eight differences of one byte at a time, none of them zero.
      if (e - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        if (!(w & kAlti) && !((w - kUno) & ~w & kAlti)) {
          for (int k = 0; k < 8; ++k, w >>= 8) out.push_back(uint32_t(pos += (w & 0xFF)));
          p += 8;
          continue;
        }
      }
      if (!Leggi32(p, e, x) || x == 0) return false;
      out.push_back(uint32_t(pos += x));
    }
    return pos <= UINT32_MAX;
  }
};

// Writes the lists one word at a time, then the ids, the directory and the end.
struct OPezzoFrasi::Scrittore {
  explicit Scrittore(std::ostream& o) : out(o) {}
  std::ostream& out;
  uint64_t scritti = 0;
  std::string elenco, tavola, dati;
  uint32_t parola = 0, messaggi = 0, nelBlocco = 0;
  int64_t prec = -1;
  size_t inizioBlocco = 0;

  void Parola(uint32_t w) {
    parola = w;
    messaggi = nelBlocco = 0;
    prec = -1;
    tavola.clear();
    dati.clear();
    inizioBlocco = 0;
  }
  std::string posti;
  void Voce(int32_t id, const uint32_t* luoghi, size_t n) {
    posti.clear();
    for (size_t k = 0; k < n; ++k) OPostings::ScriviVarint(posti, k ? luoghi[k] - luoghi[k - 1] : luoghi[k]);
    Voce(id, posti);
  }
  // A message's places already written as a list holds them.
  void Voce(int32_t id, std::string_view byte) {
    OPostings::ScriviVarint(dati, uint32_t(int64_t(id) - prec));
    OPostings::ScriviVarint(dati, uint32_t(byte.size()));
    dati.append(byte);
    prec = id;
    ++messaggi;
    if (++nelBlocco == kPerBlocco) ChiudiBlocco();
  }
  void ChiudiBlocco() {
    if (nelBlocco == 0) return;
    Metti<int32_t>(tavola, int32_t(prec));
    Metti<uint32_t>(tavola, uint32_t(dati.size()));
    Metti<uint32_t>(tavola, Crc32c(dati.data() + inizioBlocco, dati.size() - inizioBlocco));
    inizioBlocco = dati.size();
    nelBlocco = 0;
  }
  void FineParola() {
    ChiudiBlocco();
    if (messaggi == 0) return;
    Metti<uint32_t>(elenco, parola);
    Metti<uint32_t>(elenco, messaggi);
    Metti<uint32_t>(elenco, uint32_t(tavola.size() / kTavola));
    Metti<uint64_t>(elenco, scritti);
    out.write(tavola.data(), std::streamsize(tavola.size()));
    out.write(dati.data(), std::streamsize(dati.size()));
    scritti += tavola.size() + dati.size();
  }
  void Fine(const Intestazione& t, const OIdList& id) {
    std::string ids;
    int64_t p = -1;
    for (int32_t i : id) {
      OPostings::ScriviVarint(ids, uint32_t(int64_t(i) - p));
      p = i;
    }
    std::string fine(kMagia);
    Metti<int64_t>(fine, t.Da);
    Metti<int64_t>(fine, t.A);
    Metti<uint64_t>(fine, t.Parole);
    Metti<uint64_t>(fine, elenco.size() / kVoce);
    Metti<uint64_t>(fine, scritti + ids.size());
    Metti<uint64_t>(fine, id.size());
    Metti<uint64_t>(fine, scritti);
    Metti<uint64_t>(fine, ids.size());
    Metti<int32_t>(fine, id.empty() ? 0 : id.front());
    Metti<int32_t>(fine, id.empty() ? -1 : id.back());
    Metti<uint32_t>(fine, t.Coda);
    uint32_t h = Crc32c(ids.data(), ids.size());
    h = Crc32c(elenco.data(), elenco.size(), h);
    h = Crc32c(fine.data(), fine.size(), h);
    Metti<uint32_t>(fine, h);
    out.write(ids.data(), std::streamsize(ids.size()));
    out.write(elenco.data(), std::streamsize(elenco.size()));
    out.write(fine.data(), std::streamsize(fine.size()));
  }
};

void OPezzoFrasi::Parola::Metti(int32_t id, uint32_t posto) {
  // The low bit tells a text's first place (after the id's difference, zigzag) from the next ones.
  if (id != ultimo || Posti.empty()) {
    const int64_t d = int64_t(id) - int64_t(ultimo);
    Varint64(Posti, ((uint64_t(d) << 1) ^ uint64_t(d >> 63)) << 1 | 1);
    Varint64(Posti, posto);
    ultimo = id;
  } else {
    Varint64(Posti, uint64_t(posto - ultimoPosto) << 1);
  }
  ultimoPosto = posto;
}

bool OPezzoFrasi::Scrivi(const std::string& percorso, const Intestazione& t, std::vector<Parola>& parole,
                         std::vector<int32_t> id, std::stop_token token) {
  std::sort(parole.begin(), parole.end(), [](const Parola& a, const Parola& b) { return a.Numero < b.Numero; });
  std::sort(id.begin(), id.end());
  try {
    OAtomicFile::Scrivi(
        percorso,
        [&](std::ostream& out) {
          Scrittore s(out);
          std::vector<uint32_t> luoghi;
          std::vector<uint64_t> coppie;
          for (size_t w = 0; w < parole.size(); ++w) {
            // Ids come in the log's order, mostly ascending: written as they are read, and put in
            // order (this word's alone) only when they went down.
            const std::string& b = parole[w].Posti;
            auto perOgni = [&](auto&& f) {
              const auto* p = reinterpret_cast<const uint8_t*>(b.data());
              const auto* e = p + b.size();
              int64_t m = -1;
              for (uint32_t posto = 0; p < e;) {
                const uint64_t v = Varint64(p);
                if (v & 1) {
                  const uint64_t z = v >> 1;
                  m += int64_t(z >> 1) ^ -int64_t(z & 1);
                  posto = uint32_t(Varint64(p));
                  if (!f(true, int32_t(m), posto)) return;
                } else {
                  posto += uint32_t(v >> 1);
                  if (!f(false, int32_t(m), posto)) return;
                }
              }
            };
            bool ordinati = true;
            int32_t prec = INT32_MIN;
            perOgni([&](bool nuovo, int32_t m, uint32_t) {
              if (nuovo && m <= prec) ordinati = false;
              prec = m;
              return ordinati;
            });
            s.Parola(parole[w].Numero);
            luoghi.clear();
            if (ordinati) {
              int32_t m = -1;
              perOgni([&](bool nuovo, int32_t i, uint32_t posto) {
                if (nuovo && !luoghi.empty()) {
                  s.Voce(m, luoghi.data(), luoghi.size());
                  luoghi.clear();
                }
                m = i;
                luoghi.push_back(posto);
                return true;
              });
              if (!luoghi.empty()) s.Voce(m, luoghi.data(), luoghi.size());
              luoghi.clear();
            } else {
              coppie.clear();
              perOgni([&](bool, int32_t i, uint32_t posto) {
                coppie.push_back(uint64_t(uint32_t(i)) << 32 | posto);
                return true;
              });
              std::sort(coppie.begin(), coppie.end());
              for (size_t i = 0; i < coppie.size();) {
                const uint32_t m = uint32_t(coppie[i] >> 32);
                luoghi.clear();
                for (; i < coppie.size() && uint32_t(coppie[i] >> 32) == m; ++i) luoghi.push_back(uint32_t(coppie[i]));
                s.Voce(int32_t(m), luoghi.data(), luoghi.size());
              }
              std::vector<uint64_t>().swap(coppie);
            }
            s.FineParola();
            std::string().swap(parole[w].Posti);  // written: its memory goes at once
            if (w % 64 == 0 && token.stop_requested()) throw Fermato{};
          }
          s.Fine(t, id);
        },
        true);
  } catch (const Fermato&) {
    return false;
  }
  return true;
}

bool OPezzoFrasi::Fondi(const std::string& percorso, const std::vector<std::shared_ptr<const OPezzoFrasi>>& pezzi,
                        uint32_t coda, std::stop_token token) {
  if (pezzi.empty()) return false;
  // Each piece's ids, less those a later piece holds again (its text there is the later one).
  std::vector<OIdList> id(pezzi.size()), tolti(pezzi.size());
  for (size_t k = 0; k < pezzi.size(); ++k)
    if (!pezzi[k]->Id(id[k])) {
      pezzi[k]->Danna();
      return false;
    }
  {
    OIdList dopo;
    for (size_t k = pezzi.size(); k-- > 0;) {
      tolti[k] = OPostings::Interseca(id[k], dopo);
      dopo = OPostings::Unisci(dopo, id[k]);
    }
  }
  OIdList tutti;
  for (size_t k = 0; k < pezzi.size(); ++k) tutti = OPostings::Unisci(tutti, OPostings::Sottrai(id[k], tolti[k]));
  std::vector<uint32_t> parole;
  for (const auto& p : pezzi)
    for (uint64_t v = 0; v < p->voci_; ++v) parole.push_back(Prendi<uint32_t>(p->elenco_ + v * kVoce));
  std::sort(parole.begin(), parole.end());
  parole.erase(std::unique(parole.begin(), parole.end()), parole.end());
  Intestazione t{pezzi.front()->t_.Da, pezzi.back()->t_.A, 0, coda};
  for (const auto& p : pezzi) t.Parole = std::max(t.Parole, p->t_.Parole);
  bool fallito = false;
  try {
    OAtomicFile::Scrivi(
        percorso,
        [&](std::ostream& out) {
          Scrittore s(out);
          struct Voce {
            int32_t id;
            size_t inizio;
            uint32_t byte;
          };
          std::vector<Voce> voci;
          std::string posti;
          std::vector<size_t> letti(pezzi.size(), 0);
          for (size_t w = 0; w < parole.size() && !fallito; ++w) {
            if (w % 64 == 0 && token.stop_requested()) throw Fermato{};
            voci.clear();
            posti.clear();
            for (size_t k = 0; k < pezzi.size() && !fallito; ++k) {
              auto l = pezzi[k]->ListaDi(parole[w]);
              if (!l) {
                fallito = true;
                break;
              }
              Cursore c;
              c.l = &*l;
              for (uint32_t b = 0; b < l->blocchi; ++b) {
                if (!c.Decodifica(b)) {
                  pezzi[k]->Danna();
                  fallito = true;
                  break;
                }
                for (const auto& v : c.voci) {
                  if (std::binary_search(tolti[k].begin(), tolti[k].end(), v.id)) continue;
                  if (!c.Luoghi(v)) {
                    pezzi[k]->Danna();
                    fallito = true;
                    break;
                  }
                  // Sound: taken as they are written.
                  voci.push_back({v.id, posti.size(), v.byte});
                  posti.append(reinterpret_cast<const char*>(l->dati + v.off), v.byte);
                }
                if (fallito) break;
              }
              // The lists lie in the order of their words: every page before this one's end is read
              // for good, and goes back rather than stay in the process for the whole merge.
              if (l->blocchi > 0) {
                const size_t fine = size_t(l->dati - pezzi[k]->mappa_.Byte()) + l->FineBlocco(l->blocchi - 1);
                pezzi[k]->mappa_.Rilascia(letti[k], fine);
                letti[k] = std::max(letti[k], fine / 4096 * 4096);
              }
            }
            if (fallito) break;
            std::sort(voci.begin(), voci.end(), [](const Voce& a, const Voce& b) { return a.id < b.id; });
            s.Parola(parole[w]);
            for (const auto& v : voci) s.Voce(v.id, std::string_view(posti).substr(v.inizio, v.byte));
            s.FineParola();
          }
          // A damaged list: nothing written, the part is made again from its texts.
          if (fallito) throw Fermato{};
          s.Fine(t, tutti);
        },
        true);
  } catch (const Fermato&) {
    for (const auto& p : pezzi)
      if (p->Dannato()) VelLog::Errore("pezzo delle frasi guasto: " + p->percorso_);
    return false;
  }
  return true;
}

std::shared_ptr<OPezzoFrasi> OPezzoFrasi::Apri(const std::string& percorso, uint64_t parole) {
  std::error_code ec;
  const auto dim = std::filesystem::file_size(percorso, ec);
  auto scarta = [&](const char* perche) -> std::shared_ptr<OPezzoFrasi> {
    VelLog::Errore("pezzo delle frasi non usato (" + std::string(perche) + "): " + percorso);
    return nullptr;
  };
  if (ec || dim < kFine) return scarta("troppo corto");
  auto p = std::make_shared<OPezzoFrasi>();
  p->percorso_ = percorso;
  if (!p->mappa_.Apri(percorso, size_t(dim))) return scarta("non leggibile");
  const uint8_t* b = p->mappa_.Byte();
  const uint8_t* f = b + dim - kFine;
  if (std::memcmp(f, kMagia.data(), 8) != 0) return scarta("non riconosciuto");
  auto& t = p->t_;
  t.Da = Prendi<int64_t>(f + 8);
  t.A = Prendi<int64_t>(f + 16);
  t.Parole = Prendi<uint64_t>(f + 24);
  p->voci_ = Prendi<uint64_t>(f + 32);
  const uint64_t offElenco = Prendi<uint64_t>(f + 40);
  p->nId_ = Prendi<uint64_t>(f + 48);
  const uint64_t offId = Prendi<uint64_t>(f + 56);
  p->byteId_ = Prendi<uint64_t>(f + 64);
  p->idMin_ = Prendi<int32_t>(f + 72);
  p->idMax_ = Prendi<int32_t>(f + 76);
  t.Coda = Prendi<uint32_t>(f + 80);
  const uint64_t resto = dim - kFine;
  if (t.Da < 0 || t.A <= t.Da || t.Parole > parole || offElenco > resto || p->voci_ > (resto - offElenco) / kVoce ||
      offElenco + p->voci_ * kVoce != resto || offId > offElenco || p->byteId_ != offElenco - offId ||
      p->nId_ > p->byteId_)
    return scarta("misure impossibili");
  uint32_t h = Crc32c(b + offId, size_t(p->byteId_));
  h = Crc32c(b + offElenco, size_t(p->voci_ * kVoce), h);
  h = Crc32c(f, kFine - 4, h);
  if (h != Prendi<uint32_t>(f + kFine - 4)) return scarta("controllo non valido");
  p->elenco_ = b + offElenco;
  p->id_ = b + offId;
  // Only the directory's pages a search touches stay in the process.
  p->mappa_.Rilascia(size_t(offId), size_t(dim));
  return p;
}

bool OPezzoFrasi::Id(OIdList& out) const {
  out.clear();
  out.reserve(size_t(nId_));
  const uint8_t* p = id_;
  const uint8_t* e = id_ + byteId_;
  int64_t id = -1;
  for (uint64_t k = 0; k < nId_; ++k) {
    uint32_t d = 0;
    if (!Leggi32(p, e, d) || d == 0 || (id += d) > INT32_MAX) return false;
    out.push_back(int32_t(id));
  }
  return p == e;
}

std::optional<OPezzoFrasi::Lista> OPezzoFrasi::ListaDi(uint32_t parola) const {
  Lista l;
  // The directory's entry of the word, by halves.
  uint64_t lo = 0, hi = voci_;
  while (lo < hi) {
    const uint64_t m = lo + (hi - lo) / 2;
    if (Prendi<uint32_t>(elenco_ + m * kVoce) < parola) lo = m + 1;
    else hi = m;
  }
  if (lo == voci_ || Prendi<uint32_t>(elenco_ + lo * kVoce) != parola) return l;  // in no message here
  const uint8_t* v = elenco_ + lo * kVoce;
  l.messaggi = Prendi<uint32_t>(v + 4);
  l.blocchi = Prendi<uint32_t>(v + 8);
  const uint64_t off = Prendi<uint64_t>(v + 12);
  const uint64_t limite = uint64_t(id_ - mappa_.Byte());
  if (off > limite || uint64_t(l.blocchi) * kTavola > limite - off || l.blocchi > l.messaggi ||
      uint64_t(l.messaggi) > uint64_t(l.blocchi) * kPerBlocco) {
    Danna();
    return std::nullopt;
  }
  l.tavola = mappa_.Byte() + off;
  l.dati = l.tavola + size_t(l.blocchi) * kTavola;
  l.byte = size_t(limite - off - uint64_t(l.blocchi) * kTavola);
  if (l.blocchi && l.FineBlocco(l.blocchi - 1) > l.byte) {
    Danna();
    return std::nullopt;
  }
  return l;
}

std::optional<uint32_t> OPezzoFrasi::Messaggi(uint32_t parola) const {
  auto l = ListaDi(parola);
  if (!l) return std::nullopt;
  return l->messaggi;
}

bool OPezzoFrasi::Trova(const std::vector<uint32_t>& frase, int32_t da, int32_t a, OIdList& out) const {
  if (frase.empty() || a < idMin_ || da > idMax_) return true;
  // The words' lists, the same word once; the walk follows the one in fewest messages.
  std::vector<uint32_t> distinte = frase;
  std::sort(distinte.begin(), distinte.end());
  distinte.erase(std::unique(distinte.begin(), distinte.end()), distinte.end());
  std::vector<Lista> liste;
  for (uint32_t w : distinte) {
    auto l = ListaDi(w);
    if (!l) return false;
    if (l->messaggi == 0) return true;
    liste.push_back(*l);
  }
  size_t guida = 0;
  for (size_t k = 1; k < liste.size(); ++k)
    if (liste[k].messaggi < liste[guida].messaggi) guida = k;
  // Per place of the phrase, its word's list; the place of the guiding word first met.
  std::vector<size_t> diPosto(frase.size());
  size_t postoGuida = SIZE_MAX;
  for (size_t j = 0; j < frase.size(); ++j) {
    diPosto[j] = size_t(std::lower_bound(distinte.begin(), distinte.end(), frase[j]) - distinte.begin());
    if (diPosto[j] == guida && postoGuida == SIZE_MAX) postoGuida = j;
  }
  const Lista& lg = liste[guida];
  // Only the blocks that may hold ids in [da, a]: from the first whose last id reaches `da`.
  uint32_t lo = 0, hi = lg.blocchi;
  while (lo < hi) {
    const uint32_t m = lo + (hi - lo) / 2;
    if (lg.Ultimo(m) < da) lo = m + 1;
    else hi = m;
  }
  std::vector<Cursore> cursori(liste.size());
  for (size_t k = 0; k < liste.size(); ++k) cursori[k].l = &liste[k];
  Cursore& g = cursori[guida];
  std::vector<const Cursore::Voce*> trovate(liste.size());
  std::vector<const std::vector<uint32_t>*> luoghi(frase.size());
  std::vector<size_t> indice(frase.size());
  bool oltre = false;
  for (uint32_t b = lo; b < lg.blocchi && !oltre; ++b) {
    if (b > 0 && lg.Ultimo(b - 1) >= a) break;
    if (!g.Decodifica(b)) {
      Danna();
      return false;
    }
    for (const auto& v : g.voci) {
      if (v.id < da) continue;
      if (v.id > a) {
        oltre = true;
        break;
      }
      bool tutte = true;
      for (size_t k = 0; k < liste.size() && tutte; ++k) {
        if (k == guida) trovate[k] = &v;
        else tutte = (trovate[k] = cursori[k].Cerca(v.id)) != nullptr;
      }
      if (!tutte) continue;
      // Per place of the phrase its word's places; each walked once, the guide's in step.
      bool sani = true;
      for (size_t j = 0; j < frase.size() && sani; ++j) {
        luoghi[j] = cursori[diPosto[j]].Luoghi(*trovate[diPosto[j]]);
        sani = luoghi[j] != nullptr;
        indice[j] = 0;
      }
      if (!sani) {
        oltre = true;
        break;
      }
      bool presa = false, finite = false;
      for (uint32_t q : *luoghi[postoGuida]) {
        const int64_t inizio = int64_t(q) - int64_t(postoGuida);
        if (inizio < 0) continue;
        presa = true;
        for (size_t j = 0; j < frase.size() && presa; ++j) {
          if (j == postoGuida) continue;
          const auto& x = *luoghi[j];
          const int64_t cercato = inizio + int64_t(j);
          size_t& i = indice[j];
          while (i < x.size() && int64_t(x[i]) < cercato) ++i;
          if (i == x.size()) finite = true;
          presa = !finite && int64_t(x[i]) == cercato;
        }
        if (presa || finite) break;
      }
      if (presa) out.push_back(v.id);
    }
  }
  for (const auto& c : cursori)
    if (c.guasto) {
      Danna();
      return false;
    }
  return true;
}

std::optional<bool> OPezzoFrasi::Contiene(int32_t id, const std::vector<std::vector<uint32_t>>& frasi) const {
  for (const auto& frase : frasi) {
    OIdList r;
    if (!Trova(frase, id, id, r)) return std::nullopt;
    if (!frase.empty() && r.empty()) return false;
  }
  return true;
}

}  // namespace vel
