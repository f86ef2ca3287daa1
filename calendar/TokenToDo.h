#pragma once
#include <optional>
#include <stop_token>
#include <string>

namespace vel {

class VelCalendario;
struct OCalHttp;

// The Authorization value of one To Do account's requests: the access token of the run while it
// lasts, else one refreshed with the stored refresh token; none without a usable secret or
// registration (the service then refuses the request).
struct TokenToDo {
  VelCalendario& Servizio;
  const OCalHttp& Http;
  std::string Chiave;
  std::optional<std::string> Intestazione(std::stop_token token) const;
};

}  // namespace vel
