#pragma once
#include <optional>
#include <string>

#include "calendar/ical/OCalEvento.h"

namespace vel {

// One event read from Microsoft Graph: an occurrence or exception carries its series' id.
struct OGraphEvento {
  std::string Id;
  std::optional<std::string> ChangeKey;
  std::optional<std::string> SerieId;
  OCalEvento Evento;
};

}  // namespace vel
