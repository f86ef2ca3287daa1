#include "calendar/store/OCalendarStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "calendar/ical/OCalEspansione.h"
#include "calendar/ical/OICal.h"
#include "calendar/store/OCalJson.h"
#include "core/OAtomicFile.h"
#include "core/OCartelle.h"
#include "core/OFile.h"
#include "core/OFusoOrario.h"
#include "core/OTesto.h"
#include "core/VelFili.h"
#include "mailstore/archive/OFolderName.h"

namespace vel {

namespace fs = std::filesystem;

namespace {

// A series carries its calendar's settings but not the calendar's per-series maps: with them,
// every series of a linked calendar would hold an entry for every other one (memory growing with
// the square of the calendar's size).
OCalCalendario PerLeSerie(OCalCalendario c) {
  c.Remoti.emplace();
  c.Pendenti.emplace();
  return c;
}

constexpr const char* kCache = ".testi.cache";
constexpr const char* kMeta = ".ocal";
constexpr char kMagia[4] = {'O', 'A', 'C', 'T'};
// A writer's temporary file this old belongs to a write that will never finish.
constexpr int64_t kAvanzoVecchio = 3600 * kTicksPerSecondo;

struct Stato {
  int64_t ticks = 0;
  uintmax_t dimensione = 0;
};

// Modification time (UTC ticks) and size from one stat; none when the file cannot be stat'ed.
std::optional<Stato> StatoDi(const fs::path& p, bool cartella = false) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0 || !(cartella ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode))) return std::nullopt;
  return Stato{kTicksEpocaUnix + int64_t(st.st_mtim.tv_sec) * kTicksPerSecondo + st.st_mtim.tv_nsec / 100,
               uintmax_t(st.st_size)};
}

std::string SenzaBom(std::string s) {
  if (s.size() >= 3 && s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
  return s;
}

// A text read for a file of that size: the whole file, a byte-order mark aside.
bool TestoIntero(std::string_view testo, uintmax_t dimensione) {
  return testo.size() == dimensione || testo.size() + 3 == dimensione;
}

void Varint(std::string& out, uint64_t n) {
  while (n >= 0x80) {
    out += char(0x80 | (n & 0x7F));
    n >>= 7;
  }
  out += char(n);
}

template <class T>
void Fisso(std::string& out, T v) {
  for (size_t i = 0; i < sizeof(T); ++i) out += char((uint64_t(v) >> (8 * i)) & 0xFF);
}

// Reads the cache file's content; false for anything but a whole, well-formed file.
class LettoreCache {
 public:
  explicit LettoreCache(std::string_view d) : d_(d) {}
  bool Magia() {
    if (d_.size() < 4 || std::memcmp(d_.data(), kMagia, 4) != 0) return false;
    p_ = 4;
    return true;
  }
  bool Int32(int32_t& v) {
    uint64_t u;
    if (!Fisso(4, u)) return false;
    v = int32_t(uint32_t(u));
    return true;
  }
  bool Int64(int64_t& v) {
    uint64_t u;
    if (!Fisso(8, u)) return false;
    v = int64_t(u);
    return true;
  }
  bool Stringa(std::string& s) {
    std::string_view v;
    if (!Vista(v)) return false;
    s.assign(v);
    return true;
  }
  // A string left in place: a view into the data read.
  bool Vista(std::string_view& s) {
    uint64_t n = 0;
    for (int sh = 0;; sh += 7) {
      if (p_ >= d_.size() || sh > 63) return false;
      const auto b = uint8_t(d_[p_++]);
      n |= uint64_t(b & 0x7F) << sh;
      if (!(b & 0x80)) break;
    }
    if (n > d_.size() - p_) return false;
    s = d_.substr(p_, size_t(n));
    p_ += size_t(n);
    return true;
  }
  size_t Restanti() const { return d_.size() - p_; }

 private:
  bool Fisso(size_t n, uint64_t& v) {
    if (d_.size() - p_ < n) return false;
    v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t(uint8_t(d_[p_ + i])) << (8 * i);
    p_ += n;
    return true;
  }
  std::string_view d_;
  size_t p_ = 0;
};

// The span every occurrence of the series lies in. Open-ended rules, COUNT included, reach the end
// of the calendar: only an expansion could tell where they stop.
void Limiti(OCalSerie& s) {
  constexpr int64_t kMargine = 2 * kTicksPerGiorno;
  constexpr int kConteggioEspanso = 1000;
  int64_t minimo = kTicksMassimi, massimo = 0;
  for (const auto& e : *s.Eventi) {
    const OCalFusi* f = s.Fusi.get();
    const int64_t durata = std::max<int64_t>(e->DurataOccorrenza(f).Ticks, 0);
    int64_t inizio = e->Inizio.Assoluto(f).UtcTicks(), fine = inizio;
    if (e->IdRicorrenza) inizio = std::min(inizio, e->IdRicorrenza->Assoluto(f).UtcTicks());
    if (e->Regola) {
      fine = e->Regola->Fino && !e->Regola->Conteggio ? e->Regola->Fino->Assoluto(f).UtcTicks() + kTicksPerGiorno
                                                      : kTicksMassimi;
      // A COUNT of modest size is expanded once here, so its series is not expanded by every view.
      if (e->Regola->Conteggio && *e->Regola->Conteggio <= kConteggioEspanso) {
        const auto tutte = OCalEspansione::Occorrenze({e}, *f, {inizio, 0}, {kTicksMassimi, 0}, kConteggioEspanso);
        if (!tutte.empty() && int(tutte.size()) >= *e->Regola->Conteggio - int(e->Escluse.size()))
          fine = std::max(inizio, tutte.back().Inizio.UtcTicks());
      }
    }
    for (const auto& t : e->Aggiunte) {
      const int64_t x = t.Assoluto(f).UtcTicks();
      inizio = std::min(inizio, x);
      fine = std::max(fine, x);
    }
    for (const auto& p : e->Periodi) {
      const int64_t x = p.Inizio.Assoluto(f).UtcTicks();
      inizio = std::min(inizio, x);
      fine = std::max(fine, p.Fine ? p.Fine->Assoluto(f).UtcTicks() : x + std::max<int64_t>(p.Durata.Ticks, 0));
    }
    minimo = std::min(minimo, inizio);
    massimo = std::max(massimo, fine >= kTicksMassimi - durata ? kTicksMassimi : fine + durata);
  }
  s.InizioMinimo = std::max<int64_t>(minimo - kMargine, 0);
  s.FineMassima = massimo >= kTicksMassimi - kMargine ? kTicksMassimi : massimo + kMargine;
}

std::string Tzid(const OCalTempo& t) { return t.Tzid && !t.Utc && !t.SoloData ? *t.Tzid : std::string(); }

}  // namespace

