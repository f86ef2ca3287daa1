#pragma once
// The header fields of a message or a part, in order, with lookup by name, RFC 2047 encoded words
// and RFC 2045/2231 parameters. Reads outside data: never throws on malformed input.
#include <map>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/OTesto.h"

namespace vel {

// Parameters of a structured value, by lower-case name.
using OMimeParametri = std::map<std::string, std::string, std::less<>>;

struct OMimeHeaders {
  // Every field as written: name trimmed, value unfolded and trimmed, encoded words left alone.
  std::vector<std::pair<std::string, std::string>> Voci;

  // `avvisi`, when given, receives one text per rejected line.
  static OMimeHeaders Analizza(std::string_view blocco, std::vector<std::string>* avvisi = nullptr);

  // The first field of that name (ASCII case ignored).
  std::optional<std::string_view> Valore(std::string_view nome) const;
  // Every field of that name in block order, read lazily.
  auto Valori(std::string_view nome) const {
    return Voci | std::views::filter([n = std::string(nome)](const auto& v) {
             return testo::UgualeIgnoraCase(v.first, n);
           }) |
           std::views::transform([](const auto& v) -> const std::string& { return v.second; });
  }

  static std::string DecodificaParole(std::optional<std::string_view> testo);
  static std::string Parametri(std::optional<std::string_view> valore, OMimeParametri& tabella);
  static std::string TogliVirgolette(std::string_view testo);
  // Longer than 60 characters: the first 60 and "...".
  static std::string Taglia(std::string_view testo);

  friend bool operator==(const OMimeHeaders&, const OMimeHeaders&) = default;
};

}  // namespace vel
