#pragma once
// Hexadecimal text of bytes and back, and random GUIDs.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

struct OHex {
  static std::string Testo(std::string_view byte, bool maiuscole = false);
  static std::string Testo(const uint8_t* p, size_t n, bool maiuscole = false);
  // None for an odd length or a character that is not a hex digit.
  static std::optional<std::string> Byte(std::string_view hex);
  // The value of one hex digit (either case), -1 for any other character.
  static int Cifra(char c);
};

// Cryptographically random bytes from the kernel.
void ByteCasuali(void* dest, size_t n);

struct OGuid {
  std::array<uint8_t, 16> Byte{};

  static OGuid Nuovo();  // random, version 4
  // 32 lower-case hex digits without hyphens ("N" form).
  std::string N() const;
  // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" ("D" form).
  std::string D() const;
  // Reads the N and D forms (and D in braces), any letter case.
  static std::optional<OGuid> Leggi(std::string_view s);
  bool Vuoto() const;
  friend bool operator==(const OGuid&, const OGuid&) = default;
};

}  // namespace vel
