#include "mailstore/archive/OMailTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_set>

#include "core/OAppendLog.h"
#include "core/OAtomicFile.h"
#include "core/OCartelle.h"
#include "core/OFd.h"
#include "core/OFile.h"
#include "core/OMappaFile.h"
#include "core/OTesto.h"
#include "core/OUtf8.h"
#include "core/VelFili.h"
#include "core/VelLog.h"
#include "mailstore/archive/OArchivioErrore.h"

namespace fs = std::filesystem;

namespace vel {

bool operator==(const OMailRecord& a, const OMailRecord& b) {
  auto dataUguale = [](const std::optional<ODataOraOffset>& x, const std::optional<ODataOraOffset>& y) {
    if (x.has_value() != y.has_value()) return false;
    return !x || (x->Ticks == y->Ticks && x->OffsetMinuti == y->OffsetMinuti);
  };
  return a.Id == b.Id && a.Uid == b.Uid && dataUguale(a.Data, b.Data) && a.Dimensione == b.Dimensione &&
         a.ModificaTick == b.ModificaTick && a.Flag == b.Flag && a.Cartella == b.Cartella && a.Da == b.Da &&
         a.Oggetto == b.Oggetto && a.MessageId == b.MessageId && a.A == b.A && a.Etichette == b.Etichette;
}

std::string OMailRecord::ToString() const {
  std::string s = "mail " + std::to_string(Id) + " in \"" + Cartella + "\" da \"" + Da + "\" oggetto \"" + Oggetto +
                  "\" flag " + std::to_string(uint32_t(Flag)) + " uid " + std::to_string(Uid);
  if (Data) s += " data " + Data->Iso();
  return s;
}

namespace archivio {

namespace {

// A record's fixed fields as an entry holds them, its folder, and where its texts start.
constexpr int64_t kSenzaData = INT64_MIN;
struct Fissi {
  int32_t Id = 0;
  uint32_t Uid = 0;
  int64_t Ticks = kSenzaData;  // the clock time of the date
  int32_t Offset = 0;
  int64_t Dimensione = 0;
  int64_t ModificaTick = 0;
  uint32_t Flag = 0;
  std::string_view Cartella;
  size_t Testi = 0;
};

template <typename T>
void Put(std::string& s, T v) {
  for (size_t i = 0; i < sizeof(T); ++i) s += char((uint64_t(v) >> (8 * i)) & 0xFF);
}

void PutVarint(std::string& s, uint64_t v) {
  while (v >= 0x80) {
    s += char((v & 0x7F) | 0x80);
    v >>= 7;
  }
  s += char(v);
}

void PutTesto(std::string& s, std::string_view t) {
  std::string u = utf8::Ripara(t);
  PutVarint(s, u.size());
  s += u;
}

struct Lettore {
  const unsigned char* p;
  size_t n;
  size_t i = 0;
  bool ok = true;
  size_t Resto() const { return n - i; }
  template <typename T>
  T Get() {
    if (Resto() < sizeof(T)) {
      ok = false;
      return T{};
    }
    uint64_t v = 0;
    for (size_t k = 0; k < sizeof(T); ++k) v |= uint64_t(p[i + k]) << (8 * k);
    i += sizeof(T);
    return T(v);
  }
  // 7-bit length as written by .NET's BinaryWriter: at most five bytes, within 31 bits.
  uint32_t Varint() {
    uint32_t v = 0;
    for (int k = 0; k < 5; ++k) {
      if (i >= n) {
        ok = false;
        return 0;
      }
      unsigned char b = p[i++];
      v |= uint32_t(b & 0x7F) << (7 * k);
      if (!(b & 0x80)) return v;
    }
    ok = false;
    return 0;
  }
  std::string_view Testo() {
    uint32_t len = Varint();
    if (!ok || len > Resto()) {
      ok = false;
      return {};
    }
    std::string_view t(reinterpret_cast<const char*>(p + i), len);
    i += len;
    return t;
  }
};

// The fixed fields and the folder of an entry; its texts follow at `Testi`.
bool LeggiFissi(const unsigned char* p, size_t n, Fissi& f) {
  Lettore l{p, n};
  f.Id = l.Get<int32_t>();
  f.Uid = l.Get<uint32_t>();
  int64_t ms = l.Get<int64_t>();
  int16_t off = l.Get<int16_t>();
  f.Dimensione = l.Get<int64_t>();
  f.ModificaTick = l.Get<int64_t>();
  f.Flag = l.Get<uint32_t>();
  f.Cartella = l.Testo();
  if (!l.ok) return false;
  f.Ticks = kSenzaData;
  f.Offset = 0;
  if (ms != INT64_MIN) {
    // Out-of-range instants from a damaged entry make no date rather than an overflow.
    constexpr int64_t kMaxMs = (kTicksMassimi - kTicksEpocaUnix) / kTicksPerMillisecondo;
    constexpr int64_t kMinMs = -kTicksEpocaUnix / kTicksPerMillisecondo;
    if (ms < kMinMs || ms > kMaxMs || off < -24 * 60 || off > 24 * 60) return false;
    f.Ticks = ODataOraOffset::DaUtc(ODataOra::DaUnixMs(ms), off).Ticks;
    f.Offset = off;
  }
  f.Testi = l.i;
  return true;
}

bool LeggiTesti(const unsigned char* p, size_t n, OMailRecord* r) {
  Lettore l{p, n};
  auto da = l.Testo();
  auto oggetto = l.Testo();
  auto messageId = l.Testo();
  if (!l.ok) return false;
  if (r) {
    r->Da.assign(da);
    r->Oggetto.assign(oggetto);
    r->MessageId.assign(messageId);
    r->A.reset();
    r->Etichette.clear();
  }
  if (l.Resto() > 0) {
    auto a = l.Testo();
    if (!l.ok) return false;
    if (r && a != std::string_view("\0", 1)) r->A.emplace(a);
  }
  if (l.Resto() > 0) {
    uint32_t cnt = l.Varint();
    if (!l.ok || cnt > l.Resto()) return false;
    for (uint32_t k = 0; k < cnt; ++k) {
      auto e = l.Testo();
      if (!l.ok) return false;
      if (r) r->Etichette.emplace_back(e);
    }
  }
  return true;
}

// Where the texts start in a payload this table encoded.
size_t InizioTesti(const std::string& payload) {
  Lettore l{reinterpret_cast<const unsigned char*>(payload.data()), payload.size()};
  l.i = 38;  // id, uid, date, offset, size, change tick, flags
  l.Testo();
  return l.i;
}

}  // namespace

std::string CodificaRecord(const OMailRecord& r) {
  std::string s;
  Put<int32_t>(s, r.Id);
  Put<uint32_t>(s, r.Uid);
  if (r.Data) {
    Put<int64_t>(s, r.Data->UnixMs());
    Put<int16_t>(s, int16_t(r.Data->OffsetMinuti));
  } else {
    Put<int64_t>(s, INT64_MIN);
    Put<int16_t>(s, 0);
  }
  Put<int64_t>(s, r.Dimensione);
  Put<int64_t>(s, r.ModificaTick);
  Put<uint32_t>(s, uint32_t(r.Flag));
  PutTesto(s, r.Cartella);
  PutTesto(s, r.Da);
  PutTesto(s, r.Oggetto);
  PutTesto(s, r.MessageId);
  if (r.A || !r.Etichette.empty()) {
    if (r.A) PutTesto(s, *r.A);
    else PutTesto(s, std::string(1, '\0'));
  }
  if (!r.Etichette.empty()) {
    PutVarint(s, r.Etichette.size());
    for (const auto& e : r.Etichette) PutTesto(s, e);
  }
  return s;
}

std::optional<OMailRecord> DecodificaRecord(const unsigned char* p, size_t n) {
  Fissi f;
  if (!LeggiFissi(p, n, f)) return std::nullopt;
  OMailRecord r;
  r.Id = f.Id;
  r.Uid = f.Uid;
  if (f.Ticks != kSenzaData) r.Data = ODataOraOffset{f.Ticks, f.Offset};
  r.Dimensione = f.Dimensione;
  r.ModificaTick = f.ModificaTick;
  r.Flag = OMailFlags(f.Flag);
  r.Cartella.assign(f.Cartella);
  if (!LeggiTesti(p + f.Testi, n - f.Testi, &r)) return std::nullopt;
  return r;
}

const OFormatoLog& FormatoLog() {
  // Header "OMTB" and version 1; each entry's length leaves out its type byte.
  static const OFormatoLog f{OFormatoLog::Cornice::Controllata, std::string("OMTB\x01\x00\x00\x00", 8), 1, 1};
  return f;
}

std::string Entry(uint8_t tipo, const std::string& payload) {
  std::string corpo(1, char(tipo));
  corpo += payload;
  std::string e;
  FormatoLog().Incornicia(e, corpo);
  return e;
}

}  // namespace archivio

namespace {

// Mappings smaller than this are left resident after a walk.
constexpr size_t kMappaDaRilasciare = size_t(16) << 20;
// Past this much appended since the mapping, the log is mapped again.
constexpr size_t kCodaMassima = size_t(16) << 20;

}  // namespace

// One slot per record, the same index in every column. A record's texts (sender, subject,
// Message-ID, recipients, labels, as its entry encodes them) are bytes of the log, named by their
// place in the file: before `base` read through the mapping, from `base` on from `coda`, the copy
// of what was appended since the mapping was made (mapped in turn once it has grown).
struct OMailTable::Colonne {
  std::vector<int32_t> id;
  std::vector<uint32_t> uid;
  std::vector<int64_t> ticks;
  std::vector<int32_t> offset;
  std::vector<int64_t> dimensione;
  std::vector<int64_t> modifica;
  std::vector<uint32_t> flag;
  std::vector<uint32_t> cartella;
  std::vector<uint64_t> testi;
  std::vector<uint32_t> lunghezza;
  // Folders are few: each is kept once.
  std::vector<std::string> cartelle;
  std::unordered_map<std::string, uint32_t> numeroCartella;
  uint32_t ultimaCartella = 0;
  // Slot by id: ids are handed out in sequence, so a dense array; an id far beyond the others
  // (a file named so by hand) goes to the map.
  std::vector<int32_t> densa;
  std::unordered_map<int32_t, int32_t> sparsa;
  OMappaFile mappa;
  size_t base = 0;
  std::string coda;
  size_t ultimaPosizione = 0;  // where the last entry appended starts
  // While the log is replayed: the ids of the entries past the length the saved date order covers.
  size_t copertoOrdine = SIZE_MAX;
  std::vector<int32_t> dopoOrdine;

  size_t Numero() const { return id.size(); }

