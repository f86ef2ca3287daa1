#pragma once
// One request to Microsoft Graph, shared by the calendar and the To Do clients: only to the origin
// of the service, with the bearer value of a provider and, after a 401, one more try with a fresh
// one; an answer redirected off the origin is refused.
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "calendar/remote/OCalHttp.h"

namespace vel {

struct OGraphInvio {
  using FornitoreToken = std::function<std::optional<std::string>(std::stop_token)>;

  // OGraphException when the address or the final address leaves `origine`.
  static net::ORispostaHttp Esegui(const OCalHttp& http, const std::string& origine, net::ORichiestaHttp r,
                                   const FornitoreToken& token, const std::function<void()>& scarta,
                                   std::stop_token annulla);
  // Drops the base address's trailing "/" and gives its origin; OGraphException when it is not an
  // http(s) address.
  static std::string Origine(std::string& base);
  // The same origin as `origine` (scheme, host and port).
  static bool Sulla(const std::string& origine, const std::string& indirizzo);
};

}  // namespace vel
