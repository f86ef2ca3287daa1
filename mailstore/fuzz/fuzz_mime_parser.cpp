// The MIME part tree from arbitrary bytes: every slice lies inside the input, decoding never throws.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mailstore/mime/OMimeParser.h"

namespace {

void Visita(const vel::OMimePart& p, std::string_view tutto, int livello) {
  if (p.Grezzo.data() < tutto.data() || p.Grezzo.data() + p.Grezzo.size() > tutto.data() + tutto.size()) std::abort();
  if (livello > vel::OMimeParser::kProfonditaMassima + 1) std::abort();
  p.Testo();
  p.NomeFile();
  p.ContentId();
  for (const auto& f : p.Parti) Visita(f, tutto, livello + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view b(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> avvisi;
  auto p = vel::OMimeParser::Analizza(b, avvisi);
  Visita(p, b, 0);
  return 0;
}
