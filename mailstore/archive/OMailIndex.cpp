#include "mailstore/archive/OMailIndex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <ostream>
#include <system_error>
#include <thread>
#include <utility>

#include "core/OAnnullamento.h"
#include "core/OAppendLog.h"
#include "core/OAtomicFile.h"
#include "core/OCartelle.h"
#include "core/OFd.h"
#include "core/OMappaFile.h"
#include "core/OUtf8.h"
#include "core/VelFili.h"
#include "core/VelLog.h"
#include "mailstore/archive/OArchivioErrore.h"
#include "mailstore/archive/OTokenizer.h"

namespace fs = std::filesystem;

namespace vel {

namespace {

template <typename T>
void Put(std::string& s, T v) {
  char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  s.append(b, sizeof(T));
}

// Sorts (key << 32 | id) pairs by key, keeping the order of ids within a key: counting passes,
// far quicker than a comparison sort for the tens of thousands of pairs a batch of messages brings.
// Keys name a dictionary's terms: when there are more pairs than keys up to the largest, one pass
// over all of those keys; else two over 16 bits each.
void OrdinaPerChiave(std::vector<uint64_t>& v) {
  std::vector<uint64_t> tmp(v.size());
  uint32_t massima = 0;
  for (uint64_t x : v) massima = std::max(massima, uint32_t(x >> 32));
  // Bucket of x: the bits from `spost` under `maschera`, at most `ultimo`.
  const auto passa = [&](int spost, uint64_t maschera, uint32_t ultimo) {
    std::vector<uint32_t> conta(size_t(ultimo) + 1);
    for (uint64_t x : v) ++conta[(x >> spost) & maschera];
    uint32_t somma = 0;
    for (auto& c : conta) somma += std::exchange(c, somma);
    for (uint64_t x : v) tmp[conta[(x >> spost) & maschera]++] = x;
    v.swap(tmp);
  };
  if (size_t(massima) < std::max<size_t>(v.size(), size_t(1) << 17)) {
    passa(32, 0xFFFFFFFF, massima);
  } else {
    passa(32, 0xFFFF, 0xFFFF);
    passa(48, 0xFFFF, 0xFFFF);
  }
}

// Header "OLID" and version 1; each frame's payload is at least its type and id.
const OFormatoLog kFormato{OFormatoLog::Cornice::Controllata, std::string("OLID\x01\x00\x00\x00", 8), 0, 5};

void AccodaFotogramma(std::string& out, uint8_t tipo, int32_t id, const std::vector<uint32_t>& chiavi) {
  kFormato.Incornicia(out, OMailIndex::Payload(tipo, id, chiavi));
}

// Reads a snapshot front to back through a buffer (its pages never enter the process's memory
// through the map), refusing to run past the end, with the checksum of every byte passed.
class LettoreFile {
 public:
  // Without `controlla`, no checksum is kept (another reader of the same bytes keeps it).
  LettoreFile(int fd, uint64_t n, size_t buffer, bool controlla = true)
      : fd_(fd), n_(n), buf_(std::max<size_t>(buffer, 1)), controlla_(controlla) {}
  template <typename T>
  T Get() {
    uint8_t b[sizeof(T)];
    Leggi(b, sizeof(T));
    T v;
    std::memcpy(&v, b, sizeof(T));
    return v;
  }
  void Leggi(uint8_t* out, size_t k) { Passa(k, out); }
  void Salta(uint64_t k) { Passa(k, nullptr); }
  // Calls f on the next k bytes in one piece, then passes them.
  template <typename F>
  void Con(uint64_t k, F&& f) {
    if (Resto() < k) throw OArchivioException("fotografia troncata");
    if (fine_ - i_ < k && k <= buf_.size()) {
      // What is left of the buffer moves to its front, the rest of the k bytes are read after it.
      std::memmove(buf_.data(), buf_.data() + i_, fine_ - i_);
      fine_ -= i_;
      i_ = 0;
      while (fine_ < k) {
        const uint64_t da = pos_ + fine_;
        ssize_t r;
        do r = ::pread(fd_, buf_.data() + fine_, size_t(std::min<uint64_t>(buf_.size() - fine_, n_ - da)), off_t(da));
        while (r < 0 && errno == EINTR);
        if (r <= 0) throw OArchivioException("fotografia troncata");
        fine_ += size_t(r);
      }
    }
    if (fine_ - i_ >= k) {
      f(static_cast<const uint8_t*>(buf_.data() + i_));
      Passa(k, nullptr);
      return;
    }
    std::vector<uint8_t> t(static_cast<size_t>(k));  // longer than the buffer
    Leggi(t.data(), size_t(k));
    f(static_cast<const uint8_t*>(t.data()));
  }
  uint64_t Pos() const { return pos_; }
  uint64_t Resto() const { return n_ - pos_; }
  uint32_t Controllo() const { return h_; }