OCalendarStore::OCalendarStore(const fs::path& radice) : radice_(fs::absolute(radice).lexically_normal()) {
  if (radice_.has_filename() == false) radice_ = radice_.parent_path();
  OCartelle::CreaPrivate(radice_);
}

std::vector<fs::path> OCalendarStore::Cartelle() const {
  std::vector<fs::path> cartelle;
  for (const auto& e : fs::directory_iterator(radice_))
    if (e.is_directory()) cartelle.push_back(e.path());
  std::stable_sort(cartelle.begin(), cartelle.end(), [](const fs::path& a, const fs::path& b) {
    return testo::MinoreIgnoraCase{}(a.filename().string(), b.filename().string());
  });
  return cartelle;
}

OCalCalendario OCalendarStore::LeggiCalendario(const fs::path& d) const {
  std::optional<OCalCalendario> c;
  if (auto testo = OFile::LeggiSeEsiste(d / kMeta)) c = OCalJson::Leggi(SenzaBom(*testo));
  const std::string nome = d.filename().string();
  if (!c) {
    c = OCalCalendario{};
    c->Nome = OFolderName::LeggiOriginale(d.string()).value_or(OFolderName::FromFs(nome));
  }
  c->Id = nome;
  return std::move(*c);
}

std::vector<OCalCalendario> OCalendarStore::Calendari() const {
  std::vector<OCalCalendario> r;
  for (const auto& d : Cartelle()) r.push_back(LeggiCalendario(d));
  return r;
}

std::optional<OCalCalendario> OCalendarStore::Calendario(std::string_view id) const {
  for (auto& c : Calendari())
    if (c.Id == id) return std::move(c);
  return std::nullopt;
}

