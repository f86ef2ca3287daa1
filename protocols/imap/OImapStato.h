#pragma once
#include <cstdint>
#include <string_view>

namespace vel {

// The status of a status response: how a command ended (OK, NO, BAD), the greeting (OK,
// PREAUTH, BYE), or the server hanging up (BYE). Nessuno for data responses.
enum class OImapStato : uint8_t { Nessuno, Ok, No, Bad, Bye, Preauth };

namespace imap {
// The status that `parola` names, without regard to case; Nessuno for any other word.
OImapStato StatoDi(std::string_view parola);
// The status word as the server writes it, "" for Nessuno.
std::string_view Parola(OImapStato stato);
}  // namespace imap

}  // namespace vel
