/*
 * Turns text from the server into bounded integers without ever overflowing. Two readers report
 * failure through their result, and two wrappers around the lenient one throw instead, for values
 * the caller cannot do without.
 */
#include "protocols/imap/OImapNumeri.h"

#include "core/OTesto.h"

namespace vel::imap {

bool LeggiIntero(std::string_view s, int64_t min, int64_t max, int64_t& out) {
  s = testo::Trim(s);
  bool neg = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    // Tested before multiplying, so that v * 10 + 9 still fits in 64 bits.
    if (v > (UINT64_MAX - 9) / 10) return false;
    v = v * 10 + uint64_t(c - '0');
  }
  if (neg) {
    if (v > uint64_t(INT64_MAX) + 1) return false;
    // INT64_MIN has no positive counterpart, so it cannot be reached by negating an int64_t.
    int64_t r = v == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(v);
    if (r < min) return false;
    out = r;
    return true;
  }
  if (v > uint64_t(max)) return false;
  out = int64_t(v);
  // `out` is already written when this returns false, so use it only after true.
  return out >= min;
}

bool LeggiCifre(std::string_view s, uint64_t max, uint64_t& out) {
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    uint64_t d = uint64_t(c - '0');
    // With max 4294967295 and v 429496729, a final 5 passes but a 6 is refused, since (max - 6) /
    // 10 is 429496728.
    if (d > max || v > (max - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

uint32_t Uint32OErrore(std::string_view s) {
  int64_t v;
  if (!LeggiIntero(s, 0, UINT32_MAX, v)) throw std::invalid_argument("numero IMAP non valido: " + std::string(s));
  return uint32_t(v);
}

int64_t Int64OErrore(std::string_view s) {
  int64_t v;
  if (!LeggiIntero(s, INT64_MIN, INT64_MAX, v))
    throw std::invalid_argument("numero IMAP non valido: " + std::string(s));
  return v;
}

}  // namespace vel::imap
