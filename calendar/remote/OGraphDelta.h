#pragma once
#include <optional>
#include <string>
#include <vector>

#include "calendar/remote/OGraphEvento.h"

namespace vel {

// One delta query of a calendar view, all its pages.
struct OGraphDelta {
  std::vector<OGraphEvento> Eventi;
  std::vector<std::string> Rimossi;
  std::optional<std::string> DeltaLink;
};

}  // namespace vel
