#pragma once
// The iCalendar text layer: content lines into a tree of components and properties and back,
// without interpreting any value. The reader never throws and never recurses: it skips what it
// cannot place, notes each problem in a short Italian line when asked, and bounds what outside
// text can make it hold (nesting depth, logical line length).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/ical/OICalComponente.h"
#include "calendar/ical/OICalProprieta.h"

namespace vel {

struct OICal {
  // Components nested deeper are dropped with their content; longer logical lines are dropped.
  static constexpr size_t kProfonditaMassima = 64;
  static constexpr size_t kRigaMassima = size_t(1) << 20;

  // Top-level components in text order; never fails. Diagnostics go to `diagnostica` when given.
  static std::vector<OICalComponente> Analizza(std::string_view testo, std::vector<std::string>* diagnostica = nullptr);
  // The component and its descendants, every physical line folded at 75 octets and ended by CRLF.
  static std::string Scrivi(const OICalComponente& componente);

  // One unfolded content line into a property; none when the line is not one.
  static std::optional<OICalProprieta> Proprieta(std::string_view riga);

  static std::string ConEscape(std::string_view testo);     // TEXT escapes applied
  static std::string SenzaEscape(std::string_view valore);  // TEXT escapes undone
};

}  // namespace vel