 private:
  void Passa(uint64_t k, uint8_t* out) {
    if (Resto() < k) throw OArchivioException("fotografia troncata");
    while (k > 0) {
      if (i_ == fine_) {
        const size_t chiesti = size_t(std::min<uint64_t>(buf_.size(), n_ - pos_));
        ssize_t r;
        do r = ::pread(fd_, buf_.data(), chiesti, off_t(pos_));
        while (r < 0 && errno == EINTR);
        if (r <= 0) throw OArchivioException("fotografia troncata");
        i_ = 0;
        fine_ = size_t(r);
      }
      const size_t m = size_t(std::min<uint64_t>(k, fine_ - i_));
      if (controlla_) h_ = Fnv1a(buf_.data() + i_, m, h_);
      if (out) {
        std::memcpy(out, buf_.data() + i_, m);
        out += m;
      }
      i_ += m;
      pos_ += m;
      k -= m;
    }
  }
  int fd_;
  uint64_t n_, pos_ = 0;
  std::vector<uint8_t> buf_;
  size_t i_ = 0, fine_ = 0;
  uint32_t h_ = 0x811C9DC5u;
  bool controlla_;
};

// Writes a snapshot through the stream, keeping the checksum of every byte written.
struct ScrittoreFoto {
  std::ostream& o;
  uint32_t h = 0x811C9DC5u;
  void Scrivi(const void* p, size_t n) {
    o.write(static_cast<const char*>(p), std::streamsize(n));
    h = Fnv1a(p, n, h);
  }
  template <typename T>
  void Put(T v) {
    Scrivi(&v, sizeof(T));
  }
};

constexpr size_t kMaxCorpo = 262144;

// What a search is taken to read of the snapshot besides its lists (the entries it looks up, the
// lists of excluded words), and how much searches read before its pages are given back.
constexpr uint64_t kLettiPerRicerca = 256 << 10;
constexpr uint64_t kLettiPrimaDiRilasciare = 32 << 20;
constexpr uint64_t kMappatiAlPiu = 96 << 20;

void ElencoGuasto(uint32_t chiave) {
  VelLog::Errore("indice: elenco " + std::to_string(chiave) + " non sano, ignorato");
}

// A prefix names thousands of lists, and the first read of each waits for its pages one at a
// time: that many lists are read on a few threads at once, so that the waits overlap. lavora(prendi)
// runs on each thread; prendi() hands out the indexes 0..n-1, then n and more.
constexpr size_t kListeSuPiuFili = 256;
template <typename F>
void SuPiuFili(size_t n, F&& lavora) {
  std::atomic<size_t> prossimo{0};
  const auto prendi = [&prossimo] { return prossimo.fetch_add(1, std::memory_order_relaxed); };
  const size_t fili = n < kListeSuPiuFili ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  if (fili == 1) lavora(prendi);
  else VelFili::Parallelo(fili, [&] { lavora(prendi); });
}

// Reads `n` bytes at `da`; false when the file ends first.
bool LeggiDaFile(int fd, void* out, size_t n, uint64_t da) {
  auto* p = static_cast<char*>(out);
  while (n > 0) {
    const ssize_t r = ::pread(fd, p, n, off_t(da));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
    da += uint64_t(r);
  }
  return true;
}

void ScriviInFile(int fd, const void* dati, size_t n, uint64_t a, const std::string& percorso) {
  const auto* p = static_cast<const char*>(dati);
  while (n > 0) {
    const ssize_t r = ::pwrite(fd, p, n, off_t(a));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw std::system_error(errno, std::generic_category(), "scrittura di " + percorso);
    p += r;
    n -= size_t(r);
    a += uint64_t(r);
  }
}

void ForzaSulDisco(int fd, const std::string& percorso) {
  if (::fdatasync(fd) != 0) throw std::system_error(errno, std::generic_category(), "fdatasync di " + percorso);
}

// A log frame: its length, the body, its check.
constexpr size_t kCorniceFotogramma = 8;

// The frames of the log file `fd` in [da, a), read a few MiB at a time; false when one is not sound
// or `f` refuses it.
template <typename F>
bool PerOgniFotogramma(int fd, int64_t da, int64_t a, F&& f) {
  std::string d;
  size_t blocco = size_t(8) << 20;
  while (da < a) {
    d.resize(size_t(std::min<int64_t>(a - da, int64_t(blocco))));
    if (!LeggiDaFile(fd, d.data(), d.size(), uint64_t(da))) return false;
    size_t pos = 0;
    while (d.size() - pos >= kCorniceFotogramma) {
      uint32_t n;
      std::memcpy(&n, d.data() + pos, 4);
      if (n > d.size() - pos - kCorniceFotogramma) break;  // its end in the next read
      auto fr = kFormato.Fotogramma(d, pos);
      if (!fr || !f(da + int64_t(pos), fr->first)) return false;
      pos = fr->second;
    }
    if (pos == 0) {  // a frame longer than the read
      if (d.size() < size_t(a - da) && blocco < (size_t(1) << 31)) {
        blocco *= 2;
        continue;
      }
      return false;
    }
    da += int64_t(pos);
  }
  return true;
}

// The keys of the frame at `pos` of the log file `fd`; none when there is no sound frame there.
std::optional<std::vector<uint32_t>> ChiaviA(int fd, int64_t pos) {
  uint32_t n;
  if (!LeggiDaFile(fd, &n, 4, uint64_t(pos))) return std::nullopt;
  std::string d(size_t(n) + kCorniceFotogramma, '\0');
  if (!LeggiDaFile(fd, d.data(), d.size(), uint64_t(pos))) return std::nullopt;
  auto fr = kFormato.Fotogramma(d, 0);
  if (!fr) return std::nullopt;
  return OMailIndex::ChiaviDaPayload(reinterpret_cast<const uint8_t*>(fr->first.data()), fr->first.size());
}

}  // namespace

// The snapshot (version 3), little-endian: "OLII", the version, the log length it covers; the live
// ids and the deleted ones with their frames' positions; the count of lists and one entry per
// list, ascending by key (key, count, last id, bytes, start, check); the check of all of that;
// then the lists. A list of OSaltiElenco::kMinimo ids or more starts with its stored skip table
// (a check per block) and its entry's check is the table's; a shorter one's is that of its bytes.
// The open reads and checks the head only, the lists stay in the file (mapped): a short list is
// checked whole the first time it is used, a long one's table then and each block when first read.
// Version 2 had no tables (every list checked whole); it is still read, and the next merge
// writes version 3.
constexpr int32_t kVersioneFoto = 3;
constexpr int32_t kVersioneSenzaTabelle = 2;
constexpr size_t kVoceFoto = 28;

namespace {
bool ConTabella(int32_t conteggio) { return conteggio >= OSaltiElenco::kMinimo; }
}  // namespace

struct OMailIndex::Base {
  struct Voce {
    uint32_t chiave;
    int32_t conteggio;
    int32_t ultimo;
    uint32_t byte;
    uint64_t inizio;
    uint32_t controllo;
  };
  OMappaFile mappa;
  const uint8_t* p = nullptr;  // of the mapping
  size_t n = 0;
  size_t direttorio = 0;  // where the entries start
  size_t voci = 0;
  int32_t versione = kVersioneFoto;
  // The highest id the snapshot names: ids above it are in none of its lists, and adding them
  // needs no look at the entries (whose pages then never enter memory).
  int32_t idMassimo = 0;
  // By entry: 0 not checked yet, 1 sound, 2 not sound behind a right check (left out), 3 damaged.
  std::unique_ptr<std::atomic<uint8_t>[]> stato;
  // A list whose bytes do not match their check: the snapshot is not to be trusted any more.
  mutable std::atomic<bool> guasta{false};
  // About how many bytes of the mapping searches have read since its pages were last given back.
  mutable std::atomic<uint64_t> letti{0};
  // The process's mapped file bytes when the snapshot was opened.
  uint64_t residentiAllApertura = 0;
  Base() = default;
  Base(const Base&) = delete;
  Base& operator=(const Base&) = delete;
  static Voce Decodifica(const uint8_t* q) {
    Voce v;
    std::memcpy(&v.chiave, q, 4);
    std::memcpy(&v.conteggio, q + 4, 4);
    std::memcpy(&v.ultimo, q + 8, 4);
    std::memcpy(&v.byte, q + 12, 4);
    std::memcpy(&v.inizio, q + 16, 8);
    std::memcpy(&v.controllo, q + 24, 4);
    return v;
  }
  Voce At(size_t i) const { return Decodifica(p + direttorio + i * kVoceFoto); }
  uint32_t ChiaveAt(size_t i) const {
    uint32_t k;
    std::memcpy(&k, p + direttorio + i * kVoceFoto, 4);
    return k;
  }
  std::optional<size_t> Trova(uint32_t chiave) const {
    size_t lo = 0, hi = voci;
    while (lo < hi) {
      const size_t m = lo + (hi - lo) / 2;
      if (ChiaveAt(m) < chiave) lo = m + 1;
      else hi = m;
    }
    if (lo < voci && ChiaveAt(lo) == chiave) return lo;
    return std::nullopt;
  }
  // The bytes of the stored skip table in front of a list's ids.
  size_t Tabella(const Voce& v) const {
    return versione >= kVersioneFoto && ConTabella(v.conteggio)
               ? OSaltiElenco::BlocchiDi(v.conteggio) * OSaltiElenco::kVoceTabella
               : 0;
  }
  Vista VistaDi(const Voce& v) const { return Vista{p + v.inizio + Tabella(v), v.byte, v.conteggio, v.ultimo}; }
  void Guasto(uint32_t chiave) const {
    if (!guasta.exchange(true)) VelLog::Errore("inverso.dat: elenco " + std::to_string(chiave) + " guasto");
  }
  // The stored skip table of entry `i` (a long list of a version 3 snapshot), its own check
  // passed; its blocks are checked as they are read, a damaged one marking the snapshot damaged.
  // None when the table is not sound.
  std::shared_ptr<OSaltiElenco> TabellaDi(size_t i, const std::shared_ptr<const Base>& se) const {
    const Voce v = At(i);
    const size_t nt = Tabella(v);
    if (Fnv1a(p + v.inizio, nt) != v.controllo) {
      stato[i].store(3, std::memory_order_release);
      Guasto(v.chiave);
      return nullptr;
    }
    auto t = std::make_shared<OSaltiElenco>();
    if (!t->Carica(p + v.inizio, VistaDi(v), std::shared_ptr<std::atomic<bool>>(se, &guasta))) {
      stato[i].store(2, std::memory_order_release);
      return nullptr;
    }
    return t;
  }
  // With `tabella`, a list checked here for the first time has its skip table built by the same
  // walk that checks its ids (left empty when it was checked before). A stored table and every
  // block it names are checked whole here.
  bool Sana(size_t i, OSaltiElenco* tabella = nullptr, const std::shared_ptr<const Base>& se = nullptr) const {
    uint8_t s = stato[i].load(std::memory_order_acquire);
    if (s == 0) {
      const Voce v = At(i);
      const Vista e = VistaDi(v);
      if (Tabella(v) > 0) {
        auto t = TabellaDi(i, se);
        if (t && !t->TuttiSani(e)) s = 3;
        else s = t ? 1 : stato[i].load(std::memory_order_acquire);
      } else if (Fnv1a(e.p, e.n) != v.controllo) {
        s = 3;
        Guasto(v.chiave);
      } else {
        s = (v.conteggio == 0 && v.byte == 0) || (tabella ? tabella->Costruisci(e) : OSaltiElenco::Sana(e)) ? 1 : 2;
      }
      stato[i].store(s, std::memory_order_release);
    }
    return s == 1;
  }
};

struct OMailIndex::Cattura {
  std::shared_ptr<const Base> base;
  OMappaElenchi inverso, aggiunte;
  std::vector<std::pair<int32_t, int64_t>> vivi, eliminati;
  int64_t coperto = 8;
  uint64_t generazione = 0;
  // The snapshot on disk it was made over: the log length it covers and its size.
  int64_t daCoperto = 8;
  uint64_t daByte = 0;
};

void OMailIndex::Stato::Vivo(int32_t id, int64_t pos) {
  vivi.Metti(id, pos);
  if (!vivi.Denso(id)) return;  // kept far
  const size_t i = size_t(uint32_t(id)) >> 6;
  if (i >= bitVivi.size()) bitVivi.resize(std::max(i + 1, std::min(bitVivi.size() * 2, vivi.limite / 64 + 1)));
  bitVivi[i] |= uint64_t(1) << (uint32_t(id) & 63);
}

void OMailIndex::Stato::Morto(int32_t id) {
  vivi.Togli(id);
  const size_t i = size_t(uint32_t(id)) >> 6;
  if (i < bitVivi.size()) bitVivi[i] &= ~(uint64_t(1) << (uint32_t(id) & 63));
}

namespace {
OElencoCodificato VistaDi(const OElenco& e) { return {e.Byte.data(), e.Usati, e.Conteggio, e.Ultimo}; }
constexpr uint64_t kDellaBase = uint64_t(1) << 32;
}  // namespace

std::optional<OMailIndex::Vista> OMailIndex::Stato::Elenco(uint32_t chiave) const {
  if (const OElenco* e = inverso.Trova(chiave)) return VistaDi(*e);
  if (base) {
    if (auto i = base->Trova(chiave)) return base->VistaDi(base->At(*i));
  }
  return std::nullopt;
}

std::optional<OMailIndex::Vista> OMailIndex::Stato::Aggiunte(uint32_t chiave) const {
  const OElenco* e = aggiunte.Trova(chiave);
  if (!e) return std::nullopt;
  return VistaDi(*e);
}

OElenco& OMailIndex::Stato::PerAggiungere(uint32_t chiave, int32_t id) {
  salti->Togli(chiave);
  if (OElenco* e = inverso.Trova(chiave)) return *e;
  // Above the snapshot's list the id joins the delta, in order even when it comes a little out of
  // turn (parallel saves); only an id within the snapshot's list copies that list out.
  int32_t ultimo = 0;
  if (base && id <= base->idMassimo)
    if (auto i = base->Trova(chiave)) ultimo = base->At(*i).ultimo;
  if (id > ultimo) return aggiunte.Prendi(chiave);
  return Modificabile(chiave);
}

void OMailIndex::Stato::AggiungiCoppie(const std::vector<uint64_t>& coppie) {
  size_t liste = 0;
  for (size_t i = 0; i < coppie.size(); ++i) liste += i == 0 || (coppie[i] >> 32) != (coppie[i - 1] >> 32);
  aggiunte.Riserva(aggiunte.Conteggio() + liste);
  for (size_t i = 0; i < coppie.size();) {
    const uint32_t c = uint32_t(coppie[i] >> 32);
    size_t j = i;
    int32_t minimo = INT32_MAX;
    for (; j < coppie.size() && uint32_t(coppie[j] >> 32) == c; ++j)
      minimo = std::min(minimo, int32_t(uint32_t(coppie[j])));
    // The lowest id chooses the list: the delta's holds only ids above the snapshot's.
    OElenco& e = PerAggiungere(c, minimo);
    for (; i < j; ++i) e.Aggiungi(int32_t(uint32_t(coppie[i])));
  }
}

// Frames replayed into a state in order. The ids a new message brings are gathered as (key, id)
// pairs and added a few million at a time, sorted by key, so that each list is looked up once per
// batch rather than once per message; a message that replaces or brings back an earlier one first
// has what was gathered added, its earlier keys being removed from the lists.
struct OMailIndex::Rilettura {
  Stato& s;
  std::function<std::vector<uint32_t>(int64_t)> vecchio;  // the keys of the frame at a position
  std::vector<uint64_t> coppie;

