#pragma once
// A recurrence rule as Graph's "recurrence" object: daily, weekly, absolute or relative monthly and
// yearly patterns. A rule Graph cannot express gives no writer (Spiega says why).
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "calendar/ical/ORecurrenceRule.h"
#include "core/ODataOra.h"

namespace vel {

struct ScritturaRicorrenza {
  ORecurrenceRule Regola;
  std::string Tipo;  // Graph pattern type
  ODataOra Inizio;   // the start's wall clock in the event's own zone

  // None for a rule Graph cannot express.
  static std::optional<ScritturaRicorrenza> Per(const ORecurrenceRule& regola, ODataOra inizio);
  void Scrivi(nlohmann::ordered_json& evento) const;
};

}  // namespace vel
