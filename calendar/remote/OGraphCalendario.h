#pragma once
#include <optional>
#include <string>

namespace vel {

// One calendar of a Microsoft 365 account.
struct OGraphCalendario {
  std::string Id;
  std::string Nome;
  std::optional<std::string> Colore;
  bool Scrivibile = true;

  friend bool operator==(const OGraphCalendario&, const OGraphCalendario&) = default;
};

}  // namespace vel
