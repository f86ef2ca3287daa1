#include "protocols/net/OTraccia.h"

namespace vel::net::traccia {

std::string Inviata(std::string_view riga) {
  std::string s = "C: ";
  s += riga;
  return s;
}

std::string Ricevuta(std::string_view riga, size_t taglio) {
  std::string s = "S: ";
  if (taglio == 0) return s += riga;
  // Count UTF-16 code units: a four-byte sequence is two of them. Never cut inside a sequence.
  size_t unita = 0, i = 0;
  while (i < riga.size()) {
    unsigned char c = static_cast<unsigned char>(riga[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    size_t peso = len == 4 ? 2 : 1;
    if (unita + peso > taglio) break;
    unita += peso;
    i += len;
  }
  if (i >= riga.size()) return s += riga;
  s += riga.substr(0, i);
  return s += "...";
}

std::string Corpo(bool inviato, uint64_t byte) {
  return std::string(inviato ? "C: " : "S: ") + "<" + std::to_string(byte) + " byte>";
}

}  // namespace vel::net::traccia
