#pragma once
// One stored event series: the master and its overriding instances of one UID, with the file's
// time zones. The parsed parts are shared with the store's cache and never changed: an edit works
// on copies and saves them through the store.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "calendar/ical/OCalEvento.h"
#include "calendar/ical/OCalFusi.h"
#include "calendar/ical/OCalOccorrenza.h"
#include "calendar/ical/OICalComponente.h"
#include "calendar/store/OCalCalendario.h"
#include "core/ODataOra.h"

namespace vel {

// Every occurrence of one parsed series, worked out once on first use and shared by every copy of
// it, for the events it was worked out from.
struct OCalSerieEspansa {
  std::once_flag Fatta;
  const void* Eventi = nullptr;
  std::optional<std::vector<OCalOccorrenza>> Tutte;  // none when too many to keep
};

struct OCalSerie {
  OCalCalendario Calendario;
  std::string Uid;
  std::shared_ptr<const std::vector<std::shared_ptr<const OCalEvento>>> Eventi;
  std::shared_ptr<const OCalFusi> Fusi;
  std::shared_ptr<const std::vector<OICalComponente>> FusiDefiniti;  // the file's VTIMEZONEs as read
  // UTC ticks no occurrence starts before or ends after (with a margin of two days each side), so a
  // series outside a range is passed over with one comparison.
  int64_t InizioMinimo = 0;
  int64_t FineMassima = kTicksMassimi;
  bool Incontra(int64_t daUtc, int64_t aUtc) const { return InizioMinimo < aUtc && daUtc <= FineMassima; }
  std::shared_ptr<OCalSerieEspansa> Espansa = std::make_shared<OCalSerieEspansa>();

  friend bool operator==(const OCalSerie& a, const OCalSerie& b) {
    return a.Calendario == b.Calendario && a.Uid == b.Uid && a.Eventi == b.Eventi && a.Fusi == b.Fusi &&
           a.FusiDefiniti == b.FusiDefiniti && a.InizioMinimo == b.InizioMinimo && a.FineMassima == b.FineMassima &&
           a.Espansa == b.Espansa;
  }
};

}  // namespace vel
