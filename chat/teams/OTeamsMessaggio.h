#pragma once
// One message of a Teams chat, its body already plain text.
#include <string>

#include "core/ODataOra.h"

namespace vel {

struct OTeamsMessaggio {
  std::string Id;
  std::string Autore;  // "" for an application or system sender
  std::string AutoreId;
  std::string Testo;
  ODataOraOffset Ora;
  friend bool operator==(const OTeamsMessaggio&, const OTeamsMessaggio&) = default;
};

}  // namespace vel
