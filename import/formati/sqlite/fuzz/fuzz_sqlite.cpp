// Opens bytes as a database file (the first half) with a log (the rest) and reads every table.
#include <cstddef>
#include <cstdint>
#include <string>

#include "import/formati/sqlite/OSqliteReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string tutto(reinterpret_cast<const char*>(data), size);
  const size_t meta = size / 2;
  for (int conLog = 0; conLog < 2; ++conLog) {
    try {
      vel::OSqliteReader r(conLog ? tutto.substr(0, meta) : tutto,
                           conLog ? std::optional<std::string>(tutto.substr(meta)) : std::nullopt);
      for (const auto& t : r.Tabelle()) {
        auto righe = r.Righe(t.Nome);
        vel::OSqliteRiga riga;
        try {
          while (righe.Avanti(riga)) {
          }
        } catch (const vel::OSqliteException&) {
        }
      }
    } catch (const vel::OSqliteException&) {
    }
  }
  return 0;
}
