#pragma once
#include <string>

namespace vel {

// The state of one Graph message as the change feed gives it.
struct OGraphMessaggio {
  std::string Id;  // immutable id
  bool Letto = false;
  bool Contrassegnato = false;
  bool operator==(const OGraphMessaggio&) const = default;
};

}  // namespace vel
