#include "render/OUnicode.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>

namespace vel::unicode {

namespace {
bool Bianco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

std::u32string InPunti(std::string_view s) {
  std::u32string r;
  r.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      r.push_back(c);
      ++i;
      continue;
    }
    int len = 0;
    char32_t cp = 0;
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else { r.push_back(0xFFFD); ++i; continue; }
    if (i + len > n) { r.push_back(0xFFFD); ++i; continue; }
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) { r.push_back(0xFFFD); ++i; continue; }
    r.push_back(cp);
    i += len;
  }
  return r;
}

void Aggiungi(std::string& out, char32_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
  if (c < 0x80) out.push_back(static_cast<char>(c));
  else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c <= 0x10FFFF) {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    Aggiungi(out, 0xFFFD);
  }
}

std::string InUtf8(std::u32string_view s) {
  std::string r;
  r.reserve(s.size());
  for (char32_t c : s) Aggiungi(r, c);
  return r;
}

namespace {
// Length in bytes of the character starting at s[i] (1 for a stray byte).
size_t LunghezzaCarattere(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
  if (i + len > s.size()) return 1;
  for (size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return len;
}
}  // namespace

int LunghezzaU16(std::string_view s) {
  int n = 0;
  for (size_t i = 0; i < s.size();) {
    size_t l = LunghezzaCarattere(s, i);
    n += l == 4 ? 2 : 1;
    i += l;
  }
  return n;
}

size_t ByteDaU16(std::string_view s, int u) {
  size_t i = 0;
  int n = 0;
  while (i < s.size() && n < u) {
    size_t l = LunghezzaCarattere(s, i);
    int w = l == 4 ? 2 : 1;
    if (n + w > u) break;
    n += w;
    i += l;
  }
  return i;
}

size_t NumeroPunti(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += LunghezzaCarattere(s, i)) ++n;
  return n;
}

size_t ByteDaPunto(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) i += LunghezzaCarattere(s, i);
  return i;
}

bool Lettera(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  int t = u_charType(static_cast<UChar32>(c));
  return t == U_UPPERCASE_LETTER || t == U_LOWERCASE_LETTER || t == U_TITLECASE_LETTER ||
         t == U_MODIFIER_LETTER || t == U_OTHER_LETTER;
}

bool CifraDecimale(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

bool LetteraOCifra(char32_t c) { return Lettera(c) || CifraDecimale(c); }

bool MarcaNonSpaziante(char32_t c) {
  if (c < 0x300) return false;
  return u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK;
}

bool Spazio(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 9 && c <= 13);
  if (c == 0x85 || c == 0xA0) return true;
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::optional<double> Numero(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && Bianco(s[a])) ++a;
  while (b > a && Bianco(s[b - 1])) --b;
  s = s.substr(a, b - a);
  if (s.empty()) return std::nullopt;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
  // from_chars rejects "inf"/"nan" spellings only in some forms; refuse letters up front.
  if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  if (!std::isfinite(v)) return std::nullopt;
  return neg ? -v : v;
}

std::optional<int32_t> Intero(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && Bianco(s[a])) ++a;
  while (b > a && Bianco(s[b - 1])) --b;
  s = s.substr(a, b - a);
  if (s.empty()) return std::nullopt;
  if (s[0] == '+') {
    s.remove_prefix(1);
    if (s.empty() || s[0] == '-' || s[0] == '+') return std::nullopt;
  }
  int32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string TestoNumero(double v, int decimali) {
  char b[64];
  auto [p, ec] = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, decimali);
  if (ec != std::errc()) return "0";
  std::string r(b, p);
  if (r.find('.') != std::string::npos) {
    while (!r.empty() && r.back() == '0') r.pop_back();
    if (!r.empty() && r.back() == '.') r.pop_back();
  }
  if (r == "-0") r = "0";
  return r;
}

}  // namespace vel::unicode
