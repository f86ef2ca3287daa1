/*
 * Turns bytes into hex text and back, and builds random GUIDs on top of that. Writing goes through
 * one table lookup per half byte; reading goes through Cifra and gives up at the first bad digit.
 * A GUID is 16 bytes filled by ByteCasuali, printed through OHex::Testo and read back through
 * OHex::Byte once its hyphens are checked and removed.
 */
#include "core/OHex.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace vel {

// High half first: the byte 0xAF gives "af", or "AF" with `maiuscole`.
std::string OHex::Testo(const uint8_t* p, size_t n, bool maiuscole) {
  const char* d = maiuscole ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string s(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    s[2 * i] = d[p[i] >> 4];
    s[2 * i + 1] = d[p[i] & 15];
  }
  return s;
}

std::string OHex::Testo(std::string_view b, bool maiuscole) {
  return Testo(reinterpret_cast<const uint8_t*>(b.data()), b.size(), maiuscole);
}

int OHex::Cifra(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Empty text gives an empty string, not nullopt. Digits combine as in "4f": 4 * 16 + 15 = 79.
std::optional<std::string> OHex::Byte(std::string_view h) {
  if (h.size() % 2) return std::nullopt;
  std::string out(h.size() / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i) {
    int a = Cifra(h[2 * i]), b = Cifra(h[2 * i + 1]);
    if (a < 0 || b < 0) return std::nullopt;
    out[i] = char(a * 16 + b);
  }
  return out;
}

// getrandom may be interrupted or return fewer bytes than asked, so the loop goes on until `dest`
// is full; any other failure throws.
void ByteCasuali(void* dest, size_t n) {
  auto* p = static_cast<uint8_t*>(dest);
  while (n > 0) {
    ssize_t r = getrandom(p, n, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("generatore casuale non disponibile");
    }
    p += r;
    n -= size_t(r);
  }
}

OGuid OGuid::Nuovo() {
  OGuid g;
  ByteCasuali(g.Byte.data(), g.Byte.size());
  // Version 4 goes in the high half of byte 6 and the variant in the top two bits of byte 8, so
  // the third group starts with 4 and the fourth with 8, 9, a or b.
  g.Byte[6] = uint8_t((g.Byte[6] & 0x0F) | 0x40);
  g.Byte[8] = uint8_t((g.Byte[8] & 0x3F) | 0x80);
  return g;
}

std::string OGuid::N() const { return OHex::Testo(Byte.data(), Byte.size()); }

std::string OGuid::D() const {
  std::string n = N();
  return n.substr(0, 8) + "-" + n.substr(8, 4) + "-" + n.substr(12, 4) + "-" + n.substr(16, 4) + "-" + n.substr(20);
}

std::optional<OGuid> OGuid::Leggi(std::string_view s) {
  if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
  std::string hex;
  if (s.size() == 36) {
    for (size_t i = 0; i < s.size(); ++i) {
      bool trattino = i == 8 || i == 13 || i == 18 || i == 23;
      // Refuses both a hyphen out of place and another character where a hyphen belongs; the 32
      // characters left decode to exactly 16 bytes.
      if (trattino != (s[i] == '-')) return std::nullopt;
      if (!trattino) hex += s[i];
    }
  } else if (s.size() == 32) {
    hex = s;
  } else {
    return std::nullopt;
  }
  auto b = OHex::Byte(hex);
  if (!b) return std::nullopt;
  OGuid g;
  for (size_t i = 0; i < 16; ++i) g.Byte[i] = uint8_t((*b)[i]);
  return g;
}

bool OGuid::Vuoto() const {
  for (auto b : Byte)
    if (b) return false;
  return true;
}

}  // namespace vel