OCalCalendario OCalendarStore::CreaCalendario(std::string_view nome, std::string_view colore, OCalTipo tipo,
                                              std::optional<std::string> url) {
  std::lock_guard g(blocco_);
  // A leading "." is escaped, so no calendar takes the name of the cache or another control file.
  const std::string base = OFolderName::NomeDirectory(nome.empty() ? std::string_view("Calendario") : nome);
  std::string cartella = base;
  for (int n = 2; fs::exists(radice_ / cartella); ++n) cartella = base + "%!" + std::to_string(n);
  OCartelle::CreaPrivate(radice_ / cartella);
  OCalCalendario c;
  c.Id = cartella;
  c.Nome = std::string(nome);
  c.Colore = std::string(colore);
  c.Tipo = tipo;
  c.Url = std::move(url);
  c.SoloLettura = tipo == OCalTipo::Abbonamento;
  ScriviMeta(c);  // a new folder: no list of it to drop
  return c;
}

void OCalendarStore::ScriviMeta(const OCalCalendario& c) const {
  OAtomicFile::ScriviTesto(radice_ / c.Id / kMeta, OCalJson::Scrivi(c), true);
}

void OCalendarStore::SalvaCalendario(const OCalCalendario& c) const {
  ScriviMeta(c);
  std::lock_guard g(blocco_);
  cartelle_.erase(c.Id);
  ++versione_;
}

void OCalendarStore::EliminaCalendario(std::string_view id) {
  std::lock_guard g(blocco_);
  const fs::path d = radice_ / std::string(id);
  if (fs::exists(d)) fs::remove_all(d);
  const std::string prefisso = d.string() + "/";
  std::erase_if(seriePerFile_, [&](const auto& v) { return v.first.starts_with(prefisso); });
  cartelle_.erase(std::string(id));
  ++versione_;
}

std::string OCalendarStore::NomeFileSerie(std::string_view uid) {
  // Room for ".ics" and the atomic writer's ".tmp-xxxxxxxx" beside it.
  return OFolderName::Accorcia(OFolderName::ToFs(uid), uid, OFolderName::kLunghezzaMassima - 4 - 13) + ".ics";
}

fs::path OCalendarStore::FileEvento(std::string_view id, std::string_view uid) const {
  return radice_ / std::string(id) / NomeFileSerie(uid);
}

std::string OCalendarStore::Relativo(const fs::path& file) const {
  std::string s = file.string();
  const std::string r = radice_.string() + "/";
  if (s.starts_with(r)) s.erase(0, r.size());
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

void OCalendarStore::DimenticaFile(const fs::path& file) {
  std::lock_guard g(blocco_);
  seriePerFile_.erase(file.string());
  cartelle_.erase(file.parent_path().filename().string());
  ++versione_;
}

OCalendarStore::Testo OCalendarStore::TestoDi(const fs::path& file, int64_t ticks, uintmax_t dimensione) {
  const std::string rel = Relativo(file);
  {
    std::lock_guard g(blocco_);
    if (testi_) {
      auto it = testi_->find(rel);
      // Only a whole text of this very file version stands in for it.
      if (it != testi_->end() && it->second.ticks == ticks && TestoIntero(it->second.testo, dimensione))
        return it->second;
    }
  }
  auto letto = std::make_shared<const std::string>(SenzaBom(OFile::Leggi(file)));
  Testo t{letto, *letto, ticks};
  std::lock_guard g(blocco_);
  if (testi_ && TestoIntero(t.testo, dimensione)) {
    (*testi_)[rel] = t;
    testiCambiati_ = true;
  }
  return t;
}

void OCalendarStore::CaricaTesti() {
  {
    std::lock_guard g(blocco_);
    if (testi_) return;
  }
  {
    // What a save cut short left beside the cache is removed, never read: saves run under this lock.
    std::lock_guard gt(bloccoTesti_);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(radice_, ec)) {
      const std::string nome = e.path().filename().string();
      if (nome.starts_with(std::string(kCache) + ".") && OAtomicFile::ETemporaneo(nome)) fs::remove(e.path(), ec);
    }
  }
  std::unordered_map<std::string, Testo> mappa;
  std::error_code ec;
  auto letti = OFile::Leggi(radice_ / kCache, ec);
  bool rotta = false;
  if (letti) {
    // One buffer for the whole file: the texts are views into it, not copies.
    const auto dati = std::make_shared<const std::string>(std::move(*letti));
    LettoreCache l(*dati);
    int32_t n = 0;
    if (l.Magia() && l.Int32(n)) {
      // An entry takes at least 10 bytes: the count can never promise more than the file holds.
      if (n < 0 || size_t(n) > l.Restanti() / 10) rotta = true;
      else mappa.reserve(size_t(n));
      for (int32_t i = 0; i < n && !rotta; ++i) {
        std::string rel;
        Testo t{dati, {}, 0};
        if (!l.Stringa(rel) || !l.Int64(t.ticks) || !l.Vista(t.testo)) rotta = true;
        else mappa[std::move(rel)] = std::move(t);
      }
    } else {
      rotta = true;
    }
    if (rotta) mappa.clear();
  }
  std::lock_guard g(blocco_);
  if (testi_) return;
  testi_ = std::move(mappa);
  // A damaged cache is rewritten at the next save.
  if (rotta) testiCambiati_ = true;
}

