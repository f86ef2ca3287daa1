#pragma once
#include <optional>
#include <string>

namespace vel {

// One calendar collection found by discovery.
struct OCalDavCalendario {
  std::string Href;  // absolute, in the client's one address form
  std::string Nome;
  std::optional<std::string> Colore;  // "#" and six characters as the server wrote them
  std::optional<std::string> CTag;
  bool Scrivibile = true;

  friend bool operator==(const OCalDavCalendario&, const OCalDavCalendario&) = default;
};

}  // namespace vel
