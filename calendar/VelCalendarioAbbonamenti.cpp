// Subscribed iCalendar addresses, and the synchronisation cycle over every remote calendar.
#include <algorithm>

#include "calendar/VelCalendarioRemoto.h"
#include "calendar/ical/OICal.h"
#include "calendar/remote/OCalAbbonamento.h"
#include "core/OAnnullamento.h"
#include "core/OTranslate.h"
#include "core/OUrl.h"
#include "core/Testi.h"
#include "core/VelLog.h"

namespace vel {

namespace {

const std::string& Colore() {
  static const std::string c = "#F5A524";
  return c;
}

// A file with more series than a calendar can hold is refused before anything is written.
void ControllaDimensione(const std::string& testo) {
  // The whole text is parsed here only to be counted; callers run this before `Sostituisci`, so a
  // refusal leaves the stored content as it was.
  const auto albero = OICal::Analizza(testo);
  const OICalComponente* cal = OCalendarStore::Vcalendar(albero);
  if (!cal) return;
  size_t n = 0;
  // Counts VEVENT components, not distinct UIDs: one series with two separately changed
  // occurrences counts as 3. Exactly 50000 pass, 50001 throw.
  for ([[maybe_unused]] const auto& e : cal->FigliDi("VEVENT")) ++n;
  if (n > VelCalendario::kMassimoSerieAbbonamento)
    throw OCalDavException("il calendario ha troppi eventi (" + std::to_string(n) + ")");
}

}  // namespace

// `SincronizzaTuttoAsync` holds `bloccoCiclo_` for its whole run, so taking the lock here blocks
// until that run returns. It doesn't cancel the run: an owner who wants a quick end must request
// the stop first.
VelCalendario::~VelCalendario() { std::lock_guard g(bloccoCiclo_); }

std::optional<std::string> VelCalendario::AbbonatiAsync(std::string_view indirizzo, std::string_view nome,
                                                        std::stop_token token) {
  const std::string normale = OCalAbbonamento::Normalizza(indirizzo);
  auto u = OUrl::Leggi(normale);
  // The checks run on the normalized form, which is also the address downloaded and stored.
  if (!u || (u->Schema != "http" && u->Schema != "https") || !u->HaAutorita || u->Host.empty())
    return OTranslate::T("IndirizzoCalendarioNonValido", "Indirizzo non valido (serve http, https o webcal).");
  OCalScaricato s;
  try {
    auto http = NuovoHttp();
    // No Etag is passed because nothing is stored yet; the refresh in `AggiornaAbbonamentiAsync`
    // passes the saved one.
    s = OCalAbbonamento::ScaricaAsync(http, normale, std::nullopt, token);
    ControllaDimensione(*s.Testo);
  } catch (const OperazioneAnnullata&) {
    throw;
  } catch (const std::exception& e) {
    // Only errors that `DiCalendario` accepts become text for the user; others, like a
    // cancellation, reach the caller.
    if (!VelCalendarioRemoto::DiCalendario(e)) throw;
    return VelCalendarioRemoto::Con(Testi::CalendarioNonScaricato(), e.what());
  }
  const std::string titolo = nome.empty() ? u->Host : std::string(nome);
  // Created only after download and size check have succeeded, so a failure there leaves no empty
  // calendar behind.
  auto c = Store.CreaCalendario(titolo, Colore(), OCalTipo::Abbonamento, normale);
  int n = 0;
  {
    std::lock_guard g(BloccoCalendario(c.Id));
    n = Store.Sostituisci(c.Id, *s.Testo);
    // Read again after the replacement, so Etag and time are set on the record as stored now, not
    // on the copy made at creation.
    c = *Store.Calendario(c.Id);
    c.Etag = s.Etag;
    c.Aggiornato = ODataOraOffset::Adesso();
    Store.SalvaCalendario(c);
  }
  VelLog::Info("abbonamento a un calendario: " + std::to_string(n) + " eventi");
  // Called after the block has released the calendar's lock: that mutex isn't recursive, and a
  // handler taking it on this thread would deadlock.
  Avvisa();
  return std::nullopt;
}

int32_t VelCalendario::AggiornaAbbonamentiAsync(std::stop_token token) {
  int32_t conta = 0;
  bool bandiera = false;
  std::optional<OCalHttp> http;
  for (const auto& elenco : Store.Calendari()) {
    if (elenco.Tipo != OCalTipo::Abbonamento || !elenco.Url) continue;
    if (!http) http = NuovoHttp();
    if (VelCalendarioRemoto::ConStato(*this))
      VelCalendarioRemoto::Stato(*this, VelCalendarioRemoto::Con(OTranslate::T("CalendarioInSincronizzazione",
                                                                               "Calendario «{0}»: sincronizzazione…"),
                                                                 elenco.Nome.value_or("")));
    std::lock_guard g(BloccoCalendario(elenco.Id));
    // The list was read without the lock, so the calendar may have been deleted since; the fresh
    // copy is the one changed and saved.
    auto c = Store.Calendario(elenco.Id);
    if (!c || !c->Url) continue;
    try {
      auto s = OCalAbbonamento::ScaricaAsync(*http, *c->Url, c->Etag, token);
      if (s.Cambiato) ControllaDimensione(*s.Testo);
      c->Aggiornato = ODataOraOffset::Adesso();
      if (s.Cambiato) {
        Store.Sostituisci(c->Id, *s.Testo);
        // The new Etag follows the replacement. If `Sostituisci` throws, the old one stays stored
        // and the next pass asks for the content again.
        c->Etag = s.Etag;
        ++conta;
      }
      Store.SalvaCalendario(*c);
      bandiera |= VelCalendarioRemoto::CambiaProblema(*this, c->Id, std::nullopt);
    } catch (const OperazioneAnnullata&) {
      throw;
    } catch (const std::exception& e) {
      if (!VelCalendarioRemoto::DiCalendario(e)) throw;
      VelLog::Info("abbonamento non aggiornato (" + c->Nome.value_or("") + "): " + VelCalendarioRemoto::NomeTipo(e) +
                   " " + e.what());
      // The failure is recorded for this calendar only, and the loop goes on with the next.
      bandiera |= VelCalendarioRemoto::CambiaProblema(*this, c->Id, SpiegaCalDav(e, *c->Url));
    }
  }
  // One notification for the whole pass, also when no content changed but a problem text appeared
  // or went away.
  if (bandiera || conta > 0) Avvisa();
  return conta;
}

bool VelCalendario::SincronizzaTuttoAsync(std::stop_token token) {
  std::unique_lock ciclo(bloccoCiclo_, std::try_to_lock);
  if (!ciclo.owns_lock()) return false;
  const auto calendari = Store.Calendari();
  const bool remoti = std::any_of(calendari.begin(), calendari.end(), [](const OCalCalendario& c) {
    return c.Url && (c.Tipo == OCalTipo::Abbonamento || c.Tipo == OCalTipo::CalDav || c.Tipo == OCalTipo::Graph);
  });
  // With local calendars only, the cycle counts as done and shows no status text.
  if (!remoti) return true;
  const int32_t cambiati = SincronizzaCalDavAsync(token) + AggiornaAbbonamentiAsync(token);
  if (!VelCalendarioRemoto::ConStato(*this)) return true;
  size_t problemi = 0;
  for (const auto& c : Store.Calendari()) problemi += Problema(c.Id).has_value();
  std::string testo;
  // Problems take precedence: with 2 failed calendars and 5 changes, the text reports the 2 and
  // leaves out the 5.
  if (problemi > 0)
    testo = VelCalendarioRemoto::Con(
        OTranslate::T("CalendariConProblemi",
                      "Calendari: {0} non sincronizzati (il motivo è nel triangolo accanto al nome)"),
        std::to_string(problemi));
  else if (cambiati < 1) testo = OTranslate::T("CalendariInvariati", "Calendari aggiornati: niente di nuovo");
  else
    testo = OTranslate::P("CalendariAggiornati", cambiati, "Calendari aggiornati: {0} evento cambiato",
                          "Calendari aggiornati: {0} eventi cambiati");
  VelCalendarioRemoto::Stato(*this, testo);
  return true;
}

}  // namespace vel
