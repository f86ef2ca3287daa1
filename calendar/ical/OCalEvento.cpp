#include "calendar/ical/OCalEvento.h"

#include <algorithm>
#include <map>

#include "calendar/ical/OCalDurata.h"
#include "calendar/ical/OCalFusi.h"
#include "calendar/ical/OICal.h"
#include "core/OHex.h"
#include "core/ONumeri.h"
#include "core/OTesto.h"

namespace vel {

namespace {

std::string Testo(const OICalComponente& c, std::string_view nome) {
  const OICalProprieta* p = c.Prima(nome);
  return p ? OICal::SenzaEscape(p->Valore) : std::string();
}

bool ParametroE(const OICalProprieta& p, std::string_view nome, std::string_view valore) {
  const std::string* v = p.Parametri.Trova(nome);
  return v && testo::UgualeIgnoraCase(*v, valore);
}

std::vector<OCalTempo> Date(const OICalProprieta& p) {
  std::vector<OCalTempo> v;
  const std::string* tz = p.Parametri.Trova("TZID");
  for (auto pezzo : testo::Dividi(p.Valore, ','))
    if (auto t = OCalTempo::Analizza(pezzo, tz ? std::optional<std::string_view>(*tz) : std::nullopt))
      v.push_back(std::move(*t));
  return v;
}

// The lead time of a VALARM relative to the start, when it has one.
std::optional<ODurata> Anticipo(const OICalComponente& allarme) {
  const OICalProprieta* t = allarme.Prima("TRIGGER");
  if (!t || ParametroE(*t, "RELATED", "END")) return std::nullopt;
  auto d = OCalDurata::Analizza(t->Valore);
  if (!d) return std::nullopt;
  return -*d;
}

bool Sonoro(const OICalComponente& allarme) { return testo::UgualeIgnoraCase(Testo(allarme, "ACTION"), "AUDIO"); }

std::string Chiave(std::string_view email) { return testo::Minuscolo(testo::Trim(email)); }

}  // namespace

OCalEvento OCalEvento::DaComponente(const OICalComponente& c) {
  OCalEvento e;
  e.Componente = c;
  e.Uid = Testo(c, "UID");
  e.Titolo = Testo(c, "SUMMARY");
  e.Luogo = Testo(c, "LOCATION");
  e.Descrizione = Testo(c, "DESCRIPTION");
  if (auto t = OCalTempo::DaProprieta(c.Prima("DTSTART"))) {
    e.Inizio = *t;
  } else {
    e.Inizio.SoloData = true;  // a broken event shows as all-day
  }
  e.Fine = OCalTempo::DaProprieta(c.Prima("DTEND"));
  if (const OICalProprieta* d = c.Prima("DURATION")) e.Durata = OCalDurata::Analizza(d->Valore);
  if (const OICalProprieta* r = c.Prima("RRULE")) e.Regola = ORecurrenceRule::Analizza(r->Valore);
  e.IdRicorrenza = OCalTempo::DaProprieta(c.Prima("RECURRENCE-ID"));
  if (const OICalProprieta* s = c.Prima("SEQUENCE"))
    e.Sequenza = numeri::LeggiInt32(testo::Trim(s->Valore)).value_or(0);
  if (const OICalProprieta* s = c.Prima("STATUS")) e.Stato = testo::Maiuscolo(s->Valore);
  e.Organizzatore = Persona(c.Prima("ORGANIZER"));
  if (const OICalProprieta* col = c.Prima("COLOR"); col && !testo::Trim(col->Valore).empty())
    e.Colore = std::string(testo::Trim(col->Valore));
  for (const auto& p : c.Tutte("EXDATE"))
    for (auto& t : Date(p)) e.Escluse.push_back(std::move(t));
  for (const auto& p : c.Tutte("RDATE")) {
    if (!ParametroE(p, "VALUE", "PERIOD")) {
      for (auto& t : Date(p)) e.Aggiunte.push_back(std::move(t));
      continue;
    }
    const std::string* tz = p.Parametri.Trova("TZID");
    const auto zona = tz ? std::optional<std::string_view>(*tz) : std::nullopt;
    for (auto pezzo : testo::Dividi(p.Valore, ',')) {
      const size_t barra = pezzo.find('/');
      if (barra == std::string_view::npos) continue;
      auto inizio = OCalTempo::Analizza(pezzo.substr(0, barra), zona);
      if (!inizio || inizio->SoloData) continue;
      OCalPeriodo periodo{*inizio, OCalTempo::Analizza(pezzo.substr(barra + 1), zona), {}};
      if (!periodo.Fine) {
        auto d = OCalDurata::Analizza(pezzo.substr(barra + 1));
        if (!d) continue;
        periodo.Durata = *d;
      }
      e.Periodi.push_back(std::move(periodo));
    }
  }
  for (const auto& p : c.Tutte("ATTENDEE"))
    if (auto persona = Persona(&p)) e.Partecipanti.push_back(std::move(*persona));
  for (const auto& a : c.FigliDi("VALARM")) {
    auto anticipo = Anticipo(a);
    if (!anticipo || std::find(e.Avvisi.begin(), e.Avvisi.end(), *anticipo) != e.Avvisi.end()) continue;
    e.Avvisi.push_back(*anticipo);
    if (Sonoro(a)) e.AvvisiSonori.insert(*anticipo);
  }
  return e;
}

std::optional<OCalPersona> OCalEvento::Persona(const OICalProprieta* p) {
  if (!p) return std::nullopt;
  OCalPersona persona;
  std::string_view v = p->Valore;
  if (v.size() > 6 && testo::IniziaIgnoraCase(v, "mailto:")) v.remove_prefix(7);
  persona.Email = std::string(testo::Trim(v));
  if (const std::string* cn = p->Parametri.Trova("CN")) persona.Nome = *cn;
  if (const std::string* ps = p->Parametri.Trova("PARTSTAT")) persona.Partecipazione = testo::Maiuscolo(*ps);
  if (const std::string* r = p->Parametri.Trova("ROLE")) persona.Ruolo = *r;
  persona.Rsvp = ParametroE(*p, "RSVP", "TRUE");
  return persona;
}

OICalProprieta OCalEvento::PersonaProprieta(std::string_view nome, const OCalPersona& persona,
                                            const OICalProprieta* prima) {
  OICalProprieta p(testo::Maiuscolo(nome), "mailto:" + persona.Email);
  if (prima) p.Parametri = prima->Parametri;
  auto metti = [&](std::string_view n, const std::optional<std::string>& v) {
    if (v) p.Parametri.Imposta(n, *v);
    else p.Parametri.Togli(n);
  };
  metti("CN", persona.Nome.empty() ? std::nullopt : std::optional<std::string>(persona.Nome));
  metti("ROLE", persona.Ruolo);
  metti("PARTSTAT", persona.Partecipazione);
  metti("RSVP", persona.Rsvp ? std::optional<std::string>("TRUE") : std::nullopt);
  return p;
}

void OCalEvento::Opzionale(OICalComponente& c, std::string_view nome, std::string_view testo) {
  if (testo.empty()) c.TogliProprieta(nome);
  else c.ImpostaTesto(nome, testo);
}

void OCalEvento::TogliProprieta(OICalComponente& c, std::initializer_list<std::string_view> nomi) {
  std::erase_if(c.Proprieta, [&](const OICalProprieta& p) {
    for (auto n : nomi)
      if (testo::UgualeIgnoraCase(p.Nome, n)) return true;
    return false;
  });
}

const OICalComponente& OCalEvento::ScriviComponente(std::optional<ODataOra> timbro) {
  OICalComponente& c = Componente;
  if (Uid.empty()) Uid = OGuid::Nuovo().N() + "@velmaris";
  c.ImpostaTesto("UID", Uid);
  // The stamp changes only with an edit, so an unchanged event writes the same text.
  OCalTempo stamp;
  stamp.Utc = true;
  auto vecchio = OCalTempo::DaProprieta(c.Prima("DTSTAMP"));
  if (timbro) stamp.Muro = ODataOra{timbro->Utc().Ticks / kTicksPerSecondo * kTicksPerSecondo};
  else if (vecchio && vecchio->Utc) stamp.Muro = vecchio->Muro;
  else stamp.Muro = ODataOra{ODataOra::AdessoUtc().Ticks / kTicksPerSecondo * kTicksPerSecondo};
  stamp.ScriviIn(c, "DTSTAMP");
  c.ImpostaTesto("SUMMARY", Titolo);
  Opzionale(c, "LOCATION", Luogo);
  Opzionale(c, "DESCRIPTION", Descrizione);
  Inizio.ScriviIn(c, "DTSTART");
  TogliProprieta(c, {"DTEND", "DURATION"});
  if (Fine) Fine->ScriviIn(c, "DTEND");
  else if (Durata) c.Imposta("DURATION", OCalDurata::Scrivi(*Durata));

  // People keep the parameters the model lacks (CUTYPE, SENT-BY, DELEGATED-*, ...) by address.
  std::map<std::string, OICalProprieta> persone;
  for (const auto& p : c.Proprieta)
    if (testo::UgualeIgnoraCase(p.Nome, "ORGANIZER") || testo::UgualeIgnoraCase(p.Nome, "ATTENDEE")) {
      auto persona = Persona(&p);
      persone.emplace(testo::Maiuscolo(p.Nome) + " " + Chiave(persona->Email), p);
    }
  std::erase_if(c.Proprieta, [](const OICalProprieta& p) {
    if (testo::UgualeIgnoraCase(p.Nome, "RDATE")) return !ParametroE(p, "VALUE", "PERIOD");
    for (auto n : {"RRULE", "EXDATE", "ATTENDEE", "ORGANIZER", "RECURRENCE-ID"})
      if (testo::UgualeIgnoraCase(p.Nome, n)) return true;
    return false;
  });
  if (Regola) c.Proprieta.emplace_back("RRULE", Regola->ToString());
  auto appendi = [&](const OCalTempo& t, std::string_view nome) {
    OICalComponente tmp;
    c.Proprieta.push_back(t.ScriviIn(tmp, nome));
  };
  for (const auto& t : Escluse) appendi(t, "EXDATE");
  for (const auto& t : Aggiunte) appendi(t, "RDATE");
  if (IdRicorrenza) appendi(*IdRicorrenza, "RECURRENCE-ID");
  if (Sequenza > 0) c.Imposta("SEQUENCE", std::to_string(Sequenza));
  else c.TogliProprieta("SEQUENCE");
  if (Stato) c.Imposta("STATUS", *Stato);
  else c.TogliProprieta("STATUS");
  auto persona = [&](std::string_view nome, const OCalPersona& p) {
    auto it = persone.find(std::string(nome) + " " + Chiave(p.Email));
    c.Proprieta.push_back(PersonaProprieta(nome, p, it == persone.end() ? nullptr : &it->second));
  };
  if (Organizzatore) persona("ORGANIZER", *Organizzatore);
  for (const auto& p : Partecipanti) persona("ATTENDEE", p);
  if (Colore && !Colore->empty()) c.Imposta("COLOR", *Colore);
  else c.TogliProprieta("COLOR");

  // Alarms the model still holds stay as read (duplicates, absolute and end-related ones too); those
  // it dropped go; new lead times get a new VALARM.
  std::set<ODurata> coperti;
  std::erase_if(c.Figli, [&](const OICalComponente& a) {
    if (!testo::UgualeIgnoraCase(a.Nome, "VALARM")) return false;
    const OICalProprieta* t = a.Prima("TRIGGER");
    if (!t) return true;
    if (ParametroE(*t, "RELATED", "END")) return false;
    auto anticipo = Anticipo(a);
    if (!anticipo) return !OCalTempo::Analizza(t->Valore).has_value();
    const bool tenuto = std::find(Avvisi.begin(), Avvisi.end(), *anticipo) != Avvisi.end() &&
                        Sonoro(a) == (AvvisiSonori.count(*anticipo) != 0);
    if (tenuto) coperti.insert(*anticipo);
    return !tenuto;
  });
  for (ODurata anticipo : Avvisi) {
    if (!coperti.insert(anticipo).second) continue;
    OICalComponente a("VALARM");
    a.Imposta("ACTION", AvvisiSonori.count(anticipo) ? "AUDIO" : "DISPLAY");
    a.ImpostaTesto("DESCRIPTION", Titolo);
    a.Imposta("TRIGGER", OCalDurata::Scrivi(-anticipo));
    c.Figli.push_back(std::move(a));
  }
  return c;
}

ODurata OCalEvento::DurataOccorrenza(const OCalFusi* fusi) const {
  if (Fine) {
    if (Inizio.SoloData) return {(Fine->Muro.Data().Ticks - Inizio.Muro.Data().Ticks)};
    const int64_t d = Fine->Assoluto(fusi).UtcTicks() - Inizio.Assoluto(fusi).UtcTicks();
    return {std::max<int64_t>(d, 0)};
  }
  if (Durata) return *Durata;
  if (Inizio.SoloData) return ODurata::Giorni(1);
  return {};
}

}  // namespace vel
