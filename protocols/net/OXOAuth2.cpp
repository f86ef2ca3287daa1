#include "protocols/net/OXOAuth2.h"

#include "core/OBase64.h"

namespace vel::net {

std::string XOAuth2(std::string_view utente, std::string_view tokenAccesso) {
  std::string s = "user=";
  s += utente;
  s += '\x01';
  s += "auth=Bearer ";
  s += tokenAccesso;
  s += "\x01\x01";
  return base64::Codifica(s);
}

}  // namespace vel::net
