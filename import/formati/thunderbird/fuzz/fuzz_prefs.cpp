// The preference reader on any text: values or a format error, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/OErrore.h"
#include "import/formati/thunderbird/OThunderbird.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    (void)vel::OThunderbird::LeggiPreferenze(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const vel::OErrore&) {
  }
  return 0;
}
