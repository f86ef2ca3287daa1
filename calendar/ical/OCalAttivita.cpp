#include "calendar/ical/OCalAttivita.h"

#include <algorithm>
#include <limits>

#include "calendar/ical/OCalFusi.h"
#include "calendar/ical/OCalTempo.h"
#include "calendar/ical/OICal.h"
#include "core/OHex.h"
#include "core/OTesto.h"

namespace vel {

namespace {

std::optional<std::string> Testo(const OICalComponente& c, std::string_view nome) {
  const OICalProprieta* p = c.Prima(nome);
  if (!p) return std::nullopt;
  return OICal::SenzaEscape(p->Valore);
}

// Decimal digits only: a sign, a blank or a value past 32 bits gives 0.
int32_t LeggiPriorita(const OICalProprieta* p) {
  if (!p || p->Valore.empty() || p->Valore.size() > 10) return 0;
  int64_t v = 0;
  for (char c : p->Valore) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v > std::numeric_limits<int32_t>::max() ? 0 : int32_t(v);
}

std::optional<ODataOraOffset> Istante(const OICalComponente& c, std::string_view nome, const OCalFusi* fusi) {
  auto t = OCalTempo::DaProprieta(c.Prima(nome));
  if (!t) return std::nullopt;
  return t->Assoluto(fusi);
}

OCalTempo Utc(const ODataOraOffset& t) {
  OCalTempo v;
  v.Utc = true;
  const int64_t u = t.UtcTicks();
  v.Muro = ODataOra{u - u % kTicksPerSecondo, ODataOraTipo::Utc};
  return v;
}

// DUE for a local due date: a DATE, or the UTC form of that local time.
OCalTempo Due(const ODataOra& locale, bool soloData) {
  if (soloData) {
    OCalTempo v;
    v.SoloData = true;
    v.Muro = ODataOra{locale.Data().Ticks};
    return v;
  }
  OCalTempo muro;
  muro.Muro = ODataOra{locale.Ticks};
  return Utc(muro.Assoluto(nullptr));
}

void Opzionale(OICalComponente& c, std::string_view nome, const std::optional<std::string>& testo) {
  if (testo && !testo->empty()) c.ImpostaTesto(nome, *testo);
  else c.TogliProprieta(nome);
}

void Completata(OICalComponente& c, const std::optional<ODataOraOffset>& il) {
  Utc(il.value_or(ODataOraOffset::AdessoUtc())).ScriviIn(c, "COMPLETED");
}

}  // namespace

std::string OCalAttivita::NuovoUid() { return OGuid::Nuovo().N() + "@velmaris"; }

std::vector<OCalAttivita> OCalAttivita::Analizza(std::string_view testo) {
  std::vector<OCalAttivita> v;
  for (const auto& radice : OICal::Analizza(testo)) {
    const OCalFusi fusi = OCalFusi::Da(radice);
    for (const auto& c : radice.FigliDi("VTODO")) v.push_back(DaComponente(c, &fusi));
  }
  return v;
}

OCalAttivita OCalAttivita::DaComponente(const OICalComponente& c, const OCalFusi* fusi) {
  OCalAttivita a;
  auto uid = Testo(c, "UID");
  a.Uid = uid ? *uid : OGuid::Nuovo().N();
  a.Titolo = Testo(c, "SUMMARY").value_or("");
  a.Note = Testo(c, "DESCRIPTION").value_or("");
  a.Priorita = LeggiPriorita(c.Prima("PRIORITY"));
  const OICalProprieta* stato = c.Prima("STATUS");
  a.Fatta = (stato && testo::UgualeIgnoraCase(stato->Valore, "COMPLETED")) || c.Prima("COMPLETED");
  a.Mail = Testo(c, "X-VELMARIS-MESSAGE-ID");
  if (auto due = OCalTempo::DaProprieta(c.Prima("DUE"))) {
    a.SoloData = due->SoloData;
    if (due->SoloData) a.Scadenza = ODataOra{due->Muro.Data().Ticks, ODataOraTipo::Locale};
    else a.Scadenza = due->Assoluto(fusi).Locale();
  }
  a.FattaIl = Istante(c, "COMPLETED", fusi);
  if (auto m = Istante(c, "LAST-MODIFIED", fusi)) a.Modificata = *m;
  return a;
}

std::string OCalAttivita::Ics() const {
  OICalComponente t("VTODO");
  t.ImpostaTesto("UID", Uid);
  Utc(ODataOraOffset::AdessoUtc()).ScriviIn(t, "DTSTAMP");
  Utc(Modificata).ScriviIn(t, "LAST-MODIFIED");
  t.ImpostaTesto("SUMMARY", Titolo);
  if (!Note.empty()) t.ImpostaTesto("DESCRIPTION", Note);
  if (Scadenza) Due(*Scadenza, SoloData).ScriviIn(t, "DUE");
  if (Priorita > 0) t.Imposta("PRIORITY", std::to_string(Priorita));
  t.Imposta("STATUS", Fatta ? "COMPLETED" : "NEEDS-ACTION");
  if (Fatta) Completata(t, FattaIl);
  if (Mail && !Mail->empty()) t.ImpostaTesto("X-VELMARIS-MESSAGE-ID", *Mail);
  OICalComponente cal("VCALENDAR");
  cal.Imposta("VERSION", "2.0");
  cal.ImpostaTesto("PRODID", "-//Folvane//Velmaris//IT");
  cal.Figli.push_back(std::move(t));
  return OICal::Scrivi(cal);
}

void OCalAttivita::ScriviIn(OICalComponente& c, const OCalFusi* fusi) const {
  const OCalAttivita letta = DaComponente(c, fusi);
  if (Titolo != letta.Titolo) c.ImpostaTesto("SUMMARY", Titolo);
  if (Note != letta.Note) Opzionale(c, "DESCRIPTION", Note);
  if (Scadenza != letta.Scadenza) {
    if (Scadenza) Due(*Scadenza, SoloData).ScriviIn(c, "DUE");
    else c.TogliProprieta("DUE");
  }
  if (Priorita != letta.Priorita) {
    if (Priorita > 0) c.Imposta("PRIORITY", std::to_string(Priorita));
    else c.TogliProprieta("PRIORITY");
  }
  if (Fatta != letta.Fatta) {
    c.Imposta("STATUS", Fatta ? "COMPLETED" : "NEEDS-ACTION");
    if (Fatta) Completata(c, FattaIl);
    else c.TogliProprieta("COMPLETED");
  } else if (Fatta && FattaIl && FattaIl != letta.FattaIl) {
    Completata(c, FattaIl);
  }
  if (Mail.value_or("") != letta.Mail.value_or("")) Opzionale(c, "X-VELMARIS-MESSAGE-ID", Mail);
  Utc(ODataOraOffset::AdessoUtc()).ScriviIn(c, "DTSTAMP");
  Utc(ODataOraOffset::AdessoUtc()).ScriviIn(c, "LAST-MODIFIED");
}

}  // namespace vel
