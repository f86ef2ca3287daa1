#pragma once
// The OpenPGP packet types. A tag read from the wire that has no member (20, the AEAD packet, and
// any other) keeps its number.
#include <cstdint>
#include <string>

namespace vel {

enum class OPgpTag : uint8_t {
  Pkesk = 1,
  Firma = 2,
  Skesk = 3,
  UnPassaggio = 4,
  ChiaveSegreta = 5,
  ChiavePubblica = 6,
  SottochiaveSegreta = 7,
  Compresso = 8,
  Sed = 9,
  Marcatore = 10,
  Letterale = 11,
  Fiducia = 12,
  IdUtente = 13,
  SottochiavePubblica = 14,
  AttributoUtente = 17,
  Seipd = 18,
  Mdc = 19,
  Imbottitura = 21,
};

// The member name, or the number for a tag without one.
std::string NomeTag(OPgpTag t);

}  // namespace vel