  // One slot's fields, as the copy of the columns being written takes them.
  struct Riga {
    int32_t id;
    uint32_t uid;
    int32_t offset;
    uint32_t flag, cartella, lunghezza;
    int64_t ticks, dimensione, modifica;
    uint64_t testi;
  };
  // Each column with its field of a row, in the order the copy holds them.
  template <class C, class F>
  static void PerColonna(C& c, F&& f) {
    f(c.id, &Riga::id);
    f(c.uid, &Riga::uid);
    f(c.offset, &Riga::offset);
    f(c.flag, &Riga::flag);
    f(c.cartella, &Riga::cartella);
    f(c.lunghezza, &Riga::lunghezza);
    f(c.ticks, &Riga::ticks);
    f(c.dimensione, &Riga::dimensione);
    f(c.modifica, &Riga::modifica);
    f(c.testi, &Riga::testi);
  }
  // While a copy is written beside changes: the first `foto` slots are what it takes, and a slot
  // among them that a change is about to touch keeps its fields here until the copy ends.
  size_t foto = 0;
  std::map<uint32_t, Riga> salvate;
  void Tocca(size_t k) {
    if (k < foto && !salvate.count(uint32_t(k)))
      salvate.emplace(uint32_t(k), Riga{id[k], uid[k], offset[k], flag[k], cartella[k], lunghezza[k], ticks[k],
                                        dimensione[k], modifica[k], testi[k]});
  }

  void Svuota() {
    PerColonna(*this, [](auto& colonna, auto) { std::decay_t<decltype(colonna)>().swap(colonna); });
    cartelle = {};
    numeroCartella = {};
    ultimaCartella = 0;
    densa = {};
    sparsa = {};
  }

  int32_t Slot(int32_t i) const {
    if (i >= 0 && size_t(i) < densa.size() && densa[size_t(i)] >= 0) return densa[size_t(i)];
    if (sparsa.empty()) return -1;
    auto it = sparsa.find(i);
    return it == sparsa.end() ? -1 : it->second;
  }

  void Indicizza(int32_t i, int32_t s) {
    if (i >= 0 && size_t(i) >= densa.size() && size_t(i) < 2 * Numero() + 65536) {
      densa.resize(std::max(size_t(i) + 1, densa.size() + densa.size() / 2), -1);
      for (auto it = sparsa.begin(); it != sparsa.end();) {
        if (it->first >= 0 && size_t(it->first) < densa.size()) {
          densa[size_t(it->first)] = it->second;
          it = sparsa.erase(it);
        } else {
          ++it;
        }
      }
    }
    if (i >= 0 && size_t(i) < densa.size()) densa[size_t(i)] = s;
    else if (s >= 0) sparsa[i] = s;
    else sparsa.erase(i);
  }

  uint32_t NumeroCartella(std::string_view c) {
    // Records come folder by folder: most often the folder of the last one.
    if (ultimaCartella < cartelle.size() && cartelle[ultimaCartella] == c) return ultimaCartella;
    auto it = numeroCartella.find(std::string(c));
    if (it != numeroCartella.end()) return ultimaCartella = it->second;
    uint32_t n = uint32_t(cartelle.size());
    cartelle.emplace_back(c);
    numeroCartella.emplace(cartelle.back(), n);
    return ultimaCartella = n;
  }

  // Empty for bytes the table does not hold (never for a record it wrote or read back).
  std::string_view Testi(size_t s) const {
    const uint64_t t = testi[s];
    const size_t n = lunghezza[s];
    if (t >= base) {
      const uint64_t k = t - base;
      if (k > coda.size() || n > coda.size() - k) return {};
      return {coda.data() + k, n};
    }
    if (t + n > mappa.Valido()) return {};
    return {mappa.Dati() + t, n};
  }

  // The entry `e` was appended at `pos` of the log: its bytes join the copy of the tail.
  void Accodato(size_t pos, std::string_view e, const OAppendLog& log, const std::string& percorso) {
    ultimaPosizione = pos;
    if (pos == base + coda.size()) {
      coda += e;
      if (coda.size() >= kCodaMassima) Rimappa(percorso, base + coda.size());
    } else if (!Rimappa(percorso, size_t(log.Lunghezza()))) {
      // The file is not where the copy says (it never moves under its one writer): read it again.
      coda = log.Intervallo(int64_t(base), log.Lunghezza());
    }
  }

  bool Rimappa(const std::string& percorso, size_t n) {
    OMappaFile nuova;
    if (!nuova.Apri(percorso, n)) return false;
    nuova.Limita(n);
    mappa.Scambia(nuova);
    base = n;
    coda.clear();
    coda.shrink_to_fit();
    return true;
  }

  void Riserva(size_t n) {
    id.reserve(n);
    uid.reserve(n);
    ticks.reserve(n);
    offset.reserve(n);
    dimensione.reserve(n);
    modifica.reserve(n);
    flag.reserve(n);
    cartella.reserve(n);
    testi.reserve(n);
    lunghezza.reserve(n);
  }

  // The number of a folder already known, trying `ultima` first; UINT32_MAX for a new one. Reads
  // the folders only, so it runs on several threads while they do not change.
  uint32_t CartellaNota(std::string_view c, uint32_t& ultima) const {
    if (ultima < cartelle.size() && cartelle[ultima] == c) return ultima;
    for (uint32_t k = 0; k < cartelle.size(); ++k)
      if (cartelle[k] == c) return ultima = k;
    return UINT32_MAX;
  }

  // `numero`: the folder's number when known (CartellaNota), else UINT32_MAX.
  void Metti(const archivio::Fissi& f, uint64_t t, uint32_t n, uint32_t numero = UINT32_MAX) {
    int32_t s = Slot(f.Id);
    if (s < 0) {
      s = int32_t(Numero());
      id.push_back(f.Id);
      uid.emplace_back();
      ticks.emplace_back();
      offset.emplace_back();
      dimensione.emplace_back();
      modifica.emplace_back();
      flag.emplace_back();
      cartella.emplace_back();
      testi.emplace_back();
      lunghezza.push_back(0);
      Indicizza(f.Id, s);
    }
    const size_t k = size_t(s);
    Tocca(k);
    uid[k] = f.Uid;
    ticks[k] = f.Ticks;
    offset[k] = f.Offset;
    dimensione[k] = f.Dimensione;
    modifica[k] = f.ModificaTick;
    flag[k] = f.Flag;
    cartella[k] = numero < cartelle.size() ? numero : NumeroCartella(f.Cartella);
    testi[k] = t;
    lunghezza[k] = n;
  }

  bool Togli(int32_t i) {
    int32_t s = Slot(i);
    if (s < 0) return false;
    const size_t k = size_t(s), ultimo = Numero() - 1;
    Tocca(k);
    Tocca(ultimo);
    if (k != ultimo) {
      id[k] = id[ultimo];
      uid[k] = uid[ultimo];
      ticks[k] = ticks[ultimo];
      offset[k] = offset[ultimo];
      dimensione[k] = dimensione[ultimo];
      modifica[k] = modifica[ultimo];
      flag[k] = flag[ultimo];
      cartella[k] = cartella[ultimo];
      testi[k] = testi[ultimo];
      lunghezza[k] = lunghezza[ultimo];
      Indicizza(id[k], s);
    }
    id.pop_back();
    uid.pop_back();
    ticks.pop_back();
    offset.pop_back();
    dimensione.pop_back();
    modifica.pop_back();
    flag.pop_back();
    cartella.pop_back();
    testi.pop_back();
    lunghezza.pop_back();
    Indicizza(i, -1);
    return true;
  }

  int64_t UtcTicks(size_t s) const { return ticks[s] - int64_t(offset[s]) * kTicksPerMinuto; }

  // The fields a record and its fixed fields share.
  template <class R>
  void Comuni(size_t s, R& r) const {
    r.Id = id[s];
    r.Uid = uid[s];
    if (ticks[s] == archivio::kSenzaData) r.Data.reset();
    else r.Data = ODataOraOffset{ticks[s], offset[s]};
    r.Dimensione = dimensione[s];
    r.ModificaTick = modifica[s];
    r.Flag = OMailFlags(flag[s]);
  }

  void Costruisci(size_t s, OMailRecord& r) const {
    Comuni(s, r);
    r.Cartella.assign(cartelle[cartella[s]]);
    std::string_view t = Testi(s);
    // However the records are asked for (a walk, one by one, a list of ids), the texts read
    // stay few in memory: every so many, the mapped pages go back.
    if (letti.fetch_add(1, std::memory_order_relaxed) + 1 >= kLettiPerRilascio) {
      letti.store(0, std::memory_order_relaxed);
      DopoLaVisita();
    }
    // Checked when read from the log or written by this table: a failure here is bytes the
    // table no longer holds, and gives no texts rather than another record's.
    if (!archivio::LeggiTesti(reinterpret_cast<const unsigned char*>(t.data()), t.size(), &r)) {
      r.Da.clear();
      r.Oggetto.clear();
      r.MessageId.clear();
      r.A.reset();
      r.Etichette.clear();
    }
  }

  void Fisso(size_t s, OMailFissi& r) const {
    Comuni(s, r);
    r.NumeroCartella = cartella[s];
    r.Cartella = cartelle[r.NumeroCartella];
  }

  // After a walk of every record: the mapped pages go back to the system's cache.
  void DopoLaVisita() const {
    if (mappa.Valido() >= kMappaDaRilasciare) mappa.RilasciaTutto();
  }
  static constexpr size_t kLettiPerRilascio = 16384;
  // Records built since the pages last went back; walks side by side count together.
  mutable std::atomic<size_t> letti{0};

  // One entry of the log decoded for the replay: a record's fixed fields, or the id it removes.
  struct Voce {
    archivio::Fissi f;
    size_t file = 0;  // where its body starts in the file
    uint32_t testi = 0;
    uint32_t cartella = UINT32_MAX;  // its folder's number, when already known
    bool via = false;
  };
  // False for a body the replay does not take; `conTesti`: the texts are checked too (a body
  // found sound before need not be).
  static bool Decodifica(std::string_view corpo, size_t file, Voce& v, bool conTesti) {
    if (corpo.empty()) return false;
    const auto* pl = reinterpret_cast<const unsigned char*>(corpo.data()) + 1;
    const size_t n = corpo.size() - 1;
    v.file = file;
    switch (corpo[0]) {
      case 1:
        if (!archivio::LeggiFissi(pl, n, v.f)) return false;
        if (conTesti && !archivio::LeggiTesti(pl + v.f.Testi, n - v.f.Testi, nullptr)) return false;
        v.testi = uint32_t(n - v.f.Testi);
        v.via = false;
        return true;
      case 2:
        if (n < 4) return false;
        std::memcpy(&v.f.Id, pl, 4);
        v.via = true;
        return true;
      default: return false;
    }
  }

  void Applica(const Voce& v) {
    if (v.via) Togli(v.f.Id);
    else Metti(v.f, uint64_t(v.file + 1 + v.f.Testi), v.testi, v.cartella);
    if (v.file >= copertoOrdine) dopoOrdine.push_back(v.f.Id);
  }

