// Both B-trees from bytes, then every node's data and subnodes.
#include "import/formati/pst/OPstException.h"
#include "import/formati/pst/fuzz/PstFuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto f = vel::fuzz::ApriDaByte(data, size);
  if (!f) return 0;
  for (const auto& [nid, nodo] : f->Nodi()) {
    try {
      (void)f->Dati(nodo.BidDati);
    } catch (const vel::OPstException&) {
    }
    try {
      for (const auto& [s, sotto] : f->Sottonodi(nodo.BidSotto)) (void)f->BlocchiDati(sotto.BidDati);
    } catch (const vel::OPstException&) {
    }
  }
  return 0;
}
