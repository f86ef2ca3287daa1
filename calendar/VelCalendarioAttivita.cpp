// The task lists and tasks of the service: the one file "attivita.json", its loading, the display
// order, saving and deleting tasks and the task made from a mail.
#include <algorithm>
#include <system_error>

#include "calendar/VelCalendario.h"
#include "calendar/VelCalendarioRemoto.h"
#include "core/OAtomicFile.h"
#include "core/OConfrontoCultura.h"
#include "core/OFile.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"

namespace vel {

namespace {

constexpr std::string_view kMarcaToDo = "todo:";

// Returns a reference into `d`, creating the vector when the JSON had none, so additions through
// it land in the data itself.
std::vector<VelElencoAttivita>& Elenchi(VelDatiAttivita& d) {
  if (!d.Elenchi) d.Elenchi.emplace();
  return *d.Elenchi;
}

std::vector<VelAttivita>& Compiti(VelDatiAttivita& d) {
  if (!d.Attivita) d.Attivita.emplace();
  return *d.Attivita;
}

}  // namespace

std::filesystem::path VelCalendario::FileAttivita() const { return Store.Radice() / "attivita.json"; }

VelDatiAttivita& VelCalendario::Dati() {
  if (DatiAttivita) return *DatiAttivita;
  std::optional<VelDatiAttivita> dati;
  try {
    if (auto testo = OFile::LeggiSeEsiste(FileAttivita())) {
      dati = VelJson::Leggi<VelDatiAttivita>(*testo);
      // Kept only once parsing has succeeded; `ScriviAttivita` compares against it to decide
      // whether to write.
      testoAttivita_ = std::move(testo);
    }
  } catch (const VelJsonErrore& e) {
    VelLog::Info("attivita.json illeggibile: si riparte vuoti (" + VelCalendarioRemoto::NomeTipo(e) + ")");
  } catch (const std::system_error& e) {
    VelLog::Info("attivita.json illeggibile: si riparte vuoti (" + VelCalendarioRemoto::NomeTipo(e) + ")");
  }
  if (!dati) dati.emplace();
  Elenchi(*dati);
  Compiti(*dati);
  // From here lists, tasks and deletion marks all exist, which the other methods rely on when they
  // dereference them without a test.
  if (!dati->DaTogliere) dati->DaTogliere.emplace();
  auto& elenchi = *dati->Elenchi;
  if (std::none_of(elenchi.begin(), elenchi.end(), [](const VelElencoAttivita& e) { return ELocale(e); })) {
    VelElencoAttivita locale;
    // The same Id that `AttivitaDaMail` uses when no list is given; the two must stay equal.
    locale.Id = "locale";
    locale.Nome = OTranslate::T("AttivitaLocali", "Attività");
    locale.Tipo = VelTipoElencoAttivita::Locale;
    elenchi.insert(elenchi.begin(), std::move(locale));
  }
  // Published only when complete: if something above throws, `DatiAttivita` stays empty and the
  // next call loads again.
  DatiAttivita = std::move(dati);
  return *DatiAttivita;
}

void VelCalendario::ScriviAttivita() {
  std::string testo = VelJson::Scrivi(Dati());
  if (testoAttivita_ == testo) return;
  OAtomicFile::ScriviTesto(FileAttivita(), testo, true);
  // Remembered after the write, so when `ScriviTesto` throws, the next call still sees a
  // difference and tries again.
  testoAttivita_ = std::move(testo);
}

std::vector<VelElencoAttivita> VelCalendario::ElenchiAttivita() {
  std::lock_guard g(BloccoAttivita);
  return *Dati().Elenchi;
}

std::vector<VelAttivita> VelCalendario::Attivita(std::optional<std::string_view> elenco) {
  std::vector<VelAttivita> v;
  {
    std::lock_guard g(BloccoAttivita);
    for (const auto& t : *Dati().Attivita)
      if (!elenco || t.Elenco == *elenco) v.push_back(t);
  }
  // One comparer serves the whole sort; without it `OrdineAttivita` would build one for each pair
  // compared by title. The sort works on copies, after the lock is released.
  const OConfrontoCultura cultura;
  std::sort(v.begin(), v.end(),
            [&](const VelAttivita& a, const VelAttivita& b) { return OrdineAttivita(a, b, &cultura) < 0; });
  return v;
}

// Open tasks come before done ones. Open ones go by due date, earliest first and undated last,
// then by title; done ones by completion time, latest first and those without a time last.
// `std::sort` needs this to stay a consistent strict order, so each case must answer the opposite
// when a and b are swapped.
int32_t VelCalendario::OrdineAttivita(const VelAttivita& a, const VelAttivita& b, const OConfrontoCultura* cultura) {
  if (a.Fatta != b.Fatta) return a.Fatta ? 1 : -1;
  if (a.Fatta) {
    if (!a.FattaIl || !b.FattaIl) return a.FattaIl ? -1 : (b.FattaIl ? 1 : 0);
    if (*a.FattaIl == *b.FattaIl) return 0;
    return *a.FattaIl > *b.FattaIl ? -1 : 1;
  }
  // Two missing due dates are equal too, so undated tasks are sorted by title.
  if (a.Scadenza == b.Scadenza) {
    const std::string& ta = a.Titolo.value_or("");
    const std::string& tb = b.Titolo.value_or("");
    if (cultura) return cultura->Confronta(ta, tb);
    return OConfrontoCultura().Confronta(ta, tb);
  }
  if (!a.Scadenza || !b.Scadenza) return a.Scadenza ? -1 : 1;
  return *a.Scadenza < *b.Scadenza ? -1 : 1;
}

void VelCalendario::SalvaAttivita(VelAttivita t) {
  {
    std::lock_guard g(BloccoAttivita);
    auto& tutte = Compiti(Dati());
    auto it = std::find_if(tutte.begin(), tutte.end(), [&](const VelAttivita& x) { return x.Uid == t.Uid; });
    t.Modificata = ODataOraOffset::AdessoUtc();
    // Keeps `FattaIl` in step with `Fatta`: reopening clears it, the first completion stamps it,
    // and saving a done task again keeps its earlier time.
    if (!t.Fatta) t.FattaIl.reset();
    else if (!t.FattaIl) t.FattaIl = ODataOraOffset::AdessoUtc();
    const VelElencoAttivita* e = ElencoDi(t.Elenco.value_or(""));
    // Only a task in a list found to be local stays unmarked; an unknown or missing list counts as
    // one to send.
    t.DaMandare = !(e && ELocale(*e));
    if (it == tutte.end()) tutte.push_back(std::move(t));
    else *it = std::move(t);
    ScriviAttivita();
  }
  Avvisa();
}

void VelCalendario::TogliAttivita(std::string_view uid) {
  {
    std::lock_guard g(BloccoAttivita);
    auto& d = Dati();
    auto& tutte = Compiti(d);
    auto it = std::find_if(tutte.begin(), tutte.end(), [&](const VelAttivita& x) { return x.Uid == uid; });
    if (it == tutte.end()) return;
    // Taken out before the erase, because its list, Href and Uid are still needed to build the
    // deletion mark.
    const VelAttivita t = std::move(*it);
    tutte.erase(it);
    const std::string elenco = t.Elenco.value_or("");
    if (const VelElencoAttivita* e = ElencoDi(elenco)) {
      const std::string u = t.Uid.value_or("");
      // A mark is the list Id, a newline and the Href, for example "lavoro", newline,
      // "/compiti/7.ics". A CalDAV task without Href leaves no mark.
      if (e->Tipo == VelTipoElencoAttivita::CalDav && t.Href) d.DaTogliere->push_back(elenco + "\n" + *t.Href);
      else if (e->Tipo == VelTipoElencoAttivita::ToDo && u.size() > kMarcaToDo.size() - 1 && u.starts_with(kMarcaToDo))
        d.DaTogliere->push_back(elenco + "\n" + u);
    }
    // The removal and its mark go to disk in the same write, so neither is stored without the
    // other.
    ScriviAttivita();
  }
  Avvisa();
}

VelAttivita VelCalendario::AttivitaDaMail(std::string_view oggetto, std::string_view messageId,
                                          std::optional<std::string_view> elenco) {
  VelAttivita t;
  t.Titolo = std::string(oggetto);
  t.Elenco = std::string(elenco.value_or("locale"));
  const ODataOra oggi = ODataOra::Adesso().Data();
  // Due at local midnight of the next day: a mail turned into a task on 10 March at 15:00 gives 11
  // March 00:00.
  t.Scadenza = ODataOra{oggi.Ticks + kTicksPerGiorno, ODataOraTipo::Locale};
  t.Mail = std::string(messageId);
  t.MailOggetto = std::string(oggetto);
  // Nothing is stored yet; the task enters the data only when passed to `SalvaAttivita`.
  return t;
}

VelElencoAttivita* VelCalendario::ElencoDi(std::string_view id) {
  for (auto& e : Elenchi(Dati()))
    if (e.Id == id) return &e;
  return nullptr;
}

bool VelCalendario::ELocale(const VelElencoAttivita& e) { return e.Tipo == VelTipoElencoAttivita::Locale; }

}  // namespace vel
