#pragma once
// How far a receive cycle is: the payload of the engine's Avanzamento event.
#include <cstdint>
#include <string>

namespace vel {

struct VelAvanzamento {
  std::string Testo;
  int32_t Fatti = 0;
  int32_t Totale = 0;
  bool operator==(const VelAvanzamento&) const = default;
};

}  // namespace vel
