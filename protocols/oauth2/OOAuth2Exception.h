#pragma once
// The one error type of the OAuth 2 sign-in and refresh; its message is the short Italian text.
#include <stdexcept>
#include <string>

namespace vel::oauth2 {

class OOAuth2Exception : public std::runtime_error {
 public:
  explicit OOAuth2Exception(const std::string& messaggio) : std::runtime_error(messaggio) {}
};

}  // namespace vel::oauth2
