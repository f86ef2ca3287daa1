#pragma once
// X25519 (RFC 7748) and Ed25519 (RFC 8032) on fixed 5x51-bit limbs. Everything that touches a
// secret runs in constant time: no branch and no table index depends on a secret value.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vel {

struct OCurve25519 {
  // An element of GF(2^255 - 19), five limbs of 51 bits (loosely reduced).
  struct Fe {
    uint64_t v[5];
  };
  // A point in extended coordinates: x = X/Z, y = Y/Z, x*y = T/Z.
  struct Punto {
    Fe X, Y, Z, T;
  };
  using Ottetti32 = std::array<uint8_t, 32>;

  // The clamped secret scalar and the nonce prefix of a seed; wiped when it goes.
  struct Espansione {
    Ottetti32 Scalare{}, Prefisso{};
    ~Espansione();
  };

  // Both arguments 32 octets, else std::invalid_argument "X25519: servono 32 byte". An all-zero
  // result (a point of small order) is refused with OPgpException.
  static std::string X25519(std::string_view scalare, std::string_view u);

  static std::string Ed25519Pubblica(std::string_view seme);
  static std::string Ed25519Firma(std::string_view seme, std::string_view messaggio);
  // Never throws: false for any malformed key or signature (y >= P, s >= L included).
  static bool Ed25519Verifica(std::string_view pubblica, std::string_view messaggio, std::string_view firma);

  static const Punto& Base();
  static Punto Somma(const Punto& a, const Punto& b);
  // The scalar is 32 octets little-endian; fixed windows with constant-time table lookups.
  static Punto Per(const Ottetti32& scalare, const Punto& p);
  static bool Uguali(const Punto& a, const Punto& b);
  static Ottetti32 Codifica(const Punto& p);
  // False for an encoding whose y is not below P or that is no point of the curve.
  static bool Decodifica(std::string_view ottetti, Punto& p);
  static void Espandi(std::string_view seme, Espansione& e);
  // A little-endian integer of up to 64 octets reduced modulo L.
  static Ottetti32 ModL(std::string_view le);
};

}  // namespace vel
