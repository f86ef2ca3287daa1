#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "security/openpgp/OPgp.h"

// Outside octets as a message to one fixed own key: opening never throws and never crashes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<vel::OPgpChiave> mie{vel::OPgpChiave::Crea("F", "f@example.test", std::nullopt, 1700000000)};
  std::string_view s(reinterpret_cast<const char*>(data), size);
  try {
    (void)vel::OPgp::Apri(s, mie, mie);
    (void)vel::OPgp::Verifica("documento", s, mie);
  } catch (...) {
    std::abort();
  }
  return 0;
}
