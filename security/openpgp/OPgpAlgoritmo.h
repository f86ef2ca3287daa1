#pragma once
// The OpenPGP public-key algorithm numbers the engine knows.
#include <cstdint>

namespace vel {

enum class OPgpAlgoritmo : uint8_t {
  Rsa = 1,
  RsaSoloCifratura = 2,
  RsaSoloFirma = 3,
  Elgamal = 16,
  Dsa = 17,
  Ecdh = 18,
  Ecdsa = 19,
  EdDsa = 22,
  X25519 = 25,
  Ed25519 = 27,
};

}  // namespace vel
