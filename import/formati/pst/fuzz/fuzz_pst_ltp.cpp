// The heap, property context and table context of every node.
#include "import/formati/pst/OPstException.h"
#include "import/formati/pst/OPstHeap.h"
#include "import/formati/pst/OPstProprieta.h"
#include "import/formati/pst/OPstTabella.h"
#include "import/formati/pst/fuzz/PstFuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto f = vel::fuzz::ApriDaByte(data, size);
  if (!f) return 0;
  for (const auto& [nid, nodo] : f->Nodi()) {
    try {
      auto n = vel::OPstNodoDati::Di(*f, nid);
      if (!n) continue;
      try {
        (void)vel::OPstProprieta::Leggi(*n, std::nullopt);
      } catch (const vel::OPstException&) {
      }
      try {
        vel::OPstTabella t(*n, 1251);
      } catch (const vel::OPstException&) {
      }
    } catch (const vel::OPstException&) {
    }
  }
  return 0;
}
