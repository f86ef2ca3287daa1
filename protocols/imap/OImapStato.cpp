/*
 * Maps between status values and status words through one table searched in both directions, so an
 * entry added there is known to both lookups.
 */
#include "protocols/imap/OImapStato.h"

#include "core/OTesto.h"

namespace vel::imap {

namespace {
constexpr std::pair<OImapStato, std::string_view> kParole[] = {{OImapStato::Ok, "OK"},
                                                               {OImapStato::No, "NO"},
                                                               {OImapStato::Bad, "BAD"},
                                                               {OImapStato::Bye, "BYE"},
                                                               {OImapStato::Preauth, "PREAUTH"}};
}

OImapStato StatoDi(std::string_view parola) {
  for (auto [s, p] : kParole)
    if (testo::UgualeIgnoraCase(parola, p)) return s;
  // An empty word, or a data word such as "EXISTS", matches no entry and ends here.
  return OImapStato::Nessuno;
}

std::string_view Parola(OImapStato stato) {
  for (auto [s, p] : kParole)
    if (s == stato) return p;
  return {};
}

}  // namespace vel::imap
