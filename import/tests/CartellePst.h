#pragma once
// Every folder of an Outlook file's content, as the import is asked to take them.
#include <cstdint>
#include <vector>

#include "import/VelImportaOutlook.h"

namespace vel::prova {

inline std::vector<uint32_t> TutteLeCartelle(const VelContenutoPst& c) {
  std::vector<uint32_t> out;
  for (const auto& k : c.Cartelle) out.push_back(k.Nid);
  return out;
}

}  // namespace vel::prova
