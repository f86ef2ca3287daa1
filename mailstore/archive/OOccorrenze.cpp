#include "mailstore/archive/OOccorrenze.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>

#include "core/OAppendLog.h"
#include "core/OAtomicFile.h"
#include "core/VelFili.h"
#include "core/VelLog.h"
#include "mailstore/archive/OPosizioniId.h"

namespace vel {

namespace {

// The file: the words' lists, the covered ids (varint differences), the directory (per word the
// list's offset, its messages and its blocks) and the end below. A list: per block the last id
// and where its bytes end (uint32 each), then the blocks; per message the id's difference from
// the one before, the count of places and the places (the first, then the differences).
constexpr std::string_view kMagia{"VELOCCO1", 8};
constexpr size_t kVoceElenco = 16;

// The 64 bytes of the log before `fino`, as a check that the log is still the one a file covers.
constexpr int64_t kCoda = 64;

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

// A text's frame body: the id and the word numbers, each below `parole`.
bool Testo(std::string_view corpo, uint64_t parole, int32_t& id, std::vector<uint32_t>& seq) {
  const auto* p = reinterpret_cast<const uint8_t*>(corpo.data());
  const auto* e = p + corpo.size();
  uint32_t v = 0, n = 0;
  if (!Leggi32(p, e, v) || v > uint32_t(INT32_MAX) || !Leggi32(p, e, n) || n > corpo.size()) return false;
  id = int32_t(v);
  seq.resize(n);
  for (uint32_t k = 0; k < n; ++k)
    if (!Leggi32(p, e, seq[k]) || seq[k] >= parole) return false;
  return true;
}

// Whether `seq` holds `frase` as a contiguous run.
bool HaFrase(const uint32_t* seq, size_t n, const std::vector<uint32_t>& frase) {
  if (frase.size() > n) return false;
  for (size_t i = 0; i + frase.size() <= n; ++i) {
    if (seq[i] != frase[0]) continue;
    size_t j = 1;
    while (j < frase.size() && seq[i + j] == frase[j]) ++j;
    if (j == frase.size()) return true;
  }
  return false;
}

// The log's frames in [da, a) through a descriptor of its own, a block at a time: `f` gets each
// frame's position and body. False when a frame is cut short or not sound, or `token` stops it.
bool PerOgniTesto(const OAppendLog& log, int64_t da, int64_t a, std::stop_token token,
                  const std::function<void(int64_t, std::string_view)>& f) {
  const int fd = ::open(log.Percorso().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct Chiudi {
    int fd;
    ~Chiudi() { ::close(fd); }
  } chiudi{fd};
  constexpr size_t kBlocco = size_t(1) << 20;
  std::string blocco;
  int64_t base = da, letti = da;
  size_t pos = 0;
  while (base + int64_t(pos) < a) {
    auto fr = log.Formato().Fotogramma(blocco, pos);
    if (!fr || base + int64_t(fr->second) > a) {
      if (token.stop_requested()) return false;
      if (letti >= a) return false;
      blocco.erase(0, pos);
      base += int64_t(pos);
      pos = 0;
      const size_t vecchi = blocco.size();
      const size_t quanti = size_t(std::min<int64_t>(a - letti, int64_t(std::max(kBlocco, vecchi))));
      blocco.resize(vecchi + quanti);
      size_t r = 0;
      while (r < quanti) {
        const ssize_t k = ::pread(fd, blocco.data() + vecchi + r, quanti - r, off_t(letti + int64_t(r)));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        r += size_t(k);
      }
      letti += int64_t(quanti);
      continue;
    }
    f(base + int64_t(pos), fr->first);
    pos = fr->second;  // where the frame ends
  }
  return true;
}

std::string LeggiCoda(const OAppendLog& log, int64_t fino) {
  const int fd = ::open(log.Percorso().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string s(size_t(std::min<int64_t>(kCoda, fino)), '\0');
  const ssize_t k = ::pread(fd, s.data(), s.size(), off_t(fino - int64_t(s.size())));
  ::close(fd);
  if (k != ssize_t(s.size())) return {};
  return s;
}

}  // namespace

struct OOccorrenze::Fine {
  // magic, covered length, words, ids, the ids' offset and bytes, the directory's offset, the
  // check of the log's tail, the check of the ids, the directory and the fields before it.
  static constexpr size_t kByte = 8 + 8 * 6 + 4 + 4;
};

void OOccorrenze::Coperti::Metti(int32_t id) {
  if (id >= 0 && id < (int32_t(1) << 26)) {
    const size_t w = size_t(id) >> 6;
    if (w >= bit.size()) bit.resize(std::max(w + 1, bit.size() * 3 / 2), 0);
    bit[w] |= uint64_t(1) << (id & 63);
  } else {
    lontani.insert(id);
  }
}

void OOccorrenze::Coperti::Togli(int32_t id) {
  if (id >= 0 && size_t(id) >> 6 < bit.size()) bit[size_t(id) >> 6] &= ~(uint64_t(1) << (id & 63));
  else lontani.erase(id);
}

size_t OOccorrenze::Coperti::Quanti() const {
  size_t n = lontani.size();
  for (uint64_t w : bit) n += size_t(std::popcount(w));
  return n;
}

// One word's list in the mapping, its bounds checked against the file.
struct OOccorrenze::Lista {
  const uint8_t* tavola = nullptr;
  const uint8_t* dati = nullptr;
  size_t byte = 0;
  uint32_t blocchi = 0, messaggi = 0;
  int32_t Ultimo(uint32_t b) const { return Prendi<int32_t>(tavola + size_t(b) * 8); }
  uint32_t FineBlocco(uint32_t b) const { return Prendi<uint32_t>(tavola + size_t(b) * 8 + 4); }
};

// Reads one list a block at a time, ids only going up.
struct OOccorrenze::Cursore {
  struct Voce {
    int32_t id;
    uint32_t inizio, n;
  };
  const Lista* l = nullptr;
  int64_t blocco = -1;
  std::vector<Voce> voci;
  std::vector<uint32_t> posti;
  size_t i = 0;
  bool guasto = false;

  bool Decodifica(uint32_t b) {
    voci.clear();
    posti.clear();
    i = 0;
    blocco = b;
    const uint32_t da = b ? l->FineBlocco(b - 1) : 0, a = l->FineBlocco(b);
    if (a < da || a > l->byte) return !(guasto = true);
    const uint8_t* p = l->dati + da;
    const uint8_t* e = l->dati + a;
    int64_t id = b ? int64_t(l->Ultimo(b - 1)) : -1;
    while (p < e) {
      uint32_t d = 0, n = 0;
      if (!Leggi32(p, e, d) || d == 0 || !Leggi32(p, e, n) || n == 0 || n > size_t(e - p)) return !(guasto = true);
      id += d;
      if (id > INT32_MAX) return !(guasto = true);
      const uint32_t inizio = uint32_t(posti.size());
      int64_t pos = -1;
      for (uint32_t k = 0; k < n; ++k) {
        uint32_t v = 0;
        if (!Leggi32(p, e, v) || (k > 0 && v == 0)) return !(guasto = true);
        pos = k ? pos + v : v;
        if (pos > UINT32_MAX) return !(guasto = true);
        posti.push_back(uint32_t(pos));
      }
      voci.push_back({int32_t(id), inizio, n});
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
  bool Ha(const Voce& v, int64_t pos) const {
    if (pos < 0 || pos > UINT32_MAX) return false;
    return std::binary_search(posti.begin() + v.inizio, posti.begin() + v.inizio + v.n, uint32_t(pos));
  }
};

OOccorrenze::OOccorrenze(std::string percorso) : percorso_(std::move(percorso)), pNuovo_(percorso_ + ".nuovo") {}

void OOccorrenze::Rilascia() {
  OMappaFile vuota;
  mappa_.Scambia(vuota);
  elenco_ = nullptr;
  paroleFile_ = 0;
}

bool OOccorrenze::Mappa(uint64_t parole) {
  Rilascia();
  std::error_code ec;
  const auto dim = std::filesystem::file_size(percorso_, ec);
  if (ec || dim < Fine::kByte) return false;
  OMappaFile m;
  if (!m.Apri(percorso_, size_t(dim))) return false;
  const uint8_t* b = m.Byte();
  const uint8_t* f = b + dim - Fine::kByte;
  auto scarta = [&](const char* perche) {
    VelLog::Errore(std::string("occorrenze.dat non usato: ") + perche);
    return false;
  };
  if (std::memcmp(f, kMagia.data(), 8) != 0) return scarta("non riconosciuto");
  const int64_t coperto = Prendi<int64_t>(f + 8);
  const uint64_t nParole = Prendi<uint64_t>(f + 16), nId = Prendi<uint64_t>(f + 24), offId = Prendi<uint64_t>(f + 32),
                 byteId = Prendi<uint64_t>(f + 40), offElenco = Prendi<uint64_t>(f + 48);
  const uint64_t corpo = dim - Fine::kByte;
  if (offId > corpo || byteId > corpo - offId || offId + byteId != offElenco || nParole > corpo / kVoceElenco ||
      offElenco + nParole * kVoceElenco != corpo)
    return scarta("disposizione impossibile");
  if (nParole > parole) return scarta("parole perse");
  uint32_t h = Fnv1a(b + offId, size_t(corpo - offId));
  h = Fnv1a(f, 60, h);
  if (h != Prendi<uint32_t>(f + 60)) return scarta("controllo non valido");
  // The covered ids.
  Coperti c;
  const uint8_t* p = b + offId;
  const uint8_t* e = p + byteId;
  int64_t id = -1;
  for (uint64_t k = 0; k < nId; ++k) {
    uint32_t d = 0;
    if (!Leggi32(p, e, d) || d == 0 || id + d > INT32_MAX) return scarta("id impossibili");
    id += d;
    c.Metti(int32_t(id));
  }
  if (p != e) return scarta("id impossibili");
  mappa_.Scambia(m);
  mappa_.Consiglia(OMappaFile::Lettura::Casuale);
  elenco_ = mappa_.Byte() + offElenco;
  paroleFile_ = nParole;
  coperto_ = coperto;
  coperti_ = std::move(c);
  codaFile_ = Prendi<uint32_t>(f + 56);
  return true;
}

void OOccorrenze::Carica(const OAppendLog& testi, uint64_t parole, const std::function<bool(int32_t)>& conosce) {
  pronto_ = false;
  delta_.Svuota();
  coperti_ = {};
  if (Spente || !Mappa(parole)) return;
  const int64_t fine = testi.Lunghezza();
  const std::string coda = coperto_ < testi.Inizio() || coperto_ > fine ? std::string() : LeggiCoda(testi, coperto_);
  if (coda.empty() || Fnv1a(coda.data(), coda.size()) != codaFile_) {
    VelLog::Errore("occorrenze.dat non usato: testi diversi");
    Rilascia();
    coperti_ = {};
    return;
  }
  // A tail longer than the memory kept for it: made again instead.
  if (fine - coperto_ > int64_t(TettoDelta) * 3) return;
  std::vector<uint32_t> seq;
  pronto_ = true;
  const bool ok = PerOgniTesto(testi, coperto_, fine, {}, [&](int64_t pos, std::string_view corpo) {
    int32_t id = -1;
    if (Testo(corpo, parole, id, seq)) Aggiungi(id, pos, seq);
  });
  if (!ok) {
    pronto_ = false;
    delta_.Svuota();
    coperti_ = {};
    Rilascia();
    return;
  }
  Dimentica(conosce);
  pronto_ = true;
}

void OOccorrenze::Dimentica(const std::function<bool(int32_t)>& conosce) {
  std::vector<int32_t> dimenticati;
  for (size_t w = 0; w < coperti_.bit.size(); ++w)
    for (uint64_t x = coperti_.bit[w]; x; x &= x - 1)
      if (const int32_t i = int32_t(w * 64 + size_t(std::countr_zero(x))); !conosce(i)) dimenticati.push_back(i);
  for (int32_t i : coperti_.lontani)
    if (!conosce(i)) dimenticati.push_back(i);
  for (int32_t i : dimenticati) coperti_.Togli(i);
}

void OOccorrenze::AggiungiTesto(int64_t pos, std::string_view corpo, uint64_t parole) {
  if (!pronto_ && !inCostruzione_) return;
  int32_t id = -1;
  std::vector<uint32_t> seq;
  if (Testo(corpo, parole, id, seq)) Aggiungi(id, pos, seq);
}

void OOccorrenze::FineCostruzione(bool fallita) {
  inCostruzione_ = false;
  if (fallita) {
    pronto_ = false;
    Rilascia();
  }
  if (!pronto_) {
    delta_.Svuota();
    coperti_ = {};
  }
}

void OOccorrenze::Aggiungi(int32_t id, int64_t pos, const std::vector<uint32_t>& sequenza) {
  if (!pronto_ && !inCostruzione_) return;
  delta_.ultima[id] = delta_.voci.size();
  delta_.voci.push_back({id, pos, delta_.parole.size(), uint32_t(sequenza.size())});
  delta_.parole.insert(delta_.parole.end(), sequenza.begin(), sequenza.end());
  coperti_.Metti(id);
}

std::optional<OOccorrenze::Lista> OOccorrenze::ListaDi(uint32_t parola) const {
  Lista l;
  if (parola >= paroleFile_) return l;  // a word newer than the file: in no list of it
  const uint8_t* v = elenco_ + size_t(parola) * kVoceElenco;
  const uint64_t off = Prendi<uint64_t>(v);
  l.messaggi = Prendi<uint32_t>(v + 8);
  l.blocchi = Prendi<uint32_t>(v + 12);
  const uint64_t limite = uint64_t(elenco_ - mappa_.Byte());
  if (off > limite || uint64_t(l.blocchi) * 8 > limite - off || l.blocchi > l.messaggi ||
      uint64_t(l.messaggi) > uint64_t(l.blocchi) * kPerBlocco)
    return std::nullopt;
  l.tavola = mappa_.Byte() + off;
  l.dati = l.tavola + size_t(l.blocchi) * 8;
  l.byte = size_t(limite - off - uint64_t(l.blocchi) * 8);
  if (l.blocchi && l.FineBlocco(l.blocchi - 1) > l.byte) return std::nullopt;
  return l;
}

bool OOccorrenze::FraseNelFile(const std::vector<uint32_t>& frase, int32_t da, int32_t a, OIdList& out) const {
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
  // The guiding list's blocks in pieces, each walked with cursors of its own; a long list on a
  // few threads, the pieces' ids joined in their order.
  // Only the blocks that may hold ids in [da, a]: from the first whose last id reaches `da`.
  const Lista& lg = liste[guida];
  uint32_t primo = 0, blocchi = lg.blocchi;
  {
    uint32_t lo = 0, hi = lg.blocchi;
    while (lo < hi) {
      const uint32_t m = lo + (hi - lo) / 2;
      if (lg.Ultimo(m) < da) lo = m + 1;
      else hi = m;
    }
    primo = lo;
    lo = primo, hi = lg.blocchi;  // past the last block that starts at or below `a`
    while (lo < hi) {
      const uint32_t m = lo + (hi - lo) / 2;
      if (m == 0 || lg.Ultimo(m - 1) < a) lo = m + 1;
      else hi = m;
    }
    blocchi = lo;
  }
  const uint32_t bloccoPezzo = std::max<uint32_t>(1, BlocchiPerPezzo);
  const size_t pezzi = blocchi > primo ? (size_t(blocchi - primo) + bloccoPezzo - 1) / bloccoPezzo : 0;
  std::vector<OIdList> perPezzo(pezzi);
  std::atomic<bool> guasto{false};
  auto pezzo = [&](size_t p) {
    std::vector<Cursore> cursori(liste.size());
    for (size_t k = 0; k < liste.size(); ++k) cursori[k].l = &liste[k];
    Cursore& g = cursori[guida];
    std::vector<const Cursore::Voce*> trovate(liste.size());
    OIdList& out = perPezzo[p];
    const uint32_t fine = uint32_t(std::min<size_t>(blocchi, primo + (p + 1) * bloccoPezzo));
    for (uint32_t b = uint32_t(primo + p * bloccoPezzo); b < fine; ++b) {
      if (!g.Decodifica(b)) return guasto.store(true);
      for (const auto& v : g.voci) {
        if (v.id < da || v.id > a) continue;
        bool tutte = true;
        for (size_t k = 0; k < liste.size() && tutte; ++k) {
          if (k == guida) trovate[k] = &v;
          else tutte = (trovate[k] = cursori[k].Cerca(v.id)) != nullptr;
        }
        if (!tutte) continue;
        bool presa = false;
        for (uint32_t q = 0; q < v.n && !presa; ++q) {
          const int64_t inizio = int64_t(g.posti[v.inizio + q]) - int64_t(postoGuida);
          if (inizio < 0) continue;
          presa = true;
          for (size_t j = 0; j < frase.size() && presa; ++j)
            if (j != postoGuida) presa = cursori[diPosto[j]].Ha(*trovate[diPosto[j]], inizio + int64_t(j));
        }
        if (presa) out.push_back(v.id);
      }
    }
    for (const auto& c : cursori)
      if (c.guasto) guasto.store(true);
  };
  if (pezzi <= 1) {
    if (pezzi) pezzo(0);
  } else {
    std::atomic<size_t> prossimo{0};
    VelFili::Parallelo(std::min<size_t>(pezzi, FiliRicerca), [&] {
      for (size_t p; (p = prossimo++) < pezzi && !guasto.load();) pezzo(p);
    });
  }
  if (guasto.load()) return false;
  for (const auto& v : perPezzo) out.insert(out.end(), v.begin(), v.end());
  return true;
}

std::optional<bool> OOccorrenze::Contiene(int32_t id, const std::vector<std::vector<uint32_t>>& frasi) const {
  if (!pronto_ || !coperti_.Ha(id)) return std::nullopt;
  if (auto d = delta_.ultima.find(id); d != delta_.ultima.end()) {
    const auto& v = delta_.voci[d->second];
    return std::all_of(frasi.begin(), frasi.end(),
                       [&](const auto& f) { return f.empty() || HaFrase(delta_.parole.data() + v.inizio, v.n, f); });
  }
  if (!mappa_.Mappato()) return false;
  for (const auto& frase : frasi) {
    if (frase.empty()) continue;
    // Each word's places in the message, then the phrase's starts among the first word's.
    std::vector<Lista> liste(frase.size());
    std::vector<Cursore> cursori(frase.size());
    std::vector<const Cursore::Voce*> voci(frase.size());
    for (size_t j = 0; j < frase.size(); ++j) {
      auto l = ListaDi(frase[j]);
      if (!l) return std::nullopt;
      liste[j] = *l;
    }
    for (size_t j = 0; j < frase.size(); ++j) {
      cursori[j].l = &liste[j];
      voci[j] = cursori[j].Cerca(id);
      if (cursori[j].guasto) {
        dannato_.store(true);
        return std::nullopt;
      }
      if (!voci[j]) return false;
    }
    bool presa = false;
    for (uint32_t q = 0; q < voci[0]->n && !presa; ++q) {
      const int64_t inizio = cursori[0].posti[voci[0]->inizio + q];
      presa = true;
      for (size_t j = 1; j < frase.size() && presa; ++j) presa = cursori[j].Ha(*voci[j], inizio + int64_t(j));
    }
    if (!presa) return false;
  }
  return true;
}

std::optional<OIdList> OOccorrenze::Trova(const std::vector<std::vector<uint32_t>>& frasi, int32_t da,
                                          int32_t a) const {
  std::optional<OIdList> r;
  for (const auto& frase : frasi) {
    if (frase.empty()) continue;
    OIdList nelFile;
    if (mappa_.Mappato() && !FraseNelFile(frase, da, a, nelFile)) {
      VelLog::Errore("occorrenze.dat guasto: rifatto dai testi");
      dannato_.store(true);
      return std::nullopt;
    }
    // The texts held in memory are the latest of their ids: the file's entry of such an id is
    // an older one.
    std::erase_if(nelFile, [&](int32_t id) { return delta_.ultima.count(id) > 0 || !coperti_.Ha(id); });
    OIdList nuove;
    for (const auto& [id, i] : delta_.ultima) {
      const auto& v = delta_.voci[i];
      if (id >= da && id <= a && HaFrase(delta_.parole.data() + v.inizio, v.n, frase)) nuove.push_back(id);
    }
    std::sort(nuove.begin(), nuove.end());
    OIdList tutte = OPostings::Unisci(nelFile, nuove);
    r = r ? OPostings::Interseca(*r, tutte) : std::move(tutte);
  }
  if (!r) r.emplace();
  return r;
}

bool OOccorrenze::Costruisci(const OAppendLog& testi, int64_t fino, uint64_t parole, std::stop_token token) const {
  // First pass: each id's latest text, and how much each word would hold.
  OPosizioniId ultimi;
  std::vector<uint64_t> peso(parole, 0);
  std::vector<uint32_t> seq;
  bool sano = true;
  const int64_t inizio = testi.Inizio();
  auto prima = [&](int64_t pos, std::string_view corpo) {
    int32_t id = -1;
    if (!sano || !Testo(corpo, parole, id, seq)) {
      sano = false;
      return;
    }
    ultimi.Metti(id, pos);
    for (uint32_t w : seq) peso[w] += 8;
  };
  if (!PerOgniTesto(testi, inizio, fino, token, prima) || !sano) return false;
  // Then a pass per group of words that fits the memory allowed, each group's lists sorted and
  // written in turn.
  std::vector<uint32_t> gruppi{0};
  for (uint64_t w = 0, somma = 0; w < parole; ++w) {
    if (somma > 0 && somma + peso[w] > MemoriaCostruzione) {
      gruppi.push_back(uint32_t(w));
      somma = 0;
    }
    somma += peso[w];
  }
  gruppi.push_back(uint32_t(parole));
  std::string elenco;
  elenco.reserve(size_t(parole) * kVoceElenco);
  uint64_t scritti = 0;
  bool fermato = false;
  OAtomicFile::Scrivi(
      pNuovo_,
      [&](std::ostream& out) {
        std::string buf;
        for (size_t g = 0; g + 1 < gruppi.size() && !fermato; ++g) {
          const uint32_t da = gruppi[g], a = gruppi[g + 1];
          std::vector<std::vector<uint64_t>> posti(a - da);
          auto raccogli = [&](int64_t pos, std::string_view corpo) {
            int32_t id = -1;
            if (!Testo(corpo, parole, id, seq) || ultimi.Trova(id) != pos) return;
            for (size_t k = 0; k < seq.size(); ++k)
              if (seq[k] >= da && seq[k] < a) posti[seq[k] - da].push_back(uint64_t(id) << 32 | k);
          };
          if (!PerOgniTesto(testi, inizio, fino, token, raccogli)) {
            fermato = true;
            break;
          }
          for (uint32_t w = da; w < a; ++w) {
            // A group's lists take a while to sort and write: a close does not wait for them.
            if (w % 1024 == 0 && token.stop_requested()) {
              fermato = true;
              break;
            }
            auto& v = posti[w - da];
            std::sort(v.begin(), v.end());
            std::string tavola, dati;
            uint32_t messaggi = 0, nelBlocco = 0;
            int64_t prec = -1;
            for (size_t i = 0; i < v.size();) {
              const int32_t id = int32_t(v[i] >> 32);
              size_t j = i;
              while (j < v.size() && int32_t(v[j] >> 32) == id) ++j;
              OPostings::ScriviVarint(dati, uint32_t(id - prec));
              OPostings::ScriviVarint(dati, uint32_t(j - i));
              uint32_t ultimo = 0;
              for (size_t k = i; k < j; ++k) {
                const uint32_t p = uint32_t(v[k]);
                OPostings::ScriviVarint(dati, k == i ? p : p - ultimo);
                ultimo = p;
              }
              prec = id;
              ++messaggi;
              if (++nelBlocco == kPerBlocco || j == v.size()) {
                Metti<int32_t>(tavola, id);
                Metti<uint32_t>(tavola, uint32_t(dati.size()));
                nelBlocco = 0;
              }
              i = j;
            }
            std::vector<uint64_t>().swap(v);
            Metti<uint64_t>(elenco, scritti);
            Metti<uint32_t>(elenco, messaggi);
            Metti<uint32_t>(elenco, uint32_t(tavola.size() / 8));
            out.write(tavola.data(), std::streamsize(tavola.size()));
            out.write(dati.data(), std::streamsize(dati.size()));
            scritti += tavola.size() + dati.size();
          }
        }
        if (fermato) return;
        std::string id;
        uint64_t nId = 0;
        int64_t prec = -1;
        for (const auto& [i, pos] : ultimi.Ordinati()) {
          OPostings::ScriviVarint(id, uint32_t(i - prec));
          prec = i;
          ++nId;
        }
        std::string fine(kMagia);
        Metti<int64_t>(fine, fino);
        Metti<uint64_t>(fine, parole);
        Metti<uint64_t>(fine, nId);
        Metti<uint64_t>(fine, scritti);
        Metti<uint64_t>(fine, id.size());
        Metti<uint64_t>(fine, scritti + id.size());
        const std::string coda = LeggiCoda(testi, fino);
        Metti<uint32_t>(fine, Fnv1a(coda.data(), coda.size()));
        uint32_t h = Fnv1a(id.data(), id.size());
        h = Fnv1a(elenco.data(), elenco.size(), h);
        h = Fnv1a(fine.data(), fine.size(), h);
        Metti<uint32_t>(fine, h);
        out.write(id.data(), std::streamsize(id.size()));
        out.write(elenco.data(), std::streamsize(elenco.size()));
        out.write(fine.data(), std::streamsize(fine.size()));
      },
      true);
  if (fermato) {
    std::error_code ec;
    std::filesystem::remove(pNuovo_, ec);
    return false;
  }
  return true;
}

void OOccorrenze::Adotta(int64_t fino, uint64_t parole, const std::function<bool(int32_t)>& conosce) {
  std::error_code ec;
  Rilascia();
  std::filesystem::rename(pNuovo_, percorso_, ec);
  Delta vecchio = std::move(delta_);
  delta_.Svuota();
  pronto_ = false;
  inCostruzione_ = false;
  dannato_.store(false);
  if (ec || !Mappa(parole) || coperto_ != fino) {
    Rilascia();
    coperti_ = {};
    return;
  }
  pronto_ = true;
  // What was registered past the texts the file covers stays in memory.
  for (const auto& v : vecchio.voci)
    if (v.pos >= fino && vecchio.ultima[v.id] == size_t(&v - vecchio.voci.data())) {
      std::vector<uint32_t> seq(vecchio.parole.begin() + ptrdiff_t(v.inizio),
                                vecchio.parole.begin() + ptrdiff_t(v.inizio + v.n));
      Aggiungi(v.id, v.pos, seq);
    }
  Dimentica(conosce);
}

void OOccorrenze::Svuota() {
  Rilascia();
  std::error_code ec;
  std::filesystem::remove(percorso_, ec);
  delta_.Svuota();
  coperti_ = {};
  coperto_ = 0;
  dannato_.store(false);
  // Nothing held: nothing to answer but "none".
  pronto_ = true;
}

}  // namespace vel