void OCalendarStore::DimenticaTesti(const std::unordered_set<std::string_view>& visti) {
  std::lock_guard g(blocco_);
  if (!testi_) return;
  const size_t prima = testi_->size();
  std::erase_if(*testi_, [&](const auto& v) { return !visti.count(v.first); });
  if (testi_->size() != prima) testiCambiati_ = true;
}

void OCalendarStore::SalvaTestiSeCambiati() {
  std::lock_guard gt(bloccoTesti_);
  std::vector<std::pair<std::string, Testo>> voci;
  {
    std::lock_guard g(blocco_);
    if (!testi_ || !testiCambiati_) return;
    testiCambiati_ = false;
    voci.assign(testi_->begin(), testi_->end());
  }
  try {
    OAtomicFile::Scrivi(
        radice_ / kCache,
        [&](std::ostream& out) {
          std::string b(kMagia, 4);
          Fisso<int32_t>(b, int32_t(voci.size()));
          out.write(b.data(), std::streamsize(b.size()));
          for (const auto& [rel, t] : voci) {
            b.clear();
            Varint(b, rel.size());
            b += rel;
            Fisso<int64_t>(b, t.ticks);
            Varint(b, t.testo.size());
            out.write(b.data(), std::streamsize(b.size()));
            out.write(t.testo.data(), std::streamsize(t.testo.size()));
          }
        },
        false);
  } catch (const std::exception&) {
    std::lock_guard g(blocco_);
    testiCambiati_ = true;
  }
}

const OICalComponente* OCalendarStore::Vcalendar(const std::vector<OICalComponente>& componenti) {
  for (const auto& c : componenti)
    if (c.Nome == "VCALENDAR") return &c;
  return nullptr;
}

std::vector<OCalEvento> OCalendarStore::EventiConUid(const OICalComponente& vcalendar) {
  std::vector<OCalEvento> v;
  for (const auto& ev : vcalendar.FigliDi("VEVENT")) {
    auto e = OCalEvento::DaComponente(ev);
    if (!e.Uid.empty()) v.push_back(std::move(e));
  }
  return v;
}

std::optional<OCalSerie> OCalendarStore::AnalizzaSerie(std::string_view testo) {
  const auto albero = OICal::Analizza(testo);
  const OICalComponente* cal = Vcalendar(albero);
  if (!cal) return std::nullopt;
  auto eventi = EventiConUid(*cal);
  if (eventi.empty()) return std::nullopt;
  OCalSerie s;
  s.Uid = eventi.front().Uid;
  auto lista = std::make_shared<std::vector<std::shared_ptr<const OCalEvento>>>();
  lista->reserve(eventi.size());
  for (auto& e : eventi) lista->push_back(std::make_shared<const OCalEvento>(std::move(e)));
  s.Eventi = std::move(lista);
  s.Fusi = std::make_shared<const OCalFusi>(OCalFusi::Da(*cal));
  auto zone = std::make_shared<std::vector<OICalComponente>>();
  for (const auto& z : cal->FigliDi("VTIMEZONE")) zone->push_back(z);
  s.FusiDefiniti = std::move(zone);
  Limiti(s);
  return s;
}

