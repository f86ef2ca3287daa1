/*
 * Decompresses the input and extracts from the result, tolerating only ORtfException there, then
 * runs Origine and Estrai on the raw bytes.
 */
#include "mailstore/formati/ORtf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  try {
    std::string r = vel::ORtf::Decomprimi(s);
    (void)vel::ORtf::Estrai(r, true);
  } catch (const vel::ORtfException&) {
  }
  (void)vel::ORtf::Origine(s);
  (void)vel::ORtf::Estrai(s, false);
  (void)vel::ORtf::Estrai(s, true);
  return 0;
}
