#include <cstdint>
#include <string_view>

#include "security/openpgp/OPgpChiave.h"
#include "security/openpgp/OPgpException.h"

// Outside octets or text as keys: an OPgpException or keys, never a crash; what is read exports.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  try {
    for (const auto& k : vel::OPgpChiave::Leggi(s)) {
      (void)k.PerCifrare(0);
      (void)k.PerFirmare(0);
      (void)k.Email();
      (void)k.EsportaSegreta();
    }
  } catch (const vel::OPgpException&) {
  }
  return 0;
}
