#include "protocols/net/OXOAuth2.h"

namespace vel::net {

std::string Base64(std::string_view dati) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((dati.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= dati.size(); i += 3) {
    unsigned v = (unsigned char)dati[i] << 16 | (unsigned char)dati[i + 1] << 8 | (unsigned char)dati[i + 2];
    out += a[v >> 18];
    out += a[(v >> 12) & 63];
    out += a[(v >> 6) & 63];
    out += a[v & 63];
  }
  if (size_t r = dati.size() - i) {
    unsigned v = (unsigned char)dati[i] << 16 | (r > 1 ? (unsigned char)dati[i + 1] << 8 : 0);
    out += a[v >> 18];
    out += a[(v >> 12) & 63];
    out += r > 1 ? a[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string XOAuth2(std::string_view utente, std::string_view tokenAccesso) {
  std::string s = "user=";
  s += utente;
  s += '\x01';
  s += "auth=Bearer ";
  s += tokenAccesso;
  s += "\x01\x01";
  return Base64(s);
}

}  // namespace vel::net
