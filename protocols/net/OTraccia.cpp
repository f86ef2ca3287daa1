#include "protocols/net/OTraccia.h"

#include "core/OTesto.h"
#include "core/OUtf8.h"

namespace vel::net::traccia {

std::string Inviata(std::string_view riga) {
  std::string s = "C: ";
  s += riga;
  return s;
}

std::string Ricevuta(std::string_view riga, size_t taglio) {
  std::string s = "S: ";
  // The cut counts UTF-16 code units and never splits a character.
  if (taglio == 0 || utf8::LunghezzaUtf16(riga) <= taglio) return s += riga;
  s += utf8::TagliaUtf16(riga, taglio);
  return s += "...";
}

std::string Corpo(bool inviato, uint64_t byte) {
  return std::string(inviato ? "C: " : "S: ") + "<" + std::to_string(byte) + " byte>";
}

std::string Intestazione(bool inviata, std::string_view riga) {
  std::string s(inviata ? "C: " : "S: ");
  auto dp = riga.find(':');
  if (dp != std::string_view::npos) {
    auto nome = testo::Trim(riga.substr(0, dp));
    for (std::string_view segreto : {"Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie"})
      if (testo::UgualeIgnoraCase(nome, segreto)) {
        s += riga.substr(0, dp + 1);
        s += ' ';
        return s += kMaschera;
      }
  }
  return s += riga;
}

}  // namespace vel::net::traccia
