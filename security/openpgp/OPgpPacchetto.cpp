#include "security/openpgp/OPgpPacchetto.h"

#include "core/OHex.h"

namespace vel {

std::string OPgpPacchetto::Testo() const {
  return "OPgpPacchetto { Tag = " + NomeTag(Tag) + ", Corpo = " + OHex::Testo(Corpo, true) + " }";
}

}  // namespace vel
