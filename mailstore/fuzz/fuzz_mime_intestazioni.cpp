// Header blocks, encoded words and parameters from arbitrary bytes: never throw, never hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mailstore/mime/OMailAddress.h"
#include "mailstore/mime/OMailDate.h"
#include "mailstore/mime/OMimeHeaders.h"

// Each header value goes to all four decoders whatever the header's name, so the address and date
// code also meets values from unrelated fields.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view b(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> avvisi;
  auto h = vel::OMimeHeaders::Analizza(b, &avvisi);
  vel::OMimeParametri p;
  for (const auto& [nome, valore] : h.Voci) {
    vel::OMimeHeaders::DecodificaParole(valore);
    vel::OMimeHeaders::Parametri(valore, p);
    vel::OMailAddress::Elenco(valore);
    vel::OMailDate::Analizza(valore);
  }
  // The whole input goes in too, so these two also see bytes not first split into headers.
  vel::OMimeHeaders::DecodificaParole(b);
  vel::OMimeHeaders::Parametri(b, p);
  return 0;
}
