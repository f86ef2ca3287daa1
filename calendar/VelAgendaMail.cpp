/*
 * Turns a mail into an unsaved half-hour event: the time comes from the clock, the title and notes
 * from the message, and the calendar service supplies the blank event they are written on. The
 * functions keep no state, and the caller passes in the current time and the calendar.
 */
#include "calendar/VelAgendaMail.h"

#include "calendar/VelCalendario.h"
#include "core/OFormato.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"

namespace vel {

VelEventoModifica VelAgendaMail::Evento(const VelCalendario& servizio, std::string_view calendario, const Messaggio& m,
                                        bool rivedere, ODataOra adesso) {
  const ODataOra inizio = Quando(adesso);
  auto e = servizio.Nuovo(calendario, inizio, inizio.Aggiungi(ODurata::Minuti(30)), false);
  e.Titolo = Titolo(m, rivedere);
  e.Descrizione = Descrizione(m);
  return e;
}

ODataOra VelAgendaMail::Quando(ODataOra adesso) {
  // From a Friday at 15:00 the first candidate is Saturday; the loop moves on to Monday, and the
  // result is Monday 09:00.
  ODataOra giorno = adesso.Data().Aggiungi(ODurata::Giorni(1));
  while (giorno.GiornoSettimana() == 0 || giorno.GiornoSettimana() == 6) giorno = giorno.Aggiungi(ODurata::Giorni(1));
  return ODataOra{giorno.Aggiungi(ODurata::Ore(9)).Ticks, ODataOraTipo::Locale};
}

std::string VelAgendaMail::Titolo(const Messaggio& m, bool rivedere) {
  const std::string_view oggetto = testo::Trim(m.Oggetto);
  return (rivedere ? OTranslate::T("AgendaRivedere", "Rivedere") : OTranslate::T("AgendaRispondere", "Rispondere")) +
         ": " + (oggetto.empty() ? m.Da : std::string(oggetto));
}

std::string VelAgendaMail::Descrizione(const Messaggio& m) {
  std::string d = OTranslate::T("DaDuePunti", "Da:") + " " + m.Da + "\n";
  if (m.Data)
    d += OTranslate::T("DataDuePunti", "Data:") + " " + formato::Data(OTranslate::Cultura(), *m.Data, "f") + "\n";
  return d + OTranslate::T("OggettoDuePunti", "Oggetto:") + " " + m.Oggetto;
}

std::optional<std::string> VelAgendaMail::CalendarioPredefinito(const std::vector<VelCalendarioVista>& calendari) {
  // A hidden or read-only calendar can still be returned below when no other qualifies; the result
  // is empty just for an empty list.
  for (const auto& c : calendari)
    if (c.Visibile && !c.SoloLettura) return c.Id;
  if (calendari.empty()) return std::nullopt;
  return calendari.front().Id;
}

}  // namespace vel
