/*
 * Feeds the input to OMboxReader as a stream and calls Prossimo until it returns false.
 */
#include <sstream>

#include "mailstore/formati/OMboxReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string s(reinterpret_cast<const char*>(data), size);
  vel::OMboxReader r(std::make_unique<std::istringstream>(s), 0, 4096);
  while (r.Prossimo()) {
  }
  return 0;
}
