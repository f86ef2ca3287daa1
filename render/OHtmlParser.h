#pragma once
// The tolerant HTML parser: turns a message body into a safe node tree. It never fails, never
// loops, keeps nesting bounded, leaves active content out and drops dangerous addresses.
#include <string>
#include <string_view>
#include <vector>

#include "render/OHtmlNodo.h"

namespace vel {

class OHtmlParser {
 public:
  // Deeper elements are still parsed but attached flat to the deepest open one.
  static constexpr size_t kProfonditaMassima = 256;

  static OHtmlDocumento Analizza(std::string_view html);
  static std::vector<std::string> ImmaginiRemote(const OHtmlDocumento& doc);
  static bool Pericoloso(std::string_view valore);
  static bool Remota(std::string_view indirizzo);
  // Character references decoded by html::DecodificaRiferimenti (core/OEntitaHtml.h).
  static std::string Decodifica(std::string_view testo);
};

}  // namespace vel
