#pragma once
// One entry of the address-completion list: an address, the name chosen for it, and how much it
// was used.
#include <cstdint>
#include <functional>
#include <string>

#include "core/ODataOra.h"

namespace vel {

struct VelContatto {
  std::string Nome;
  std::string Email;
  int32_t Volte = 0;
  ODataOra Ultima;  // UTC; the minimum when no message used the address
  // "Nome <Email>", quoted when the name needs it; the bare address without a name.
  std::string Testo() const;
  std::string ToString() const;
  friend bool operator==(const VelContatto&, const VelContatto&) = default;
};

}  // namespace vel

template <>
struct std::hash<vel::VelContatto> {
  size_t operator()(const vel::VelContatto& c) const noexcept {
    size_t h = std::hash<std::string>{}(c.Email);
    h = h * 31 + std::hash<std::string>{}(c.Nome);
    h = h * 31 + std::hash<int32_t>{}(c.Volte);
    return h * 31 + std::hash<int64_t>{}(c.Ultima.Ticks);
  }
};
