// Editing events with a scope: the editor model of a new or stored event, and saving, moving and
// deleting one occurrence, this and the following ones, or the whole series.
#include <algorithm>
#include <cmath>

#include "calendar/VelCalendario.h"
#include "calendar/ical/OCalFusi.h"
#include "calendar/ical/ORecurrence.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"

namespace vel {

namespace {

// The first event without a recurrence identifier, else the first one.
size_t Principale(const std::vector<OCalEvento>& eventi) {
  for (size_t i = 0; i < eventi.size(); ++i)
    if (!eventi[i].IdRicorrenza) return i;
  // Also the answer for an empty list, where it is no valid index. HaPrincipale tells a real
  // master from this fallback.
  return 0;
}

bool HaPrincipale(const std::vector<OCalEvento>& eventi) {
  return std::any_of(eventi.begin(), eventi.end(), [](const OCalEvento& e) { return !e.IdRicorrenza; });
}

// The series holds its events through pointers; editing works on copies so that the stored ones
// stay as they are until SalvaSerie.
std::vector<OCalEvento> Copie(const OCalSerie& s) {
  std::vector<OCalEvento> v;
  for (const auto& e : *s.Eventi) v.push_back(*e);
  return v;
}

// Relabels the value without converting it: 09:00 stays 09:00. Locale, below, converts the instant
// instead, so 09:00 UTC becomes 11:00 on a machine at +02:00.
ODataOra ComeLocale(ODataOra d) { return {d.Ticks, ODataOraTipo::Locale}; }

ODataOra Locale(const OCalTempo& t, const OCalFusi* fusi) { return t.Assoluto(fusi).Locale(); }

// The master's own start as a local date-time: its date when all-day.
ODataOra InizioLocale(const OCalEvento& e, const OCalFusi* fusi) {
  return e.Inizio.SoloData ? ComeLocale(e.Inizio.Muro.Data()) : Locale(e.Inizio, fusi);
}

// The occurrence's wall-clock value in the master's DTSTART form.
OCalTempo NellaForma(const OCalEvento& principale, ODataOra occorrenza) {
  // Starting from a copy of DTSTART keeps its zone, its UTC mark and its date-only form, so that
  // identifiers, exclusions and cut points are written the same way as the start.
  OCalTempo t = principale.Inizio;
  t.Muro = ODataOra{occorrenza.Ticks, t.Muro.Tipo};
  return t;
}

std::string Persona(const OCalPersona& p) { return p.Nome.empty() ? p.Email : p.Nome + " <" + p.Email + ">"; }

// The tail cut from a COUNT series keeps only the occurrences the old rule had left from `da` on
// (without COUNT it would never end; with the whole COUNT it would run past the old end). A COUNT
// the user changed stays as written.
void RestoDelConteggio(OCalEvento& nuovo, const OCalEvento& principale, ODataOra da) {
  if (!nuovo.Regola || !nuovo.Regola->Conteggio || !principale.Regola ||
      principale.Regola->Conteggio != nuovo.Regola->Conteggio)
    return;
  const int totale = *principale.Regola->Conteggio;
  int prima = 0;
  auto passate = ORecurrence::Espandi(*principale.Regola, principale.Inizio.Muro, da, totale);
  while (passate.Prossimo()) ++prima;
  // With COUNT 10 and three occurrences before the cut, the tail gets 7. The lower bound keeps the
  // rule from ending up with a COUNT of zero.
  nuovo.Regola->Conteggio = std::max(1, totale - prima);
}

// Occurrences deleted from the tail stay deleted in the series that replaces it, moved by the same
// shift as its start (else they would come back).
void PortaEsclusioni(OCalEvento& nuovo, const OCalEvento& principale, ODataOra occorrenza, const OCalFusi* fusi) {
  // Between an all-day and a timed series there is no single shift to apply, so no exclusion is
  // carried over.
  if (!nuovo.Regola || nuovo.Inizio.SoloData != principale.Inizio.SoloData) return;
  if (nuovo.Inizio.SoloData) {
    // Whole days are compared. If the tail starts on the 10th and its new start is the 12th, the
    // shift is two days: an exclusion on the 17th becomes the 19th, and one on the 3rd is skipped
    // because it belongs to the old part.
    const int64_t da = occorrenza.Data().Ticks, scarto = nuovo.Inizio.Muro.Data().Ticks - da;
    for (const auto& x : principale.Escluse)
      if (x.Muro.Data().Ticks >= da) {
        OCalTempo t = nuovo.Inizio;
        t.Muro = ODataOra{x.Muro.Data().Ticks + scarto, nuovo.Inizio.Muro.Tipo};
        nuovo.Escluse.push_back(t);
      }
    return;
  }
  // Timed values are compared as instants, because an exclusion may be written in a different zone
  // from the start.
  const int64_t da = NellaForma(principale, occorrenza).Assoluto(fusi).UtcTicks();
  // The new start was written by Tempi in the local zone, not in one defined by the series, so the
  // series' zones are not needed here.
  const int64_t scarto = nuovo.Inizio.Assoluto(nullptr).UtcTicks() - da;
  for (const auto& x : principale.Escluse) {
    const int64_t istante = x.Assoluto(fusi).UtcTicks();
    if (istante < da) continue;
    OCalTempo utc;
    utc.Utc = true;
    utc.Muro = ODataOra{istante + scarto};
    OCalTempo t = nuovo.Inizio;
    // The shifted instant is turned back into local wall-clock time, the form of the new start
    // whose zone t has copied.
    t.Muro = ODataOra{Locale(utc, nullptr).Ticks, nuovo.Inizio.Muro.Tipo};
    nuovo.Escluse.push_back(t);
  }
}

// Writes the event's component with the current time. Salva and Elimina call it once the fields of
// an event are final.
void Timbra(OCalEvento& e) { e.ScriviComponente(ODataOra::AdessoUtc()); }

std::string SoloLetturaTesto() {
  return OTranslate::T("CalendarioSoloLettura", "Il calendario è di sola lettura: l'evento non si può spostare.");
}

std::string NonTrovatoTesto() { return OTranslate::T("EventoNonTrovato", "L'evento non c'è più."); }

}  // namespace

VelEventoModifica VelCalendario::Nuovo(std::string_view calendario, ODataOra inizio, std::optional<ODataOra> fine,
                                       bool tuttoIlGiorno) const {
  VelEventoModifica m;
  m.Calendario = std::string(calendario);
  m.Inizio = ComeLocale(inizio);
  m.TuttoIlGiorno = tuttoIlGiorno;
  // Without an end, a timed event lasts one hour and an all-day one ends at the next midnight. The
  // end is exclusive: a day on the 5th ends on the 6th.
  if (fine) m.Fine = ComeLocale(*fine);
  else
    m.Fine =
        tuttoIlGiorno ? ComeLocale(inizio.Data().Aggiungi(ODurata::Giorni(1))) : m.Inizio.Aggiungi(ODurata::Ore(1));
  if (!tuttoIlGiorno && PromemoriaPredefinitoMinuti) m.Avvisi.push_back({*PromemoriaPredefinitoMinuti, false});
  return m;
}

// Builds the editor's values from the detached occurrence, if one matches, else from the master
// placed on the requested date, else from the first event. Gives nullopt when the series is
// missing or empty. Salva and Sposta also use it to learn the times an occurrence has now.
std::optional<VelEventoModifica> VelCalendario::PerModifica(std::string_view calendario, std::string_view uid,
                                                            std::optional<ODataOra> occorrenza) {
  const auto serie = Store.Serie(calendario, uid);
  if (!serie || serie->Eventi->empty()) return std::nullopt;
  const auto& eventi = *serie->Eventi;
  const OCalFusi* fusi = serie->Fusi.get();
  const OCalEvento* principale = nullptr;
  for (const auto& e : eventi)
    if (!e->IdRicorrenza) {
      principale = e.get();
      break;
    }
  const OCalEvento* modificato = nullptr;
  if (occorrenza)
    for (const auto& e : eventi)
      if (e->IdRicorrenza && e->IdRicorrenza->Muro == *occorrenza) {
        modificato = e.get();
        break;
      }
  // Only the master needs its start replaced by the occurrence's; a detached occurrence already
  // carries its own times.
  const bool suPrincipale = !modificato && principale;
  if (!modificato) modificato = principale ? principale : eventi.front().get();
  const OCalEvento& e = *modificato;

  VelEventoModifica m;
  m.Calendario = std::string(calendario);
  m.Uid = std::string(uid);
  m.Titolo = e.Titolo;
  m.Luogo = e.Luogo;
  m.Descrizione = e.Descrizione;
  m.TuttoIlGiorno = e.Inizio.SoloData;
  if (e.Inizio.SoloData) {
    m.Inizio = ComeLocale((suPrincipale && occorrenza ? *occorrenza : e.Inizio.Muro).Data());
  } else {
    // The occurrence is wall-clock time in the master's zone, so it takes that zone before being
    // converted to local time.
    const OCalTempo t = suPrincipale && occorrenza ? NellaForma(e, *occorrenza) : e.Inizio;
    m.Inizio = Locale(t, fusi);
  }
  // The end follows from the duration, since the master's own end belongs to the first date of the
  // series.
  m.Fine = m.Inizio.Aggiungi(e.DurataOccorrenza(fusi));
  std::vector<ODurata> anticipi = e.Avvisi;
  std::stable_sort(anticipi.begin(), anticipi.end(), std::greater<>());
  // Rounded to whole minutes for the editor, while the sound is looked up with the exact duration.
  for (ODurata a : anticipi)
    m.Avvisi.push_back({int32_t(std::nearbyint(a.TotaleMinuti())), e.AvvisiSonori.count(a) != 0});
  m.Colore = ColoreValido(e.Colore);
  const bool regola = principale && principale->Regola;
  // Kept only when the master has a rule. Salva needs it to apply a scope smaller than the whole
  // series.
  m.Occorrenza = regola ? occorrenza : std::nullopt;
  m.Ricorrente = regola;
  m.SoloLettura = serie->Calendario.SoloLettura;
  if (e.Organizzatore) m.Organizzatore = Persona(*e.Organizzatore);
  for (const auto& p : e.Partecipanti)
    m.Partecipanti.push_back(Persona(p) + (p.Partecipazione ? " · " + Stato(*p.Partecipazione) : std::string()));
  if (regola) {
    std::tie(m.RegolaPersonalizzata, m.Ripetizione) = Semplice(*principale->Regola, *principale);
    if (const auto& fino = principale->Regola->Fino) {
      // UNTIL comes in three forms: a date, a UTC time that must be converted, and a time taken as
      // it stands.
      const ODataOra finoLocale = fino->SoloData ? ComeLocale(fino->Muro.Data())
                                  : fino->Utc    ? Locale(*fino, fusi)
                                                 : ComeLocale(fino->Muro);
      const ODataOra inizioLocale = InizioLocale(*principale, fusi);
      // When UNTIL falls earlier in the day than the start, that day has no occurrence and the
      // last one is the day before. Tronca, cutting at 09:00 on the 10th, writes 08:59:59, which
      // shows here as the 9th; an end of 23:59:59 keeps its own day.
      const bool stessoGiorno =
          fino->SoloData || principale->Inizio.SoloData || finoLocale.OraDelGiorno() >= inizioLocale.OraDelGiorno();
      m.FineRipetizione = stessoGiorno ? finoLocale.Data() : finoLocale.Data().Aggiungi(ODurata::Giorni(-1));
    }
  }
  return m;
}

std::string VelCalendario::Stato(std::string_view partstat) {
  if (partstat == "ACCEPTED") return OTranslate::T("PartAccettato", "accettato");
  if (partstat == "DECLINED") return OTranslate::T("PartRifiutato", "rifiutato");
  if (partstat == "TENTATIVE") return OTranslate::T("PartForse", "forse");
  if (partstat == "NEEDS-ACTION") return OTranslate::T("PartInAttesa", "in attesa");
  // A status outside the four is shown as it came, in lower case.
  return testo::Minuscolo(partstat);
}

// Returns the simple choice with no text, or the custom choice with the rule as text, which Regola
// parses back.
std::pair<std::optional<std::string>, VelRipetizione> VelCalendario::Semplice(const ORecurrenceRule& r,
                                                                              const OCalEvento& principale) {
  const ODataOra muro = principale.Inizio.Muro;
  // Parts the four simple choices cannot say (BYHOUR, BYWEEKNO, unknown ones...) keep the rule as
  // text: saving it as a plain frequency would drop them.
  bool semplice = r.Intervallo == 1 && !r.Conteggio && r.Mesi.empty() && r.GiorniDellAnno.empty() &&
                  r.Posizioni.empty() && r.Settimane.empty() && r.Ore.empty() && r.Minuti.empty() &&
                  r.Secondi.empty() && r.Altre.empty();
  // A month day that only repeats the start's adds nothing: BYMONTHDAY=15 on a series starting on
  // the 15th is plain monthly. An empty list passes too.
  semplice = semplice &&
             std::all_of(r.GiorniDelMese.begin(), r.GiorniDelMese.end(), [&](int g) { return g == muro.Giorno(); });
  // The same for weekdays: for a start on a Tuesday, TU passes, while TU,TH and 2TU keep the rule
  // as text.
  semplice = semplice && std::all_of(r.GiorniSettimana.begin(), r.GiorniSettimana.end(), [&](const OGiornoRegola& g) {
               return g.Ordinale == 0 && g.Giorno == muro.GiornoSettimana();
             });
  static const std::pair<const char*, VelRipetizione> kFrequenze[] = {{"DAILY", VelRipetizione::OgniGiorno},
                                                                      {"WEEKLY", VelRipetizione::OgniSettimana},
                                                                      {"MONTHLY", VelRipetizione::OgniMese},
                                                                      {"YEARLY", VelRipetizione::OgniAnno}};
  if (semplice)
    for (const auto& [f, scelta] : kFrequenze)
      if (r.Frequenza == f) return {std::nullopt, scelta};
  return {r.ToString(), VelRipetizione::Personalizzata};
}

// Turns the editor's choice back into a rule; nullopt means the event does not repeat.
std::optional<ORecurrenceRule> VelCalendario::Regola(const VelEventoModifica& m) {
  const char* frequenza = nullptr;
  switch (m.Ripetizione) {
    case VelRipetizione::Nessuna: return std::nullopt;
    case VelRipetizione::Personalizzata:
      if (!m.RegolaPersonalizzata) return std::nullopt;
      // A custom rule carries its own end in the text, so FineRipetizione is not applied to it.
      return ORecurrenceRule::Analizza(*m.RegolaPersonalizzata);
    case VelRipetizione::OgniGiorno: frequenza = "DAILY"; break;
    case VelRipetizione::OgniSettimana: frequenza = "WEEKLY"; break;
    case VelRipetizione::OgniMese: frequenza = "MONTHLY"; break;
    case VelRipetizione::OgniAnno: frequenza = "YEARLY"; break;
  }
  if (!frequenza) return std::nullopt;
  ORecurrenceRule r;
  r.Frequenza = frequenza;
  if (m.FineRipetizione) {
    OCalTempo fino;
    if (m.TuttoIlGiorno) {
      fino.Muro = m.FineRipetizione->Data();
      fino.SoloData = true;
    } else {
      // A timed series takes its UNTIL as a UTC time (a DATE there is invalid and strict servers
      // refuse it): the last second of that local day.
      OCalTempo ultimo;
      // For a last day of the 10th this is midnight of the 11th less one second, 23:59:59 on the
      // 10th; at +02:00 it is written as 21:59:59 UTC.
      ultimo.Muro = ODataOra{m.FineRipetizione->Data().Aggiungi(ODurata::Giorni(1)).Ticks - kTicksPerSecondo};
      ultimo.Tzid = FusoLocale();
      fino.Utc = true;
      fino.Muro = ODataOra{ultimo.Assoluto(nullptr).UtcTicks()};
    }
    r.Fino = fino;
  }
  return r;
}

std::pair<OCalTempo, OCalTempo> VelCalendario::Tempi(const VelEventoModifica& m) {
  OCalTempo inizio, fine;
  if (m.TuttoIlGiorno) {
    inizio.SoloData = fine.SoloData = true;
    inizio.Muro = ODataOra{m.Inizio.Data().Ticks};
    const ODataOra ultimo = ODataOra{m.Fine.Data().Ticks};
    // The end is exclusive, so an end on or before the start day becomes the day after: start and
    // end both on the 5th give the 5th to the 6th.
    fine.Muro = ultimo > inizio.Muro ? ultimo : inizio.Muro.Aggiungi(ODurata::Giorni(1));
  } else {
    inizio.Muro = ODataOra{m.Inizio.Ticks};
    // An end before the start is pulled up to it, giving an event of zero length.
    fine.Muro = ODataOra{std::max(m.Fine.Ticks, m.Inizio.Ticks)};
    inizio.Tzid = fine.Tzid = FusoLocale();
  }
  return {inizio, fine};
}

// Overwrites what the editor shows and leaves the rule, the sequence, the exclusions and the
// identifiers to Salva. The times come out in the local zone.
void VelCalendario::Campi(OCalEvento& e, const VelEventoModifica& m) {
  e.Titolo = std::string(testo::Trim(m.Titolo));
  e.Luogo = std::string(testo::Trim(m.Luogo));
  e.Descrizione = m.Descrizione;
  std::tie(e.Inizio, e.Fine) = Tempi(m);
  // The end is now explicit, and iCalendar does not allow an end and a duration together.
  e.Durata.reset();
  e.Avvisi.clear();
  e.AvvisiSonori.clear();
  std::vector<VelAvviso> avvisi;
  // Negative reminders are dropped, and of two with the same minutes the first one wins, along
  // with its sound setting.
  for (const auto& a : m.Avvisi)
    if (a.Minuti >= 0 &&
        std::none_of(avvisi.begin(), avvisi.end(), [&](const VelAvviso& x) { return x.Minuti == a.Minuti; }))
      avvisi.push_back(a);
  std::stable_sort(avvisi.begin(), avvisi.end(),
                   [](const VelAvviso& a, const VelAvviso& b) { return a.Minuti > b.Minuti; });
  for (const auto& a : avvisi) {
    e.Avvisi.push_back(ODurata::Minuti(a.Minuti));
    if (a.Suono) e.AvvisiSonori.insert(ODurata::Minuti(a.Minuti));
  }
  e.Colore = ColoreValido(m.Colore);
}

void VelCalendario::Tronca(OCalEvento& principale, ODataOra occorrenza, const OCalFusi* fusi) {
  if (!principale.Regola) return;
  // A rule may have COUNT or UNTIL but not both.
  principale.Regola->Conteggio.reset();
  OCalTempo fino;
  if (principale.Inizio.SoloData) {
    fino.SoloData = true;
    // UNTIL is inclusive, so the series has to stop on the day before the cut.
    fino.Muro = ODataOra{occorrenza.Data().Ticks}.Aggiungi(ODurata::Giorni(-1));
  } else {
    fino.Utc = true;
    // One second before the cut occurrence, as UTC: enough to leave it out and keep those before
    // it.
    fino.Muro = ODataOra{NellaForma(principale, occorrenza).Assoluto(fusi).UtcTicks() - kTicksPerSecondo};
  }
  principale.Regola->Fino = fino;
}

// Writes to the store first, then queues the change and gives notice. Returns the uid of the saved
// series; when a series is split, that is the old one and not the new tail.
std::string VelCalendario::Salva(const VelEventoModifica& m, VelAmbito ambito) {
  std::optional<OCalSerie> serie;
  if (m.Uid) serie = Store.Serie(m.Calendario, *m.Uid);
  // A uid no longer in the store is treated like a new event, which is saved under a new UID.
  if (!serie || serie->Eventi->empty()) {
    OCalEvento e;
    Campi(e, m);
    e.Regola = Regola(m);
    Timbra(e);  // gives the new event its UID
    const std::string uid = e.Uid;
    Store.SalvaSerie(m.Calendario, {std::move(e)});
    Pendente(m.Calendario, uid, "scrivi");
    Avvisa();
    return uid;
  }
  std::vector<OCalEvento> eventi = Copie(*serie);
  const OCalFusi* fusi = serie->Fusi.get();
  const auto& zone = *serie->FusiDefiniti;
  const size_t ip = Principale(eventi);
  // A fallback event without a real master does not count as recurring, so the scopes that split
  // or detach are skipped.
  const bool regola = HaPrincipale(eventi) && eventi[ip].Regola;
  auto togli = [&](auto&& tocca) {
    // Removes detached occurrences only, so the master survives. It can still move to another
    // position in the list.
    std::erase_if(eventi, [&](const OCalEvento& e) { return e.IdRicorrenza && tocca(e.IdRicorrenza->Muro); });
  };

  if (regola && m.Occorrenza && ambito == VelAmbito::SoloQuesta) {
    // A copy, because the removal and the insertion below can move the elements of the list.
    const OCalEvento principale = eventi[ip];
    // An earlier change of the same occurrence is replaced; otherwise two events would share one
    // identifier.
    togli([&](ODataOra muro) { return muro == *m.Occorrenza; });
    OCalEvento o;
    o.Uid = principale.Uid;
    o.IdRicorrenza = NellaForma(principale, *m.Occorrenza);
    o.Sequenza = principale.Sequenza + 1;
    Campi(o, m);
    Timbra(o);
    eventi.push_back(std::move(o));
  } else if (regola && m.Occorrenza && ambito == VelAmbito::QuestaESuccessive) {
    // The new series goes first: a failure before the old one is cut leaves a repeated tail, never
    // lost occurrences.
    OCalEvento nuovo;
    Campi(nuovo, m);
    nuovo.Regola = Regola(m);
    // This and the exclusions read the old rule as it was, so both must come before Tronca, which
    // clears its COUNT.
    RestoDelConteggio(nuovo, eventi[ip], *m.Occorrenza);
    PortaEsclusioni(nuovo, eventi[ip], *m.Occorrenza, fusi);
    Timbra(nuovo);
    const std::string nuovoUid = nuovo.Uid;
    Store.SalvaSerie(m.Calendario, {std::move(nuovo)});
    Tronca(eventi[ip], *m.Occorrenza, fusi);
    Timbra(eventi[ip]);
    const std::string uid = eventi[ip].Uid;
    // Detached occurrences from the cut onwards belong to the part that was replaced; earlier ones
    // stay.
    togli([&](ODataOra muro) { return muro >= *m.Occorrenza; });
    Store.SalvaSerie(m.Calendario, std::move(eventi), zone);
    Pendente(m.Calendario, nuovoUid, "scrivi");
    Pendente(m.Calendario, uid, "scrivi");
    Avvisa();
    return uid;
  } else {
    VelEventoModifica spostato = m;
    // Stays true for an event without a rule or an edit without an occurrence: the times in the
    // model are then taken as they are.
    bool tempiCambiati = true;
    if (m.Occorrenza && regola) {
      if (auto salvato = PerModifica(m.Calendario, eventi[ip].Uid, m.Occorrenza)) {
        // The model holds the times of the edited occurrence, not of the start. If the series
        // starts on the 3rd at 09:00 and the occurrence of the 17th is moved to 10:00, the shift
        // is one hour and the series starts on the 3rd at 10:00.
        const ODurata scarto = m.Inizio - salvato->Inizio;
        const ODurata durata = m.Fine - m.Inizio;
        tempiCambiati =
            scarto.Ticks != 0 || durata != salvato->Fine - salvato->Inizio || m.TuttoIlGiorno != salvato->TuttoIlGiorno;
        // The whole series moves by the shift from its own start.
        ODataOra inizio = InizioLocale(eventi[ip], fusi).Aggiungi(scarto);
        if (m.TuttoIlGiorno) inizio = inizio.Data();
        spostato.Inizio = ComeLocale(inizio);
        spostato.Fine = spostato.Inizio.Aggiungi(durata);
      }
    }
    OCalEvento& principale = eventi[ip];
    const OCalEvento prima = principale;
    Campi(principale, spostato);
    if (!tempiCambiati) {
      // Unchanged times keep their own form: rewritten in the local zone, a series kept in another
      // zone would drift by an hour across its daylight-saving changes.
      principale.Inizio = prima.Inizio;
      principale.Fine = prima.Fine;
      principale.Durata = prima.Durata;
    }
    principale.Regola = Regola(spostato);
    ++principale.Sequenza;
    if (tempiCambiati) {
      // Exclusions and detached occurrences are tied to the old times and would no longer match,
      // so a change of times drops them.
      principale.Escluse.clear();
      togli([](ODataOra) { return true; });
    }
    // The position is looked up again because the removal may have shifted the master.
    Timbra(eventi[Principale(eventi)]);
  }
  const std::string uid = eventi[Principale(eventi)].Uid;
  Store.SalvaSerie(m.Calendario, std::move(eventi), zone);
  Pendente(m.Calendario, uid, "scrivi");
  Avvisa();
  return uid;
}

// Reuses the editor's path: loads the model, shifts both ends and saves it. Returns a message when
// the move is refused and nullopt when it is done or the shift is zero.
std::optional<std::string> VelCalendario::Sposta(const VelOccorrenza& o, ODurata scarto, VelAmbito ambito) {
  if (o.SoloLettura) return SoloLetturaTesto();
  if (scarto.Ticks == 0) return std::nullopt;
  // Originale is the value the occurrence is identified by; for an event that does not repeat,
  // none is passed and the scope becomes the whole event.
  auto m = PerModifica(o.Calendario, o.Uid, o.Ricorrente ? std::optional(o.Originale) : std::nullopt);
  if (!m) return NonTrovatoTesto();
  m->Inizio = m->Inizio.Aggiungi(scarto);
  m->Fine = m->Fine.Aggiungi(scarto);
  Salva(*m, o.Ricorrente ? ambito : VelAmbito::Tutte);
  return std::nullopt;
}

std::optional<std::string> VelCalendario::SpostaInCalendario(std::string_view da, std::string_view uid,
                                                             std::string_view a) {
  if (da == a) return std::nullopt;
  const auto destinazione = Store.Calendario(a);
  if (!destinazione) return NonTrovatoTesto();
  const auto sorgente = Store.Calendario(da);
  // The source must be writable too, since the move deletes the series there.
  if (destinazione->SoloLettura || (sorgente && sorgente->SoloLettura)) return SoloLetturaTesto();
  const auto serie = Store.Serie(da, uid);
  if (!serie) return NonTrovatoTesto();
  // Stored in the destination before it is deleted from the source, so a failure in between leaves
  // two copies and not none. The zone definitions go along because the times may refer to them.
  Store.SalvaSerie(a, Copie(*serie), *serie->FusiDefiniti);
  Store.EliminaSerie(da, uid);
  // Each calendar gets its own change: a deletion in the old one and a write in the new one.
  Pendente(da, uid, "elimina");
  Pendente(a, uid, "scrivi");
  Avvisa();
  return std::nullopt;
}

void VelCalendario::Elimina(std::string_view calendario, std::string_view uid, std::optional<ODataOra> occorrenza,
                            VelAmbito ambito) {
  const auto serie = Store.Serie(calendario, uid);
  if (!serie) return;
  std::vector<OCalEvento> eventi = Copie(*serie);
  const size_t ip = Principale(eventi);
  // Without a master, a rule or a given occurrence there is no part to remove, and the whole
  // series is deleted.
  if (!HaPrincipale(eventi) || !eventi[ip].Regola || !occorrenza) ambito = VelAmbito::Tutte;
  if (ambito == VelAmbito::Tutte) {
    Store.EliminaSerie(calendario, uid);
  } else {
    OCalEvento& principale = eventi[ip];
    // One occurrence is removed by an exclusion in the same form as the start; this and the
    // following ones by ending the rule just before it.
    if (ambito == VelAmbito::SoloQuesta) principale.Escluse.push_back(NellaForma(principale, *occorrenza));
    else Tronca(principale, *occorrenza, serie->Fusi.get());
    Timbra(principale);
    const bool soloQuesta = ambito == VelAmbito::SoloQuesta;
    // A detached occurrence is an event of its own and would still show after the exclusion or the
    // cut. This comes after Timbra because erasing can move the master that the reference points
    // to.
    std::erase_if(eventi, [&](const OCalEvento& e) {
      return e.IdRicorrenza && (soloQuesta ? e.IdRicorrenza->Muro == *occorrenza : e.IdRicorrenza->Muro >= *occorrenza);
    });
    Store.SalvaSerie(calendario, std::move(eventi), *serie->FusiDefiniti);
  }
  // Removing part of a series is sent as a rewrite of what remains; only the whole one is sent as
  // a deletion.
  Pendente(calendario, uid, ambito == VelAmbito::Tutte ? "elimina" : "scrivi");
  Avvisa();
}

}  // namespace vel
