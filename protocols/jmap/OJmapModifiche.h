#pragma once
#include <string>
#include <vector>

#include "protocols/jmap/OJmapEmail.h"

namespace vel {

// What changed in a JMAP account since a state.
struct OJmapModifiche {
  std::vector<OJmapEmail> Cambiate;    // created or updated, as read back
  std::vector<std::string> Eliminate;  // destroyed, in the order reported
  std::string Stato;                   // the state reached
};

}  // namespace vel
