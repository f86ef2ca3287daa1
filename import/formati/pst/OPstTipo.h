#pragma once
// Property types of stored Outlook items.
#include <cstdint>

namespace vel {

struct OPstTipo {
  static constexpr uint16_t kMultiplo = 0x1000;
  // The fixed size of a type in bytes, -1 for variable sizes.
  static int Dimensione(uint16_t tipo);
};

}  // namespace vel
