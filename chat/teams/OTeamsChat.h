#pragma once
// A Teams chat as the Graph chat list gives it, with the members that have a display name.
#include <optional>
#include <string>
#include <vector>

#include "core/ODataOra.h"

namespace vel {

struct OTeamsMembro {
  std::string Id;  // "userId"
  std::string Nome;
  friend bool operator==(const OTeamsMembro&, const OTeamsMembro&) = default;
};

struct OTeamsChat {
  std::string Id;
  std::optional<std::string> Argomento;
  std::string Tipo = "group";  // "oneOnOne", "group", "meeting", ...
  std::vector<OTeamsMembro> Membri;
  std::optional<ODataOraOffset> Aggiornata;
  friend bool operator==(const OTeamsChat&, const OTeamsChat&) = default;
};

}  // namespace vel
