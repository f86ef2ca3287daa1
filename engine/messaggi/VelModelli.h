#pragma once
// Message templates: placeholders filled with the first name of the recipient, the date, the
// time and the sender.
#include <string>
#include <string_view>

#include "core/ODataOra.h"

namespace vel {

struct VelModelli {
  // "{nome}", "{data}", "{ora}", "{mittente}", in any letter case, every occurrence.
  static std::string Compila(std::string_view modello, std::string_view destinatari, std::string_view mittente,
                             const ODataOra& quando);
  // The first name to greet in an address list: from the display name ("Rossi, Mario" gives
  // Mario), else from the local part of the address ("giulia_bianchi" gives Giulia).
  static std::string PrimoNome(std::string_view destinatari);
};

}  // namespace vel
