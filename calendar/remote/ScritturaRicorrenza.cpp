/*
 * Turns a recurrence rule into Graph's recurrence object in two steps. Per admits a rule only if
 * it fits one of six pattern types, and Scrivi then writes it without checking again. Scrivi
 * therefore relies on a value that Per returned.
 */
#include "calendar/remote/ScritturaRicorrenza.h"

#include <cstdio>

namespace vel {

namespace {

// Sunday is index 0; the order must agree with the weekday numbers of the rule and of the start.
constexpr const char* kGiorni[7] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};

std::string Data(const ODataOra& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.Anno(), d.Mese(), d.Giorno());
  return buf;
}

}  // namespace

std::optional<ScritturaRicorrenza> ScritturaRicorrenza::Per(const ORecurrenceRule& r, ODataOra inizio) {
  // Parts with no Graph counterpart: the series would repeat on other days.
  if (!r.Posizioni.empty() || !r.GiorniDellAnno.empty() || !r.Settimane.empty() || !r.Ore.empty() ||
      !r.Minuti.empty() || !r.Secondi.empty())
    return std::nullopt;
  ScritturaRicorrenza s{r, "", inizio};
  const bool mensile = r.Frequenza == "MONTHLY", annuale = r.Frequenza == "YEARLY";
  if (r.Frequenza == "DAILY") {
    if (!r.GiorniSettimana.empty() || !r.GiorniDelMese.empty() || !r.Mesi.empty()) return std::nullopt;
    s.Tipo = "daily";
  } else if (r.Frequenza == "WEEKLY") {
    if (!r.GiorniDelMese.empty() || !r.Mesi.empty()) return std::nullopt;
    s.Tipo = "weekly";  // ordinals mean nothing in a weekly rule and are dropped
  } else if (mensile || annuale) {
    // Scrivi takes the month from the start, so a yearly rule may name only that one: month 3 with
    // a start in May gives none.
    if (annuale && (r.Mesi.size() > 1 || (r.Mesi.size() == 1 && r.Mesi[0] != inizio.Mese()))) return std::nullopt;
    if (mensile && !r.Mesi.empty()) return std::nullopt;
    if (!r.GiorniSettimana.empty()) {
      // "The second Tuesday": one ordinal for every weekday given, -1 for the last.
      if (!r.GiorniDelMese.empty()) return std::nullopt;
      const int ordinale = r.GiorniSettimana[0].Ordinale;
      // The pattern has a single index for all its weekdays. Second Tuesday and second Wednesday
      // pass; second Tuesday with third Wednesday, a weekday without ordinal, -2 or 5 give none.
      for (const auto& g : r.GiorniSettimana)
        if (g.Ordinale != ordinale || ordinale == 0 || ordinale < -1 || ordinale > 4) return std::nullopt;
      s.Tipo = mensile ? "relativeMonthly" : "relativeYearly";
    } else {
      if (r.GiorniDelMese.size() > 1 || (r.GiorniDelMese.size() == 1 && r.GiorniDelMese[0] < 1)) return std::nullopt;
      // The day written is the start's, so day 15 with a start on the 10th cannot be expressed.
      if (r.GiorniDelMese.size() == 1 && r.GiorniDelMese[0] != inizio.Giorno()) return std::nullopt;
      s.Tipo = mensile ? "absoluteMonthly" : "absoluteYearly";
    }
  } else {
    return std::nullopt;
  }
  return s;
}

void ScritturaRicorrenza::Scrivi(nlohmann::ordered_json& evento) const {
  nlohmann::ordered_json p = nlohmann::ordered_json::object();
  p["type"] = Tipo;
  p["interval"] = Regola.Intervallo < 2 ? 1 : Regola.Intervallo;
  auto giorni = [&] {
    nlohmann::ordered_json v = nlohmann::ordered_json::array();
    // The double modulo keeps the index within 0 to 6 for negative numbers too: -1 gives 6, 7
    // gives 0.
    for (const auto& g : Regola.GiorniSettimana) v.push_back(kGiorni[(g.Giorno % 7 + 7) % 7]);
    // A weekly rule that names no day repeats on the weekday of its start.
    if (v.empty()) v.push_back(kGiorni[Inizio.GiornoSettimana()]);
    return v;
  };
  if (Tipo == "weekly") {
    p["daysOfWeek"] = giorni();
    p["firstDayOfWeek"] = kGiorni[(Regola.InizioSettimana % 7 + 7) % 7];
  } else if (Tipo == "absoluteMonthly" || Tipo == "absoluteYearly") {
    p["dayOfMonth"] = Inizio.Giorno();
    if (Tipo == "absoluteYearly") p["month"] = Inizio.Mese();
  } else if (Tipo == "relativeMonthly" || Tipo == "relativeYearly") {
    p["daysOfWeek"] = giorni();
    static constexpr const char* kIndici[] = {"last", "first", "second", "third", "fourth"};
    // Per chooses a relative type only when there is a weekday, so element 0 exists. Its ordinal
    // is -1 or 1 to 4, hence -1 maps to "last" at index 0.
    const int o = Regola.GiorniSettimana[0].Ordinale;
    p["index"] = kIndici[o < 0 ? 0 : o];
    if (Tipo == "relativeYearly") p["month"] = Inizio.Mese();
  }
  nlohmann::ordered_json intervallo = nlohmann::ordered_json::object();
  intervallo["startDate"] = Data(Inizio);
  // The range has one type, so an end date takes precedence over a count.
  if (Regola.Fino) {
    intervallo["type"] = "endDate";
    intervallo["endDate"] = Data(Regola.Fino->Muro);
  } else if (Regola.Conteggio) {
    intervallo["type"] = "numbered";
    intervallo["numberOfOccurrences"] = *Regola.Conteggio;
  } else {
    intervallo["type"] = "noEnd";
  }
  evento["recurrence"] = nlohmann::ordered_json{{"pattern", p}, {"range", intervallo}};
}

}  // namespace vel
