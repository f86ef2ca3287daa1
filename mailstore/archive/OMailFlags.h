#pragma once
// The flag bits of an archived message, shared by the archive, the IMAP client and the engine.
#include <cstdint>

namespace vel {

enum class OMailFlags : uint32_t {
  Nessuno = 0,
  Letto = 1,
  Risposto = 2,
  Contrassegnato = 4,
  Eliminato = 8,
  Bozza = 16,
  Inoltrato = 32,
  Allegati = 64,
};
constexpr OMailFlags operator|(OMailFlags a, OMailFlags b) { return OMailFlags(uint32_t(a) | uint32_t(b)); }
constexpr OMailFlags operator&(OMailFlags a, OMailFlags b) { return OMailFlags(uint32_t(a) & uint32_t(b)); }
constexpr OMailFlags operator~(OMailFlags a) { return OMailFlags(~uint32_t(a)); }
constexpr OMailFlags& operator|=(OMailFlags& a, OMailFlags b) { return a = a | b; }
constexpr bool Ha(OMailFlags f, OMailFlags bit) { return (uint32_t(f) & uint32_t(bit)) != 0; }

}  // namespace vel
