#pragma once
// A series (master, overriding instances, possibly several UIDs) expanded into the occurrences
// that meet a range, sorted by start, then title in the culture ignoring case, then production.
#include <cstdint>
#include <memory>
#include <vector>

#include "calendar/ical/OCalEvento.h"
#include "calendar/ical/OCalFusi.h"
#include "calendar/ical/OCalOccorrenza.h"
#include "core/OConfrontoCultura.h"

namespace vel {

struct OCalEspansione {
  // `cap`: the most starts one rule may produce; the range counts by its UTC instants.
  static std::vector<OCalOccorrenza> Occorrenze(const std::vector<std::shared_ptr<const OCalEvento>>& eventi,
                                                const OCalFusi& fusi, ODataOraOffset da, ODataOraOffset a, int64_t cap);
  // Start instant, then title in the culture ignoring case, then production order.
  static int ConfrontaOccorrenze(const OCalOccorrenza& a, size_t ia, const OCalOccorrenza& b, size_t ib,
                                 const OConfrontoCultura& cultura);
  // Whether an occurrence from `inizio` to `fine` (UTC ticks) meets [da, a): an instant for zero
  // length, an overlap otherwise.
  static bool Incontra(int64_t inizio, int64_t fine, ODataOraOffset da, ODataOraOffset a) {
    return fine <= inizio ? (da.UtcTicks() <= inizio && inizio < a.UtcTicks())
                          : (inizio < a.UtcTicks() && da.UtcTicks() < fine);
  }
  // Appends the occurrence when it meets [da, a): an instant for zero length, an overlap otherwise.
  static void Aggiungi(std::vector<OCalOccorrenza>& lista, const std::shared_ptr<const OCalEvento>& evento,
                       ODataOraOffset inizio, ODurata durata, ODataOra muroGiorni, ODataOra muro, ODataOraOffset da,
                       ODataOraOffset a);
};

}  // namespace vel