  bool Fotogramma(int64_t pos, std::string_view corpo) {
    const auto* pl = reinterpret_cast<const uint8_t*>(corpo.data());
    const uint8_t tipo = pl[0];
    int32_t id;
    std::memcpy(&id, pl + 1, 4);
    if (tipo == 1) {
      auto k = ChiaviDaPayload(pl, corpo.size());
      if (!k || id <= 0) return false;
      int64_t vecchia = -1;
      if (auto v = s.vivi.Trova(id)) vecchia = *v;
      else if (auto e = s.eliminati.find(id); e != s.eliminati.end()) vecchia = e->second;
      if (vecchia >= 0) {
        Scarica();
        for (uint32_t c : vecchio(vecchia)) s.Rimuovi(c, id);
        s.eliminati.erase(id);
      }
      if (coppie.empty()) coppie.reserve(std::min(CoppiePerScarico, k->size() * 4096));
      for (uint32_t c : *k) coppie.push_back(uint64_t(c) << 32 | uint32_t(id));
      s.Vivo(id, pos);
      if (coppie.size() >= CoppiePerScarico) Scarica();
    } else if (tipo == 2) {
      if (auto v = s.vivi.Trova(id)) {
        s.eliminati[id] = *v;
        s.Morto(id);
      }
    }
    return true;
  }
  void Scarica() {
    if (coppie.empty()) return;
    OrdinaPerChiave(coppie);
    s.AggiungiCoppie(coppie);
    coppie.clear();
  }
};

void OMailIndex::Stato::Rimuovi(uint32_t chiave, int32_t id) {
  salti->Togli(chiave);
  if (OElenco* e = inverso.Trova(chiave)) {
    e->Rimuovi(id);
    return;
  }
  std::optional<size_t> i;
  if (base && id <= base->idMassimo) i = base->Trova(chiave);
  if (OElenco* a = aggiunte.Trova(chiave); a && (!i || id > base->At(*i).ultimo)) {
    a->Rimuovi(id);
    return;
  }
  if (i) Modificabile(chiave).Rimuovi(id);
}

std::shared_ptr<const OSaltiElenco> OMailIndex::Stato::SaltiDi(uint32_t chiave, const Vista& v) const {
  const bool diBase = base && v.p && DellaBase(v);
  const uint64_t k = uint64_t(chiave) | (diBase ? kDellaBase : 0);
  auto& parte = salti->Di(k);
  {
    std::lock_guard g(parte.m);
    auto it = parte.perChiave.find(k);
    if (it != parte.perChiave.end()) return it->second;
  }
  // Built outside the lock: two searches may build the same table, and the first one kept.
  auto t = std::make_shared<OSaltiElenco>();
  std::shared_ptr<const OSaltiElenco> r;
  if (diBase) {
    auto i = base->Trova(chiave);
    if (!i) return nullptr;
    if (base->Tabella(base->At(*i)) > 0) {
      // Only the table is read and checked now: a search from the newest ids reads a few blocks.
      const uint8_t s = base->stato[*i].load(std::memory_order_acquire);
      if (s == 2 || s == 3 || !(r = base->TabellaDi(*i, base))) return nullptr;
    } else {
      if (!base->Sana(*i, t.get())) return nullptr;
      if (t->Blocchi() > 0 || t->Costruisci(v)) r = std::move(t);
    }
  } else if (t->Costruisci(v)) {
    r = std::move(t);
  }
  std::lock_guard g(parte.m);
  return parte.perChiave.emplace(k, std::move(r)).first->second;
}

OIdList OMailIndex::Stato::ViviTra(int32_t da, int32_t a, const std::vector<int32_t>& lontani) const {
  OIdList r;
  const int64_t lo = std::max<int64_t>(da, 0), hi = std::min<int64_t>(a, int64_t(bitVivi.size()) * 64 - 1);
  for (int64_t w = lo >> 6; lo <= hi && w <= hi >> 6; ++w) {
    uint64_t x = bitVivi[size_t(w)];
    if (w == lo >> 6) x &= ~uint64_t(0) << (lo & 63);
    if (w == hi >> 6 && (hi & 63) != 63) x &= (uint64_t(1) << ((hi & 63) + 1)) - 1;
    for (; x; x &= x - 1) r.push_back(int32_t(w * 64 + std::countr_zero(x)));
  }
  const auto b = std::lower_bound(lontani.begin(), lontani.end(), da);
  const auto e = std::upper_bound(b, lontani.end(), a);
  if (b != e) {
    OIdList m;
    m.reserve(r.size() + size_t(e - b));
    std::merge(r.begin(), r.end(), b, e, std::back_inserter(m));
    r.swap(m);
  }
  return r;
}

bool OMailIndex::Stato::DellaBase(const Vista& v) const {
  return base && uintptr_t(v.p) >= uintptr_t(base->p) && uintptr_t(v.p) < uintptr_t(base->p) + base->n;
}

bool OMailIndex::Stato::Sana(uint32_t chiave, const Vista& v) const {
  if (v.n > 0 && DellaBase(v)) {
    if (auto i = base->Trova(chiave)) return base->Sana(*i, nullptr, base);
  }
  return OSaltiElenco::Sana(v);
}

OElenco& OMailIndex::Stato::Modificabile(uint32_t chiave) {
  // Changes run under the exclusive lock, so no search is filling the table meanwhile.
  salti->Togli(chiave);
  if (OElenco* gia = inverso.Trova(chiave)) return *gia;
  OElenco e;
  if (auto i = base ? base->Trova(chiave) : std::nullopt) {
    const Base::Voce v = base->At(*i);
    if (base->Sana(*i, nullptr, base)) {
      const Vista w = base->VistaDi(v);
      e.Byte.assign(w.p, w.p + v.byte);
      e.Byte.resize(std::max<size_t>(8, e.Byte.size() + 8));
      e.Usati = v.byte;
      e.Conteggio = v.conteggio;
      e.Ultimo = v.ultimo;
    } else {
      VelLog::Errore("inverso.dat: elenco " + std::to_string(chiave) + " non sano, ricominciato");
    }
  }
  if (const OElenco* a = aggiunte.Trova(chiave)) {
    for (int32_t id : a->Decodifica()) e.Aggiungi(id);
    aggiunte.Togli(chiave);
  }
  return inverso.Prendi(chiave) = std::move(e);
}

uint32_t OMailIndex::Stato::ChiaveMassima(bool& alcuna) const {
  uint32_t m = 0;
  alcuna = false;
  for (const auto* mappa : {&inverso, &aggiunte})
    for (const auto& [k, e] : *mappa) {
      m = std::max(m, k);
      alcuna = true;
    }
  if (base && base->voci > 0) {
    m = std::max(m, base->ChiaveAt(base->voci - 1));
    alcuna = true;
  }
  return m;
}

std::string OMailIndex::Payload(uint8_t tipo, int32_t id, const std::vector<uint32_t>& chiavi) {
  std::string p;
  p.reserve(10 + chiavi.size() * 2);
  p += char(tipo);
  Put<int32_t>(p, id);
  OPostings::ScriviVarint(p, uint32_t(chiavi.size()));
  uint32_t prec = 0;
  for (uint32_t k : chiavi) {
    OPostings::ScriviVarint(p, k - prec);
    prec = k;
  }
  return p;
}

std::optional<std::vector<uint32_t>> OMailIndex::ChiaviDaPayload(const uint8_t* p, size_t n) {
  if (n < 5) return std::nullopt;
  try {
    size_t pos = 5;
    uint32_t cnt = OPostings::LeggiVarint(p, n, pos);
    if (cnt > n - pos) return std::nullopt;
    std::vector<uint32_t> k;
    k.reserve(cnt);
    uint64_t somma = 0;
    for (uint32_t i = 0; i < cnt; ++i) {
      somma += OPostings::LeggiVarint(p, n, pos);
      if (somma > 0xFFFFFFFFull || (i > 0 && uint32_t(somma) <= k.back())) return std::nullopt;
      k.push_back(uint32_t(somma));
    }
    return k;
  } catch (const OArchivioException&) {
    return std::nullopt;
  }
}

OMailIndex::OMailIndex(std::string cartella) : cartella_(std::move(cartella)) {
  OCartelle::CreaPrivate(cartella_);
  pLog_ = cartella_ + "/diretto.log";
  pFoto_ = cartella_ + "/inverso.dat";
  pNuovo_ = cartella_ + "/diretto.nuovo";
  pParziale_ = cartella_ + "/inverso.parziale";
  pAvanzamento_ = cartella_ + "/inverso.avanzamento";
  pRecenti_ = cartella_ + "/inverso.recenti";
  // What a write cut short by a kill left beside the snapshot.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(cartella_, ec)) {
    const std::string nome = e.path().filename().string();
    if (nome.starts_with("inverso.") && OAtomicFile::ETemporaneo(nome)) fs::remove(e.path(), ec);
  }
  termini_ = std::make_unique<OTermDict>(cartella_ + "/termini.log");
  ApriLog();
  // The delta kept on disk read and checked beside the snapshot's head.
  std::unique_ptr<Recenti> recenti;
  VelFili::Affiancato lettura([&] { recenti = LeggiRecenti(); });
  int64_t da = CaricaFotografia(s_, log_->Lunghezza(), fotoByte_);
  lettura.Attendi();
  coperto_ = da;
  const int64_t fino = recenti ? AggiungiRecenti(s_, *recenti, da, fotoByte_) : da;
  if (fino > da) {
    recentiSu_ = da;
    recentiFino_ = fino;
  }
  rilettoDa_ = fino;
  Rileggi(fino);
  if (da > 8 && da == log_->Lunghezza()) {
    fotoLog_ = da;  // the snapshot read covers the whole log
    fotoModifiche_ = modifiche_;
  }
  // Keys naming terms the dictionary no longer has (its tail was lost while the log kept
  // frames that use them) would make searches find wrong messages: start again from empty and
  // let the store's alignment add every message.
  bool alcuno = false;
  const uint32_t massimo = OIndexKey::Termine(s_.ChiaveMassima(alcuno));
  if (alcuno && massimo >= termini_->Conteggio()) {
    VelLog::Errore("indice: il dizionario dei termini ha perso voci, indice svuotato");
    Svuota();
  }
  // A large delta (the merge of an earlier run cut short, or none started) is merged beside the
  // open; what a merge over another snapshot or log left is dropped.
  if (Ripresa() || FusioneDovuta()) {
    AvviaFusione();
  } else {
    // Giving back the pages of a snapshot's size takes tens of milliseconds: the file is moved
    // out of the way here and removed beside (or, left by a kill, by the next open).
    const fs::path via = OAtomicFile::NomeTemporaneo(pParziale_);
    fs::rename(pParziale_, via, ec);
    if (!ec) {
      try {
        VelFili::Abbandonabile([via] {
          std::error_code e;
          fs::remove(via, e);
        });
      } catch (const std::system_error&) {
        fs::remove(via, ec);
      }
    }
    fs::remove(pAvanzamento_, ec);
  }
}

void OMailIndex::TogliFotografia() {
  std::error_code ec;
  for (const auto* p : {&pFoto_, &pParziale_, &pAvanzamento_, &pRecenti_}) fs::remove(*p, ec);
  std::lock_guard f(fotoM_);
  recentiSu_ = -1;
}

OMailIndex::~OMailIndex() {
  try {
    Dispose();
  } catch (...) {
  }
}

void OMailIndex::ApriLog() {
  if (!OAppendLog::Riconosciuto(pLog_, kFormato)) {
    // Not our log: everything in it can be rebuilt, so the index starts from empty.
    VelLog::Errore("diretto.log non riconosciuto, indice ricominciato");
    fs::remove(pLog_);
  }
  log_ = std::make_unique<OAppendLog>(pLog_, kFormato);
}

int32_t OMailIndex::Conteggio() const {
  std::shared_lock g(rw_);
  return int32_t(s_.vivi.n);
}

std::vector<int32_t> OMailIndex::Id() const {
  std::shared_lock g(rw_);
  std::vector<int32_t> v;
  v.reserve(s_.vivi.n);
  for (const auto& [id, pos] : s_.vivi.Ordinati()) v.push_back(id);
  return v;
}

std::vector<uint32_t> OMailIndex::Vettore(const OMessaggioArchivio& m) {
  // A message repeats most of its words: each distinct word is looked up in the shared dictionary
  // once, all of a field's new words under one lock, in the order they first occur (so term ids
  // come out as if every word had been looked up in turn). The distinct words are found with a
  // small open-addressing table of their own.
  struct Voce {
    std::string parola;
    size_t h;
    uint32_t termine;
    int campo;
  };
  std::vector<Voce> voci;
  voci.reserve(512);
  std::vector<uint32_t> posti(1024);  // index into voci + 1, 0 when free
  std::vector<uint32_t> daCercare, nelCampo, trovati;
  std::vector<const std::string*> termini;
  std::vector<uint64_t> hash;
  std::vector<uint32_t> chiavi;
  int campo = 0;
  auto parola = [&](std::string_view w) {
    const size_t h = OTermDict::Hash(w);
    size_t maschera = posti.size() - 1, i = h & maschera;
    for (; posti[i] != 0; i = (i + 1) & maschera) {
      Voce& v = voci[posti[i] - 1];
      if (v.h == h && v.parola == w) {
        if (v.campo != campo) {
          v.campo = campo;
          nelCampo.push_back(posti[i] - 1);
        }
        return;
      }
    }
    uint32_t k = uint32_t(voci.size());
    voci.push_back({std::string(w), h, 0, campo});
    posti[i] = k + 1;
    daCercare.push_back(k);
    nelCampo.push_back(k);
    if (voci.size() * 2 > posti.size()) {
      posti.assign(posti.size() * 2, 0);
      maschera = posti.size() - 1;
      for (uint32_t j = 0; j < voci.size(); ++j) {
        size_t q = voci[j].h & maschera;
        while (posti[q] != 0) q = (q + 1) & maschera;
        posti[q] = j + 1;
      }
    }
  };
  std::vector<std::string> indirizzo;
  auto indirizzi = [&](const OIndirizzoArchivio& a) {
    indirizzo.clear();
    OTokenizer::Indirizzo(a.Nome, a.Indirizzo, indirizzo);
    for (const auto& w : indirizzo) parola(w);
  };
  auto chiudi = [&](OMailField f) {
    if (!daCercare.empty()) {
      termini.clear();
      hash.clear();
      for (uint32_t k : daCercare) {
        termini.push_back(&voci[k].parola);
        hash.push_back(voci[k].h);
      }
      termini_->Ottieni(termini, trovati, &hash);
      for (size_t i = 0; i < daCercare.size(); ++i) voci[daCercare[i]].termine = trovati[i];
      daCercare.clear();
    }
    for (uint32_t k : nelCampo) chiavi.push_back(OIndexKey::Make(voci[k].termine, f));
    nelCampo.clear();
    ++campo;
  };
  if (m.Da) indirizzi(*m.Da);
  chiudi(OMailField::Mittente);
  for (const auto* l : {&m.A, &m.Cc, &m.Ccn})
    for (const auto& a : *l) indirizzi(a);
  chiudi(OMailField::Destinatari);
  OTokenizer::ParoleVista(m.Oggetto, parola, true, 2);
  chiudi(OMailField::Oggetto);
  OTokenizer::ParoleVista(utf8::TagliaUtf16(m.TestoPerIndice, kMaxCorpo), parola, true, 2);
  for (const auto& n : m.NomiAllegati) OTokenizer::ParoleVista(n, parola, true, 2);
  if (m.HaAllegati()) parola("allegato");
  chiudi(OMailField::Corpo);
  std::sort(chiavi.begin(), chiavi.end());
  chiavi.erase(std::unique(chiavi.begin(), chiavi.end()), chiavi.end());
  return chiavi;
}

int64_t OMailIndex::ScriviFotogramma(uint8_t tipo, int32_t id, const std::vector<uint32_t>& chiavi, bool) {
  if (!log_->Aperto()) throw OArchivioException("indice chiuso");
  std::string f;
  AccodaFotogramma(f, tipo, id, chiavi);
  return log_->AccodaIncorniciati(f);
}

std::vector<uint32_t> OMailIndex::LeggiVettore(int64_t pos) const {
  auto pl = log_->LeggiA(pos);
  if (!pl) {
    VelLog::Errore("diretto.log: nessun fotogramma sano a " + std::to_string(pos));
    return {};
  }
  auto k = ChiaviDaPayload(reinterpret_cast<const uint8_t*>(pl->data()), pl->size());
  return k ? std::move(*k) : std::vector<uint32_t>{};
}

void OMailIndex::Applica(int32_t id, const std::vector<uint32_t>& chiavi, int64_t pos) {
  for (uint32_t k : chiavi) s_.PerAggiungere(k, id).Aggiungi(id);
  s_.Vivo(id, pos);
}

void OMailIndex::TogliDaElenchi(int32_t id, const std::vector<uint32_t>& chiavi) {
  for (uint32_t k : chiavi) s_.Rimuovi(k, id);
}

