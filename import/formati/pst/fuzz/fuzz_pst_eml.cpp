// Every message of every folder read and turned into an Internet message.
#include "import/formati/pst/OPstException.h"
#include "import/formati/pst/fuzz/PstFuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto f = vel::fuzz::ApriDaByte(data, size);
  if (!f) return 0;
  vel::OPstReader r(std::move(f));
  try {
    vel::fuzz::Percorri(r);
  } catch (const vel::OPstException&) {
  }
  return 0;
}
