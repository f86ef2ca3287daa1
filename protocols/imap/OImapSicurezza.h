#pragma once

namespace vel {

// Connection security of a mail server, shared with the account settings and the other mail clients.
// A value outside the three is treated as Tls by the clients: never plain text by accident.
enum class OImapSicurezza : int { Tls = 0, StartTls = 1, Nessuna = 2 };

}  // namespace vel
