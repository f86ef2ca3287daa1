#include "mailstore/mime/OMimeDecoder.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/OBase64.h"

namespace vel {

namespace {

int Esa(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The high bit set in the lowest zero byte of `w` (bytes above it may be marked too).
uint64_t ConZero(uint64_t w) { return (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull; }

static_assert(std::endian::native == std::endian::little, "the words are read lowest byte first");

}  // namespace

std::string OMimeDecoder::Base64(std::string_view byte) { return base64::DecodificaTollerante(byte); }

std::string OMimeDecoder::QuotedPrintable(std::string_view b, bool sottolineatura) {
  std::string out;
  out.resize(b.size());
  size_t n = 0;
  const size_t len = b.size();
  size_t i = 0;
  while (i < len) {
    // The bytes up to the next "=" (or "_") stand for themselves: copied eight at a time while
    // no word holds one (out has room: it is as long as the input, and n never passes i).
    while (i + 8 <= len) {
      uint64_t w;
      std::memcpy(&w, b.data() + i, 8);
      std::memcpy(out.data() + n, &w, 8);
      uint64_t m = ConZero(w ^ 0x3D3D3D3D3D3D3D3Dull);
      if (sottolineatura) m |= ConZero(w ^ 0x5F5F5F5F5F5F5F5Full);
      if (m) {
        const size_t k = size_t(__builtin_ctzll(m)) / 8;
        n += k;
        i += k;
        break;
      }
      n += 8;
      i += 8;
    }
    while (i < len && b[i] != '=' && !(sottolineatura && b[i] == '_')) out[n++] = b[i++];
    if (i >= len) break;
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