void OMailIndex::Aggiungi(int32_t id, const std::vector<uint32_t>& chiavi) {
  if (id <= 0) throw OArchivioException("id non crescenti");
  std::unique_lock g(rw_);
  int64_t vecchia = -1;
  if (auto v = s_.vivi.Trova(id)) vecchia = *v;
  else if (auto e = s_.eliminati.find(id); e != s_.eliminati.end()) vecchia = e->second;
  termini_->Scarica();
  int64_t pos = ScriviFotogramma(1, id, chiavi);
  if (vecchia >= 0) TogliDaElenchi(id, LeggiVettore(vecchia));
  s_.eliminati.erase(id);
  Applica(id, chiavi, pos);
  ++modifiche_;
}

void OMailIndex::AggiungiLotto(const std::vector<std::pair<int32_t, std::vector<uint32_t>>>& voci) {
  if (voci.empty()) return;
  AggiungiLotto(PreparaLotto(voci));
}

OMailIndex::LottoPronto OMailIndex::PreparaLotto(const std::vector<std::pair<int32_t, std::vector<uint32_t>>>& voci) {
  LottoPronto l;
  std::vector<size_t> ordine(voci.size());
  for (size_t i = 0; i < ordine.size(); ++i) ordine[i] = i;
  std::sort(ordine.begin(), ordine.end(), [&](size_t a, size_t b) { return voci[a].first < voci[b].first; });
  size_t quante = 0;
  for (size_t i = 0; i < ordine.size(); ++i) {
    int32_t id = voci[ordine[i]].first;
    if (id <= 0 || (i > 0 && id == voci[ordine[i - 1]].first)) throw OArchivioException("id non crescenti");
    quante += voci[i].second.size();
  }
  l.Id.reserve(voci.size());
  l.Inizi.reserve(voci.size());
  for (const auto& [id, k] : voci) {
    l.Id.push_back(id);
    l.Inizi.push_back(int64_t(l.Fotogrammi.size()));
    AccodaFotogramma(l.Fotogrammi, 1, id, k);
  }
  l.Coppie.reserve(quante);
  for (size_t i : ordine)
    for (uint32_t c : voci[i].second) l.Coppie.push_back(uint64_t(c) << 32 | uint32_t(voci[i].first));
  OrdinaPerChiave(l.Coppie);
  return l;
}

void OMailIndex::AggiungiLotto(const LottoPronto& l) {
  if (l.Id.empty()) return;
  std::unique_lock g(rw_);
  if (!log_->Aperto()) throw OArchivioException("indice chiuso");
  std::vector<int64_t> vecchie;
  vecchie.reserve(l.Id.size());
  for (int32_t id : l.Id) {
    if (auto v = s_.vivi.Trova(id)) vecchie.push_back(*v);
    else if (auto e = s_.eliminati.find(id); e != s_.eliminati.end()) vecchie.push_back(e->second);
    else vecchie.push_back(-1);
  }
  termini_->Scarica();
  const int64_t pos = log_->AccodaIncorniciati(l.Fotogrammi);
  for (size_t i = 0; i < l.Id.size(); ++i) {
    const int32_t id = l.Id[i];
    if (vecchie[i] >= 0) TogliDaElenchi(id, LeggiVettore(vecchie[i]));
    s_.eliminati.erase(id);
    s_.Vivo(id, pos + l.Inizi[i]);
  }
  s_.AggiungiCoppie(l.Coppie);
  modifiche_ += int64_t(l.Id.size());
}

void OMailIndex::Elimina(int32_t id) {
  std::unique_lock g(rw_);
  auto pos = s_.vivi.Trova(id);
  if (!pos) return;
  ScriviFotogramma(2, id, {});
  s_.eliminati[id] = *pos;
  s_.Morto(id);
  ++modifiche_;
}

namespace {

// The checksum of a snapshot's head, read through a buffer of its own beside the decoding of the
// same bytes: where the head ends (after the entries) and its check; an end of 0 when the counts
// in it do not fit in the file.
std::pair<uint64_t, uint32_t> ControlloTesta(int fd, uint64_t n, size_t buffer) {
  uint64_t fine = 16;
  for (const uint64_t voce : {uint64_t(12), uint64_t(12), uint64_t(kVoceFoto)}) {
    int32_t k;
    if (fine + 4 > n || !LeggiDaFile(fd, &k, 4, fine) || k < 0) return {0, 0};
    fine += 4 + uint64_t(k) * voce;
    if (fine > n) return {0, 0};
  }
  LettoreFile l(fd, n, buffer);
  l.Salta(fine);
  return {fine, l.Controllo()};
}

}  // namespace

