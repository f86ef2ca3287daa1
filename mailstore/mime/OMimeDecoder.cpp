#include "mailstore/mime/OMimeDecoder.h"

#include <array>

namespace vel {

namespace {

constexpr std::array<int8_t, 256> TabellaBase64() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 26; ++i) {
    t['A' + i] = int8_t(i);
    t['a' + i] = int8_t(26 + i);
  }
  for (int i = 0; i < 10; ++i) t['0' + i] = int8_t(52 + i);
  t['+'] = 62;
  t['/'] = 63;
  return t;
}
constexpr auto kB64 = TabellaBase64();

int Esa(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string OMimeDecoder::Base64(std::string_view byte) {
  std::string out;
  out.resize(byte.size() / 4 * 3 + 3);
  size_t n = 0;
  uint32_t acc = 0;
  int presi = 0;
  for (unsigned char c : byte) {
    if (c == '=') break;
    int v = kB64[c];
    if (v < 0) continue;
    acc = (acc << 6) | uint32_t(v);
    if (++presi == 4) {
      out[n++] = char(acc >> 16);
      out[n++] = char(acc >> 8);
      out[n++] = char(acc);
      acc = 0;
      presi = 0;
    }
  }
  // A lone leftover character cannot make a byte and is dropped.
  if (presi == 2) {
    out[n++] = char(acc >> 4);
  } else if (presi == 3) {
    out[n++] = char(acc >> 10);
    out[n++] = char(acc >> 2);
  }
  out.resize(n);
  return out;
}

std::string OMimeDecoder::QuotedPrintable(std::string_view b, bool sottolineatura) {
  std::string out;
  out.resize(b.size());
  size_t n = 0;
  const size_t len = b.size();
  size_t i = 0;
  while (i < len) {
    const unsigned char c = static_cast<unsigned char>(b[i]);
    if (c == '_' && sottolineatura) {
      out[n++] = ' ';
      ++i;
      continue;
    }
    if (c != '=') {
      out[n++] = char(c);
      ++i;
      continue;
    }
    if (i + 2 < len) {
      int h = Esa(static_cast<unsigned char>(b[i + 1])), l = Esa(static_cast<unsigned char>(b[i + 2]));
      if (h >= 0 && l >= 0) {
        out[n++] = char(h * 16 + l);
        i += 3;
        continue;
      }
    }
    // Perhaps a soft line break: blanks, one CR, then LF.
    size_t j = i + 1;
    while (j < len && (b[j] == ' ' || b[j] == '\t')) ++j;
    if (j < len && b[j] == '\r') ++j;
    if (j >= len) break;
    if (b[j] == '\n') {
      i = j + 1;
      continue;
    }
    out[n++] = '=';
    ++i;
  }
  out.resize(n);
  return out;
}

}  // namespace vel
