#include "calendar/ical/OCalInvito.h"

#include "calendar/ical/OICal.h"
#include "core/OTesto.h"

namespace vel {

std::optional<OCalInvito> OCalInvito::Analizza(std::string_view testo) {
  for (auto& c : OICal::Analizza(testo)) {
    if (!testo::UgualeIgnoraCase(c.Nome, "VCALENDAR")) continue;
    OCalInvito i;
    for (const auto& ev : c.FigliDi("VEVENT")) {
      auto e = OCalEvento::DaComponente(ev);
      if (!e.Uid.empty()) i.Eventi.push_back(std::move(e));
    }
    if (i.Eventi.empty()) return std::nullopt;
    if (const OICalProprieta* m = c.Prima("METHOD"))
      i.Metodo = testo::Maiuscolo(testo::Trim(OICal::SenzaEscape(m->Valore)));
    i.Fusi = OCalFusi::Da(c);
    i.Calendario = std::move(c);
    return i;
  }
  return std::nullopt;
}

const OCalEvento& OCalInvito::Evento() const {
  for (const auto& e : Eventi)
    if (!e.IdRicorrenza) return e;
  return Eventi.front();
}

std::string OCalInvito::Risposta(std::string_view indirizzo, std::optional<std::string_view> nome,
                                 std::string_view stato, std::optional<ODataOra> timbro) const {
  OICalComponente cal("VCALENDAR");
  cal.Proprieta.emplace_back("VERSION", "2.0");
  cal.Proprieta.emplace_back("PRODID", "-//Folvane//Velmaris//IT");
  cal.Proprieta.emplace_back("METHOD", "REPLY");
  for (const auto& z : Calendario.FigliDi("VTIMEZONE")) cal.Figli.push_back(z);
  const OCalEvento& e = Evento();
  OICalComponente ev("VEVENT");
  ev.ImpostaTesto("UID", e.Uid);
  OCalTempo stamp;
  stamp.Utc = true;
  const ODataOra t = timbro ? timbro->Utc() : ODataOra::AdessoUtc();
  stamp.Muro = ODataOra{t.Ticks / kTicksPerSecondo * kTicksPerSecondo};
  stamp.ScriviIn(ev, "DTSTAMP");
  e.Inizio.ScriviIn(ev, "DTSTART");
  if (e.Fine) e.Fine->ScriviIn(ev, "DTEND");
  if (e.IdRicorrenza) e.IdRicorrenza->ScriviIn(ev, "RECURRENCE-ID");
  ev.Imposta("SEQUENCE", std::to_string(e.Sequenza));
  ev.ImpostaTesto("SUMMARY", e.Titolo);
  if (e.Organizzatore) {
    OCalPersona o;
    o.Nome = e.Organizzatore->Nome;
    o.Email = e.Organizzatore->Email;
    ev.Proprieta.push_back(OCalEvento::PersonaProprieta("ORGANIZER", o));
  }
  OICalProprieta io("ATTENDEE", "mailto:" + std::string(indirizzo));
  io.Parametri.Imposta("PARTSTAT", std::string(stato));
  if (nome && !nome->empty()) io.Parametri.Imposta("CN", std::string(*nome));
  ev.Proprieta.push_back(std::move(io));
  cal.Figli.push_back(std::move(ev));
  return OICal::Scrivi(cal);
}

std::vector<OCalEvento>& OCalInvito::ConStato(std::string_view indirizzo, std::string_view stato) {
  for (auto& e : Eventi) {
    bool trovato = false;
    for (auto& p : e.Partecipanti)
      if (testo::UgualeIgnoraCase(p.Email, indirizzo)) {
        p.Partecipazione = std::string(stato);
        p.Rsvp = false;
        trovato = true;
        break;
      }
    if (!trovato) e.Partecipanti.push_back({"", std::string(indirizzo), std::string(stato), std::nullopt, false});
    e.Componente.TogliProprieta("METHOD");
  }
  return Eventi;
}

}  // namespace vel