int64_t OMailIndex::CaricaFotografia(Stato& s, int64_t lunghezzaLog, uint64_t& byte, bool soloId) const {
  byte = 0;
  OFd fd(::open(pFoto_.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd.Valido() || ::fstat(fd.get(), &st) != 0 || st.st_size < 8) return 8;
  std::pair<uint64_t, uint32_t> testa{0, 0};
  VelFili::Affiancato controllo;
  if (!soloId)
    controllo = VelFili::Affiancato([&] { testa = ControlloTesta(fd.get(), uint64_t(st.st_size), BufferLettura); });
  try {
    LettoreFile l(fd.get(), uint64_t(st.st_size), BufferLettura, false);
    uint8_t magia[4];
    l.Leggi(magia, 4);
    if (std::memcmp(magia, "OLII", 4) != 0) return 8;
    const int32_t versione = l.Get<int32_t>();
    if (versione != kVersioneFoto && versione != kVersioneSenzaTabelle) {
      // An older layout: the log holds everything, and the next merge writes the new one.
      VelLog::Info("inverso.dat della versione " + std::to_string(versione) + ", rilettura del log");
      return 8;
    }
    int64_t coperto = l.Get<int64_t>();
    if (coperto < 8 || coperto > lunghezzaLog) return 8;
    auto base = std::make_shared<Base>();
    base->versione = versione;
    auto voce = [&](int32_t& id, int64_t& pos) {
      id = l.Get<int32_t>();
      pos = l.Get<int64_t>();
      if (id <= 0 || pos < 8 || pos > coperto - 9) throw OArchivioException("voce impossibile");
      base->idMassimo = std::max(base->idMassimo, id);
    };
    int32_t n = l.Get<int32_t>();
    if (n < 0 || uint64_t(n) > l.Resto() / 12) throw OArchivioException("conteggio impossibile");
    s.vivi.limite = std::max(s.vivi.limite, 4 * size_t(n));
    // A million entries, read a buffer at a time. They are written ascending: one above the last
    // read cannot be there yet, and needs no look-up.
    int32_t ultimo = 0;
    const size_t perPezzo = std::max<size_t>(1, BufferLettura / 12);
    for (int32_t k = 0; k < n;) {
      const size_t m = std::min(perPezzo, size_t(n - k));
      l.Con(12 * m, [&](const uint8_t* q) {
        for (size_t j = 0; j < m; ++j, q += 12) {
          int32_t id;
          int64_t pos;
          std::memcpy(&id, q, 4);
          std::memcpy(&pos, q + 4, 8);
          if (id <= 0 || pos < 8 || pos > coperto - 9 || (id <= ultimo && s.vivi.Trova(id)))
            throw OArchivioException("voce impossibile");
          ultimo = std::max(ultimo, id);
          s.Vivo(id, pos);
        }
      });
      k += int32_t(m);
    }
    base->idMassimo = std::max(base->idMassimo, ultimo);
    n = l.Get<int32_t>();
    if (n < 0 || uint64_t(n) > l.Resto() / 12) throw OArchivioException("conteggio impossibile");
    s.eliminati.reserve(size_t(n));
    for (int32_t k = 0; k < n; ++k) {
      int32_t id;
      int64_t pos;
      voce(id, pos);
      if (s.vivi.Trova(id)) throw OArchivioException("id vivo ed eliminato");
      if (!s.eliminati.emplace(id, pos).second) throw OArchivioException("voce impossibile");
    }
    if (soloId) {
      byte = uint64_t(st.st_size);
      return coperto;
    }
    // The entries are checked here, on the bytes the check reads anyway; the lists' bytes only
    // when first used.
    const int32_t np = l.Get<int32_t>();
    if (np < 0 || uint64_t(np) > l.Resto() / kVoceFoto) throw OArchivioException("conteggio impossibile");
    base->direttorio = size_t(l.Pos());
    base->voci = size_t(np);
    const uint64_t corpi = l.Pos() + uint64_t(np) * kVoceFoto + 4;
    uint32_t massima = 0;
    for (int32_t k = 0; k < np; ++k) {
      Base::Voce v{};
      l.Con(kVoceFoto, [&](const uint8_t* q) { v = Base::Decodifica(q); });
      if (k > 0 && v.chiave <= massima) throw OArchivioException("chiavi non crescenti");
      const bool vuoto = v.conteggio == 0 && v.byte == 0 && v.ultimo == 0;
      if (!vuoto &&
          (v.conteggio <= 0 || uint32_t(v.conteggio) > v.byte || v.ultimo < v.conteggio || v.ultimo > base->idMassimo))
        throw OArchivioException("elenco incoerente");
      const uint64_t tabella = base->Tabella(v);
      if (v.inizio < corpi || v.inizio > uint64_t(st.st_size) || v.byte + tabella > uint64_t(st.st_size) - v.inizio)
        throw OArchivioException("elenco impossibile");
      massima = v.chiave;
    }
    const uint64_t fine = l.Pos();
    const uint32_t scritto = l.Get<uint32_t>();
    controllo.Attendi();
    if (testa.first != fine || testa.second != scritto) throw OArchivioException("controllo non valido");
    // Keys past the dictionary's terms: the snapshot is not used (the log then tells the rest).
    if (np > 0 && OIndexKey::Termine(massima) >= termini_->Conteggio())
      throw OArchivioException("chiave oltre il dizionario");
    if (np > 0) {
      if (!base->mappa.Apri(fd.get(), size_t(st.st_size))) throw OArchivioException("inverso.dat non mappabile");
      base->mappa.Consiglia(OMappaFile::Lettura::Casuale);
      base->residentiAllApertura = OMappaFile::ResidentiDiFile();
      base->p = base->mappa.Byte();
      base->n = base->mappa.Dimensione();
      base->stato = std::make_unique<std::atomic<uint8_t>[]>(size_t(np));
      s.base = std::move(base);
    }
    byte = uint64_t(st.st_size);
    return coperto;
  } catch (const OArchivioException& e) {
    VelLog::Errore(std::string("inverso.dat non usabile, rilettura del log: ") + e.what());
    s = Stato{};
    return 8;
  }
}

void OMailIndex::Rileggi(int64_t da) {
  Rilettura r{s_, [this](int64_t pos) { return LeggiVettore(pos); }, {}};
  log_->Rileggi(da, [&](int64_t pos, std::string_view corpo) { return r.Fotogramma(pos, corpo); });
  r.Scarica();
}

bool OMailIndex::RileggiIntervallo(Stato& s, int64_t da, int64_t a, std::stop_token fermo) const {
  if (da >= a) return true;
  OFd fd(::open(pLog_.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valido()) return false;
  Rilettura r{s,
              [&fd](int64_t pos) {
                auto k = ChiaviA(fd.get(), pos);
                if (!k) VelLog::Errore("diretto.log: nessun fotogramma sano a " + std::to_string(pos));
                return k ? std::move(*k) : std::vector<uint32_t>{};
              },
              {}};
  size_t n = 0;
  if (!PerOgniFotogramma(fd.get(), da, a, [&](int64_t pos, std::string_view corpo) {
        return (++n % 4096 || !fermo.stop_requested()) && r.Fotogramma(pos, corpo);
      }))
    return false;
  r.Scarica();
  return true;
}

namespace {

size_t ByteTabella(int32_t conteggio) {
  return ConTabella(conteggio) ? OSaltiElenco::BlocchiDi(conteggio) * OSaltiElenco::kVoceTabella : 0;
}

// The first of the ids added to a list coded again after `dopo` (the last id of the snapshot's
// list they follow) into `primo`; the bytes of its own delta.
size_t Ricodifica(const OElenco& e, int32_t dopo, std::string& primo) {
  size_t pos = 0;
  const uint32_t v = OPostings::LeggiVarint(e.Byte.data(), e.Usati, pos);
  primo.clear();
  OPostings::ScriviVarint(primo, uint32_t(int64_t(v) - dopo));
  return pos;
}

// The check of the log's last bytes before `fine`: a record of a merge names the log it was made from.
uint32_t CodaDelLog(const std::string& log, int64_t fine) {
  OFd fd(::open(log.c_str(), O_RDONLY | O_CLOEXEC));
  const int64_t da = std::max<int64_t>(8, fine - 64);
  std::string d(size_t(std::max<int64_t>(0, fine - da)), '\0');
  if (!fd.Valido() || !LeggiDaFile(fd.get(), d.data(), d.size(), uint64_t(da))) return 0;
  return Fnv1a(d.data(), d.size());
}

// "inverso.recenti", little-endian: "OLIR", the version; the snapshot it is over (the log length
// it covers, its size), the log length it reaches and the check of the log's last bytes there;
// the live ids whose frames lie past the snapshot, every deleted id, with their frames' positions;
// the lists copied out of the snapshot, then the ids added to lists, each as (key, count, last id,
// bytes) and its bytes; the check of all of that.
const std::string_view kTestaRecenti("OLIR\x01\x00\x00\x00", 8);

// Reads a record front to back, refusing to run past its end.
struct LettoreRecenti {
  std::string_view d;
  size_t pos = 0;
  template <typename T>
  T Get() {
    T v;
    std::memcpy(&v, Byte(sizeof(T)).data(), sizeof(T));
    return v;
  }
  std::string_view Byte(size_t n) {
    if (d.size() - pos < n) throw OArchivioException("recenti troncato");
    pos += n;
    return d.substr(pos - n, n);
  }
  // A count of items of at least `minimo` bytes each.
  size_t Conteggio(size_t minimo) {
    const int32_t n = Get<int32_t>();
    if (n < 0 || size_t(n) > (d.size() - pos) / minimo) throw OArchivioException("conteggio impossibile");
    return size_t(n);
  }
};

void PutElenchi(std::string& s, const OMappaElenchi& m) {
  Put<int32_t>(s, int32_t(m.Conteggio()));
  for (const auto& [k, e] : m) {
    Put(s, k);
    Put(s, e.Conteggio);
    Put(s, e.Ultimo);
    Put(s, e.Usati);
    s.append(reinterpret_cast<const char*>(e.Byte.data()), e.Usati);
  }
}

OMappaElenchi LeggiElenchi(LettoreRecenti& l) {
  OMappaElenchi m;
  const size_t n = l.Conteggio(16);
  m.Riserva(n);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t k = l.Get<uint32_t>();
    OElenco e;
    e.Conteggio = l.Get<int32_t>();
    e.Ultimo = l.Get<int32_t>();
    e.Usati = l.Get<uint32_t>();
    if (e.Conteggio < 0 || e.Usati < uint32_t(e.Conteggio) || (e.Conteggio > 0 && e.Ultimo < e.Conteggio))
      throw OArchivioException("elenco incoerente");
    const std::string_view b = l.Byte(e.Usati);
    e.Byte.assign(b.begin(), b.end());
    e.Byte.resize(size_t(e.Usati) + 8);
    if (m.Trova(k)) throw OArchivioException("chiave ripetuta");
    m.Prendi(k) = std::move(e);
  }
  return m;
}

}  // namespace

struct OMailIndex::Recenti {
  int64_t su = 0, fino = 0;
  uint64_t byte = 0;
  std::vector<std::pair<int32_t, int64_t>> vivi;
  std::unordered_map<int32_t, int64_t> eliminati;
  OMappaElenchi inverso, aggiunte;
};

std::unique_ptr<OMailIndex::Recenti> OMailIndex::LeggiRecenti() const {
  std::string d;
  {
    OFd fd(::open(pRecenti_.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd.Valido() || ::fstat(fd.get(), &st) != 0) return nullptr;
    d.resize(size_t(st.st_size));
    if (!LeggiDaFile(fd.get(), d.data(), d.size(), 0)) return nullptr;
  }
  try {
    if (d.size() < kTestaRecenti.size() + 4 || !std::string_view(d).starts_with(kTestaRecenti))
      throw OArchivioException("intestazione non valida");
    uint32_t h;
    std::memcpy(&h, d.data() + d.size() - 4, 4);
    if (h != Fnv1a(d.data(), d.size() - 4)) throw OArchivioException("controllo non valido");
    LettoreRecenti l{std::string_view(d).substr(0, d.size() - 4), kTestaRecenti.size()};
    auto r = std::make_unique<Recenti>();
    r->su = l.Get<int64_t>();
    r->byte = l.Get<uint64_t>();
    r->fino = l.Get<int64_t>();
    const uint32_t coda = l.Get<uint32_t>();
    // Made from another log (written anew since, or cut shorter).
    if (r->su < 8 || r->fino <= r->su || r->fino > log_->Lunghezza() || CodaDelLog(pLog_, r->fino) != coda)
      return nullptr;
    // Every frame it stands for still sound, as a replay would have found them: checked beside.
    bool sani = false;
    VelFili::Affiancato fotogrammi([&] {
      OFd fd(::open(pLog_.c_str(), O_RDONLY | O_CLOEXEC));
      sani = fd.Valido() && PerOgniFotogramma(fd.get(), r->su, r->fino, [](int64_t, std::string_view) { return true; });
    });
    r->vivi.resize(l.Conteggio(12));
    for (auto& [id, pos] : r->vivi) {
      id = l.Get<int32_t>();
      pos = l.Get<int64_t>();
      if (id <= 0 || pos < r->su || pos > r->fino - 9) throw OArchivioException("voce impossibile");
    }
    const size_t ne = l.Conteggio(12);
    r->eliminati.reserve(ne);
    for (size_t k = 0; k < ne; ++k) {
      const int32_t id = l.Get<int32_t>();
      const int64_t pos = l.Get<int64_t>();
      if (id <= 0 || pos < 8 || pos > r->fino - 9 || !r->eliminati.emplace(id, pos).second)
        throw OArchivioException("voce impossibile");
    }
    for (const auto& [id, pos] : r->vivi)
      if (r->eliminati.count(id)) throw OArchivioException("id vivo ed eliminato");
    r->inverso = LeggiElenchi(l);
    r->aggiunte = LeggiElenchi(l);
    if (l.pos != l.d.size()) throw OArchivioException("byte in avanzo");
    fotogrammi.Attendi();
    if (!sani) throw OArchivioException("fotogrammi del log non sani");
    return r;
  } catch (const OArchivioException& e) {
    VelLog::Errore(std::string("inverso.recenti non usabile, rilettura del log: ") + e.what());
    return nullptr;
  }
}

int64_t OMailIndex::AggiungiRecenti(Stato& s, Recenti& r, int64_t da, uint64_t byteFoto) {
  if (r.su != da || r.byte != byteFoto) return da;  // made over another snapshot: a merge has ended since
  for (const auto& [id, pos] : r.eliminati)
    if (s.vivi.Trova(id)) s.Morto(id);
  for (const auto& [id, pos] : r.vivi) s.Vivo(id, pos);
  s.eliminati = std::move(r.eliminati);
  s.inverso = std::move(r.inverso);
  s.aggiunte = std::move(r.aggiunte);
  return r.fino;
}

void OMailIndex::ScriviRecentiSeServe() {
  std::unique_lock solo(recentiM_, std::try_to_lock);
  if (!solo) return;
  std::string d;
  int64_t su, fino;
  uint64_t generazione;
  {
    std::shared_lock g(rw_);
    if (!log_->Aperto()) return;
    fino = log_->Lunghezza();
    generazione = generazione_;
    uint64_t byte;
    {
      std::lock_guard f(fotoM_);
      su = coperto_;
      byte = fotoByte_;
      if (fino - (recentiSu_ == su ? std::max(su, recentiFino_) : su) < int64_t(SogliaRecenti)) return;
    }
    d.append(kTestaRecenti);
    Put(d, su);
    Put(d, byte);
    Put(d, fino);
    Put(d, CodaDelLog(pLog_, fino));
    // The ids whose frames lie before `su` are the snapshot's, as it has them.
    const size_t conteggio = d.size();
    int32_t n = 0;
    Put(d, n);
    const auto vivo = [&](int32_t id, int64_t pos) {
      if (pos < su) return;
      Put(d, id);
      Put(d, pos);
      ++n;
    };
    for (size_t id = 0; id < s_.vivi.denso.size(); ++id)
      if (s_.vivi.denso[id] >= 0) vivo(int32_t(id), s_.vivi.denso[id]);
    for (const auto& [id, pos] : s_.vivi.lontani) vivo(id, pos);
    std::memcpy(d.data() + conteggio, &n, 4);
    Put<int32_t>(d, int32_t(s_.eliminati.size()));
    for (const auto& [id, pos] : s_.eliminati) {
      Put(d, id);
      Put(d, pos);
    }
    PutElenchi(d, s_.inverso);
    PutElenchi(d, s_.aggiunte);
  }
  Put(d, Fnv1a(d.data(), d.size()));
  // Not forced to the disk: one lost or torn is found by its checks, and the log replayed instead.
  OAtomicFile::ScriviByte(pRecenti_, d, false);
  std::shared_lock g(rw_);
  if (generazione_ != generazione) {  // the log written anew meanwhile
    std::error_code ec;
    fs::remove(pRecenti_, ec);
    return;
  }
  std::lock_guard f(fotoM_);
  recentiSu_ = su;
  recentiFino_ = fino;
}

// Where each list of a new snapshot goes: laid out from the state alone, so that a merge taken up by
// another process puts every list where the first one did. A list of the snapshot found unsound
// when its piece is written is left out (its room then holds the added ids alone), as searches
// leave it out.
struct OMailIndex::Disposizione {
  struct Lista {
    uint32_t chiave = 0;
    size_t base = SIZE_MAX;           // its entry in the snapshot, whose ids it starts with
    const OElenco* elenco = nullptr;  // the ids added since, or the whole list (`intero`)
    bool intero = false;
    uint64_t inizio = 0, spazio = 0;
  };
  std::vector<Lista> liste;
  uint64_t direttorio = 0, totale = 0;
  uint32_t impronta = 0;

  explicit Disposizione(const Cattura& c) {
    std::vector<uint32_t> nuove;
    nuove.reserve(c.inverso.Conteggio() + c.aggiunte.Conteggio());
    for (const auto* m : {&c.inverso, &c.aggiunte})
      for (const auto& [k, e] : *m) nuove.push_back(k);
    std::sort(nuove.begin(), nuove.end());
    nuove.erase(std::unique(nuove.begin(), nuove.end()), nuove.end());
    const Base* b = c.base.get();
    const size_t nb = b ? b->voci : 0;
    liste.reserve(nb + nuove.size());
    std::string primo;
    for (size_t i = 0, j = 0; i < nb || j < nuove.size();) {
      const uint32_t kb = i < nb ? b->ChiaveAt(i) : UINT32_MAX;
      const uint32_t kn = j < nuove.size() ? nuove[j] : UINT32_MAX;
      Lista l;
      l.chiave = std::min(kb, kn);
      const size_t ib = kb == l.chiave && i < nb ? i++ : SIZE_MAX;
      if (kn == l.chiave && j < nuove.size()) ++j;
      if (const OElenco* e = c.inverso.Trova(l.chiave)) {
        l.elenco = e;
        l.intero = true;
      } else {
        l.base = ib;
        if (const OElenco* a = c.aggiunte.Trova(l.chiave); a && a->Conteggio > 0) l.elenco = a;
      }
      const Base::Voce bv = l.base != SIZE_MAX ? b->At(l.base) : Base::Voce{};
      const int32_t aggiunti = l.elenco ? l.elenco->Conteggio : 0;
      if (bv.conteggio + aggiunti <= 0) continue;
      uint64_t con = ByteTabella(bv.conteggio + aggiunti) + bv.byte;
      if (l.elenco)
        con += l.base != SIZE_MAX ? l.elenco->Usati - Ricodifica(*l.elenco, bv.ultimo, primo) + primo.size()
                                  : l.elenco->Usati;
      const uint64_t senza = l.base != SIZE_MAX && l.elenco ? ByteTabella(aggiunti) + l.elenco->Usati : 0;
      l.spazio = std::max(con, senza);
      liste.push_back(l);
    }
    direttorio = 16 + 4 + 12 * c.vivi.size() + 4 + 12 * c.eliminati.size() + 4;
    totale = direttorio + kVoceFoto * liste.size() + 4;
    uint32_t h = 0x811C9DC5u;
    auto metti = [&h](auto v) { h = Fnv1a(&v, sizeof v, h); };
    metti(c.coperto);
    metti(uint64_t(c.vivi.size()));
    metti(uint64_t(c.eliminati.size()));
    for (auto& l : liste) {
      l.inizio = totale;
      totale += l.spazio;
      metti(l.chiave);
      metti(uint64_t(l.base != SIZE_MAX));
      metti(l.elenco ? l.elenco->Conteggio : 0);
      metti(l.elenco ? l.elenco->Ultimo : 0);
      metti(l.spazio);
    }
    impronta = h;
  }

  // Writes list `l` into `out` (its room, zeroed); its entry.
  static Base::Voce Componi(const Cattura& c, const Lista& l, uint8_t* out) {
    const Base* b = c.base.get();
    bool conBase = l.base != SIZE_MAX;
    // A damaged list is never carried into a new snapshot: the log has to make it again. One
    // unsound behind a right check is left out, as searches leave it out.
    if (conBase && !b->Sana(l.base, nullptr, c.base)) {
      if (b->guasta) throw OArchivioException("inverso.dat guasto, fusione rinviata");
      conBase = false;
    }
    Base::Voce v{};
    v.chiave = l.chiave;
    v.inizio = l.inizio;
    v.controllo = 0x811C9DC5u;
    Base::Voce bv{};
    if (conBase) {
      bv = b->At(l.base);
      v.conteggio = bv.conteggio;
      v.ultimo = bv.ultimo;
      v.byte = bv.byte;
      v.controllo = bv.controllo;
    }
    std::string primo;
    size_t salto = 0;
    if (l.elenco && conBase) salto = Ricodifica(*l.elenco, bv.ultimo, primo);
    const uint8_t* q = l.elenco ? l.elenco->Byte.data() + salto : nullptr;
    const size_t nq = l.elenco ? l.elenco->Usati - salto : 0;
    if (l.elenco) {
      v.controllo = Fnv1a(q, nq, Fnv1a(primo.data(), primo.size(), v.controllo));
      v.conteggio += l.elenco->Conteggio;
      v.ultimo = l.elenco->Ultimo;
      v.byte += uint32_t(primo.size() + nq);
    }
    if (v.conteggio <= 0) return {l.chiave, 0, 0, 0, l.inizio, 0x811C9DC5u};  // nothing left: an empty list
    const size_t nt = ByteTabella(v.conteggio);
    if (nt + v.byte > l.spazio) throw OArchivioException("elenco " + std::to_string(v.chiave) + " fuori misura");
    uint8_t* w = out + nt;
    if (conBase) w = std::copy(b->VistaDi(bv).p, b->VistaDi(bv).p + bv.byte, w);
    w = std::copy(primo.begin(), primo.end(), w);
    if (q) std::copy(q, q + nq, w);
    if (nt == 0) return v;
    if (conBase && !l.elenco && b->Tabella(bv) == nt) {
      // Unchanged, and checked whole just now: its table as it was.
      std::copy(b->p + bv.inizio, b->p + bv.inizio + nt, out);
      return v;
    }
    // The table is made from the list as written (and checks it on the way).
    const Vista lista{out + nt, v.byte, v.conteggio, v.ultimo};
    OSaltiElenco t;
    if (!t.Costruisci(lista))
      throw OArchivioException("elenco " + std::to_string(v.chiave) + " non sano, fusione rinviata");
    const std::string tabella = t.Codifica(lista);
    if (tabella.size() != nt)
      throw OArchivioException("tabella dell'elenco " + std::to_string(v.chiave) + " fuori misura");
    std::copy(tabella.begin(), tabella.end(), out);
    v.controllo = Fnv1a(tabella.data(), tabella.size());
    return v;
  }
};

// The record of a merge's progress ("inverso.avanzamento"), with a check of its own.
std::string OMailIndex::Avanzamento::Codifica() const {
  std::string s("OLIA\x01\x00\x00\x00", 8);
  Put(s, daCoperto);
  Put(s, daByte);
  Put(s, coperto);
  Put(s, codaLog);
  Put(s, impronta);
  Put(s, liste);
  Put(s, fatte);
  Put(s, testa);
  Put(s, Fnv1a(s.data(), s.size()));
  return s;
}

std::optional<OMailIndex::Avanzamento> OMailIndex::Avanzamento::Decodifica(std::string_view s) {
  if (s.size() != kByte || s.substr(0, 8) != std::string_view("OLIA\x01\x00\x00\x00", 8)) return std::nullopt;
  uint32_t h;
  std::memcpy(&h, s.data() + kByte - 4, 4);
  if (h != Fnv1a(s.data(), kByte - 4)) return std::nullopt;
  Avanzamento a;
  size_t pos = 8;
  for (const auto& [campo, k] : std::initializer_list<std::pair<void*, size_t>>{{&a.daCoperto, 8},
                                                                                {&a.daByte, 8},
                                                                                {&a.coperto, 8},
                                                                                {&a.codaLog, 4},
                                                                                {&a.impronta, 4},
                                                                                {&a.liste, 4},
                                                                                {&a.fatte, 4},
                                                                                {&a.testa, 4}}) {
    std::memcpy(campo, s.data() + pos, k);
    pos += k;
  }
  if (a.fatte < 0 || a.fatte > a.liste) return std::nullopt;
  return a;
}

std::optional<OMailIndex::Avanzamento> OMailIndex::Ripresa() const {
  std::string b(Avanzamento::kByte + 1, '\0');
  {
    OFd fd(::open(pAvanzamento_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valido()) return std::nullopt;
    const ssize_t n = ::pread(fd.get(), b.data(), b.size(), 0);
    b.resize(size_t(std::max<ssize_t>(n, 0)));
  }
  auto r = Avanzamento::Decodifica(b);
  if (!r) return std::nullopt;
  {
    std::shared_lock g(rw_);
    if (!log_->Aperto() || r->coperto <= r->daCoperto || r->coperto > log_->Lunghezza()) return std::nullopt;
    std::lock_guard f(fotoM_);
    if (r->daCoperto != coperto_ || r->daByte != fotoByte_) return std::nullopt;
  }
  std::error_code ec;
  if (CodaDelLog(pLog_, r->coperto) != r->codaLog || !fs::exists(pParziale_, ec)) return std::nullopt;
  return r;
}

bool OMailIndex::ScriviFotografia(const Cattura& c, std::stop_token fermo) const {
  const Disposizione d(c);
  const size_t n = d.liste.size();
  Avanzamento a;
  a.daCoperto = c.daCoperto;
  a.daByte = c.daByte;
  a.coperto = c.coperto;
  a.codaLog = CodaDelLog(pLog_, c.coperto);
  a.impronta = d.impronta;
  a.liste = int32_t(n);
  OFd fd;
  if (auto r = Ripresa();
      r && r->daCoperto == a.daCoperto && r->coperto == a.coperto && r->impronta == a.impronta && r->liste == a.liste) {
    // The pieces a merge of this same state wrote before it was cut short.
    fd = OFd(::open(pParziale_.c_str(), O_RDWR | O_CLOEXEC));
    struct stat st {};
    if (fd.Valido() && ::fstat(fd.get(), &st) == 0 && uint64_t(st.st_size) == d.totale) {
      a.fatte = r->fatte;
      a.testa = r->testa;
    } else {
      fd.Chiudi();
    }
  }
  if (!fd.Valido()) {
    std::error_code ec;
    fs::remove(pAvanzamento_, ec);
    fd = OFd(::open(pParziale_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd.Valido()) throw std::system_error(errno, std::generic_category(), "apertura di " + pParziale_);
    if (::ftruncate(fd.get(), off_t(d.totale)) != 0)
      throw std::system_error(errno, std::generic_category(), "dimensione di " + pParziale_);
    std::string t;
    t.reserve(size_t(d.direttorio));
    t.append("OLII", 4);
    Put<int32_t>(t, kVersioneFoto);
    Put<int64_t>(t, c.coperto);
    for (const auto* l : {&c.vivi, &c.eliminati}) {
      Put<int32_t>(t, int32_t(l->size()));
      for (const auto& [id, pos] : *l) {
        Put<int32_t>(t, id);
        Put<int64_t>(t, pos);
      }
    }
    Put<int32_t>(t, int32_t(n));
    ScriviInFile(fd.get(), t.data(), t.size(), 0, pParziale_);
    ForzaSulDisco(fd.get(), pParziale_);
    a.testa = Fnv1a(t.data(), t.size());
    OAtomicFile::ScriviByte(pAvanzamento_, a.Codifica(), true);
  }
  const Base* b = c.base.get();
  std::vector<uint8_t> buf;
  std::string voci;
  for (size_t da = size_t(a.fatte); da < n;) {
    if (fermo.stop_requested()) return false;
    size_t fine = da;
    const uint64_t inizio = d.liste[da].inizio;
    while (fine < n && (fine == da || d.liste[fine].inizio + d.liste[fine].spazio - inizio <= BytePerPezzo)) ++fine;
    buf.assign(size_t(d.liste[fine - 1].inizio + d.liste[fine - 1].spazio - inizio), 0);
    voci.clear();
    uint64_t letti = UINT64_MAX, finoA = 0;  // the snapshot's bytes read, given back after
    for (size_t i = da; i < fine; ++i) {
      const auto& l = d.liste[i];
      const Base::Voce v = Disposizione::Componi(c, l, buf.data() + (l.inizio - inizio));
      Put(voci, v.chiave);
      Put(voci, v.conteggio);
      Put(voci, v.ultimo);
      Put(voci, v.byte);
      Put(voci, v.inizio);
      Put(voci, v.controllo);
      if (l.base != SIZE_MAX) {
        const Base::Voce bv = b->At(l.base);
        letti = std::min(letti, bv.inizio);
        finoA = std::max<uint64_t>(finoA, bv.inizio + b->Tabella(bv) + bv.byte);
      }
    }
    ScriviInFile(fd.get(), buf.data(), buf.size(), inizio, pParziale_);
    ScriviInFile(fd.get(), voci.data(), voci.size(), d.direttorio + kVoceFoto * da, pParziale_);
    ForzaSulDisco(fd.get(), pParziale_);
    if (finoA > 0) b->mappa.Rilascia(size_t(letti), size_t(finoA));
    a.testa = Fnv1a(voci.data(), voci.size(), a.testa);
    a.fatte = int32_t(fine);
    da = fine;
    if (da < n) OAtomicFile::ScriviByte(pAvanzamento_, a.Codifica(), true);
  }
  ScriviInFile(fd.get(), &a.testa, 4, d.direttorio + kVoceFoto * n, pParziale_);
  ForzaSulDisco(fd.get(), pParziale_);
  fd.Chiudi();
  fs::rename(pParziale_, pFoto_);
  OAtomicFile::SincronizzaCartella(cartella_);
  std::error_code ec;
  fs::remove(pAvanzamento_, ec);
  return true;
}

std::shared_ptr<const OMailIndex::Cattura> OMailIndex::Istantanea() const {
  auto c = std::make_shared<Cattura>();
  c->base = s_.base;
  c->inverso = s_.inverso;
  c->aggiunte = s_.aggiunte;
  c->vivi = s_.vivi.Ordinati();
  c->eliminati.assign(s_.eliminati.begin(), s_.eliminati.end());
  std::sort(c->eliminati.begin(), c->eliminati.end());
  c->coperto = log_->Lunghezza();
  c->generazione = generazione_;
  c->daCoperto = coperto_;  // fotoM_ is held
  c->daByte = fotoByte_;
  return c;
}

void OMailIndex::Adotta(const Cattura& c) {
  // The new snapshot and the frames logged since it was captured are read without the lock
  // (changes go on meanwhile); what was logged after that is replayed under it.
  Stato nuovo;
  uint64_t byte = 0;
  if (CaricaFotografia(nuovo, c.coperto, byte) != c.coperto) return;
  int64_t letto = c.coperto;
  for (int giro = 0; giro < 2; ++giro) {
    int64_t fine;
    {
      std::shared_lock g(rw_);
      if (generazione_ != c.generazione || !log_->Aperto()) return;
      fine = log_->Lunghezza();
    }
    if (!RileggiIntervallo(nuovo, letto, fine)) return;
    letto = fine;
  }
  std::unique_lock g(rw_);
  if (generazione_ != c.generazione || !log_->Aperto()) return;
  if (!RileggiIntervallo(nuovo, letto, log_->Lunghezza())) return;
  s_ = std::move(nuovo);
  std::lock_guard f(fotoM_);
  coperto_ = c.coperto;
  fotoByte_ = byte;
  fotoLog_ = c.coperto;
  fotoModifiche_ = log_->Lunghezza() == c.coperto ? modifiche_ : -1;
}

void OMailIndex::RicostruisciSeGuasta() {
  std::unique_lock g(rw_);
  if (!s_.base || !s_.base->guasta) return;
  VelLog::Errore("inverso.dat guasto, indice riletto dal log");
  s_ = Stato{};
  Rileggi(8);
  std::lock_guard f(fotoM_);
  coperto_ = 8;
  fotoByte_ = 0;
  fotoLog_ = -1;
}

void OMailIndex::SalvaOra() {
  std::shared_ptr<const Cattura> c;
  {
    std::shared_lock g(rw_);
    if (!log_->Aperto()) return;
    std::lock_guard f(fotoM_);
    if (!FotografiaDaScrivere(log_->Lunghezza())) return;
    c = Istantanea();
  }
  ScriviFotografia(*c);
  Adotta(*c);
}

void OMailIndex::AttendiInCorso(bool ferma) {
  if (fusione_ && processoFusione_ != ::getpid()) fusione_.reset();
  if (!fusione_) return;
  if (ferma) fermaFusione_.request_stop();
  fusione_->Attendi();
  fusione_.reset();
  if (ferma) fermaFusione_ = std::stop_source{};
}

void OMailIndex::Salva() {
  std::lock_guard f(fusioneM_);
  AttendiInCorso();
  SalvaOra();
}

uint64_t OMailIndex::DeltaDovuto(uint64_t byteFoto) {
  return std::max<uint64_t>(
      {1, SogliaFusione, std::min<uint64_t>(TettoFusione, (byteFoto + RapportoFusione - 1) / RapportoFusione)});
}

bool OMailIndex::FusioneDovuta() const {
  std::lock_guard f(fotoM_);
  const int64_t delta = log_->Lunghezza() - coperto_;
  return delta > 0 && uint64_t(delta) >= DeltaDovuto(fotoByte_);
}

void OMailIndex::SalvaSeServe() {
  bool dovuta;
  {
    std::shared_lock g(rw_);
    if (!log_->Aperto()) return;
    dovuta = FusioneDovuta();
  }
  if (dovuta) AvviaFusione();
  // A merge may take longer than the process lives: the delta is kept on disk meanwhile.
  try {
    ScriviRecentiSeServe();
  } catch (const std::exception& e) {
    VelLog::Errore("indice: inverso.recenti", e);
  }
}

void OMailIndex::AvviaFusione() {
  // A compaction or an emptying holds the lock while it rewrites the log: no merge meanwhile.
  std::unique_lock f(fusioneM_, std::try_to_lock);
  if (!f || (fusione_ && !fusione_->Finito() && processoFusione_ == ::getpid())) return;
  processoFusione_ = ::getpid();
  fusione_ = VelFili::Abbandonabile([this, fermo = fermaFusione_.get_token()] {
    try {
      Fondi(fermo);
    } catch (const std::exception& e) {
      VelLog::Errore("fusione dell'indice", e);
    }
  });
}

void OMailIndex::Fondi(std::stop_token fermo) {
  // Nothing is copied from the state under the lock, so that receives meanwhile wait for nothing:
  // the state at the log's end is made again from the files.
  auto c = std::make_shared<Cattura>();
  {
    std::shared_lock g(rw_);
    if (!log_->Aperto()) return;
    c->base = s_.base;
    c->generazione = generazione_;
    c->coperto = log_->Lunghezza();
    std::lock_guard f(fotoM_);
    c->daCoperto = coperto_;
    c->daByte = fotoByte_;
  }
  if (auto r = Ripresa()) c->coperto = r->coperto;  // a merge cut short is taken up where it was
  Stato s;
  if (c->daCoperto > 8) {
    uint64_t byte = 0;
    if (CaricaFotografia(s, c->coperto, byte, true) != c->daCoperto || byte != c->daByte) return;
  }
  s.base = c->base;
  if (!RileggiIntervallo(s, c->daCoperto, c->coperto, fermo)) return;
  c->inverso = std::move(s.inverso);
  c->aggiunte = std::move(s.aggiunte);
  c->vivi = s.vivi.Ordinati();
  c->eliminati.assign(s.eliminati.begin(), s.eliminati.end());
  std::sort(c->eliminati.begin(), c->eliminati.end());
  s = Stato{};
  if (!ScriviFotografia(*c, fermo)) return;
  Adotta(*c);
  // The delta kept on disk was over the old snapshot: the one over the new is written now, not at
  // the next save, which a kill may never let come.
  ScriviRecentiSeServe();
}

bool OMailIndex::AttendiFusione(std::chrono::milliseconds attesa) const {
  std::optional<VelTask<void>> t;
  {
    std::lock_guard f(fusioneM_);
    t = fusione_;
  }
  return !t || t->Attendi(attesa);
}

bool OMailIndex::FotografiaDaScrivere(int64_t lunghezza) const {
  // Every receive cycle ends with a save: when nothing reached the log since the last snapshot,
  // rewriting the whole snapshot is all cost and no change.
  std::error_code ec;
  return !(lunghezza == fotoLog_ && modifiche_ == fotoModifiche_ && fs::exists(pFoto_, ec));
}

bool OMailIndex::DaCompattare() const {
  std::shared_lock g(rw_);
  size_t d = s_.eliminati.size();
  return d >= 200 && s_.vivi.n <= 20 * d;
}

void OMailIndex::ListeDelTermine(const OTermineQuery& t, Liste& l) const {
  std::vector<uint32_t> ids;
  if (t.Prefisso) ids = termini_->ConPrefisso(t.Testo, 5000);
  else if (auto id = termini_->Trova(t.Testo)) ids.push_back(*id);
  std::vector<uint32_t> chiavi;
  for (uint32_t tid : ids) {
    if (tid > OTermDict::kMassimo) continue;
    for (int f = 0; f < 4; ++f)
      if (!t.Campo || int(*t.Campo) == f) chiavi.push_back(OIndexKey::Make(tid, OMailField(f)));
  }
  // The snapshot's list and the ids added to it since, side by side. A snapshot list is checked
  // on first use; a long one as its skip table is built, since the search reads it by that table.
  enum : uint8_t { Nessuna, Sana, Guasta };
  std::vector<std::array<Vista, 2>> viste(chiavi.size());
  std::vector<std::array<uint8_t, 2>> esiti(chiavi.size());
  std::vector<std::shared_ptr<const OSaltiElenco>> tabelle(chiavi.size());
  SuPiuFili(chiavi.size(), [&](const auto& prendi) {
    for (size_t i; (i = prendi()) < chiavi.size();) {
      const uint32_t k = chiavi[i];
      int j = 0;
      for (auto v : {s_.Elenco(k), s_.Aggiunte(k)}) {
        auto& e = esiti[i][j];
        viste[i][j++] = v.value_or(Vista{});
        if (!v || v->conteggio <= 0) e = Nessuna;
        else if (!s_.DellaBase(*v)) e = Sana;
        else if (v->conteggio < OSaltiElenco::kMinimo) e = s_.Sana(k, *v) ? Sana : Guasta;
        else e = (tabelle[i] = s_.SaltiDi(k, *v)) ? Sana : Guasta;
      }
    }
  });
  for (size_t i = 0; i < chiavi.size(); ++i)
    for (int j = 0; j < 2; ++j) {
      if (esiti[i][j] == Guasta) ElencoGuasto(chiavi[i]);
      if (esiti[i][j] != Sana) continue;
      l.v.push_back(viste[i][j]);
      l.chiavi.push_back(chiavi[i]);
      l.salti.push_back(j == 0 ? tabelle[i] : nullptr);
      l.stima += size_t(viste[i][j].conteggio);
    }
}

OIdList OMailIndex::Unione(const Liste& l) const {
  // Read whole, a list with a stored table has every block checked first.
  std::vector<OElencoCodificato> v;
  std::vector<uint32_t> chiavi;
  v.reserve(l.v.size());
  for (size_t i = 0; i < l.v.size(); ++i) {
    if (l.v[i].conteggio >= OSaltiElenco::kMinimo && s_.DellaBase(l.v[i])) {
      auto t = s_.SaltiDi(l.chiavi[i], l.v[i]);
      if (!t || !t->TuttiSani(l.v[i])) continue;
    }
    v.push_back(l.v[i]);
    chiavi.push_back(l.chiavi[i]);
  }
  std::vector<size_t> guasti;
  auto r = OPostings::UnisciCodificati(v, guasti);
  for (size_t i : guasti) ElencoGuasto(chiavi[i]);
  return r;
}

OIdList OMailIndex::IdDelTermine(const OTermineQuery& t) const {
  Liste l;
  ListeDelTermine(t, l);
  return Unione(l);
}

OMailIndex::Lettura OMailIndex::Prepara(const Liste& l, bool dallaFine) const {
  Lettura r;
  const size_t n = l.v.size();
  r.salti.resize(n);
  if (dallaFine) {
    r.coda.resize(n);
    r.daVerificare.resize(n);
  } else {
    r.corte.resize(n);
  }
  std::vector<uint8_t> sane(n);
  SuPiuFili(n, [&](const auto& prendi) {
    for (size_t i; (i = prendi()) < n;) {
      const Vista& v = l.v[i];
      bool sana;
      if (v.conteggio >= OSaltiElenco::kMinimo)
        sana = bool(r.salti[i] = l.salti[i] ? l.salti[i] : s_.SaltiDi(l.chiavi[i], v));
      // Checked once reached: the newest hits of a prefix seldom reach back to every rare word's last id.
      else if (dallaFine) sana = size_t(v.conteggio) <= v.n && (r.daVerificare[i] = 1);
      else sana = OPostings::DecodificaControllata(v.p, v.n, size_t(v.conteggio), v.ultimo, r.corte[i]);
      if (!sana && !dallaFine) r.corte[i] = {};
      if (sana && dallaFine && !r.salti[i]) r.coda[i] = {v.n, v.ultimo};
      sane[i] = sana;
    }
  });
  for (size_t i = 0; i < n; ++i) {
    if (!sane[i]) {
      ElencoGuasto(l.chiavi[i]);
      continue;
    }
    r.massimo = std::max(r.massimo, l.v[i].ultimo);
    r.piuLunga = std::max(r.piuLunga, l.v[i].conteggio);
  }
  return r;
}

OIdList OMailIndex::UnioneTra(const Liste& l, Lettura& let, int32_t da, int32_t a) const {
  OIdList r;
  if (da > a) return r;
  const size_t parole = size_t(uint64_t(int64_t(a) - da) >> 6) + 1;
  std::vector<uint64_t> bit;
  std::vector<uint32_t> guasti;
  std::mutex m;
  // Each thread marks a bitmap of its own, joined at the end.
  SuPiuFili(l.v.size(), [&](const auto& prendi) {
    std::vector<uint64_t> mio(parole);
    std::vector<uint32_t> mieiGuasti;
    const auto metti = [&](int32_t id) {
      if (id > a) return;
      const uint64_t o = uint64_t(int64_t(id) - da);
      mio[size_t(o >> 6)] |= uint64_t(1) << (o & 63);
    };
    for (size_t i; (i = prendi()) < l.v.size();) {
      if (let.salti[i]) {
        let.salti[i]->PerOgniTra(l.v[i], da, a, metti);
        continue;
      }
      auto& [fine, id] = let.coda[i];
      if (let.daVerificare[i] && id >= da) {
        let.daVerificare[i] = 0;
        if (!s_.Sana(l.chiavi[i], l.v[i])) {
          mieiGuasti.push_back(l.chiavi[i]);
          fine = 0;
          continue;
        }
      }
      OSaltiElenco::DallaFine(l.v[i], fine, id, da, metti);
    }
    std::lock_guard g(m);
    guasti.insert(guasti.end(), mieiGuasti.begin(), mieiGuasti.end());
    if (bit.empty()) bit = std::move(mio);
    else
      for (size_t w = 0; w < parole; ++w) bit[w] |= mio[w];
  });
  for (uint32_t k : guasti) ElencoGuasto(k);
  for (size_t w = 0; w < bit.size(); ++w)
    for (uint64_t x = bit[w]; x; x &= x - 1) r.push_back(int32_t(da + int64_t(w * 64) + std::countr_zero(x)));
  return r;
}

OIdList OMailIndex::FiltraPerListe(const OIdList& cand, const Liste& l, const Lettura& let) const {
  std::vector<uint8_t> presenti(cand.size());
  for (size_t i = 0; i < l.v.size(); ++i) {
    if (let.salti[i]) {
      let.salti[i]->SegnaPresenti(l.v[i], cand, presenti);
      continue;
    }
    auto da = cand.begin();
    for (int32_t id : let.corte[i]) {
      da = std::lower_bound(da, cand.end(), id);
      if (da == cand.end()) break;
      if (*da == id) presenti[size_t(da - cand.begin())] = 1;
    }
  }
  OIdList r;
  for (size_t i = 0; i < cand.size(); ++i)
    if (presenti[i]) r.push_back(cand[i]);
  return r;
}

std::vector<int32_t> OMailIndex::Cerca(const OMailQuery& q, int32_t limite, const Filtro& filtro,
                                       const TestoFrase& testoFrase, std::stop_token token) const {
  VerificaFrasi verifica;
  if (testoFrase) {
    verifica = [&](int32_t id, const std::vector<std::vector<std::string>>& frasi) {
      auto t = testoFrase(id);
      if (!t) return false;
      for (const auto& f : frasi)
        if (!OTokenizer::ContieneFrase(*t, f)) return false;
      return true;
    };
  }
  return CercaConVerifica(q, limite, filtro, verifica, token);
}

std::vector<int32_t> OMailIndex::CercaConVerifica(const OMailQuery& q, int32_t limite, const Filtro& filtro,
                                                  const VerificaFrasi& frasi, std::stop_token token,
                                                  const OIdList* entro) const {
  auto r = CercaInStato(q, limite, filtro, frasi, token, entro);
  bool guasta = false;
  {
    std::shared_lock g(rw_);
    guasta = s_.base && s_.base->guasta;
  }
  if (!guasta) return r;
  // A snapshot list that did not match its check: the answer may lack what it held. The state is
  // made again from the log (the same content, hence a const search may) and the search asked again.
  const_cast<OMailIndex*>(this)->RicostruisciSeGuasta();
  return CercaInStato(q, limite, filtro, frasi, token, entro);
}

std::vector<int32_t> OMailIndex::CercaInStato(const OMailQuery& q, int32_t limite, const Filtro& filtro,
                                              const VerificaFrasi& frasi, std::stop_token token,
                                              const OIdList* entro) const {
  std::shared_lock g(rw_);
  std::vector<Liste> gruppi(q.Gruppi.size());
  for (size_t i = 0; i < q.Gruppi.size(); ++i)
    for (const auto& t : q.Gruppi[i]) ListeDelTermine(t, gruppi[i]);
  std::stable_sort(gruppi.begin(), gruppi.end(), [](const Liste& a, const Liste& b) { return a.stima < b.stima; });
  // The search starts from the smallest of the groups and the date range, decoded; the other
  // groups are read only where they may hold one of its ids.
  const bool daGruppo = !gruppi.empty() && !(entro && entro->size() <= gruppi[0].stima);
  std::vector<Lettura> letture(gruppi.size());
  for (size_t i = daGruppo ? 1 : 0; i < gruppi.size(); ++i) letture[i] = Prepara(gruppi[i], false);
  OIdList esclusi;
  if (!q.Esclusi.empty()) {
    std::vector<OIdList> l;
    for (const auto& t : q.Esclusi) l.push_back(IdDelTermine(t));
    esclusi = OPostings::UnisciTutti(std::move(l));
  }
  // Results are the newest first: a group far larger than the results wanted is read from its
  // newest ids down, a range of ids at a time (each twice the last), until enough are found.
  int32_t da = INT32_MIN, a = INT32_MAX;
  int64_t largo = 0;
  if (daGruppo && gruppi[0].stima > 2 * size_t(std::max(limite, 0))) {
    letture[0] = Prepara(gruppi[0], true);
    const Lettura& l = letture[0];
    // Only where a bitmap over the ids is not much larger than the lists (no far ids).
    if (l.piuLunga > 0 && size_t(uint32_t(l.massimo)) / 64 <= gruppi[0].stima * 4) {
      a = l.massimo;
      // As if the lists fell on ids at random: many lists of a prefix, together longer than the
      // archive, cover nearly every id, and a range sized as if they shared none would take
      // several rounds, each reading every list again.
      const double copertura = -std::expm1(-double(gruppi[0].stima) / double(std::max(a, 1)));
      largo = int64_t(std::clamp(double(std::max(limite, 1)) / copertura * 5 / 4, 4096.0, double(INT32_MAX)));
      da = int32_t(std::max<int64_t>(1, int64_t(a) - largo + 1));
    }
  }
  // No word to start from: every live message, from the newest down in the same way.
  const bool tutti = gruppi.empty() && !entro;
  std::vector<int32_t> lontani;
  int32_t fondo = 1;
  if (tutti && s_.vivi.n > 0) {
    lontani.reserve(s_.vivi.lontani.size());
    for (const auto& [id, pos] : s_.vivi.lontani) lontani.push_back(id);
    std::sort(lontani.begin(), lontani.end());
    size_t w = s_.bitVivi.size();
    while (w > 0 && !s_.bitVivi[w - 1]) --w;
    a = w ? int32_t((w - 1) * 64 + (63 - size_t(std::countl_zero(s_.bitVivi[w - 1])))) : 0;
    if (!lontani.empty()) a = std::max(a, lontani.back());
    fondo = INT32_MIN;
    largo = std::max<int64_t>(4096, std::max<int64_t>(a, 1) * std::max(limite, 1) / int64_t(s_.vivi.n) * 5 / 4);
    da = int32_t(std::max<int64_t>(fondo, int64_t(a) - largo + 1));
  }
  const bool aTratti = largo > 0;
  const int64_t primoId = a;
  std::vector<int32_t> r;
  size_t passo = 0;
  for (;;) {
    OIdList cand;
    if (aTratti && tutti) {
      cand = s_.ViviTra(da, a, lontani);
    } else if (aTratti) {
      cand = UnioneTra(gruppi[0], letture[0], da, a);
      if (entro) cand = OPostings::Interseca(cand, *entro);
    } else if (daGruppo) {
      cand = Unione(gruppi[0]);
      if (entro) cand = OPostings::Interseca(cand, *entro);
    } else if (entro) {
      cand = *entro;
    } else {
      cand.reserve(s_.vivi.n);
      for (const auto& [id, pos] : s_.vivi.Ordinati()) cand.push_back(id);
    }
    for (size_t i = daGruppo ? 1 : 0; i < gruppi.size() && !cand.empty(); ++i)
      cand = FiltraPerListe(cand, gruppi[i], letture[i]);
    if (!esclusi.empty()) cand = OPostings::Sottrai(cand, esclusi);
    for (auto it = cand.rbegin(); it != cand.rend() && int64_t(r.size()) < int64_t(limite); ++it, ++passo) {
      if (passo % 1024 == 0) LanciaSeAnnullato(token);
      int32_t id = *it;
      if (!s_.EVivo(id)) continue;
      if (filtro && !filtro(id)) continue;
      if (!q.Frasi.empty() && frasi && !frasi(id, q.Frasi)) continue;
      r.push_back(id);
    }
    if (!aTratti || da <= fondo || int64_t(r.size()) >= int64_t(limite)) break;
    // The next range from what the ranges so far yielded (filters and phrases included), wider
    // by a quarter; with nothing found yet, four times the last.
    const double coperti = double(primoId - int64_t(da) + 1), mancano = double(limite) - double(r.size());
    largo = r.empty() ? largo * 4
                      : int64_t(std::clamp(mancano * coperti / double(r.size()) * 5 / 4, 4096.0, double(INT32_MAX)));
    a = da - 1;
    da = int32_t(std::max<int64_t>(fondo, int64_t(a) - largo + 1));
  }
  // The snapshot's pages searches read go back to the system's page cache once they add up to a
  // few MiB: a prefix reads a page for each of hundreds of lists, which would otherwise stay in the
  // process, while given back after every search each search would map them all again. Counted
  // whole at every search, the lists overstate it (a prefix searched again maps nothing new): once
  // they add up, the pages go back only if the process's mapped files really grew past a bound
  // since the snapshot was opened (or the system does not say).
  if (s_.base) {
    uint64_t letti = kLettiPerRicerca;
    for (const auto& g : gruppi)
      for (const auto& v : g.v)
        if (s_.DellaBase(v)) letti += v.n + 4096;
    if (s_.base->letti.fetch_add(letti) + letti >= kLettiPrimaDiRilasciare) {
      s_.base->letti.store(0);
      const uint64_t ora = OMappaFile::ResidentiDiFile();
      // Unmapping a hundred MiB takes milliseconds: not on the search's time. Searches meanwhile
      // only find some pages to map again.
      if (ora == 0 || ora >= s_.base->residentiAllApertura + kMappatiAlPiu) {
        try {
          VelFili::Abbandonabile([base = s_.base] { base->mappa.RilasciaTutto(); });
        } catch (const std::system_error&) {  // no thread to be had: here, then
          s_.base->mappa.RilasciaTutto();
        }
      }
    }
  }
  return r;
}

int32_t OMailIndex::CompattaSeServe() {
  if (!DaCompattare()) return 0;
  int atteso = 0;
  if (!compattando_.compare_exchange_strong(atteso, 1)) return 0;
  struct Rilascia {
    std::atomic<int>& f;
    ~Rilascia() { f.store(0); }
  } rilascia{compattando_};
  std::lock_guard fu(fusioneM_);
  AttendiInCorso(true);
  int64_t notato;
  int32_t eliminati;
  std::vector<std::pair<int32_t, std::vector<uint32_t>>> voci;
  {
    std::shared_lock g(rw_);
    notato = modifiche_;
    eliminati = int32_t(s_.eliminati.size());
    for (const auto& [id, pos] : s_.vivi.Ordinati()) voci.emplace_back(id, LeggiVettore(pos));
  }
  Stato nuovo;
  {
    std::string out;
    const int64_t inizio = int64_t(kFormato.Intestazione.size());
    for (const auto& [id, k] : voci) {
      nuovo.Vivo(id, inizio + int64_t(out.size()));
      AccodaFotogramma(out, 1, id, k);
      for (uint32_t c : k) nuovo.PerAggiungere(c, id).Aggiungi(id);
    }
    std::error_code ec;
    fs::remove(pNuovo_, ec);
    OAppendLog n(pNuovo_, kFormato);
    n.AccodaIncorniciati(out);
    n.Sincronizza();
  }
  {
    std::unique_lock g(rw_);
    if (modifiche_ != notato) {
      std::error_code ec;
      fs::remove(pNuovo_, ec);
      return 0;
    }
    TogliFotografia();
    log_->Chiudi();
    fs::rename(pNuovo_, pLog_);
    ApriLog();
    s_ = std::move(nuovo);
    ++modifiche_;
    ++generazione_;
    std::lock_guard f(fotoM_);
    coperto_ = 8;
    fotoByte_ = 0;
  }
  SalvaOra();
  return eliminati;
}

void OMailIndex::Compatta() {
  std::lock_guard fu(fusioneM_);
  AttendiInCorso(true);
  {
    std::unique_lock g(rw_);
    std::vector<int32_t> ids;
    std::vector<std::vector<uint32_t>> chiavi;
    ids.reserve(s_.vivi.n);
    chiavi.reserve(s_.vivi.n);
    for (const auto& [id, pos] : s_.vivi.Ordinati()) {
      ids.push_back(id);
      chiavi.push_back(LeggiVettore(pos));
    }
    s_ = Stato{};
    TogliFotografia();
    log_->Svuota();
    for (size_t i = 0; i < ids.size(); ++i) Applica(ids[i], chiavi[i], ScriviFotogramma(1, ids[i], chiavi[i]));
    ++modifiche_;
    ++generazione_;
    std::lock_guard f(fotoM_);
    coperto_ = 8;
    fotoByte_ = 0;
  }
  SalvaOra();
}

void OMailIndex::Svuota() {
  std::lock_guard fu(fusioneM_);
  AttendiInCorso(true);
  std::unique_lock g(rw_);
  s_ = Stato{};
  log_->Svuota();
  termini_->Svuota();
  TogliFotografia();
  ++modifiche_;
  ++generazione_;
  {
    std::lock_guard f(fotoM_);
    coperto_ = 8;
    fotoByte_ = 0;
  }
  ++svuotamenti_;  // last: keys made while the terms were being dropped count as stale
}

void OMailIndex::Dispose() {
  if (chiuso_) return;
  chiuso_ = true;
  // A close writes no snapshot of its own: the next open replays the delta. It starts the merge
  // a save would have started, and waits a bounded time for the merge under way; one that takes
  // longer stops after its piece, and the next merge goes on from there.
  bool dovuta = false;
  {
    std::shared_lock g(rw_);
    dovuta = log_->Aperto() && FusioneDovuta();
  }
  if (dovuta) AvviaFusione();
  std::optional<VelTask<void>> t;
  {
    std::lock_guard f(fusioneM_);
    t = std::exchange(fusione_, std::nullopt);
    if (processoFusione_ != ::getpid()) t.reset();
  }
  if (t && !t->Attendi(AttesaChiusura)) {
    fermaFusione_.request_stop();
    t->Attendi();
  }
  try {
    ScriviRecentiSeServe();
  } catch (const std::exception& e) {
    VelLog::Errore("indice: inverso.recenti", e);
  }
  std::unique_lock g(rw_);
  log_->Chiudi();
  termini_->Dispose();
  s_ = Stato{};
}

}  // namespace vel