  bool Riproduci(std::string_view corpo, size_t file) {
    Voce v;
    if (!Decodifica(corpo, file, v, true)) return false;
    Applica(v);
    return true;
  }
};

namespace {

// "perdata.dat": the date order as the table stood at a length of its log. "OLDT", version 2, the
// log length covered, the 16 log bytes before it (a log cut and grown again past it has others),
// the count and the number of blocks; per block its first UTC ticks and FNV-1a; FNV-1a of all
// before it; padding to 8; then the blocks, each the ticks of its entries by date and their ids
// (one run of bytes, read at once). A question reads the head, then checks only the blocks it reads.
constexpr size_t kPerBlocco = 2048;
constexpr size_t kTestaDate = 8 + 8 + 16 + 4 + 4;
const std::string kFirmaDate("OLDT\x02\x00\x00\x00", 8);
// Ids written or removed since the order was saved that are kept apart; beyond them the order is
// saved again, merged with them.
constexpr size_t kMassimoToccati = 16384;
// A close with this many of them saves the order again.
constexpr size_t kRinnovoAllaChiusura = 1024;

size_t InizioVoci(size_t blocchi) { return (kTestaDate + 12 * blocchi + 4 + 7) / 8 * 8; }

template <typename T>
T Leggi(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

bool PrimaData(const std::pair<int64_t, int32_t>& a, const std::pair<int64_t, int32_t>& b) { return a.first < b.first; }

}  // namespace

struct OMailTable::OrdineDate {
  // The entries, mapped from the file or (when it could not be written) held here.
  OMappaFile mappa;
  std::string propri;
  const char* voci = nullptr;
  size_t n = 0;
  std::vector<int64_t> primi;
  std::vector<uint32_t> somme;
  std::vector<uint8_t> sani;
  int64_t coperto = 0;
  bool pronto = false;
  // Every change since the order was saved is in `toccati` (and `nuove` for those dated).
  bool traccia = false;
  std::unordered_set<int32_t> toccati;
  std::unordered_map<int32_t, int64_t> nuove;

  void Segna(int32_t id, std::optional<int64_t> utc) {
    toccati.insert(id);
    if (utc) nuove[id] = *utc;
    else nuove.erase(id);
  }

  const char* Blocco(size_t b) const { return voci + 12 * kPerBlocco * b; }
  const char* IdDel(size_t b) const { return Blocco(b) + 8 * (FineBlocco(b) - b * kPerBlocco); }
  int64_t Ticks(size_t i) const { return Leggi<int64_t>(Blocco(i / kPerBlocco) + 8 * (i % kPerBlocco)); }
  int32_t Id(size_t i) const { return Leggi<int32_t>(IdDel(i / kPerBlocco) + 4 * (i % kPerBlocco)); }
  size_t Blocchi() const { return primi.size(); }
  size_t FineBlocco(size_t b) const { return std::min(n, (b + 1) * kPerBlocco); }

  void Lascia() {
    OMappaFile vuota;
    mappa.Scambia(vuota);
    propri = {};
    voci = nullptr;
    n = 0;
    primi = {};
    somme = {};
    sani = {};
    pronto = false;
    traccia = false;
    toccati = {};
    nuove = {};
  }

  // The head of a file (the log length it covers, the directory); the entries are not read.
  bool Testa(const std::string& percorso) {
    Lascia();
    std::error_code ec;
    const auto dim = fs::file_size(percorso, ec);
    if (ec || dim < InizioVoci(0) || !mappa.Apri(percorso, size_t(dim))) return false;
    const char* d = mappa.Dati();
    if (std::memcmp(d, kFirmaDate.data(), 8) != 0) return false;
    const uint32_t conta = Leggi<uint32_t>(d + 32), blocchi = Leggi<uint32_t>(d + 36);
    if (blocchi != (conta + kPerBlocco - 1) / kPerBlocco || InizioVoci(blocchi) + 12 * uint64_t(conta) != dim ||
        Leggi<uint32_t>(d + kTestaDate + 12 * blocchi) != Fnv1a(d, kTestaDate + 12 * blocchi))
      return false;
    coperto = Leggi<int64_t>(d + 8);
    n = conta;
    primi.resize(blocchi);
    somme.resize(blocchi);
    for (size_t b = 0; b < blocchi; ++b) {
      primi[b] = Leggi<int64_t>(d + kTestaDate + 12 * b);
      somme[b] = Leggi<uint32_t>(d + kTestaDate + 12 * b + 8);
      if (b > 0 && primi[b] < primi[b - 1]) return false;
    }
    sani.assign(blocchi, 0);
    voci = d + InizioVoci(blocchi);
    // A question reads a run of entries: the pages around the first one read are read with it.
    mappa.Consiglia(OMappaFile::Lettura::Normale);
    return true;
  }

  // Blocks held in memory, as the file would hold them.
  void Propri(std::string blocchi, size_t conta, std::vector<int64_t> primiBlocchi) {
    Lascia();
    propri = std::move(blocchi);
    voci = propri.data();
    n = conta;
    primi = std::move(primiBlocchi);
    sani.assign(primi.size(), 1);
    pronto = traccia = true;
  }

  // Block `b` matches its checksum and its place in the order, checked once.
  bool Sano(size_t b) {
    if (sani[b]) return true;
    if (!Integro(b)) return false;
    sani[b] = 1;
    return true;
  }
  // The same check, nothing noted: for a reader beside the questions.
  bool Integro(size_t b) const {
    if (sani[b]) return true;
    const size_t da = b * kPerBlocco, a = FineBlocco(b);
    const uint32_t h = Fnv1a(Blocco(b), 12 * (a - da));
    bool ok = h == somme[b] && Ticks(da) == primi[b] && (b + 1 == Blocchi() || Ticks(a - 1) <= primi[b + 1]);
    for (size_t i = da + 1; ok && i < a; ++i) ok = Ticks(i - 1) <= Ticks(i);
    return ok;
  }

  // The first entry dated at `v` or later (`oltre`: later only); none when a block read is damaged.
  std::optional<size_t> Posizione(int64_t v, bool oltre) {
    const auto j = size_t(
        (oltre ? std::upper_bound(primi.begin(), primi.end(), v) : std::lower_bound(primi.begin(), primi.end(), v)) -
        primi.begin());
    if (j == 0) return 0;
    const size_t b = j - 1;
    if (!Sano(b)) return std::nullopt;
    size_t lo = b * kPerBlocco, hi = FineBlocco(b);
    while (lo < hi) {
      const size_t m = lo + (hi - lo) / 2;
      if (oltre ? Ticks(m) <= v : Ticks(m) < v) lo = m + 1;
      else hi = m;
    }
    return lo;
  }

