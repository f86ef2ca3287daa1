#pragma once
#include <string>

#include "core/records/VelDatiAttivita.h"

namespace vel {

// The tasks of one list.
struct DellElenco {
  std::string Id;
  bool Vale(const VelAttivita& t) const { return t.Elenco == Id; }
};

}  // namespace vel
