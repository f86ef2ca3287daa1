#pragma once
// The document tree of the renderer: one node type for elements and text, held by a document.
// A tree is built once by the parser and then only read.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vel {

class OHtmlNodo {
 public:
  std::string Tag;                                             // lower case; empty for text; "#documento" for the root
  std::optional<std::string> Testo;                            // decoded text of a text node
  std::vector<std::pair<std::string, std::string>> Attributi;  // lower-case names, first one wins
  std::vector<std::unique_ptr<OHtmlNodo>> Figli;
  OHtmlNodo* Padre = nullptr;

  bool EText() const { return Testo.has_value(); }
  OHtmlNodo* Aggiungi(std::unique_ptr<OHtmlNodo> figlio);
  // Attribute value or null (names compared ignoring ASCII case).
  const std::string* Attributo(std::string_view nome) const;
  bool HaAttributo(std::string_view nome) const { return Attributo(nome) != nullptr; }
  std::string TestoCompleto() const;
  std::string ToString() const;
};

struct OHtmlDocumento {
  std::unique_ptr<OHtmlNodo> Radice;
  std::vector<std::string> Fogli;
  int32_t Rimossi = 0;
  OHtmlDocumento();
};

}  // namespace vel
