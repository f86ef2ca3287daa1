#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "security/smime/OBer.h"

namespace {

// Walks every element and joins every OCTET STRING; an OBerErrore or a result, never a crash.
void Cammina(vel::OBerLettore r, int profondita) {
  while (!r.Fine()) {
    vel::OBerElemento e = r.Leggi();
    if (e.Universale(vel::ber::kOctetString)) (void)vel::OBerLettore::Ottetti(e, profondita);
    if (e.Universale(vel::ber::kOid) && !e.Costruito) {
      try {
        (void)vel::OBerLettore::TestoOid(e.Contenuto);
      } catch (const vel::OBerErrore&) {
      }
    }
    if (e.Costruito) Cammina(r.Dentro(e), profondita + 1);
  }
}

}  // namespace

// Outside octets through the BER reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  try {
    Cammina(vel::OBerLettore(s), 0);
  } catch (const vel::OBerErrore&) {
  }
  return 0;
}
