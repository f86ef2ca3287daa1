#pragma once
// The application's own OAuth client registrations as provider presets: from the environment when
// set, else from the built-in "oauth-clienti.json". A provider without a registration is not offered.
#include <optional>
#include <string>
#include <string_view>

#include "protocols/oauth2/OOAuth2Fornitore.h"

namespace vel::oauth2 {

struct VelOAuthClienti {
  static std::optional<OOAuth2Fornitore> Microsoft();
  // nlohmann::json::parse_error when the resource is read and is not JSON.
  static std::optional<OOAuth2Fornitore> Google();

  // The same over a given resource (none: the application has none), for the tests.
  static std::optional<OOAuth2Fornitore> MicrosoftDa(std::optional<std::string_view> risorsa);
  static std::optional<OOAuth2Fornitore> GoogleDa(std::optional<std::string_view> risorsa);
};

// The message of a failed sign-in, or the sentence that tells what the organisation's administrator
// has to do when it carries one of the Microsoft identity platform codes that call for it.
std::string SpiegaOAuth(const std::string& messaggio);

}  // namespace vel::oauth2
