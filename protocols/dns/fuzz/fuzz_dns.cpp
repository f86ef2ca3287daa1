#include <cstdint>
#include <string>

#include "protocols/dns/ODns.h"

// A hostile reply: no crash, no endless loop, names within 255 octets and records within the reply.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string r(reinterpret_cast<const char*>(data), size);
  uint16_t id = size >= 2 ? uint16_t(data[0] << 8 | data[1]) : 0;
  if (auto record = vel::dns::ODns::Risposte(r, id))
    for (const auto& rec : *record) {
      if (rec.Inizio + rec.Lunghezza > r.size()) __builtin_trap();
      size_t pos = rec.Inizio;
      if (vel::dns::ODns::Nome(r, pos).size() > 255) __builtin_trap();
    }
  for (size_t pos = 0; pos < r.size() && pos < 64; ++pos) {
    size_t p = pos;
    if (vel::dns::ODns::Nome(r, p).size() > 255 || p > r.size() + 1) __builtin_trap();
  }
  return 0;
}
