/*
 * Reads a whole file and returns its text, using the byte order mark at the start to choose the
 * decoding; UTF-16 and UTF-32 are converted to UTF-8.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/OFile.h"
#include "core/OUtf8.h"
#include "core/records/VelJson.h"

namespace vel::json {

namespace {
std::string TestoDaByte(std::string b) {
  auto inizia = [&](std::string_view m) {
    return b.size() >= m.size() && std::string_view(b).substr(0, m.size()) == m;
  };
  if (inizia("\xEF\xBB\xBF")) return b.substr(3);
  // This must come before the UTF-16 test, because the UTF-32 little-endian mark begins with the
  // UTF-16 one, FF FE. The explicit length 4 keeps the zero bytes in the view.
  if (inizia(std::string_view("\xFF\xFE\0\0", 4)) || inizia(std::string_view("\0\0\xFE\xFF", 4))) {
    bool le = b[0] == '\xFF';
    std::u32string cp;
    for (size_t k = 4; k + 3 < b.size(); k += 4) {
      auto u = [&](size_t j) { return uint32_t(static_cast<unsigned char>(b[k + j])); };
      cp += char32_t(le ? (u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24) : (u(3) | u(2) << 8 | u(1) << 16 | u(0) << 24));
    }
    return utf8::DaCodePoint(cp);
  }
  if (inizia("\xFF\xFE") || inizia("\xFE\xFF")) {
    bool le = b[0] == '\xFF';
    std::u16string u;
    for (size_t k = 2; k + 1 < b.size(); k += 2) {
      unsigned lo = static_cast<unsigned char>(b[k + (le ? 0 : 1)]),
               hi = static_cast<unsigned char>(b[k + (le ? 1 : 0)]);
      u += char16_t(lo | hi << 8);
    }
    return utf8::DaUtf16(u);
  }
  // Bytes without a mark are returned unchanged.
  return b;
}

}  // namespace

std::string LeggiTestoFile(const std::string& percorso) { return TestoDaByte(OFile::Leggi(percorso)); }

}  // namespace vel::json
