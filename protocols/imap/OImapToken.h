#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vel {

// One piece of a response as the reader delivers it: a text (a line, or the part of a line before a
// literal) or the bytes of one literal. A response's piece list always ends with a text.
using OImapPezzo = std::variant<std::string, std::vector<uint8_t>>;

struct OImapToken {
  static constexpr int kAtomo = 0, kStringa = 1, kLiteral = 2, kLista = 3, kNil = 4;

  int Tipo = kAtomo;
  std::string Testo;                 // atom as received, quoted string unescaped, NIL as received
  std::vector<uint8_t> Dati;         // a literal's bytes
  std::vector<OImapToken> Elementi;  // a list's children

  std::string Valore() const;                        // a literal decoded as UTF-8, else Testo
  std::optional<std::vector<uint8_t>> Byte() const;  // literal bytes; none for NIL; else UTF-8 of Testo
  std::string ToString() const;

  bool operator==(const OImapToken&) const = default;

  // Lists deeper than this are flattened into their parent: outside data never nests without bound.
  static constexpr int kProfonditaMassima = 64;
  static std::vector<OImapToken> Analizza(const std::vector<OImapPezzo>& pezzi);
  static std::vector<OImapToken> Analizza(std::vector<OImapPezzo>&& pezzi);
};

}  // namespace vel
