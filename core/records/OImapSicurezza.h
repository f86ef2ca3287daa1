#pragma once
#include <cstdint>

namespace vel {

// Connection security of a mail server, shared by the account settings and every mail client.
// A value outside the three is treated as Tls by the clients: never plain text by accident.
enum class OImapSicurezza : int32_t { Tls = 0, StartTls = 1, Nessuna = 2 };

}  // namespace vel
