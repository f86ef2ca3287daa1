#pragma once
// One VTODO as the task lists know it: the fields the program understands, read out of iCalendar
// text and written as a whole object for a new task, or written into a server's own VTODO so that
// whatever the model does not hold (rules, alarms, categories, other clients' properties) stays.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/ical/OICalComponente.h"
#include "core/ODataOra.h"

namespace vel {

class OCalFusi;

struct OCalAttivita {
  std::string Uid = NuovoUid();
  std::string Titolo;
  std::string Note;
  std::optional<std::string> Mail;  // X-VELMARIS-MESSAGE-ID
  int32_t Priorita = 0;
  bool SoloData = true;  // DUE is a DATE
  bool Fatta = false;
  std::optional<ODataOra> Scadenza;  // local time
  std::optional<ODataOraOffset> FattaIl;
  ODataOraOffset Modificata = ODataOraOffset::AdessoUtc();

  static std::string NuovoUid();
  // Every VTODO among the children of the top-level components, in text order; zoned times use
  // their object's VTIMEZONE definitions, then the system's zones.
  static std::vector<OCalAttivita> Analizza(std::string_view testo);
  static OCalAttivita DaComponente(const OICalComponente& vtodo, const OCalFusi* fusi = nullptr);
  // A whole VCALENDAR holding this task alone.
  std::string Ics() const;
  // Writes into a VTODO read from a server only the fields whose value differs from what it gives,
  // and stamps it; `fusi` are its object's zones.
  void ScriviIn(OICalComponente& vtodo, const OCalFusi* fusi) const;

  friend bool operator==(const OCalAttivita&, const OCalAttivita&) = default;
};

}  // namespace vel