std::optional<OCalSerie> OCalendarStore::Leggi(const OCalCalendario& c, const fs::path& file) {
  const auto stato = StatoDi(file);
  if (!stato) return std::nullopt;
  {
    std::lock_guard g(blocco_);
    auto it = seriePerFile_.find(file.string());
    if (it != seriePerFile_.end() && it->second.ticks == stato->ticks) {
      if (!it->second.serie) return std::nullopt;
      OCalSerie s = *it->second.serie;
      s.Calendario = PerLeSerie(c);
      return s;
    }
  }
  std::optional<OCalSerie> serie;
  try {
    serie = AnalizzaSerie(TestoDi(file, stato->ticks, stato->dimensione).testo);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  {
    std::lock_guard g(blocco_);
    seriePerFile_[file.string()] = InCache{serie, stato->ticks};
  }
  if (serie) serie->Calendario = PerLeSerie(c);
  return serie;
}

OCalendarStore::Elenco OCalendarStore::ElencaCartella(const fs::path& d, int64_t adesso, Cartella& c) const {
  // The times before the listing: a change during it shows at the next call.
  if (auto st = StatoDi(d, true)) c.ticks = st->ticks;
  if (auto st = StatoDi(d / kMeta)) c.ticksMeta = st->ticks, c.dimensioneMeta = st->dimensione;
  Elenco el{LeggiCalendario(d), {}};
  auto relativi = std::make_shared<std::vector<std::string>>();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(d, ec)) {
    const std::string nome = e.path().filename().string();
    if (OAtomicFile::ETemporaneo(nome)) {
      // Leftovers of writes cut short are removed, never read.
      if (auto st = StatoDi(e.path()); st && adesso - st->ticks > kAvanzoVecchio) {
        std::error_code ec2;
        fs::remove(e.path(), ec2);
      }
      continue;
    }
    if (!nome.ends_with(".ics")) continue;
    relativi->push_back(Relativo(e.path()));
    el.file.push_back(e.path());
  }
  c.relativi = std::move(relativi);
  return el;
}

std::vector<OCalendarStore::ListaSerie> OCalendarStore::SerieCondivise() { return Elenca(std::nullopt); }

