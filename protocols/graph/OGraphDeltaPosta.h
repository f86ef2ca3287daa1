#pragma once
#include <optional>
#include <string>
#include <vector>

#include "protocols/graph/OGraphMessaggio.h"

namespace vel {

// What one walk of a folder's change feed gave.
struct OGraphDeltaPosta {
  std::vector<OGraphMessaggio> Messaggi;  // added or changed, in the order received
  std::vector<std::string> Rimossi;
  std::optional<std::string> Link;  // the delta link for next time
  bool operator==(const OGraphDeltaPosta&) const = default;
};

}  // namespace vel