  // The entries dated from `min` to `max`, [lo, hi), every block of them checked.
  bool Tratto(int64_t min, int64_t max, size_t& lo, size_t& hi) {
    const auto da = Posizione(min, false), a = Posizione(max, true);
    if (!da || !a) return false;
    lo = *da;
    hi = std::max(*da, *a);
    for (size_t b = lo / kPerBlocco; b * kPerBlocco < hi; ++b)
      if (!Sano(b)) return false;
    return true;
  }
};

namespace {
// "<log>.verificata": "OMTV", version 1, the piece size (u32), the count of windows (u32); per
// window its start and end (u64), then per piece its CRC-32C and first frame (u32 each); FNV-1a of
// all before it.
// The windows come in the log's order; past the saved columns' length they start there, so a gap
// may come before them.
const std::string kFirmaVerificate("OMTV\x01\x00\x00\x00", 8);

size_t Pezzi(size_t da, size_t a, size_t pezzo) { return (a - da + pezzo - 1) / pezzo; }

// The CRC-32C of each piece of [da, a), on several threads.
std::vector<uint32_t> CrcPezzi(std::string_view d, size_t da, size_t a, size_t pezzo, size_t fili) {
  std::vector<uint32_t> v(Pezzi(da, a, pezzo));
  std::atomic<size_t> prossimo{0};
  VelFili::Parallelo(std::min(fili, v.size()), [&] {
    for (size_t k; (k = prossimo.fetch_add(1)) < v.size();) {
      const size_t i = da + k * pezzo;
      v[k] = Crc32c(d.data() + i, std::min(a, i + pezzo) - i);
    }
  });
  return v;
}
}  // namespace

OMailTable::Verificata OMailTable::Annota(std::string_view d, size_t da, size_t a, size_t pezzo, size_t fili,
                                          const std::vector<size_t>& inizi) {
  Verificata v{da, a, CrcPezzi(d, da, a, pezzo, fili), {}};
  v.Primo.assign(v.Crc.size(), UINT32_MAX);
  for (size_t s : inizi)
    if (s >= da && s < a && v.Primo[(s - da) / pezzo] == UINT32_MAX)
      v.Primo[(s - da) / pezzo] = uint32_t((s - da) % pezzo);
  return v;
}

std::vector<OMailTable::Verificata> OMailTable::LeggiVerificate(const std::string& percorso, size_t pezzo) {
  std::error_code ec;
  const auto t = OFile::Leggi(percorso, ec);
  if (!t || t->size() < 20 || t->size() > (size_t(1) << 24) || t->compare(0, 8, kFirmaVerificate) != 0) return {};
  const char* b = t->data();
  const size_t fine = t->size() - 4;
  if (Leggi<uint32_t>(b + fine) != Fnv1a(b, fine) || Leggi<uint32_t>(b + 8) != pezzo) return {};
  const uint32_t n = Leggi<uint32_t>(b + 12);
  std::vector<Verificata> v;
  size_t i = 16;
  for (uint32_t w = 0; w < n; ++w) {
    if (fine - i < 16) return {};
    Verificata f{size_t(Leggi<uint64_t>(b + i)), size_t(Leggi<uint64_t>(b + i + 8)), {}, {}};
    i += 16;
    if (f.A <= f.Da || (!v.empty() && f.Da < v.back().A) || Pezzi(f.Da, f.A, pezzo) > (fine - i) / 8) return {};
    f.Crc.resize(Pezzi(f.Da, f.A, pezzo));
    f.Primo.resize(f.Crc.size());
    for (size_t k = 0; k < f.Crc.size(); ++k, i += 8) {
      f.Crc[k] = Leggi<uint32_t>(b + i);
      f.Primo[k] = Leggi<uint32_t>(b + i + 4);
      if (f.Primo[k] != UINT32_MAX && f.Primo[k] >= std::min(pezzo, f.A - f.Da - k * pezzo)) return {};
    }
    v.push_back(std::move(f));
  }
  if (i != fine) return {};
  return v;
}

void OMailTable::ScriviVerificate(const std::string& percorso, size_t pezzo, const std::vector<Verificata>& v) {
  // Only a quicker way through the checks: a failure is logged, and the next opening checks all.
  try {
    std::string d = kFirmaVerificate;
    auto metti = [&d](auto x) { d.append(reinterpret_cast<const char*>(&x), sizeof x); };
    metti(uint32_t(pezzo));
    metti(uint32_t(v.size()));
    for (const auto& f : v) {
      metti(uint64_t(f.Da));
      metti(uint64_t(f.A));
      for (size_t k = 0; k < f.Crc.size(); ++k) {
        metti(f.Crc[k]);
        metti(f.Primo[k]);
      }
    }
    metti(Fnv1a(d.data(), d.size()));
    OAtomicFile::ScriviByte(percorso, d, false);
  } catch (const std::exception& e) {
    VelLog::Errore("controlli della tabella non scritti", e);
  }
}

namespace {
// "<log>.colonne": "OMTC", version 1; the log length L it stands for; where the log bytes it was
// taken beside start (64 KiB before L, or the log's header) and their CRC-32C up to L; the count
// of records, of folders and of ids changed since the saved date order; that order's length (-1
// for none); the folders (u32 length, bytes); those ids; padding to 8; the columns one after
// another, each every slot's value; CRC-32C of all before it.
const std::string kFirmaColonne("OMTC\x01\x00\x00\x00", 8);
constexpr size_t kTestaColonne = 48;
constexpr size_t kLogRiconosciuto = size_t(64) << 10;
constexpr size_t kPerRecordColonne = 6 * 4 + 4 * 8;

size_t InizioRiconosciuto(size_t inizio, size_t coperto) {
  return coperto - inizio > kLogRiconosciuto ? coperto - kLogRiconosciuto : inizio;
}

bool LeggiTutto(int fd, void* p, size_t n) {
  auto* b = static_cast<char*>(p);
  while (n > 0) {
    const ssize_t r = ::read(fd, b, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    b += r;
    n -= size_t(r);
  }
  return true;
}

void ScriviTutto(int fd, const void* p, size_t n) {
  const auto* b = static_cast<const char*>(p);
  while (n > 0) {
    const ssize_t r = ::write(fd, b, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) throw std::system_error(errno, std::generic_category(), "scrittura delle colonne");
    b += r;
    n -= size_t(r);
  }
}
}  // namespace

bool OMailTable::LeggiColonne(size_t inizio, size_t fine, int64_t& ordine, std::vector<int32_t>& toccati) {
  OFd fd(::open(pColonne_.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd.Valido() || ::fstat(fd.get(), &st) != 0 || size_t(st.st_size) < kTestaColonne + 4) return false;
  const size_t dim = size_t(st.st_size);
  uint32_t crc = 0;
  auto leggi = [&](void* p, size_t n) {
    if (!LeggiTutto(fd.get(), p, n)) return false;
    crc = Crc32c(p, n, crc);
    return true;
  };
  char t[kTestaColonne];
  if (!leggi(t, sizeof t) || std::memcmp(t, kFirmaColonne.data(), 8) != 0) return false;
  const uint64_t coperto = Leggi<uint64_t>(t + 8), da = Leggi<uint64_t>(t + 16);
  const uint32_t n = Leggi<uint32_t>(t + 28), nCartelle = Leggi<uint32_t>(t + 32), nToccati = Leggi<uint32_t>(t + 36);
  if (coperto < inizio || coperto > fine || da != InizioRiconosciuto(inizio, size_t(coperto)) ||
      uint64_t(n) * kPerRecordColonne > dim - kTestaColonne - 4)
    return false;
  // The log it was taken beside: the same bytes before that length.
  const std::string prima = log_->Intervallo(int64_t(da), int64_t(coperto));
  if (prima.size() != coperto - da || Crc32c(prima.data(), prima.size()) != Leggi<uint32_t>(t + 24)) return false;
  const size_t resto = dim - kTestaColonne - 4 - size_t(n) * kPerRecordColonne;
  if (resto > (size_t(1) << 26)) return false;
  std::string v(resto, '\0');
  if (!leggi(v.data(), v.size())) return false;
  size_t i = 0;
  std::vector<std::string> cartelle;
  for (uint32_t k = 0; k < nCartelle; ++k) {
    if (resto - i < 4) return false;
    const uint32_t l = Leggi<uint32_t>(v.data() + i);
    i += 4;
    if (l > resto - i) return false;
    cartelle.emplace_back(v.data() + i, l);
    i += l;
  }
  if (uint64_t(nToccati) * 4 > resto - i) return false;
  std::vector<int32_t> ids(nToccati);
  if (nToccati > 0) std::memcpy(ids.data(), v.data() + i, 4 * size_t(nToccati));
  i += 4 * size_t(nToccati);
  if ((kTestaColonne + i + 7) / 8 * 8 != kTestaColonne + resto) return false;

  auto& c = *c_;
  c.Riserva(n + (fine - coperto) / 48 + 16);
  bool ok = true;
  Colonne::PerColonna(c, [&](auto& colonna, auto) {
    colonna.resize(n);
    ok = ok && leggi(colonna.data(), n * sizeof colonna[0]);
  });
  uint32_t somma = 0;
  ok = ok && LeggiTutto(fd.get(), &somma, 4) && somma == crc;
  // Sound as written: what it names is still checked against what the table can hold.
  for (size_t k = 0; ok && k < n; ++k)
    ok = c.cartella[k] < nCartelle && c.testi[k] >= inizio && c.testi[k] + c.lunghezza[k] <= coperto;
  const size_t limite = 2 * size_t(n) + 65536;
  size_t densa = 0;
  for (size_t k = 0; ok && k < n; ++k)
    if (c.id[k] >= 0 && size_t(c.id[k]) < limite) densa = std::max(densa, size_t(c.id[k]) + 1);
  if (ok) c.densa.assign(densa, -1);
  for (size_t k = 0; ok && k < n; ++k) {
    const int32_t x = c.id[k];
    if (x < 0 || size_t(x) >= densa) {
      ok = c.sparsa.emplace(x, int32_t(k)).second;
    } else {
      ok = c.densa[size_t(x)] < 0;
      c.densa[size_t(x)] = int32_t(k);
    }
  }
  for (uint32_t k = 0; ok && k < nCartelle; ++k) ok = c.numeroCartella.emplace(cartelle[k], k).second;
  if (!ok) {
    c.Svuota();
    return false;
  }
  c.cartelle = std::move(cartelle);
  ordine = Leggi<int64_t>(t + 40);
  toccati = std::move(ids);
  dallaCopia_ = copiaColonne_ = size_t(coperto);
  return true;
}

bool OMailTable::ColonneDovute() const {
  const size_t lunghezza = size_t(log_->Lunghezza());
  return lunghezza > copiaColonne_ && lunghezza - copiaColonne_ >= std::max(CodaColonne, copiaColonne_ / 16);
}

void OMailTable::ScriviColonne(bool accanto) {
  // Only a quicker open: a failure is logged, and the next open replays more of the log.
  const std::string nuova = pColonne_ + ".nuova";
  auto& c = *c_;
  size_t n = 0, coperto = 0;
  std::string testa;
  {
    std::shared_lock g(m_, std::defer_lock);
    if (accanto) g.lock();
    if (!log_->Aperto()) return;
    const size_t inizio = size_t(log_->Inizio());
    coperto = size_t(log_->Lunghezza());
    n = c.Numero();
    const size_t da = InizioRiconosciuto(inizio, coperto);
    const std::string prima = log_->Intervallo(int64_t(da), int64_t(coperto));
    const auto& o = *ordine_;
    const bool conOrdine = o.pronto && o.traccia && o.mappa.Mappato();
    auto metti = [&testa](auto x) { testa.append(reinterpret_cast<const char*>(&x), sizeof x); };
    testa = kFirmaColonne;
    metti(uint64_t(coperto));
    metti(uint64_t(da));
    metti(Crc32c(prima.data(), prima.size()));
    metti(uint32_t(n));
    metti(uint32_t(c.cartelle.size()));
    metti(uint32_t(conOrdine ? o.toccati.size() : 0));
    metti(int64_t(conOrdine ? o.coperto : -1));
    for (const auto& x : c.cartelle) {
      metti(uint32_t(x.size()));
      testa += x;
    }
    if (conOrdine)
      for (int32_t id : o.toccati) metti(id);
    testa.resize((testa.size() + 7) / 8 * 8, '\0');
    // From here on a change keeps what it overwrites among these slots for the copy.
    if (accanto) c.foto = n;
  }
  bool scritta = false;
  try {
    OFd fd(::open(nuova.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd.Valido()) throw std::system_error(errno, std::generic_category(), "colonne non create");
    uint32_t crc = 0;
    auto scrivi = [&](const void* p, size_t k) {
      crc = Crc32c(p, k, crc);
      ScriviTutto(fd.get(), p, k);
    };
    scrivi(testa.data(), testa.size());
    std::string pezzo, offset;
    bool fermata = false;
    // Slots [a, b) of a column as the copy takes them; under the lock.
    auto prendi = [&c](const auto& colonna, auto campo, size_t a, size_t b, std::string& out) {
      using T = typename std::decay_t<decltype(colonna)>::value_type;
      out.resize((b - a) * sizeof(T));
      const size_t fino = std::min(b, colonna.size());
      if (fino > a) std::memcpy(out.data(), colonna.data() + a, (fino - a) * sizeof(T));
      for (auto it = c.salvate.lower_bound(uint32_t(a)); it != c.salvate.end() && it->first < b; ++it) {
        const T x = it->second.*campo;
        std::memcpy(out.data() + (it->first - a) * sizeof(T), &x, sizeof(T));
      }
    };
    Colonne::PerColonna(c, [&](auto& colonna, auto campo) {
      using T = typename std::decay_t<decltype(colonna)>::value_type;
      const size_t per = std::max<size_t>(PezzoColonne / sizeof(T), 1);
      const bool date = static_cast<const void*>(&colonna) == static_cast<const void*>(&c.ticks);
      for (size_t a = 0; a < n && !fermata; a += per) {
        const size_t b = std::min(n, a + per);
        {
          std::shared_lock g(m_, std::defer_lock);
          if (accanto) g.lock();
          if (accanto && Chiudendo()) {
            fermata = true;
            return;
          }
          prendi(colonna, campo, a, b, pezzo);
          if (date) prendi(c.offset, &Colonne::Riga::offset, a, b, offset);
        }
        // A date as the log keeps it (to the millisecond), as a replay would give it.
        for (size_t k = 0; date && k < b - a; ++k) {
          const int64_t x = Leggi<int64_t>(pezzo.data() + 8 * k);
          if (x == archivio::kSenzaData) continue;
          const int32_t o = Leggi<int32_t>(offset.data() + 4 * k);
          const int64_t y = ODataOraOffset::DaUtc(ODataOra::DaUnixMs(ODataOraOffset{x, o}.UnixMs()), o).Ticks;
          std::memcpy(pezzo.data() + 8 * k, &y, 8);
        }
        scrivi(pezzo.data(), pezzo.size());
      }
    });
    if (!fermata) {
      ScriviTutto(fd.get(), &crc, 4);
      fd.Chiudi();
      if (::rename(nuova.c_str(), pColonne_.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "colonne non rinominate");
      scritta = true;
    }
  } catch (const std::exception& e) {
    VelLog::Errore("colonne della tabella non scritte", e);
  }
  if (!scritta) ::unlink(nuova.c_str());
  std::unique_lock g(m_, std::defer_lock);
  if (accanto) g.lock();
  c.foto = 0;
  c.salvate.clear();
  if (scritta) copiaColonne_ = std::max(copiaColonne_, coperto);
}

OMailTable::OMailTable(std::string percorso)
    : percorso_(std::move(percorso)),
      c_(std::make_unique<Colonne>()),
      ordine_(std::make_unique<OrdineDate>()),
      pDate_((fs::path(percorso_).parent_path() / "perdata.dat").string()),
      pVerificate_(percorso_ + ".verificata"),
      pColonne_(percorso_ + ".colonne") {
  pPagina_ = (fs::path(percorso_).parent_path() / "primapagina.dat").string();
  OCartelle::CreaPrivate(fs::path(percorso_).parent_path());
  if (!OAppendLog::Riconosciuto(percorso_, archivio::FormatoLog())) {
    // Not a record table: keep it aside untouched and start empty; the reconciliation
    // registers the message files again.
    std::string aparte = percorso_ + ".estraneo-" + std::to_string(ODataOra::AdessoUtc().Ticks);
    std::error_code ec;
    fs::rename(percorso_, aparte, ec);
    if (ec) throw OArchivioException("tabella non leggibile: " + percorso_);
    VelLog::Errore("tabella.log non riconosciuta, spostata in " + aparte);
    estraneo_ = true;
  }
  log_ = std::make_unique<OAppendLog>(percorso_, archivio::FormatoLog());
  const size_t inizio = size_t(log_->Inizio()), fine = size_t(log_->Lunghezza());
  c_->base = fine;
  copiaColonne_ = inizio;
  if (fine <= inizio) return;
  // The saved date order's head: what the replay finds past it is what changed since.
  int64_t coperto = ordine_->Testa(pDate_) ? ordine_->coperto : -1;
  // The saved columns: the replay starts where they stand.
  int64_t ordineCopia = -1;
  std::vector<int32_t> toccatiCopia;
  const size_t da = LeggiColonne(inizio, fine, ordineCopia, toccatiCopia) ? copiaColonne_ : inizio;
  if (coperto >= 0 && size_t(coperto) < da) {
    // The order is older than the columns: what changed between them is what the copy names
    // against that same order; against another, the order is built again when asked.
    if (ordineCopia == coperto) {
      c_->dopoOrdine = std::move(toccatiCopia);
      c_->copertoOrdine = da;
    } else {
      ordine_->Lascia();
      coperto = -1;
    }
  } else if (coperto >= 0) {
    c_->copertoOrdine = size_t(coperto);
  }

  // The texts stay in the file: the log is walked through a mapping, and the pages behind the
  // walk are given back as it goes, so that neither the file nor its records' texts stay resident.
  // Where no mapping can be had, the file is read into the copy of the tail instead.
  const bool mappato = c_->mappa.Apri(percorso_, fine);
  if (mappato) {
    c_->mappa.Consiglia(OMappaFile::Lettura::InOrdine);
  } else {
    c_->coda = std::string(inizio, '\0') + log_->Intervallo(int64_t(inizio), int64_t(fine));
    c_->coda.resize(fine);
  }
  // The smallest entry takes about fifty bytes: enough room for every record without a copy of
  // the columns while they fill (room never used is never touched).
  if (da == inizio) c_->Riserva((fine - inizio) / 48 + 16);
  const std::string_view d = mappato ? std::string_view(c_->mappa.Dati(), fine) : std::string_view(c_->coda);
  const auto& formato = log_->Formato();
  // The checks of the frames take most of the walk: a window of the file at a time, its frames
  // are found from their lengths alone, checked on several threads, then replayed in order up to
  // the first one that fails. A window whose bytes still give the CRC-32C noted when its frames
  // were last found sound needs no check of its own.
  const bool conLunghezze = formato.Tipo == OFormatoLog::Cornice::Controllata;
  const size_t passo = std::max<size_t>(PassoVerifica, 64);
  constexpr size_t kBlocco = 512;
  const size_t fili = conLunghezze ? std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8) : 1;
  const size_t pezzo = std::max<size_t>(passo / 8, 64);
  const std::vector<Verificata> note = LeggiVerificate(pVerificate_, pezzo);
  // Those before the saved columns are kept for an open without them.
  std::vector<Verificata> verificate;
  for (const auto& n : note)
    if (n.A <= da) verificate.push_back(n);
  bool contigue = true;  // every window so far is sound and noted
  // A noted window: each piece checked against its value, framed from its first frame and
  // decoded, all on several threads; false when any piece differs from the note.
  std::vector<std::vector<Colonne::Voce>> parti;
  auto leggiNota = [&](const Verificata& n) {
    const size_t m = n.Primo.size();
    std::vector<size_t> da(m, SIZE_MAX), a(m, n.A);
    for (size_t k = m, dopo = n.A; k-- > 0;) {
      a[k] = dopo;
      if (n.Primo[k] != UINT32_MAX) dopo = da[k] = n.Da + k * pezzo + n.Primo[k];
    }
    if (m == 0 || da[0] != n.Da) return false;
    parti.resize(m);
    std::atomic<bool> ok{true};
    std::atomic<size_t> prossimo{0};
    VelFili::Parallelo(std::min(fili, m), [&] {
      uint32_t ultima = 0;
      for (size_t k; (k = prossimo.fetch_add(1)) < m;) {
        auto& voci = parti[k];
        voci.clear();
        const size_t i = n.Da + k * pezzo;
        if (Crc32c(d.data() + i, std::min(n.A, i + pezzo) - i) != n.Crc[k]) ok = false;
        size_t p = da[k];
        for (; ok && p < a[k] && a[k] - p >= 8;) {
          const auto* q = reinterpret_cast<const unsigned char*>(d.data() + p);
          const size_t lungo =
              (size_t(q[0]) | size_t(q[1]) << 8 | size_t(q[2]) << 16 | size_t(q[3]) << 24) + formato.NonContati;
          Colonne::Voce e;
          if (lungo > a[k] - p - 8 || !Colonne::Decodifica(d.substr(p + 4, lungo), p + 4, e, false)) break;
          e.cartella = e.via ? UINT32_MAX : c_->CartellaNota(e.f.Cartella, ultima);
          voci.push_back(e);
          p += 8 + lungo;
        }
        if (da[k] != SIZE_MAX && p != a[k]) ok = false;
      }
    });
    return ok.load();
  };
  size_t nota = 0;
  std::vector<size_t> inizi;
  std::vector<uint8_t> sano;
  std::vector<Colonne::Voce> voci;
  size_t pos = da, rilasciato = da / 4096 * 4096;
  while (pos < fine) {
    while (nota < note.size() && note[nota].Da < pos) ++nota;
    const Verificata* v = nota < note.size() && note[nota].Da == pos && note[nota].A <= fine ? &note[nota] : nullptr;
    // The window's pages mapped in at once, rather than a page fault at a time.
    c_->mappa.Prepara(pos, v ? v->A : std::min(fine, pos + passo + 65536));
    if (v && conLunghezze && leggiNota(*v)) {
      for (const auto& x : parti)
        for (const auto& e : x) c_->Applica(e);
      if (contigue) verificate.push_back(*v);
      pos = v->A;
    } else {
      inizi.clear();
      size_t p = pos;
      if (conLunghezze) {
        while (p < fine && p - pos < passo && fine - p >= 8) {
          const auto* q = reinterpret_cast<const unsigned char*>(d.data() + p);
          const size_t lungo =
              (size_t(q[0]) | size_t(q[1]) << 8 | size_t(q[2]) << 16 | size_t(q[3]) << 24) + formato.NonContati;
          if (lungo > fine - p - 8) break;
          inizi.push_back(p);
          p += 8 + lungo;
        }
      }
      if (inizi.empty()) {
        // One frame the plain way: a layout without lengths ahead, or the frame the lengths stop at.
        contigue = false;
        auto fr = formato.Fotogramma(d, pos);
        if (!fr || !c_->Riproduci(fr->first, size_t(fr->first.data() - d.data()))) break;
        pos = fr->second;
      } else {
        inizi.push_back(p);
        const size_t k = inizi.size() - 1;
        // Checked and decoded on several threads; only the columns are filled in order.
        sano.assign(k, 0);
        voci.resize(k);
        std::atomic<size_t> prossimo{0};
        VelFili::Parallelo(k >= 4 * kBlocco ? fili : 1, [&] {
          uint32_t ultima = 0;
          for (;;) {
            const size_t a = prossimo.fetch_add(kBlocco);
            if (a >= k) return;
            for (size_t i = a; i < std::min(k, a + kBlocco); ++i) {
              auto fr = formato.Fotogramma(d, inizi[i]);
              if (!fr || fr->second != inizi[i + 1]) continue;
              Colonne::Voce& e = voci[i];
              sano[i] = Colonne::Decodifica(fr->first, inizi[i] + 4, e, true);
              e.cartella = sano[i] && !e.via ? c_->CartellaNota(e.f.Cartella, ultima) : UINT32_MAX;
            }
          }
        });
        size_t i = 0;
        for (; i < k && sano[i]; ++i) c_->Applica(voci[i]);
        // A whole window found sound is noted; the last, shorter one grows with the log.
        if (contigue && i == k && p - pos >= passo) verificate.push_back(Annota(d, pos, p, pezzo, fili, inizi));
        else contigue = false;
        pos = inizi[i];
        if (i < k) break;
      }
    }
    if (pos - rilasciato >= passo) {
      c_->mappa.Rilascia(rilasciato, pos);
      rilasciato = pos / 4096 * 4096;
    }
  }
  if (verificate != note) ScriviVerificate(pVerificate_, pezzo, verificate);
  if (mappato) {
    c_->mappa.Limita(pos);
    c_->mappa.RilasciaTutto();
    c_->mappa.Consiglia(OMappaFile::Lettura::Normale);
    c_->base = pos;
  } else {
    c_->coda.resize(pos);
    c_->base = 0;
  }
  // What follows the last sound entry is cut, as a replay of the whole log would.
  if (pos < fine) log_->Rileggi(int64_t(pos), [](int64_t, std::string_view) { return false; });
  if (coperto >= 0) OrdineDopoApertura(coperto, c_->dopoOrdine);
  c_->copertoOrdine = SIZE_MAX;
  c_->dopoOrdine = {};
  // Many changes left by a process that did not close: merged into the saved order beside the
  // open, not in it (the questions meanwhile take them from memory). A long replay: the columns
  // saved after it.
  const bool rinnovo = ordine_->pronto && ordine_->toccati.size() > kMassimoToccati && RinnovoDopoApertura;
  if (rinnovo || ColonneDovute()) AvviaAccanto(rinnovo);
}

OMailTable::~OMailTable() { Dispose(); }

void OMailTable::AvviaAccanto(bool ordine) {
  if (Chiudendo() || accantoInCorso_.exchange(true)) return;
  // Never run in place (were no thread to be had): the caller may hold the lock.
  accanto_ = VelFili::Affiancato([this, ordine, chi = std::this_thread::get_id()] {
    if (std::this_thread::get_id() == chi) accantoInCorso_ = false;
    else Accanto(ordine);
  });
}

void OMailTable::Accanto(bool ordine) {
  struct Fine {
    std::atomic<bool>& f;
    ~Fine() { f = false; }
  } fine{accantoInCorso_};
  if (ordine) try {
      RinnovaAccanto();
    } catch (const std::exception& e) {
      VelLog::Errore("perdata.dat non rinnovato", e);
    }
  bool dovuta = false;
  {
    std::shared_lock g(m_);
    dovuta = !Chiudendo() && log_->Aperto() && ColonneDovute();
  }
  if (dovuta) ScriviColonne(true);
}

void OMailTable::AttendiAccanto() {
  VelFili::Affiancato a;
  {
    std::unique_lock g(m_);
    a = std::move(accanto_);
  }
  if (a.Valido()) try {
      a.Attendi();
    } catch (const std::exception& e) {
      VelLog::Errore("lavoro accanto alla tabella", e);
    }
}

void OMailTable::Dispose() {
  chiudendo_ = true;
  AttendiAccanto();
  std::unique_lock g(m_);
  if (log_ && log_->Aperto() && ordine_->pronto && ordine_->toccati.size() >= kRinnovoAllaChiusura) RinnovaOrdine();
  if (log_ && log_->Aperto() && ColonneDovute()) ScriviColonne(false);
  if (log_ && log_->Aperto() && pagina_) ScriviPagina(Ultimi(pagina_->Cartella, pagina_->Quante, pagina_->Fuori));
  if (log_) log_->Chiudi();
}

int32_t OMailTable::Conteggio() const {
  std::shared_lock g(m_);
  return int32_t(c_->Numero());
}

std::optional<OMailRecord> OMailTable::Trova(int32_t id) const {
  std::shared_lock g(m_);
  int32_t s = c_->Slot(id);
  if (s < 0) return std::nullopt;
  OMailRecord r;
  c_->Costruisci(size_t(s), r);
  return r;
}

std::vector<OMailRecord> OMailTable::Tutti() const {
  std::shared_lock g(m_);
  std::vector<OMailRecord> v(c_->Numero());
  for (size_t s = 0; s < v.size(); ++s) c_->Costruisci(s, v[s]);
  c_->DopoLaVisita();
  return v;
}

int32_t OMailTable::IdMassimo() const {
  std::shared_lock g(m_);
  int32_t m = 0;
  for (size_t i = c_->densa.size(); i-- > 0;)
    if (c_->densa[i] >= 0) {
      m = int32_t(i);
      break;
    }
  for (const auto& [k, s] : c_->sparsa) m = std::max(m, k);
  return m;
}

void OMailTable::Appendi(const std::string& entry) {
  if (!log_->Aperto()) throw OArchivioException("tabella chiusa");
  const int64_t pos = log_->AccodaIncorniciati(entry);
  c_->Accodato(size_t(pos), entry, *log_, percorso_);
}

void OMailTable::Scrivi(const OMailRecord& r) {
  const std::string pl = archivio::CodificaRecord(r);
  const size_t testi = archivio::InizioTesti(pl);
  const std::string e = archivio::Entry(1, pl);
  archivio::Fissi f;
  f.Id = r.Id;
  f.Uid = r.Uid;
  if (r.Data) {
    f.Ticks = r.Data->Ticks;
    f.Offset = r.Data->OffsetMinuti;
  }
  f.Dimensione = r.Dimensione;
  f.ModificaTick = r.ModificaTick;
  f.Flag = uint32_t(r.Flag);
  f.Cartella = r.Cartella;
  std::unique_lock g(m_);
  Appendi(e);
  // The texts as the entry holds them: its length, its type byte, then the payload.
  c_->Metti(f, c_->ultimaPosizione + 5 + testi, uint32_t(pl.size() - testi));
  Cambiato(r.Id);
  Toccato(r.Id, r.Data ? std::optional(r.Data->UtcTicks()) : std::nullopt);
}

void OMailTable::Toccato(int32_t id, std::optional<int64_t> utc) {
  auto& o = *ordine_;
  if (!o.traccia) return;
  o.Segna(id, utc);
  // Saved again here, on the writer's time, so that no question ever sorts the whole table; the
  // columns beside it, when due.
  if (o.toccati.size() > kMassimoToccati) {
    RinnovaOrdine();
    if (ColonneDovute()) AvviaAccanto(false);
  }
}

void OMailTable::OrdineDopoApertura(int64_t coperto, const std::vector<int32_t>& dopo) {
  auto& o = *ordine_;
  if (!o.mappa.Mappato() || o.coperto != coperto) return o.Lascia();
  if (coperto < log_->Inizio() + 16 || coperto > log_->Lunghezza() ||
      log_->Intervallo(coperto - 16, coperto) != std::string_view(o.mappa.Dati() + 16, 16))
    return o.Lascia();
  o.pronto = o.traccia = true;
  for (int32_t id : dopo) {
    const int32_t s = c_->Slot(id);
    o.Segna(id, s >= 0 && c_->ticks[size_t(s)] != archivio::kSenzaData ? std::optional(c_->UtcTicks(size_t(s)))
                                                                       : std::nullopt);
  }
}

namespace {
// The blocks of an order as "perdata.dat" holds them, their first ticks and checksums.
struct BlocchiOrdine {
  std::string corpo;
  std::vector<int64_t> primi;
  std::vector<uint32_t> somme;
};
BlocchiOrdine Blocchi(const std::vector<std::pair<int64_t, int32_t>>& voci) {
  const size_t blocchi = (voci.size() + kPerBlocco - 1) / kPerBlocco;
  BlocchiOrdine r{{}, std::vector<int64_t>(blocchi), std::vector<uint32_t>(blocchi)};
  r.corpo.reserve(12 * voci.size());
  for (size_t b = 0; b < blocchi; ++b) {
    const size_t da = b * kPerBlocco, a = std::min(voci.size(), da + kPerBlocco);
    for (size_t k = da; k < a; ++k) r.corpo.append(reinterpret_cast<const char*>(&voci[k].first), 8);
    for (size_t k = da; k < a; ++k) r.corpo.append(reinterpret_cast<const char*>(&voci[k].second), 4);
    r.primi[b] = voci[da].first;
    r.somme[b] = Fnv1a(r.corpo.data() + 12 * da, 12 * (a - da));
  }
  return r;
}
}  // namespace

void OMailTable::SalvaOrdine(const std::string& corpo, const std::vector<int64_t>& primi,
                             const std::vector<uint32_t>& somme, int64_t coperto) const {
  const size_t blocchi = primi.size();
  std::string d = kFirmaDate;
  d.append(reinterpret_cast<const char*>(&coperto), 8);
  d += log_->Intervallo(coperto - 16, coperto);
  const uint32_t conta = uint32_t(corpo.size() / 12), nb = uint32_t(blocchi);
  d.append(reinterpret_cast<const char*>(&conta), 4);
  d.append(reinterpret_cast<const char*>(&nb), 4);
  for (size_t b = 0; b < blocchi; ++b) {
    d.append(reinterpret_cast<const char*>(&primi[b]), 8);
    d.append(reinterpret_cast<const char*>(&somme[b]), 4);
  }
  const uint32_t h = Fnv1a(d.data(), d.size());
  d.append(reinterpret_cast<const char*>(&h), 4);
  d.resize(InizioVoci(blocchi), '\0');
  d += corpo;
  OAtomicFile::ScriviByte(pDate_, d, false);
}

void OMailTable::ScriviOrdine(const std::vector<std::pair<int64_t, int32_t>>& voci, bool soloInMemoria) const {
  auto [corpo, primi, somme] = Blocchi(voci);
  // Only a quicker way to an order the records give: a failure is logged, never raised, and the
  // order is held in memory instead.
  try {
    const int64_t coperto = log_->Lunghezza();
    if (!soloInMemoria && log_->Aperto() && coperto >= log_->Inizio() + 16) {
      SalvaOrdine(corpo, primi, somme, coperto);
      // Mapped back: only the blocks questions read stay in memory. They hold what was just
      // written from memory, so they need no check in this opening.
      if (ordine_->Testa(pDate_) && ordine_->coperto == coperto) {
        ordine_->sani.assign(ordine_->Blocchi(), 1);
        ordine_->pronto = ordine_->traccia = true;
        return;
      }
    }
  } catch (const std::exception& e) {
    VelLog::Errore("perdata.dat non scritto", e);
  }
  ordine_->Propri(std::move(corpo), voci.size(), std::move(primi));
}

void OMailTable::PreparaOrdine(bool nelFile) const {
  if (ordine_->pronto) return;
  std::vector<std::pair<int64_t, int32_t>> voci;
  voci.reserve(c_->Numero());
  for (size_t s = 0; s < c_->Numero(); ++s)
    if (c_->ticks[s] != archivio::kSenzaData) voci.emplace_back(c_->UtcTicks(s), c_->id[s]);
  // Mail mostly arrives in date order, and the slots keep the order of arrival.
  if (!std::is_sorted(voci.begin(), voci.end(), PrimaData)) std::sort(voci.begin(), voci.end(), PrimaData);
  ScriviOrdine(voci, !nelFile);
}

std::optional<std::vector<std::pair<int64_t, int32_t>>> OMailTable::OrdineFuso(bool segna) const {
  // The saved order less what changed since, merged with the dates of what changed; none when a
  // block of it is damaged (or, beside the questions, when the table closes).
  auto& o = *ordine_;
  std::vector<std::pair<int64_t, int32_t>> nuove;
  for (const auto& [id, t] : o.nuove) nuove.emplace_back(t, id);
  std::sort(nuove.begin(), nuove.end());
  std::vector<std::pair<int64_t, int32_t>> voci;
  voci.reserve(o.n + nuove.size());
  auto k = nuove.begin();
  for (size_t b = 0; b < o.Blocchi(); ++b) {
    if (segna ? !o.Sano(b) : !o.Integro(b) || Chiudendo()) return std::nullopt;
    for (size_t i = b * kPerBlocco; i < o.FineBlocco(b); ++i) {
      const int32_t id = o.Id(i);
      if (o.toccati.count(id)) continue;
      const int64_t t = o.Ticks(i);
      for (; k != nuove.end() && k->first < t; ++k) voci.push_back(*k);
      voci.emplace_back(t, id);
    }
  }
  voci.insert(voci.end(), k, nuove.end());
  return voci;
}

void OMailTable::RinnovaOrdine() const {
  // From the records when a block of the saved order is damaged.
  auto voci = OrdineFuso(true);
  if (!voci) {
    ordine_->Lascia();
    return PreparaOrdine();
  }
  ScriviOrdine(*voci);
}

void OMailTable::RinnovaAccanto() {
  // Merged and written while questions go on (changes wait), then taken up with what changed
  // meanwhile. A damaged block is left to the question that meets it.
  uint64_t versione = 0;
  int64_t coperto = 0, prima = 0;
  {
    std::shared_lock g(m_);
    auto& o = *ordine_;
    if (Chiudendo() || !o.pronto || o.toccati.size() <= kMassimoToccati || !log_->Aperto()) return;
    auto voci = OrdineFuso(false);
    if (!voci) return;
    auto [corpo, primi, somme] = Blocchi(*voci);
    voci = std::nullopt;
    versione = versione_;
    prima = o.coperto;
    coperto = log_->Lunghezza();
    try {
      SalvaOrdine(corpo, primi, somme, coperto);
    } catch (const std::exception& e) {
      VelLog::Errore("perdata.dat non scritto", e);
      return;
    }
  }
  std::unique_lock g(m_);
  auto& o = *ordine_;
  // The order saved again meanwhile (by a change, or a damaged block) is the newer one; changes
  // too many to name are kept as they are (the file written is sound for the next open).
  if (Chiudendo() || !o.pronto || o.coperto != prima || versione_ - versione > cambiati_.size()) return;
  const std::vector<int32_t> cambiati(cambiati_.end() - std::ptrdiff_t(versione_ - versione), cambiati_.end());
  if (!o.Testa(pDate_) || o.coperto != coperto) return o.Lascia();
  o.sani.assign(o.Blocchi(), 1);
  o.pronto = o.traccia = true;
  for (int32_t id : cambiati) {
    const int32_t s = c_->Slot(id);
    o.Segna(id, s >= 0 && c_->ticks[size_t(s)] != archivio::kSenzaData ? std::optional(c_->UtcTicks(size_t(s)))
                                                                       : std::nullopt);
  }
}

void OMailTable::TrattoOrdine(int64_t min, int64_t max, size_t& lo, size_t& hi) const {
  PreparaOrdine();
  for (int volta = 0; !ordine_->Tratto(min, max, lo, hi); ++volta) {
    // A damaged block: the order is built again from the records (held in memory if the file
    // written for it fails too).
    VelLog::Errore("perdata.dat guasto, ricostruito");
    ordine_->Lascia();
    PreparaOrdine(volta == 0);
  }
}

namespace {
// Ids ascending: by their bits, 11 at a time, when there are many.
void Ordina(std::vector<int32_t>& v) {
  if (v.size() < 4096) return std::sort(v.begin(), v.end());
  std::vector<uint32_t> a(v.size()), b(v.size());
  for (size_t i = 0; i < v.size(); ++i) a[i] = uint32_t(v[i]) ^ 0x80000000u;
  for (int passo = 0; passo < 3; ++passo) {
    const int sposta = 11 * passo;
    std::vector<size_t> conta(2049, 0);
    for (uint32_t x : a) ++conta[((x >> sposta) & 2047) + 1];
    for (size_t k = 1; k < conta.size(); ++k) conta[k] += conta[k - 1];
    for (uint32_t x : a) b[conta[(x >> sposta) & 2047]++] = x;
    a.swap(b);
  }
  for (size_t i = 0; i < v.size(); ++i) v[i] = int32_t(a[i] ^ 0x80000000u);
}
}  // namespace

std::vector<int32_t> OMailTable::IdTraDate(std::optional<int64_t> da, std::optional<int64_t> a) const {
  std::unique_lock g(m_);
  const int64_t min = da.value_or(INT64_MIN), max = a.value_or(INT64_MAX);
  std::vector<int32_t> ids;
  if (min > max) return ids;
  size_t lo = 0, hi = 0;
  TrattoOrdine(min, max, lo, hi);
  const auto& o = *ordine_;
  ids.resize(hi - lo);
  for (size_t i = lo; i < hi;) {
    const size_t b = i / kPerBlocco, fine = std::min(hi, o.FineBlocco(b));
    std::memcpy(ids.data() + (i - lo), o.IdDel(b) + 4 * (i - b * kPerBlocco), 4 * (fine - i));
    i = fine;
  }
  if (!o.toccati.empty()) {
    std::erase_if(ids, [&](int32_t id) { return o.toccati.count(id) > 0; });
    for (const auto& [id, t] : o.nuove)
      if (t >= min && t <= max) ids.push_back(id);
  }
  Ordina(ids);
  return ids;
}

size_t OMailTable::ContaTraDate(std::optional<int64_t> da, std::optional<int64_t> a) const {
  std::unique_lock g(m_);
  const int64_t min = da.value_or(INT64_MIN), max = a.value_or(INT64_MAX);
  if (min > max) return 0;
  size_t lo = 0, hi = 0;
  TrattoOrdine(min, max, lo, hi);
  return hi - lo + ordine_->nuove.size();
}

std::vector<int32_t> OMailTable::UltimiDi(const std::string& cartella, size_t quante,
                                          const std::unordered_set<int32_t>& fuori) const {
  std::unique_lock g(m_);
  auto ids = Ultimi(cartella, quante, fuori);
  if (!pagina_ && quante > 0) {
    pagina_ = Pagina{cartella, quante, fuori};
    ScriviPagina(ids);
  }
  return ids;
}

std::vector<int32_t> OMailTable::Ultimi(const std::string& cartella, size_t quante,
                                        const std::unordered_set<int32_t>& fuori) const {
  auto it = c_->numeroCartella.find(cartella);
  if (it == c_->numeroCartella.end() || quante == 0) return {};
  const uint32_t numero = it->second;
  std::vector<std::pair<int64_t, int32_t>> presi;
  auto prendi = [&](int32_t id, int64_t t) {
    const int32_t s = c_->Slot(id);
    if (s >= 0 && c_->cartella[size_t(s)] == numero && !fuori.count(id)) presi.emplace_back(t, id);
  };
  for (int volta = 0;; ++volta) {
    PreparaOrdine(volta == 0);
    auto& o = *ordine_;
    presi.clear();
    // What changed since the order was saved is kept apart: every dated one of them is a candidate.
    for (const auto& [id, t] : o.nuove) prendi(id, t);
    size_t dalFile = 0;
    bool guasto = false, basta = false;
    for (size_t b = o.Blocchi(); b-- > 0 && !basta;) {
      if (!o.Sano(b)) {
        guasto = true;
        break;
      }
      for (size_t i = o.FineBlocco(b); i-- > b * kPerBlocco;) {
        const int64_t t = o.Ticks(i);
        // Past `quante` of them only the ties of the last one taken are still wanted.
        if (dalFile >= quante && t < presi.back().first) {
          basta = true;
          break;
        }
        const int32_t id = o.Id(i);
        if (o.toccati.count(id)) continue;
        const size_t prima = presi.size();
        prendi(id, t);
        dalFile += presi.size() - prima;
      }
    }
    if (guasto) {
      VelLog::Errore("perdata.dat guasto, ricostruito");
      o.Lascia();
      continue;
    }
    std::sort(presi.begin(), presi.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    break;
  }
  std::vector<int32_t> ids;
  for (size_t k = 0; k < presi.size() && ids.size() < quante; ++k) ids.push_back(presi[k].second);
  if (ids.size() < quante) {
    // The dated ones ran out: the undated follow, the lower id first.
    std::vector<int32_t> senza;
    for (size_t s = 0; s < c_->Numero(); ++s)
      if (c_->cartella[s] == numero && c_->ticks[s] == archivio::kSenzaData && !fuori.count(c_->id[s]))
        senza.push_back(c_->id[s]);
    std::sort(senza.begin(), senza.end());
    for (size_t k = 0; k < senza.size() && ids.size() < quante; ++k) ids.push_back(senza[k]);
  }
  return ids;
}

namespace {
// "primapagina.dat": "OMPP", version 1, the log length covered and the 16 log bytes before it,
// whether the page is the whole folder, the folder, the ids left out, then each record's entry
// payload (u32 counts and lengths before them); FNV-1a of all before it.
const std::string kFirmaPagina("OMPP\x01\x00\x00\x00", 8);
// A log grown more than this since the page was saved is not read for it.
constexpr size_t kCodaPaginaMassima = size_t(1) << 20;

// Newest first, equal dates the lower id first, the undated last.
bool PrimaNellaPagina(const OMailRecord& a, const OMailRecord& b) {
  const int64_t x = a.Data ? a.Data->UtcTicks() : INT64_MIN, y = b.Data ? b.Data->UtcTicks() : INT64_MIN;
  return x != y ? x > y : a.Id < b.Id;
}

void Metti32(std::string& d, uint32_t v) { d.append(reinterpret_cast<const char*>(&v), 4); }

// The bytes [da, a) of a file; none when it holds fewer.
std::optional<std::string> Tratto(const std::string& percorso, int64_t da, int64_t a) {
  std::ifstream f(percorso, std::ios::binary);
  std::string b(size_t(a - da), '\0');
  if (!f || !f.seekg(da) || !f.read(b.data(), std::streamsize(b.size()))) return std::nullopt;
  return b;
}
}  // namespace

void OMailTable::ScriviPagina(const std::vector<int32_t>& ids) const {
  // Only a quicker first screen: a failure is logged, and the next start waits for the open.
  try {
    const int64_t coperto = log_->Lunghezza();
    if (coperto < log_->Inizio() + 16) return;
    std::string d = kFirmaPagina;
    d.append(reinterpret_cast<const char*>(&coperto), 8);
    d += log_->Intervallo(coperto - 16, coperto);
    d += char(ids.size() < pagina_->Quante);
    Metti32(d, uint32_t(pagina_->Cartella.size()));
    d += pagina_->Cartella;
    Metti32(d, uint32_t(pagina_->Fuori.size()));
    for (int32_t id : pagina_->Fuori) Metti32(d, uint32_t(id));
    Metti32(d, uint32_t(ids.size()));
    OMailRecord r;
    for (int32_t id : ids) {
      c_->Costruisci(size_t(c_->Slot(id)), r);
      const std::string pl = archivio::CodificaRecord(r);
      Metti32(d, uint32_t(pl.size()));
      d += pl;
    }
    Metti32(d, Fnv1a(d.data(), d.size()));
    OAtomicFile::ScriviByte(pPagina_, d, false);
  } catch (const std::exception& e) {
    VelLog::Errore("primapagina.dat non scritto", e);
  }
}

std::optional<OMailTable::PaginaSalvata> OMailTable::LeggiPaginaSalvata(const std::string& percorsoLog) {
  std::error_code ec;
  const auto t = OFile::Leggi((fs::path(percorsoLog).parent_path() / "primapagina.dat").string(), ec);
  if (!t || t->size() < 8 + 8 + 16 + 1 + 4 || t->size() > (size_t(1) << 24) || t->compare(0, 8, kFirmaPagina) != 0 ||
      Leggi<uint32_t>(t->data() + t->size() - 4) != Fnv1a(t->data(), t->size() - 4))
    return std::nullopt;
  const char* b = t->data();
  const size_t fine = t->size() - 4;
  size_t i = 33;
  bool ok = true;
  auto numero = [&]() -> uint32_t {
    if (fine - i < 4) {
      ok = false;
      return 0;
    }
    i += 4;
    return Leggi<uint32_t>(b + i - 4);
  };
  auto pezzo = [&](uint32_t n) {
    if (!ok || n > fine - i) {
      ok = false;
      return std::string_view();
    }
    i += n;
    return std::string_view(b + i - n, n);
  };
  const int64_t coperto = Leggi<int64_t>(b + 8);
  const bool intera = b[32] != 0;
  PaginaSalvata pagina;
  pagina.Intera = intera;
  pagina.Cartella = pezzo(numero());
  std::unordered_set<int32_t> fuori;
  for (uint32_t k = 0, n = numero(); ok && k < n && k < fine; ++k) fuori.insert(int32_t(numero()));
  for (uint32_t k = 0, n = numero(); ok && k < n && k < fine; ++k) {
    const std::string_view pl = pezzo(numero());
    auto r =
        ok ? archivio::DecodificaRecord(reinterpret_cast<const unsigned char*>(pl.data()), pl.size()) : std::nullopt;
    if (!r) return std::nullopt;
    pagina.Record.push_back(std::move(*r));
  }
  if (!ok || i != fine) return std::nullopt;
  // The log it was saved from, grown since by no more than a tail read here.
  const auto lunghezza = fs::file_size(percorsoLog, ec);
  if (ec || coperto < 16 || int64_t(lunghezza) < coperto || lunghezza - uint64_t(coperto) > kCodaPaginaMassima)
    return std::nullopt;
  const auto coda = Tratto(percorsoLog, coperto - 16, int64_t(lunghezza));
  if (!coda || coda->compare(0, 16, b + 16, 16) != 0) return std::nullopt;
  // What was written past it, as the open replays it: up to the first frame that is not sound.
  std::optional<OMailRecord> confine;
  if (!intera && !pagina.Record.empty()) confine = pagina.Record.back();
  auto& righe = pagina.Record;
  const auto& formato = archivio::FormatoLog();
  for (size_t pos = 16; pos < coda->size();) {
    auto fr = formato.Fotogramma(*coda, pos);
    if (!fr || fr->first.empty()) break;
    pos = fr->second;
    const auto* pl = reinterpret_cast<const unsigned char*>(fr->first.data()) + 1;
    const size_t n = fr->first.size() - 1;
    int32_t id = 0;
    std::optional<OMailRecord> r;
    if (fr->first[0] == 1 && (r = archivio::DecodificaRecord(pl, n))) id = r->Id;
    else if (fr->first[0] == 2 && n >= 4) std::memcpy(&id, pl, 4);
    else break;
    std::erase_if(righe, [id](const OMailRecord& x) { return x.Id == id; });
    if (r && r->Cartella == pagina.Cartella && !fuori.count(id)) righe.push_back(std::move(*r));
  }
  std::sort(righe.begin(), righe.end(), PrimaNellaPagina);
  // Past the last row saved, records the page never held may come first: those rows go.
  if (confine) std::erase_if(righe, [&](const OMailRecord& x) { return PrimaNellaPagina(*confine, x); });
  if (righe.empty() && !intera) return std::nullopt;
  return pagina;
}

bool OMailTable::DatatoTra(int32_t id, std::optional<int64_t> da, std::optional<int64_t> a) const {
  std::shared_lock g(m_);
  const int32_t s = c_->Slot(id);
  if (s < 0 || c_->ticks[size_t(s)] == archivio::kSenzaData) return false;
  const int64_t t = c_->UtcTicks(size_t(s));
  return (!da || t >= *da) && (!a || t <= *a);
}

void OMailTable::Elimina(int32_t id) {
  std::unique_lock g(m_);
  if (c_->Slot(id) < 0) return;
  std::string pl(4, '\0');
  std::memcpy(pl.data(), &id, 4);
  Appendi(archivio::Entry(2, pl));
  c_->Togli(id);
  Cambiato(id);
  Toccato(id, std::nullopt);
}

void OMailTable::Cambiato(int32_t id) {
  // Enough for a batch of new mail or a large move; beyond it readers walk the whole table.
  constexpr size_t kRicordati = 8192;
  ++versione_;
  cambiati_.push_back(id);
  if (cambiati_.size() > kRicordati) cambiati_.pop_front();
}

std::optional<std::vector<int32_t>> OMailTable::CambiatiDopo(uint64_t da) const {
  std::shared_lock g(m_);
  if (da > versione_ || versione_ - da > cambiati_.size()) return std::nullopt;
  return std::vector<int32_t>(cambiati_.end() - std::ptrdiff_t(versione_ - da), cambiati_.end());
}

uint64_t OMailTable::Versione() const {
  std::shared_lock g(m_);
  return versione_;
}

uint64_t OMailTable::PerOgni(const std::function<void(const OMailRecord&)>& f, std::stop_token token) const {
  std::shared_lock g(m_);
  // Filled again for every record visited, so that a walk allocates little.
  OMailRecord visita;
  for (size_t s = 0; s < c_->Numero(); ++s) {
    if (Chiudendo() || token.stop_requested()) return UINT64_MAX;
    c_->Costruisci(s, visita);
    f(visita);
  }
  c_->DopoLaVisita();
  return versione_;
}

uint64_t OMailTable::PerOgniFissi(const std::function<void(const OMailFissi&)>& f, std::stop_token token) const {
  std::shared_lock g(m_);
  OMailFissi r;
  for (size_t s = 0; s < c_->Numero(); ++s) {
    if (s % 4096 == 0 && (Chiudendo() || token.stop_requested())) return UINT64_MAX;
    c_->Fisso(s, r);
    f(r);
  }
  return versione_;
}

uint64_t OMailTable::PerOgniFissi(const std::string& cartella, const std::function<void(const OMailFissi&)>& f) const {
  std::shared_lock g(m_);
  auto it = c_->numeroCartella.find(cartella);
  if (it == c_->numeroCartella.end()) return versione_;
  const uint32_t n = it->second;
  OMailFissi r;
  for (size_t s = 0; s < c_->Numero(); ++s)
    if (c_->cartella[s] == n) {
      c_->Fisso(s, r);
      f(r);
    }
  return versione_;
}

uint64_t OMailTable::PerOgni(const std::function<bool(const OMailFissi&)>& scegli,
                             const std::function<void(const OMailRecord&)>& f, std::stop_token token) const {
  std::shared_lock g(m_);
  OMailFissi r;
  OMailRecord visita;
  bool letti = false;
  for (size_t s = 0; s < c_->Numero(); ++s) {
    if (s % 4096 == 0 && (Chiudendo() || token.stop_requested())) return UINT64_MAX;
    c_->Fisso(s, r);
    if (!scegli(r)) continue;
    c_->Costruisci(s, visita);
    f(visita);
    letti = true;
  }
  if (letti) c_->DopoLaVisita();
  return versione_;
}

std::vector<std::string> OMailTable::Cartelle() const {
  std::shared_lock g(m_);
  std::vector<uint8_t> usata(c_->cartelle.size(), 0);
  for (uint32_t n : c_->cartella) usata[n] = 1;
  std::vector<std::string> out;
  for (size_t n = 0; n < usata.size(); ++n)
    if (usata[n]) out.push_back(c_->cartelle[n]);
  return out;
}

std::string OMailTable::Cartella(uint32_t numero) const {
  std::shared_lock g(m_);
  return numero < c_->cartelle.size() ? c_->cartelle[numero] : std::string();
}

bool OMailTable::Con(int32_t id, const std::function<void(const OMailRecord&)>& f) const {
  std::shared_lock g(m_);
  int32_t s = c_->Slot(id);
  if (s < 0) return false;
  OMailRecord r;
  c_->Costruisci(size_t(s), r);
  f(r);
  return true;
}

bool OMailTable::ConFissi(int32_t id, const std::function<void(const OMailFissi&)>& f) const {
  std::shared_lock g(m_);
  int32_t s = c_->Slot(id);
  if (s < 0) return false;
  OMailFissi r;
  c_->Fisso(size_t(s), r);
  f(r);
  return true;
}

void OMailTable::ConOgni(const std::vector<int32_t>& ids, const std::function<void(const OMailRecord&)>& f) const {
  std::shared_lock g(m_);
  OMailRecord r;
  for (int32_t id : ids)
    if (int32_t s = c_->Slot(id); s >= 0) {
      c_->Costruisci(size_t(s), r);
      f(r);
    }
}

OMailIdCounter::OMailIdCounter(std::string percorso) : percorso_(std::move(percorso)) {
  std::error_code errore;
  if (auto t = OFile::Leggi(percorso_, errore)) {
    std::string_view s = testo::Trim(*t);
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
      neg = s[0] == '-';
      s.remove_prefix(1);
    }
    int64_t v = 0;
    bool ok = !s.empty() && s.size() <= 10;
    for (char c : s) {
      if (c < '0' || c > '9') ok = false;
      else v = v * 10 + (c - '0');
    }
    if (ok && !neg && v > 0 && v <= INT32_MAX) prossimo_ = v;
  }
  fine_ = prossimo_;
}

void OMailIdCounter::ScriviFine(int64_t fine) { OAtomicFile::ScriviTesto(percorso_, std::to_string(fine), true); }

int32_t OMailIdCounter::Prossimo() {
  std::lock_guard g(m_);
  if (prossimo_ >= INT32_MAX) throw OArchivioException("id esauriti");
  if (prossimo_ >= fine_) {
    // Each reservation is a durable write: blocks double while a process keeps saving, so a large
    // import pays a handful instead of one every 64 messages, and a short session still leaves at
    // most a small gap of unused ids behind.
    int64_t f = std::min<int64_t>(prossimo_ + passo_, INT32_MAX);
    passo_ = std::min<int64_t>(passo_ * 2, kPassoMassimo);
    ScriviFine(f);
    fine_ = f;
  }
  return int32_t(prossimo_++);
}

void OMailIdCounter::Riserva(int32_t n) {
  std::lock_guard g(m_);
  if (prossimo_ + n <= fine_ || prossimo_ >= INT32_MAX) return;
  int64_t f = std::min<int64_t>(prossimo_ + std::max<int64_t>(n, passo_), INT32_MAX);
  passo_ = std::min<int64_t>(passo_ * 2, kPassoMassimo);
  ScriviFine(f);
  fine_ = f;
}

void OMailIdCounter::AlmenoDa(int32_t n) {
  std::lock_guard g(m_);
  if (prossimo_ < n) prossimo_ = n;
  if (fine_ < n) {
    ScriviFine(n);
    fine_ = n;
  }
}

}  // namespace vel
