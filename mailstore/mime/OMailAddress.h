#pragma once
// A mail address with its display name, and the lenient parser of address-list header values.
// Never fails: pieces that give no address are skipped.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

struct OMailAddress {
  std::string Nome;       // decoded display name; empty when none or when it only repeated the address
  std::string Indirizzo;  // as written, case kept, not validated

  OMailAddress() = default;
  OMailAddress(std::string nome, std::string indirizzo) : Nome(std::move(nome)), Indirizzo(std::move(indirizzo)) {}

  static std::vector<OMailAddress> Elenco(std::optional<std::string_view> valore);
  static std::optional<OMailAddress> Uno(std::optional<std::string_view> valore);

  // "Nome <indirizzo>", or the address alone.
  std::string ToString() const;
  friend bool operator==(const OMailAddress&, const OMailAddress&) = default;
};

}  // namespace vel

template <>
struct std::hash<vel::OMailAddress> {
  size_t operator()(const vel::OMailAddress& a) const noexcept {
    size_t h = std::hash<std::string>{}(a.Nome);
    return h ^ (std::hash<std::string>{}(a.Indirizzo) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};