std::vector<OCalendarStore::ListaSerie> OCalendarStore::Elenca(std::optional<std::string_view> id) {
  CaricaTesti();
  const int64_t adesso = ODataOra::AdessoUtc().Ticks;
  auto cartelle = Cartelle();
  if (id) std::erase_if(cartelle, [&](const fs::path& d) { return d.filename().string() != *id; });
  std::vector<Cartella> trovate(cartelle.size());
  for (size_t i = 0; i < cartelle.size(); ++i) {
    if (auto st = StatoDi(cartelle[i], true)) trovate[i].ticks = st->ticks;
    if (auto st = StatoDi(cartelle[i] / kMeta))
      trovate[i].ticksMeta = st->ticks, trovate[i].dimensioneMeta = st->dimensione;
  }
  std::vector<size_t> daElencare;
  uint64_t versione = 0;
  bool cambiate = false;
  {
    std::lock_guard g(blocco_);
    versione = versione_;
    std::set<std::string, std::less<>> nomi;
    for (size_t i = 0; i < cartelle.size(); ++i) {
      const std::string nome = cartelle[i].filename().string();
      nomi.insert(nome);
      auto it = cartelle_.find(nome);
      if (it != cartelle_.end() && it->second.ticks == trovate[i].ticks &&
          it->second.ticksMeta == trovate[i].ticksMeta && it->second.dimensioneMeta == trovate[i].dimensioneMeta)
        trovate[i] = it->second;
      else daElencare.push_back(i);
    }
    if (!id) cambiate = std::erase_if(cartelle_, [&](const auto& v) { return !nomi.count(v.first); }) != 0;
  }
  // A first reading parses every file: the folders are listed, then their files read, in parallel.
  const size_t fili = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::vector<Elenco> elenchi(daElencare.size());
  std::atomic<size_t> prossima{0};
  if (!daElencare.empty())
    VelFili::Parallelo(std::min(fili, daElencare.size()), [&] {
      for (size_t k; (k = prossima++) < daElencare.size();)
        elenchi[k] = ElencaCartella(cartelle[daElencare[k]], adesso, trovate[daElencare[k]]);
    });
  // What the caches hold for these files, taken under one lock: the readers then take none.
  struct Lettura {
    size_t k = 0, j = 0;
    std::optional<InCache> serie;  // as cached, then as read
    std::optional<Testo> testo;    // as cached, then as read
    bool letta = false, testoLetto = false;
  };
  std::vector<Lettura> file;
  {
    std::lock_guard g(blocco_);
    for (size_t k = 0; k < elenchi.size(); ++k) {
      const auto& relativi = *trovate[daElencare[k]].relativi;
      for (size_t j = 0; j < elenchi[k].file.size(); ++j) {
        Lettura l{k, j, {}, {}, false, false};
        if (auto it = seriePerFile_.find(elenchi[k].file[j].string()); it != seriePerFile_.end()) l.serie = it->second;
        if (testi_)
          if (auto it = testi_->find(relativi[j]); it != testi_->end()) l.testo = it->second;
        file.push_back(std::move(l));
      }
    }
  }
  prossima = 0;
  if (!file.empty())
    VelFili::Parallelo(std::min(fili, file.size()), [&] {
      for (size_t i; (i = prossima++) < file.size();) {
        Lettura& l = file[i];
        const fs::path& p = elenchi[l.k].file[l.j];
        const auto stato = StatoDi(p);
        if (!stato) {
          l.serie.reset();
          continue;
        }
        if (l.serie && l.serie->ticks == stato->ticks) continue;
        l.serie.reset();
        // Only a whole text of this very file version stands in for it.
        if (!l.testo || l.testo->ticks != stato->ticks || !TestoIntero(l.testo->testo, stato->dimensione)) {
          l.testo.reset();
          try {
            auto letto = std::make_shared<const std::string>(SenzaBom(OFile::Leggi(p)));
            l.testo = Testo{letto, *letto, stato->ticks};
            l.testoLetto = TestoIntero(l.testo->testo, stato->dimensione);
          } catch (const std::exception&) {
            continue;
          }
        }
        try {
          l.serie = InCache{AnalizzaSerie(l.testo->testo), stato->ticks};
          l.letta = true;
        } catch (const std::exception&) {
        }
      }
    });
  {
    std::lock_guard g(blocco_);
    for (auto& l : file) {
      if (l.letta) seriePerFile_[elenchi[l.k].file[l.j].string()] = *l.serie;
      if (l.testoLetto && testi_) {
        (*testi_)[(*trovate[daElencare[l.k]].relativi)[l.j]] = std::move(*l.testo);
        testiCambiati_ = true;
      }
    }
  }
  std::vector<std::vector<std::optional<OCalSerie>>> letti(elenchi.size());
  std::vector<OCalCalendario> perLeSerie;
  for (size_t k = 0; k < elenchi.size(); ++k) {
    letti[k].resize(elenchi[k].file.size());
    perLeSerie.push_back(PerLeSerie(elenchi[k].cal));
  }
  for (auto& l : file)
    if (l.serie && l.serie->serie) {
      letti[l.k][l.j] = std::move(l.serie->serie);
      letti[l.k][l.j]->Calendario = perLeSerie[l.k];
    }
  for (size_t k = 0; k < elenchi.size(); ++k) {
    auto lista = std::make_shared<std::vector<OCalSerie>>();
    lista->reserve(letti[k].size());
    for (auto& s : letti[k])
      if (s) lista->push_back(std::move(*s));
    trovate[daElencare[k]].serie = std::move(lista);
  }
  if (!daElencare.empty() || cambiate) {
    // Only a listing of every calendar knows which texts belong to no file any more.
    if (!id) {
      std::unordered_set<std::string_view> visti;
      for (const auto& c : trovate)
        if (c.relativi) visti.insert(c.relativi->begin(), c.relativi->end());
      DimenticaTesti(visti);
    }
    std::lock_guard g(blocco_);
    // A write through the store meanwhile may have outdated what was listed: kept only if none came.
    if (versione_ == versione)
      for (size_t i : daElencare) cartelle_[cartelle[i].filename().string()] = trovate[i];
  }
  SalvaTestiSeCambiati();
  std::vector<ListaSerie> r;
  r.reserve(trovate.size());
  for (auto& c : trovate) r.push_back(std::move(c.serie));
  return r;
}

std::vector<OCalSerie> OCalendarStore::Serie(std::optional<std::string_view> id) {
  std::vector<OCalSerie> r;
  for (const auto& lista : Elenca(id)) r.insert(r.end(), lista->begin(), lista->end());
  return r;
}

std::optional<OCalSerie> OCalendarStore::Serie(std::string_view id, std::string_view uid) {
  auto c = Calendario(id);
  if (!c) return std::nullopt;
  const fs::path f = FileEvento(id, uid);
  if (!fs::exists(f)) return std::nullopt;
  return Leggi(*c, f);
}

