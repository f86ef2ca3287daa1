#pragma once
// The flag bits of an archived message. They belong to the mail archive; they live here until the
// archive's own header takes them over (this header will then include it).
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
