#pragma once
// The SASL XOAUTH2 initial response, shared by the IMAP, SMTP and POP3 clients and by the OAuth 2
// module (whose OOAuth2::XOAuth2 is this function).
#include <string>
#include <string_view>

namespace vel::net {

// Base64 (with padding) of "user=" + user + ^A + "auth=Bearer " + token + ^A^A, sent as it stands.
std::string XOAuth2(std::string_view utente, std::string_view tokenAccesso);

}  // namespace vel::net