void OCalendarStore::SalvaSerie(std::string_view id, std::vector<OCalEvento> eventi,
                                const std::optional<std::vector<OICalComponente>>& fusi) {
  if (eventi.empty()) return;
  const OICalComponente& primo = eventi.front().ScriviComponente();
  const OICalProprieta* u = primo.Prima("UID");
  const std::string uid = u ? OICal::SenzaEscape(u->Valore) : eventi.front().Uid;
  OICalComponente cal("VCALENDAR");
  cal.Proprieta.emplace_back("VERSION", "2.0");
  cal.Proprieta.emplace_back("PRODID", "-//Folvane//Velmaris//IT");

  std::map<std::string, std::string, testo::MinoreIgnoraCase> usati;  // TZID as the events write it
  for (const auto& e : eventi) {
    for (const OCalTempo* t : {&e.Inizio, e.Fine ? &*e.Fine : nullptr, e.IdRicorrenza ? &*e.IdRicorrenza : nullptr})
      if (t && !Tzid(*t).empty()) usati.emplace(Tzid(*t), Tzid(*t));
  }
  std::set<std::string, testo::MinoreIgnoraCase> definiti;
  if (fusi)
    for (const auto& z : *fusi) {
      const OICalProprieta* p = z.Prima("TZID");
      if (!p) continue;
      const std::string tzid = OICal::SenzaEscape(p->Valore);
      if (usati.count(tzid) && definiti.insert(tzid).second) cal.Figli.push_back(z);
    }
  // A TZID with no definition gets the system zone's, from a year before the series begins.
  for (const auto& [chiave, tzid] : usati) {
    if (definiti.count(tzid)) continue;
    auto zona = OFusiOrari::Trova(tzid);
    if (!zona) continue;
    const int64_t inizio = eventi.front().Inizio.Assoluto(nullptr).UtcTicks();
    auto albero = OICal::Analizza("BEGIN:VCALENDAR\r\n" + zona->VTimezone(inizio) + "END:VCALENDAR\r\n");
    if (albero.empty() || albero[0].Figli.empty()) continue;
    OICalComponente z = std::move(albero[0].Figli[0]);
    z.ImpostaTesto("TZID", tzid);
    // TZID first, as every producer writes it.
    std::rotate(z.Proprieta.begin(), z.Proprieta.end() - 1, z.Proprieta.end());
    z.Proprieta.erase(std::remove_if(z.Proprieta.begin() + 1, z.Proprieta.end(),
                                     [](const OICalProprieta& p) { return p.Nome == "TZID"; }),
                      z.Proprieta.end());
    cal.Figli.push_back(std::move(z));
  }
  for (auto& e : eventi) {
    e.Uid = uid;
    cal.Figli.push_back(e.ScriviComponente());
  }
  const fs::path file = FileEvento(id, uid);
  const std::string testo = OICal::Scrivi(cal);
  std::error_code ec;
  if (auto vecchio = OFile::Leggi(file, ec); vecchio && SenzaBom(std::move(*vecchio)) == testo) return;
  OAtomicFile::ScriviTesto(file, testo, true);
  DimenticaFile(file);
}

void OCalendarStore::EliminaSerie(std::string_view id, std::string_view uid) {
  const fs::path file = FileEvento(id, uid);
  std::error_code ec;
  if (fs::exists(file)) fs::remove(file);
  DimenticaFile(file);
}

int OCalendarStore::Sostituisci(std::string_view id, std::string_view testo) {
  const auto albero = OICal::Analizza(testo);
  const OICalComponente* cal = Vcalendar(albero);
  if (!cal) return 0;
  std::vector<OICalComponente> zone;
  for (const auto& z : cal->FigliDi("VTIMEZONE")) zone.push_back(z);
  std::vector<std::string> ordine;
  std::unordered_map<std::string, std::vector<OCalEvento>> perUid;
  for (auto& e : EventiConUid(*cal)) {
    auto [it, nuovo] = perUid.try_emplace(e.Uid);
    if (nuovo) ordine.push_back(e.Uid);
    it->second.push_back(std::move(e));
  }
  std::set<std::string> tenuti;
  for (const auto& uid : ordine) {
    SalvaSerie(id, std::move(perUid[uid]), zone);
    tenuti.insert(NomeFileSerie(uid));
  }
  for (const auto& e : fs::directory_iterator(radice_ / std::string(id))) {
    const std::string nome = e.path().filename().string();
    if (!nome.ends_with(".ics") || tenuti.count(nome)) continue;
    fs::remove(e.path());
    DimenticaFile(e.path());
  }
  return int(ordine.size());
}

}  // namespace vel
