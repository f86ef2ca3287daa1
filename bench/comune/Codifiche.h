#pragma once
// The transfer encodings the benchmarks' message generators write: Base64 (in lines when asked),
// quoted-printable and Latin-1 bytes from UTF-8.
#include <string>
#include <string_view>

#include "core/OBase64.h"

namespace vel::bench::codifica {

inline std::string Base64(std::string_view b, size_t riga = 0) {
  const std::string t = base64::Codifica(b);
  if (!riga) return t;
  std::string r;
  for (size_t i = 0; i < t.size(); i += riga) r += t.substr(i, riga) + "\r\n";
  return r;
}

inline std::string Qp(std::string_view t) {
  static constexpr char h[] = "0123456789ABCDEF";
  std::string r;
  size_t col = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    if (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n') {
      r += "\r\n";
      col = 0;
      ++i;
      continue;
    }
    std::string p = (c >= 33 && c <= 126 && c != '=') || c == ' ' ? std::string(1, char(c))
                                                                  : std::string{'=', h[c >> 4], h[c & 15]};
    if (col + p.size() > 75) {
      r += "=\r\n";
      col = 0;
    }
    r += p;
    col += p.size();
  }
  return r;
}

// UTF-8 text to Latin-1 bytes (characters outside it become "?").
inline std::string Latino1(std::string_view s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      r += char(c);
    } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
      unsigned cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
      r += cp < 0x100 ? char(cp) : '?';
      ++i;
    } else {
      while (i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) ++i;
      r += '?';
    }
  }
  return r;
}

}  // namespace vel::bench::codifica
