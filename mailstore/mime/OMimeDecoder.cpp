#include "mailstore/mime/OMimeDecoder.h"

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

}  // namespace

std::string OMimeDecoder::Base64(std::string_view byte) { return base64::DecodificaTollerante(byte); }

std::string OMimeDecoder::QuotedPrintable(std::string_view b, bool sottolineatura) {
  std::string out;
  out.resize(b.size());
  size_t n = 0;
  const size_t len = b.size();
  size_t i = 0;
  while (i < len) {
    // The bytes up to the next "=" (or "_") stand for themselves: copied as one run.
    size_t fine = sottolineatura ? b.find_first_of("=_", i) : b.find('=', i);
    if (fine == std::string_view::npos) fine = len;
    if (fine > i) {
      std::memcpy(out.data() + n, b.data() + i, fine - i);
      n += fine - i;
      i = fine;
      if (i >= len) break;
    }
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
