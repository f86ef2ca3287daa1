/*
 * Answers the calendar views, searches and reminders from the series lists shared by the store.
 * Each list is laid out once per culture as an index; a view picks its entries from there and
 * expands on the spot the series that could not be laid out whole. Edits go to the store first,
 * then into the calendar's queue of changes for its server when it is a linked one, and the change
 * handlers are called last. Separate mutexes guard handlers, problems, indexes, shown reminders
 * and each calendar's record, and handlers run with none of them held here.
 */
#include "calendar/VelCalendario.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <set>
#include <thread>

#include "calendar/ical/OCalEspansione.h"
#include "core/OAtomicFile.h"
#include "core/OConfrontoCultura.h"
#include "core/OFile.h"
#include "core/OFusoOrario.h"
#include "core/OLog.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/VelFili.h"
#include "mailstore/archive/OTokenizer.h"

namespace vel {

namespace {

// The limit handed to the expansions, apart from the search's last attempt, which asks for a
// single occurrence.
constexpr int64_t kCap = 2000;

// Names and values stay in lower case: ColoreValido lowers the text before it compares.
const std::pair<const char*, const char*> kColoriNominati[] = {
    {"red", "#ff0000"},       {"darkred", "#8b0000"},    {"crimson", "#dc143c"},   {"tomato", "#ff6347"},
    {"orange", "#ffa500"},    {"darkorange", "#ff8c00"}, {"gold", "#ffd700"},      {"yellow", "#ffff00"},
    {"olive", "#808000"},     {"green", "#008000"},      {"lime", "#00ff00"},      {"darkgreen", "#006400"},
    {"seagreen", "#2e8b57"},  {"teal", "#008080"},       {"turquoise", "#40e0d0"}, {"cyan", "#00ffff"},
    {"aqua", "#00ffff"},      {"skyblue", "#87ceeb"},    {"blue", "#0000ff"},      {"navy", "#000080"},
    {"royalblue", "#4169e1"}, {"dodgerblue", "#1e90ff"}, {"purple", "#800080"},    {"violet", "#ee82ee"},
    {"magenta", "#ff00ff"},   {"fuchsia", "#ff00ff"},    {"pink", "#ffc0cb"},      {"hotpink", "#ff69b4"},
    {"brown", "#a52a2a"},     {"chocolate", "#d2691e"},  {"gray", "#808080"},      {"grey", "#808080"},
    {"silver", "#c0c0c0"},    {"black", "#000000"},      {"white", "#ffffff"},
};

// Capital digits are refused, so the text must be lowered beforehand.
bool Esadecimale(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Attaches the offset the local clock has at that very time, so dates on either side of a clock
// change get different offsets. With an offset of 120 minutes, 12:00 becomes the instant 10:00
// UTC.
ODataOraOffset Istante(ODataOra locale) { return {locale.Ticks, dataora::OffsetLocaleDaOrologioMinuti(locale.Ticks)}; }

ODataOra Locale(const ODataOraOffset& t) { return ODataOra{t.UtcTicks(), ODataOraTipo::Utc}.Locale(); }

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string Ms0(double ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", ms);
  return buf;
}

// A missing name or colour becomes an empty string. The type is carried over by its number, so the
// two enums must keep the same values.
VelCalendarioVista VistaDi(const OCalCalendario& c, std::optional<std::string> problema) {
  return {c.Id,       c.Nome.value_or(""), c.Colore.value_or(""),
          c.Visibile, c.SoloLettura,       VelTipoCalendario(int32_t(c.Tipo)),
          c.Url,      std::move(problema)};
}

// Every occurrence of a series of bounded span, kept with the parsed series; none when it has too
// many (an open rule, years of days) or was worked out for other events.
const std::vector<OCalOccorrenza>* Tutte(const OCalSerie& s) {
  // Half of kCap: a list cut short by the limit has far more entries than this, so it is never
  // kept as if it were complete.
  constexpr size_t kTenute = 1000;
  OCalSerieEspansa* e = s.Espansa.get();
  if (!e || s.FineMassima >= kTicksMassimi) return nullptr;
  // Threads meeting the same series at once wait for a single expansion and then share it.
  std::call_once(e->Fatta, [&] {
    // The address of the events is kept as a mark, so that the test at the end turns away a series
    // holding this same slot with another list of events.
    e->Eventi = s.Eventi.get();
    auto v = OCalEspansione::Occorrenze(*s.Eventi, *s.Fusi, {s.InizioMinimo, 0}, {s.FineMassima, 0}, kCap);
    if (v.size() < kTenute) e->Tutte = std::move(v);
  });
  return e->Tutte && e->Eventi == s.Eventi.get() ? &*e->Tutte : nullptr;
}

// An all-day event goes by its date and skips the zone conversion, which could move it to the day
// before or after.
int64_t InizioLocale(const OCalOccorrenza& o) {
  return o.TuttoIlGiorno ? o.GiornoInizio.Ticks : Locale(o.Inizio).Ticks;
}

// An event as the views show it, times aside.
VelOccorrenza SenzaTempi(const OCalSerie& serie, const OCalEvento& e) {
  VelOccorrenza v;
  v.Calendario = serie.Calendario.Id;
  v.Uid = e.Uid;
  v.Titolo = e.Titolo.empty() ? OTranslate::T("SenzaTitolo", "(senza titolo)") : e.Titolo;
  v.Luogo = e.Luogo;
  // The event's own colour wins if it can be read, then the calendar's, then an empty string.
  v.Colore = VelCalendario::ColoreValido(e.Colore).value_or(serie.Calendario.Colore.value_or(""));
  // Asked of the whole series: one event with a rule or a recurrence id marks all its occurrences
  // as recurring.
  v.Ricorrente = std::any_of(serie.Eventi->begin(), serie.Eventi->end(),
                             [](const auto& x) { return x->Regola || x->IdRicorrenza; });
  v.SoloLettura = serie.Calendario.SoloLettura;
  v.Stato = e.Stato;
  return v;
}

// An occurrence's times as the views show them, in local time.
struct TempiVista {
  bool TuttoIlGiorno;
  ODataOra Inizio, Fine, GiornoInizio, GiornoFine, Originale;
};

TempiVista TempiDi(const OCalOccorrenza& o) {
  TempiVista t{o.TuttoIlGiorno, {}, {}, o.GiornoInizio, o.GiornoFine, o.Muro};
  if (o.TuttoIlGiorno) {
    t.Inizio = ODataOra{o.GiornoInizio.Ticks, ODataOraTipo::Locale};
    // The last day is included in the event, so the end is the midnight after it: an event on the
    // 5th and 6th ends on the 7th at 00:00.
    t.Fine = ODataOra{o.GiornoFine.Ticks + kTicksPerGiorno, ODataOraTipo::Locale};
  } else {
    t.Inizio = Locale(o.Inizio);
    t.Fine = Locale(o.Fine);
  }
  return t;
}

// Touches the time fields alone, so that a copy of a model becomes one particular occurrence.
void ConTempi(VelOccorrenza& v, const TempiVista& t) {
  v.TuttoIlGiorno = t.TuttoIlGiorno;
  v.Inizio = t.Inizio;
  v.Fine = t.Fine;
  v.GiornoInizio = t.GiornoInizio;
  v.GiornoFine = t.GiornoFine;
  v.Originale = t.Originale;
}

}  // namespace

// One shared list laid out for the views: the series' bounds side by side, every event as shown
// with its title's collation key, and the occurrences of the series of bounded span with their
// instants, so a view reads a few contiguous arrays and no parsed event but those it shows.
struct VelCalendario::IndiceLista {
  struct VoceSerie {
    int64_t Inizio, Fine;  // the series' bounds (UTC ticks)
    bool Visibile;
    uint32_t PrimoModello;  // its events' models start here, in the order of its events
    // Its entries are the Voci items from PrimaVoce on, at the same positions in both the Istanti
    // and the Voci arrays of the index; the two must grow and shrink together.
    uint32_t PrimaVoce, Voci;
    bool Intera;        // every occurrence is among the entries; otherwise expanded by each view
    bool Ordinata;      // its entries go by start
    int64_t Lunghezza;  // the longest of its occurrences
  };
  struct Modello {
    VelOccorrenza Vista;
    std::string Chiave;
  };
  struct Intervallo {
    int64_t InizioUtc, FineUtc;
  };
  struct Voce {
    int64_t InizioLocale;
    // A position in Modelli and not a pointer, since that array may move while the index is being
    // built.
    uint32_t Modello;
    TempiVista Tempi;
  };
  // Weak, so an index does not keep a replaced list in memory, and a new list at the same address
  // can be told from the old one.
  std::weak_ptr<const std::vector<OCalSerie>> Lista;
  // The collation keys hold for this culture alone; another one needs a new index.
  std::string Cultura;
  std::vector<VoceSerie> Serie;
  std::vector<Modello> Modelli;
  std::vector<Intervallo> Istanti;  // by entry, apart: a view reads these for every series it meets
  std::vector<Voce> Voci;
};

namespace {

using Indice = VelCalendario::IndiceLista;

Indice::Modello ModelloDi(const OCalSerie& s, const OCalEvento& e, const OConfrontoCultura& confronto) {
  Indice::Modello m{SenzaTempi(s, e), {}};
  m.Chiave = confronto.Chiave(m.Vista.Titolo);
  return m;
}

// An occurrence while a view is put together: its local start, its event's model, its times and
// its place in the order of production, which breaks the last ties.
struct Riferimento {
  // The pointers lead into the indexes or into the local deques of Occorrenze, and hold only as
  // long as those do.
  int64_t Inizio;
  const Indice::Modello* Modello;
  const TempiVista* Tempi;
  size_t Ordine;
};

// By local start, then title in the culture ignoring case, then production: the titles' keys are
// compared only for equal starts.
void Ordina(std::vector<Riferimento>& v) {
  // Ordine differs for each entry of a view, so no two compare as equal and the result is
  // repeatable even though std::sort is not stable.
  std::sort(v.begin(), v.end(), [](const Riferimento& a, const Riferimento& b) {
    if (a.Inizio != b.Inizio) return a.Inizio < b.Inizio;
    if (int c = a.Modello->Chiave.compare(b.Modello->Chiave)) return c < 0;
    return a.Ordine < b.Ordine;
  });
}

}  // namespace

// An empty store gets a personal calendar at once, so the views start with at least one.
VelCalendario::VelCalendario(const std::filesystem::path& radice) : Store(radice) {
  if (Store.Calendari().empty()) CalendarioPredefinito();
}

// Tells no handler: a caller that needs the views refreshed calls Avvisa afterwards.
void VelCalendario::CalendarioPredefinito() {
  Store.CreaCalendario(OTranslate::T("CalendarioPersonale", "Personale"), "#30C0E0", OCalTipo::Locale, std::nullopt);
}

void VelCalendario::Cambiato(std::function<void()> gestore) {
  std::lock_guard g(bloccoGestori_);
  cambiato_.push_back(std::move(gestore));
}

void VelCalendario::StatoSincronizzazione(std::function<void(const std::string&)> gestore) {
  std::lock_guard g(bloccoGestori_);
  stato_.push_back(std::move(gestore));
}

// The handlers are copied under the lock and called after it is released, so one of them may
// register another without blocking. A handler added meanwhile is first called at the next change.
void VelCalendario::Avvisa() {
  std::vector<std::function<void()>> gestori;
  {
    std::lock_guard g(bloccoGestori_);
    gestori = cambiato_;
  }
  for (auto& h : gestori) h();
}

// Worked out at the first call and kept for the life of the process: a later change of the
// system's zone is not seen.
const std::string& VelCalendario::FusoLocale() {
  static const std::string fuso = [] {
    const std::string nome = OFusiOrari::Locale().Nome();
    // A name with a slash, such as Europe/Rome, or a UTC name is taken as it is. Others are looked
    // up as Windows names, and one that is not found is returned unchanged.
    if (nome.find('/') != std::string::npos || nome == "UTC" || nome == "Etc/UTC") return nome;
    return OFusiOrari::IanaDaWindows(nome).value_or(nome);
  }();
  return fuso;
}

// Fetches the shared lists ahead of the first view but lays out no index, so that part is still
// left to the first call of Occorrenze.
void VelCalendario::Precarica() {
  const auto t0 = std::chrono::steady_clock::now();
  size_t n = 0;
  for (const auto& lista : Store.SerieCondivise()) n += lista->size();
  OLog::Log("calendario in memoria: " + std::to_string(n) + " serie in " +
            Ms0(Ms(std::chrono::steady_clock::now() - t0)) + " ms");
}

std::vector<VelCalendarioVista> VelCalendario::Calendari() {
  std::vector<VelCalendarioVista> v;
  for (const auto& c : Store.Calendari()) v.push_back(VistaDi(c, Problema(c.Id)));
  return v;
}

VelCalendarioVista VelCalendario::CreaCalendario(std::string_view nome, std::string_view colore) {
  auto c = Store.CreaCalendario(nome, colore, OCalTipo::Locale, std::nullopt);
  Avvisa();
  return VistaDi(c, std::nullopt);
}

// The reference outlives the lock on the map because each mutex sits in its own allocation and
// stays put when the map changes. An entry must not be erased while a caller may still hold its
// mutex.
std::mutex& VelCalendario::BloccoCalendario(std::string_view id) {
  std::lock_guard g(bloccoCalendari_);
  auto it = blocchiCalendario_.find(id);
  if (it == blocchiCalendario_.end())
    it = blocchiCalendario_.emplace(std::string(id), std::make_unique<std::mutex>()).first;
  return *it->second;
}

void VelCalendario::Imposta(std::string_view id, std::optional<bool> visibile, std::optional<std::string> colore,
                            std::optional<std::string> nome) {
  {
    // The record is read, changed and saved whole, so the lock covers all three steps; otherwise a
    // change queued by Pendente in between would be overwritten. It is released before the
    // handlers run, so they may come back here.
    std::lock_guard g(BloccoCalendario(id));
    auto c = Store.Calendario(id);
    // An unknown calendar ends the call with nothing saved and no handler called.
    if (!c) return;
    if (visibile) c->Visibile = *visibile;
    if (colore) c->Colore = std::move(colore);
    if (nome) c->Nome = std::move(nome);
    Store.SalvaCalendario(*c);
  }
  Avvisa();
}

// Records under the UID what has to be done on the server, "scrivi" or "elimina". It takes the
// calendar's lock itself, so a caller must not hold it already: the mutex is not recursive.
void VelCalendario::Pendente(std::string_view id, std::string_view uid, std::string_view cosa) {
  std::lock_guard g(BloccoCalendario(id));
  auto c = Store.Calendario(id);
  // Only linked calendars send changes to a server.
  if (!c || (c->Tipo != OCalTipo::CalDav && c->Tipo != OCalTipo::Graph)) return;
  if (!c->Pendenti) c->Pendenti.emplace();
  c->Pendenti->Imposta(std::string(uid), std::string(cosa));
  Store.SalvaCalendario(*c);
}

void VelCalendario::EliminaCalendario(std::string_view id) {
  Store.EliminaCalendario(id);
  // The problem is kept in memory by calendar id, so it has to be cleared apart from the store.
  SegnaProblema(id, std::nullopt);
  if (Store.Calendari().empty()) CalendarioPredefinito();
  Avvisa();
}

// Returns a lower-case #rrggbb or nothing. Short forms have each digit doubled, so "#3CE" gives
// "#33ccee"; a listed name gives its value, and other lengths or unknown names give nothing.
std::optional<std::string> VelCalendario::ColoreValido(std::optional<std::string_view> testo) {
  if (!testo) return std::nullopt;
  const std::string s = testo::Minuscolo(testo::Trim(*testo));
  if (s.empty()) return std::nullopt;
  if (s.size() == 4 && s[0] == '#' && std::all_of(s.begin() + 1, s.end(), Esadecimale))
    return std::string{'#', s[1], s[1], s[2], s[2], s[3], s[3]};
  if (s.size() == 7 && s[0] == '#' && std::all_of(s.begin() + 1, s.end(), Esadecimale)) return s;
  for (const auto& [nome, colore] : kColoriNominati)
    if (s == nome) return std::string(colore);
  return std::nullopt;
}

std::optional<std::string> VelCalendario::Problema(std::string_view id) const {
  std::lock_guard g(bloccoProblemi_);
  auto it = problemi_.find(std::string(id));
  if (it == problemi_.end()) return std::nullopt;
  return it->second;
}

// Without a text the problem is removed, so an entry in the map means the calendar has one.
void VelCalendario::SegnaProblema(std::string_view id, std::optional<std::string> testo) {
  std::lock_guard g(bloccoProblemi_);
  if (testo) problemi_[std::string(id)] = std::move(*testo);
  else problemi_.erase(std::string(id));
}

// The way round the index, for searches and reminders, which need few occurrences: the event's
// details are worked out again at each call.
VelOccorrenza VelCalendario::Vista(const OCalSerie& serie, const OCalOccorrenza& o) {
  VelOccorrenza v = SenzaTempi(serie, *o.Evento);
  ConTempi(v, TempiDi(o));
  return v;
}

std::shared_ptr<const VelCalendario::IndiceLista> VelCalendario::IndiceFatto(const OCalendarStore::ListaSerie& lista,
                                                                             const std::string& cultura) {
  std::lock_guard g(bloccoIndici_);
  auto it = indici_.find(lista.get());
  // The address alone proves nothing, as a freed list's place may be taken by a new one; the weak
  // pointer must still lead to this very list, and the culture must match.
  if (it != indici_.end() && it->second->Cultura == cultura && it->second->Lista.lock() == lista) return it->second;
  return nullptr;
}

std::shared_ptr<const VelCalendario::IndiceLista> VelCalendario::IndiceDi(const OCalendarStore::ListaSerie& lista,
                                                                          const std::string& cultura) {
  // The index is built without the lock, so that several lists can be laid out at once. Two
  // threads may build the same one: the later replaces the earlier in the map, and both results
  // stay usable.
  if (auto fatto = IndiceFatto(lista, cultura)) return fatto;
  auto x = std::make_shared<IndiceLista>();
  x->Lista = lista;
  x->Cultura = cultura;
  x->Serie.reserve(lista->size());
  x->Modelli.reserve(lista->size());
  const OConfrontoCultura confronto(cultura);
  for (const auto& s : *lista) {
    IndiceLista::VoceSerie voce{s.InizioMinimo,
                                s.FineMassima,
                                s.Calendario.Visibile,
                                uint32_t(x->Modelli.size()),
                                uint32_t(x->Voci.size()),
                                0,
                                false,
                                true,
                                0};
    // Models are made for all the events, also in a series that will be expanded by each view,
    // because Occorrenze finds them by position: event k has model PrimoModello + k.
    for (const auto& e : *s.Eventi) x->Modelli.push_back(ModelloDi(s, *e, confronto));
    if (const auto* tutte = Tutte(s)) {
      voce.Intera = true;
      const auto& eventi = *s.Eventi;
      for (const auto& o : *tutte) {
        // Compares pointers, not contents: the occurrence must refer to an event object of this
        // same list.
        const size_t k = size_t(std::find(eventi.begin(), eventi.end(), o.Evento) - eventi.begin());
        // An occurrence of an event outside the list has no model here, so the whole series is
        // left to be expanded by each view.
        if (k == eventi.size()) {
          voce.Intera = false;
          break;
        }
        const int64_t inizioUtc = o.Inizio.UtcTicks(), fineUtc = o.Fine.UtcTicks();
        // Compared with the previous entry of the same series alone; the first one has nothing
        // before it.
        if (!x->Istanti.empty() && x->Voci.size() > voce.PrimaVoce && inizioUtc < x->Istanti.back().InizioUtc)
          voce.Ordinata = false;
        // The longest length tells a view how far before its range it must start looking.
        voce.Lunghezza = std::max(voce.Lunghezza, fineUtc - inizioUtc);
        x->Istanti.push_back({inizioUtc, fineUtc});
        x->Voci.push_back({InizioLocale(o), voce.PrimoModello + uint32_t(k), TempiDi(o)});
      }
      if (!voce.Intera) {
        // Takes back the entries already added, so that a series is present in full or not at all,
        // and its count below becomes 0.
        x->Istanti.resize(voce.PrimaVoce);
        x->Voci.resize(voce.PrimaVoce);
      }
    }
    voce.Voci = uint32_t(x->Voci.size()) - voce.PrimaVoce;
    x->Serie.push_back(voce);
  }
  std::lock_guard g(bloccoIndici_);
  // Each new index is a chance to drop those whose list no longer exists, which keeps the map from
  // growing at every reload.
  std::erase_if(indici_, [](const auto& i) { return i.second->Lista.expired(); });
  indici_[lista.get()] = x;
  return x;
}

// The range is given in local time, and its end is left out. The work goes in three steps: get an
// index for each list, collect light references to what meets the range, then sort them and copy
// out the full occurrences.
std::vector<VelOccorrenza> VelCalendario::Occorrenze(ODataOra da, ODataOra a, bool soloVisibili) {
  const ODataOraOffset inizio = Istante(da), fine = Istante(a);
  const int64_t daUtc = inizio.UtcTicks(), aUtc = fine.UtcTicks();
  const auto t0 = std::chrono::steady_clock::now();
  const auto liste = Store.SerieCondivise();
  const std::string cultura = OTranslate::Cultura().Nome;
  // One slot for each list, filled by position: the threads below write to different elements and
  // need no lock.
  std::vector<std::shared_ptr<const IndiceLista>> indici(liste.size());
  std::vector<size_t> daFare;
  for (size_t l = 0; l < liste.size(); ++l)
    if (!(indici[l] = IndiceFatto(liste[l], cultura))) daFare.push_back(l);
  // A first view lays out every calendar's list: the lists go in parallel.
  std::atomic<size_t> prossima{0};
  // No more threads than lists to lay out, and at most 8. hardware_concurrency may return 0, which
  // the clamp raises to 1; with no list to do, no thread is started.
  const size_t fili = std::min<size_t>(daFare.size(), std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8));
  if (fili > 0)
    VelFili::Parallelo(fili, [&] {
      // The shared counter hands out each position once: a thread that finishes early takes the
      // next list, and all stop once the count is past the end.
      for (size_t k; (k = prossima++) < daFare.size();) indici[daFare[k]] = IndiceDi(liste[daFare[k]], cultura);
    });
  const double lettura = Ms(std::chrono::steady_clock::now() - t0);
  std::vector<Riferimento> rif;
  // Deques, because rif keeps pointers to their elements: adding at the end of a deque leaves the
  // earlier elements where they are, while a vector could move them.
  std::deque<TempiVista> espanse;          // of the series expanded for this view
  std::deque<IndiceLista::Modello> altri;  // events no model was made for
  double espansione = 0, lenta = 0;
  size_t uidLenta = 0, serie = 0;
  for (size_t l = 0; l < liste.size(); ++l) {
    const auto& lista = *liste[l];
    const IndiceLista& x = *indici[l];
    serie += lista.size();
    for (size_t i = 0; i < x.Serie.size(); ++i) {
      const IndiceLista::VoceSerie& v = x.Serie[i];
      // Two comparisons of the series' bounds rule out those wholly before or after the range,
      // before an entry is read.
      if ((soloVisibili && !v.Visibile) || !(v.Inizio < aUtc && daUtc <= v.Fine)) continue;
      if (v.Intera) {
        // Entries by start: none before the range less the longest occurrence can meet it.
        auto k = x.Istanti.begin() + v.PrimaVoce, fineSerie = k + v.Voci;
        // If the longest occurrence lasts 3 hours and the range opens at 12:00, one starting
        // before 09:00 is over by then, so the search begins at 09:00.
        if (v.Ordinata)
          k = std::lower_bound(k, fineSerie, daUtc - v.Lunghezza,
                               [](const IndiceLista::Intervallo& o, int64_t t) { return o.InizioUtc < t; });
        // Ordered entries end the loop at the first start at or past the range's end; unordered
        // ones are read to the last.
        for (; k != fineSerie && (k->InizioUtc < aUtc || !v.Ordinata); ++k)
          if (OCalEspansione::Incontra(k->InizioUtc, k->FineUtc, inizio, fine)) {
            const IndiceLista::Voce& o = x.Voci[size_t(k - x.Istanti.begin())];
            rif.push_back({o.InizioLocale, &x.Modelli[o.Modello], &o.Tempi, rif.size()});
          }
        continue;
      }
      // The index holds one item per series in the order of the list, so the same i is valid in
      // both.
      const OCalSerie& s = lista[i];
      const auto t = std::chrono::steady_clock::now();
      const auto& eventi = *s.Eventi;
      for (const auto& o : OCalEspansione::Occorrenze(eventi, *s.Fusi, inizio, fine, kCap)) {
        const size_t k = size_t(std::find(eventi.begin(), eventi.end(), o.Evento) - eventi.begin());
        // An event known to the index shares its model; another one gets a model of its own, kept
        // in altri until the view is ready.
        const IndiceLista::Modello* m = k < eventi.size()
                                            ? &x.Modelli[v.PrimoModello + k]
                                            : &altri.emplace_back(ModelloDi(s, *o.Evento, OConfrontoCultura(cultura)));
        rif.push_back({InizioLocale(o), m, &espanse.emplace_back(TempiDi(o)), rif.size()});
      }
      const double ms = Ms(std::chrono::steady_clock::now() - t);
      espansione += ms;
      // Keeps the length of the UID of the slowest series, enough for the log line below.
      if (ms > lenta) lenta = ms, uidLenta = s.Uid.size();
    }
  }
  // Counts and times only: never a title or a UID.
  if (lettura + espansione > 500)
    OLog::Log("occorrenze: " + std::to_string(serie) + " serie lette in " + Ms0(lettura) + " ms, " +
              std::to_string(rif.size()) + " occorrenze espanse in " + Ms0(espansione) + " ms, la piu' lenta " +
              Ms0(lenta) + " ms (" + std::to_string(uidLenta) + " caratteri di UID)");
  // Sorting moves small references; the full occurrences, with their strings, are copied once and
  // already in order.
  Ordina(rif);
  std::vector<VelOccorrenza> v;
  v.reserve(rif.size());
  for (const auto& r : rif) {
    v.push_back(r.Modello->Vista);
    ConTempi(v.back(), *r.Tempi);
  }
  return v;
}

// Gives at most one occurrence for each matching series in a visible calendar. All the words must
// be found, but they may be spread over title, place, description and people, and over different
// events of the series.
std::vector<VelOccorrenza> VelCalendario::Cerca(std::string_view ricerca, size_t massimo) {
  struct Parola {
    std::string testo;
    bool prefisso;
  };
  std::vector<Parola> parole;
  for (auto pezzo : testo::Dividi(ricerca, ' ')) {
    pezzo = testo::Trim(pezzo);
    if (pezzo.empty()) continue;
    // "rom*" becomes the prefix "rom"; a lone "*" is left empty and is dropped after normalising.
    const bool prefisso = pezzo.ends_with('*');
    while (pezzo.ends_with('*')) pezzo.remove_suffix(1);
    std::string p = OTokenizer::Normalizza(pezzo);
    if (!p.empty()) parole.push_back({std::move(p), prefisso});
  }
  // With no usable word the answer is empty; all_of on an empty list would otherwise match every
  // series.
  if (parole.empty()) return {};
  // Today's midnight and not the present time: an event that ended this morning still counts among
  // the coming ones.
  const ODataOra oggi = ODataOra{ODataOra::Adesso().Data().Ticks, ODataOraTipo::Locale};
  std::vector<VelOccorrenza> prossime, passate;
  for (const auto& lista : Store.SerieCondivise())
    for (const auto& s : *lista) {
      if (!s.Calendario.Visibile) continue;
      // The set is sorted, so a prefix needs a single lookup: the first word not below "rom" is
      // "roma" or the like, or else no word begins that way.
      std::set<std::string> insieme;
      auto aggiungi = [&](std::string_view t) {
        std::vector<std::string> w;
        OTokenizer::Parole(t, w, false, 2);
        insieme.insert(w.begin(), w.end());
      };
      for (const auto& e : *s.Eventi) {
        aggiungi(e->Titolo);
        aggiungi(e->Luogo);
        aggiungi(e->Descrizione);
        if (e->Organizzatore) aggiungi(e->Organizzatore->Nome + " " + e->Organizzatore->Email);
        for (const auto& p : e->Partecipanti) aggiungi(p.Nome + " " + p.Email);
      }
      const bool trovata = std::all_of(parole.begin(), parole.end(), [&](const Parola& p) {
        if (!p.prefisso) return insieme.count(p.testo) != 0;
        auto it = insieme.lower_bound(p.testo);
        return it != insieme.end() && it->starts_with(p.testo);
      });
      if (!trovata) continue;
      const auto vicine = OCalEspansione::Occorrenze(*s.Eventi, *s.Fusi, Istante(oggi.AggiungiAnni(-1)),
                                                     Istante(oggi.AggiungiAnni(1)), kCap);
      std::optional<VelOccorrenza> scelta;
      // Within a year on either side, the first occurrence not over before today is chosen; if all
      // are past, the last of them is.
      for (const auto& o : vicine) {
        auto v = Vista(s, o);
        if (v.Fine >= oggi) {
          scelta = std::move(v);
          break;
        }
      }
      if (!scelta && !vicine.empty()) scelta = Vista(s, vicine.back());
      if (!scelta) {
        // For a series with nothing in those two years, the first occurrence found in nearly the
        // whole calendar is taken, leaving out a year or so at each end.
        const auto sempre = OCalEspansione::Occorrenze(*s.Eventi, *s.Fusi, Istante(*ODataOra::Da(2, 1, 1)),
                                                       Istante(ODataOra::Massimo().AggiungiAnni(-1)), 1);
        if (!sempre.empty()) scelta = Vista(s, sempre.front());
      }
      if (!scelta) continue;
      (scelta->Fine >= oggi ? prossime : passate).push_back(std::move(*scelta));
    }
  // Coming events go soonest first, past ones latest first and after them, so a cut to the maximum
  // drops the oldest past ones before the rest.
  std::stable_sort(prossime.begin(), prossime.end(), [](auto& a, auto& b) { return a.Inizio < b.Inizio; });
  std::stable_sort(passate.begin(), passate.end(), [](auto& a, auto& b) { return a.Inizio > b.Inizio; });
  prossime.insert(prossime.end(), passate.begin(), passate.end());
  if (prossime.size() > massimo) prossime.resize(massimo);
  return prossime;
}

// If several calendars hold the same UID, the first in the store's order is returned.
std::optional<std::string> VelCalendario::CalendarioDi(std::string_view uid) {
  for (const auto& lista : Store.SerieCondivise())
    for (const auto& s : *lista)
      if (s.Uid == uid) return s.Calendario.Id;
  return std::nullopt;
}

namespace {

// The event that stands for the series is the first without a recurrence id; a series made of
// single changed occurrences gives its first one. The list must not be empty.
const OCalEvento& Principale(const std::vector<std::shared_ptr<const OCalEvento>>& eventi) {
  for (const auto& e : eventi)
    if (!e->IdRicorrenza) return *e;
  return *eventi.front();
}

// A missing organizer reads as empty, so two events that both lack one count as having the same.
std::string Organizzatore(const OCalEvento& e) { return e.Organizzatore ? e.Organizzatore->Email : std::string(); }

}  // namespace

// Returns nothing when the invitation was applied, otherwise the message to show. The checks come
// before the first write, so a refusal leaves the store as it was.
std::optional<std::string> VelCalendario::ApplicaInvito(OCalInvito invito, std::string_view mioIndirizzo,
                                                        std::optional<std::string> mioStato) {
  const OCalEvento& evento = invito.Evento();
  const std::string uid = evento.Uid;
  // Declining a request takes the event out of the calendar, just as a cancellation does.
  const bool togli = invito.Metodo == "CANCEL" || mioStato == "DECLINED";
  // A REPLY or a PUBLISH would replace the stored event with what the sender chose to send.
  if (invito.Metodo != "REQUEST" && invito.Metodo != "CANCEL")
    return OTranslate::T("InvitoNonApplicabile", "Questo messaggio non cambia il calendario");

  std::optional<OCalCalendario> calendario;
  std::optional<OCalSerie> salvata;
  for (auto& s : Store.Serie())
    if (s.Uid == uid) {
      // The calendar is copied before the series is moved away, as the move would empty it.
      calendario = s.Calendario;
      salvata = std::move(s);
      break;
    }
  if (salvata) {
    const OCalEvento& vecchio = Principale(*salvata->Eventi);
    // A stored event can be changed only by an invitation naming the same organizer; letter case
    // and outer spaces do not count.
    if (!testo::UgualeIgnoraCase(testo::Trim(Organizzatore(vecchio)), testo::Trim(Organizzatore(evento))))
      return OTranslate::T("InvitoAltroOrganizzatore",
                           "L'invito viene da un organizzatore diverso da quello dell'evento nel calendario");
    // With 3 stored, an invitation numbered 2 is refused, while another 3 goes through: that lets
    // the user answer the same invitation again with a different choice.
    if (evento.Sequenza < vecchio.Sequenza)
      return OTranslate::T("InvitoSuperato", "L'evento nel calendario è più recente di questo invito");
    if (calendario->SoloLettura)
      return OTranslate::T("InvitoSoloLettura", "L'evento è in un calendario di sola lettura");
  }

  if (togli) {
    // Cancelling or declining an event that is in no calendar removes nothing and still counts as
    // done.
    if (calendario) {
      Store.EliminaSerie(calendario->Id, uid);
      Pendente(calendario->Id, uid, "elimina");
    }
  } else {
    if (!calendario) {
      // For an event not yet stored, a visible writable calendar on this computer comes first;
      // failing that, the first writable one, even if hidden or linked to a server.
      const auto tutti = Store.Calendari();
      for (const auto& c : tutti)
        if (!c.SoloLettura && c.Visibile && c.Tipo == OCalTipo::Locale) {
          calendario = c;
          break;
        }
      if (!calendario)
        for (const auto& c : tutti)
          if (!c.SoloLettura) {
            calendario = c;
            break;
          }
      if (!calendario)
        return OTranslate::T("InvitoNessunCalendario", "Nessun calendario modificabile in cui salvare l'invito");
    }
    // Without an answer from the user, the status is written as NEEDS-ACTION.
    auto& eventi = invito.ConStato(mioIndirizzo, mioStato.value_or("NEEDS-ACTION"));
    std::vector<OICalComponente> zone;
    // The time zone definitions are saved with the events, whose times may refer to them by name.
    for (const auto& z : invito.Calendario.FigliDi("VTIMEZONE")) zone.push_back(z);
    // The answer is an edit: the events get a new stamp.
    std::vector<OCalEvento> daSalvare = eventi;
    for (auto& e : daSalvare) e.ScriviComponente(ODataOra::AdessoUtc());
    Store.SalvaSerie(calendario->Id, std::move(daSalvare), zone);
    // Queued after the save, so a change is not announced to the server before the store has it.
    Pendente(calendario->Id, uid, "scrivi");
  }
  Avvisa();
  return std::nullopt;
}

// The first series with this UID settles the answer: if the address is not among its participants
// the result is empty, and other calendars are not tried. Within the series, the first event
// listing the address decides.
std::optional<std::string> VelCalendario::MioStato(std::string_view uid, std::string_view mioIndirizzo) {
  for (const auto& lista : Store.SerieCondivise())
    for (const auto& s : *lista) {
      if (s.Uid != uid) continue;
      for (const auto& e : *s.Eventi)
        for (const auto& p : e->Partecipanti)
          if (testo::UgualeIgnoraCase(p.Email, mioIndirizzo)) return p.Partecipazione;
      return std::nullopt;
    }
  return std::nullopt;
}

namespace {

constexpr const char* kMostrati = ".promemoria.mostrati";
// In seconds, like the times in the file.
constexpr int64_t kDueGiorni = 2 * 86400;

// Whole seconds since 1970: the division drops the fraction.
int64_t Unix(const ODataOraOffset& t) { return (t.UtcTicks() - kTicksEpocaUnix) / kTicksPerSecondo; }

}  // namespace

// Reads the file at the first call and then answers from memory. The caller must hold
// bloccoMostrati_, as this function takes no lock.
std::map<std::string, int64_t>& VelCalendario::Mostrati() {
  if (mostrati_) return *mostrati_;
  // Made before the reading, so a missing file leaves an empty map and is not tried again.
  mostrati_.emplace();
  std::error_code ec;
  if (auto testo = OFile::Leggi(Store.Radice() / kMostrati, ec))
    for (auto riga : testo::Dividi(*testo, '\n')) {
      // The last tab is the separator, so a key may itself contain tabs.
      const size_t tab = riga.rfind('\t');
      if (tab == std::string_view::npos) continue;
      int64_t s = 0;
      // A time that cannot be read stays 0, and the next SegnaMostrato drops that key as too old.
      if (auto n = std::strtoll(std::string(riga.substr(tab + 1)).c_str(), nullptr, 10)) s = n;
      (*mostrati_)[std::string(riga.substr(0, tab))] = s;
    }
  return *mostrati_;
}

void VelCalendario::SegnaMostrato(const VelPromemoria& p) {
  std::lock_guard g(bloccoMostrati_);
  auto& m = Mostrati();
  m[p.Chiave()] = Unix(p.Quando);
  // Catching up looks back a day: keys of reminders due two days before this one are no longer needed.
  const int64_t limite = std::min(Unix(ODataOraOffset::AdessoUtc()), Unix(p.Quando)) - kDueGiorni;
  // The limit is taken from the earlier of now and this reminder's due time. If today is the 10th
  // and the reminder was due on the 9th, keys before the 7th go, so the one just added is kept.
  std::erase_if(m, [&](const auto& v) { return v.second < limite; });
  std::string testo;
  // The whole file is written again each time, a key, a tab and the seconds on each line, as
  // Mostrati reads it.
  for (const auto& [k, s] : m) testo += k + "\t" + std::to_string(s) + "\n";
  OAtomicFile::ScriviTesto(Store.Radice() / kMostrati, testo, false);
}

// Collects the reminders that fell due after da and up to adesso, oldest first, leaving out those
// already marked as shown. It marks none itself: the caller does so with SegnaMostrato. With
// recupero, it also goes back a day for events not yet begun.
std::vector<VelPromemoria> VelCalendario::Promemoria(ODataOraOffset da, ODataOraOffset adesso, bool recupero) {
  const int64_t giorno = kTicksPerGiorno;
  const int64_t limiteRecupero = adesso.UtcTicks() - giorno;
  // Starts from the earlier of da and the catch-up limit, less one more day. With da at 09:00
  // today, now 09:01 and recupero on, the limit is 09:01 yesterday and the window opens at 09:01
  // the day before that.
  const int64_t inizioFinestra = (recupero && limiteRecupero < da.UtcTicks() ? limiteRecupero : da.UtcTicks()) - giorno;
  // Both ends are kept within the calendar's range. The window reaches 8 days past now because a
  // reminder due today may belong to an event of the coming week.
  const ODataOraOffset finestraDa{std::max<int64_t>(inizioFinestra, 0), 0};
  const ODataOraOffset finestraA{std::min(adesso.UtcTicks() + 8 * giorno, kTicksMassimi), 0};
  std::map<std::string, int64_t> mostrati;
  {
    std::lock_guard g(bloccoMostrati_);
    // A copy, so the lock is not held while the series are expanded.
    mostrati = Mostrati();
  }
  std::vector<VelPromemoria> r;
  for (const auto& lista : Store.SerieCondivise())
    for (const auto& s : *lista) {
      if (!s.Calendario.Visibile || !s.Incontra(finestraDa.UtcTicks(), finestraA.UtcTicks())) continue;
      for (const auto& o : OCalEspansione::Occorrenze(*s.Eventi, *s.Fusi, finestraDa, finestraA, kCap)) {
        // The reminders of an all-day event count from local midnight of its first day.
        const ODataOraOffset inizio =
            o.TuttoIlGiorno ? Istante(ODataOra{o.GiornoInizio.Ticks, ODataOraTipo::Locale}) : o.Inizio;
        for (ODurata anticipo : o.Evento->Avvisi) {
          // A lead that puts the due time outside the calendar is skipped.
          const int64_t dovuto = inizio.UtcTicks() - anticipo.Ticks;
          if ((anticipo.Ticks > 0 && dovuto > inizio.UtcTicks()) ||
              (anticipo.Ticks < 0 && dovuto < inizio.UtcTicks()) || dovuto < 0 || dovuto > kTicksMassimi)
            continue;
          // The start is left out and the end included: if each call begins where the last one
          // ended, a reminder due on the boundary is found once.
          const bool dentro = da.UtcTicks() < dovuto && dovuto <= adesso.UtcTicks();
          // At 09:50, a reminder missed at 09:45 is still given for an event at 10:00; once the
          // event has begun, it is not.
          const bool recuperato = recupero && limiteRecupero < dovuto && dovuto <= adesso.UtcTicks() &&
                                  adesso.UtcTicks() < inizio.UtcTicks();
          if (!dentro && !recuperato) continue;
          // The due time keeps the offset of the start, so it is the same instant as dovuto.
          VelPromemoria p{Vista(s, o),
                          {inizio.Ticks - anticipo.Ticks, inizio.OffsetMinuti},
                          o.Evento->AvvisiSonori.count(anticipo) != 0};
          // The key is the one SegnaMostrato stores, so a reminder shown earlier is left out, also
          // after a restart.
          if (mostrati.count(p.Chiave())) continue;
          r.push_back(std::move(p));
        }
      }
    }
  std::stable_sort(r.begin(), r.end(),
                   [](const auto& a, const auto& b) { return VelPromemoria::PrimaIlPiuVecchio(a, b) < 0; });
  return r;
}

}  // namespace vel
