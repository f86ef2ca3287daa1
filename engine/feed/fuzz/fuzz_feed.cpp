// Any bytes as a feed document, and as a page declaring feeds; each item made into a message.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/feed/OFeed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  try {
    auto f = vel::OFeed::Analizza(in);
    for (const auto& v : f.Voci) (void)vel::OFeed::Eml(f, v, "");
  } catch (const vel::OFeedException&) {
  }
  (void)vel::OFeed::NellaPagina(in, "https://sito.test/a/b");
  (void)vel::OFeed::IndirizzoMastodon(in);
  (void)vel::OFeed::Inizio(in);
  return 0;
}
