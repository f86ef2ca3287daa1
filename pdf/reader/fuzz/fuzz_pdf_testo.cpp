// Opening a hostile file and extracting the text of its pages: no crash, bounded work.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pdf/reader/OPdfLDocumento.h"
#include "pdf/reader/OPdfLTesto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    vel::OPdfLDocumento doc(std::string(reinterpret_cast<const char*>(data), size));
    auto pagine = doc.Pagine();
    for (size_t i = 0; i < pagine.size() && i < 4; ++i) (void)vel::OPdfLTesto::Estrai(doc, pagine[i]);
  } catch (const std::exception&) {
  }
  return 0;
}
