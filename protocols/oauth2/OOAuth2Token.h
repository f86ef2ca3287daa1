#pragma once
// What a sign-in or a refresh returns; the caller keeps it (the refresh token in the secret store).
#include <optional>
#include <string>

#include "core/ODataOra.h"

namespace vel::oauth2 {

struct OOAuth2Token {
  std::string TokenAccesso;
  // The response's refresh token; when the response has none, the one the refresh started from.
  std::optional<std::string> TokenRinnovo;
  ODataOraOffset Scadenza;  // UTC
  // From the unverified id_token: a hint for telling the user another account signed in, never a proof.
  std::optional<std::string> Identita;

  bool operator==(const OOAuth2Token&) const = default;
};

}  // namespace vel::oauth2
