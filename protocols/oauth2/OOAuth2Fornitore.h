#pragma once
// The settings of one OAuth 2 provider, copied and adjusted by each caller (other scopes, other
// parameters). The endpoint hosts of the presets are parameters so that tests point them elsewhere.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vel::oauth2 {

struct OOAuth2Fornitore {
  std::string UrlAutorizzazione;
  std::string UrlToken;
  std::string Ambito;  // scope names separated by single blanks
  std::string IdClient;
  std::optional<std::string> SegretoClient;  // sent only when present and not empty
  // Appended to the authorization request in this order; keys compared exactly.
  std::vector<std::pair<std::string, std::string>> ParametriExtra;
  std::string HostRitorno = "127.0.0.1";

  static OOAuth2Fornitore Google(const std::string& idClient, std::optional<std::string> segretoClient,
                                 const std::string& hostAccount = "accounts.google.com",
                                 const std::string& hostToken = "oauth2.googleapis.com");
  static OOAuth2Fornitore Microsoft(const std::string& idClient, const std::string& tenant,
                                    const std::string& hostLogin = "login.microsoftonline.com");

  bool operator==(const OOAuth2Fornitore&) const = default;
};

}  // namespace vel::oauth2
