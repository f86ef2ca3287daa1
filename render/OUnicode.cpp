/*
 * Gives the renderer one place for text conversion, character classes and numbers. Conversions go
 * to the core UTF-8 functions, and classes come from ICU after a quick answer for ASCII. The
 * number readers trim blanks and check the sign themselves before the core parser sees the digits,
 * so no result depends on the locale.
 */
#include "render/OUnicode.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>

#include "core/ONumeri.h"
#include "core/OUtf8.h"

namespace vel::unicode {

namespace {
// ASCII blanks only: a no-break space around a number is not trimmed, although Spazio accepts it.
bool Bianco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

std::u32string InPunti(std::string_view s) { return utf8::ACodePoint(s); }

void Aggiungi(std::string& out, char32_t c) { utf8::Codifica(c, out); }

std::string InUtf8(std::u32string_view s) { return utf8::DaCodePoint(s); }

namespace {
// Length in bytes of the character starting at s[i] (1 for a stray byte).
size_t LunghezzaCarattere(std::string_view s, size_t i) {
  // A truncated or malformed sequence counts as one byte, so a scan always advances and never runs
  // past the end: a final 0xE2 0x82 is stepped over as two single bytes.
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
  if (i + len > s.size()) return 1;
  for (size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return len;
}
}  // namespace

int LunghezzaU16(std::string_view s) { return static_cast<int>(utf8::LunghezzaUtf16(s)); }

// Zero and negative offsets are answered first, since a negative one would become huge in the cast
// to size_t.
size_t ByteDaU16(std::string_view s, int u) { return u <= 0 ? 0 : utf8::TagliaUtf16(s, static_cast<size_t>(u)).size(); }

size_t NumeroPunti(std::string_view s) { return utf8::LunghezzaCodePoint(s); }

// In "aàb" index 2 gives byte 3, because à takes two bytes. An index past the end gives the size
// of s.
size_t ByteDaPunto(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) i += LunghezzaCarattere(s, i);
  return i;
}

bool Lettera(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  int t = u_charType(static_cast<UChar32>(c));
  return t == U_UPPERCASE_LETTER || t == U_LOWERCASE_LETTER || t == U_TITLECASE_LETTER || t == U_MODIFIER_LETTER ||
         t == U_OTHER_LETTER;
}

bool CifraDecimale(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

bool LetteraOCifra(char32_t c) { return Lettera(c) || CifraDecimale(c); }

bool MarcaNonSpaziante(char32_t c) {
  // Unicode has no non-spacing mark below U+0300, so most Latin text avoids the lookup.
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
  // The sign has already been removed, so a second one, as in "+-5", is refused here and not
  // passed to the parser.
  if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
  // Letters up front would be "inf" or "nan" spellings.
  if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return std::nullopt;
  auto v = numeri::LeggiDouble(s);
  if (!v) return std::nullopt;
  return neg ? -*v : *v;
}

// Only a plus is removed here; a minus is left for the parser. A lone "+" and "+-5" give no value.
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
  return numeri::LeggiInt32(s);
}

std::string TestoNumero(double v, int decimali) {
  char b[64];
  auto [p, ec] = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, decimali);
  // A number too long for the buffer, such as 1e100, becomes "0".
  if (ec != std::errc()) return "0";
  std::string r(b, p);
  // Zeros are dropped only after a decimal point, so 100 with no decimals stays "100", while 14.5
  // with three goes from "14.500" to "14.5".
  if (r.find('.') != std::string::npos) {
    while (!r.empty() && r.back() == '0') r.pop_back();
    if (!r.empty() && r.back() == '.') r.pop_back();
  }
  // A small negative rounds to this: -0.001 with one decimal is "-0.0", then "-0".
  if (r == "-0") r = "0";
  return r;
}

}  // namespace vel::unicode
