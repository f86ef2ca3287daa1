#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "security/openpgp/OPgpArmatura.h"
#include "security/openpgp/OPgpException.h"
#include "security/openpgp/OPgpFlusso.h"

// Outside text and octets through the armor and packet readers: an OPgpException or a result,
// never a crash; what is read as armor is written and read back to the same octets.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  try {
    auto b = vel::OPgpArmatura::Decodifica(s);
    if (vel::OPgpArmatura::Decodifica(vel::OPgpArmatura::Codifica(b.Tipo, b.Dati)).Dati != b.Dati) std::abort();
  } catch (const vel::OPgpException&) {
  }
  try {
    (void)vel::OPgpArmatura::InChiaro(s);
  } catch (const vel::OPgpException&) {
  }
  try {
    for (const auto& p : vel::OPgpFlusso::Leggi(s)) {
      size_t pos = 0;
      while (pos < p.Corpo.size()) (void)vel::OPgpFlusso::Mpi(p.Corpo, pos);
    }
  } catch (const vel::OPgpException&) {
  }
  return 0;
}
