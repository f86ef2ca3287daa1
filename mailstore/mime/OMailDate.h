#pragma once
// Reads the date-time of a Date header (RFC 5322 with the obsolete forms and what real mailers
// write), and, failing that, ISO 8601 and the common English forms. Never fails: none when unreadable.
#include <optional>
#include <string_view>

#include "core/ODataOra.h"

namespace vel {

struct OMailDate {
  static std::optional<ODataOraOffset> Analizza(std::optional<std::string_view> testo);
  // The general reader used when the header form does not fit: ISO 8601 and English day, month and
  // year forms; UTC when the text names no offset.
  static std::optional<ODataOraOffset> Ripiego(std::string_view testo);
};

}  // namespace vel
