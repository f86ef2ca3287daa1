#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/ical/OICal.h"

// Outside text through the reader and the writer: no crash, and what is written reads back to the
// same tree and writes again to the same text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> diag;
  auto albero = vel::OICal::Analizza(s, &diag);
  for (auto& c : albero) {
    std::string scritto = vel::OICal::Scrivi(c);
    auto di_nuovo = vel::OICal::Analizza(scritto);
    if (di_nuovo.size() != 1 || vel::OICal::Scrivi(di_nuovo[0]) != scritto) std::abort();
  }
  for (auto& r : diag) (void)vel::OICal::SenzaEscape(vel::OICal::ConEscape(r));
  return 0;
}
