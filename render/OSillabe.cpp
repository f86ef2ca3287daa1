/*
 * Finds where an Italian word may be divided. Tagli walks the lower-cased word from one vowel
 * group to the next and asks Attacco, which relies on AttaccoSemplice, how many of the consonants
 * between can open a syllable. Both tests know only lower-case letters.
 */
#include "render/OSillabe.h"

#include <unicode/uchar.h>

#include <string>

#include "render/OUnicode.h"

namespace vel {

namespace {
constexpr std::u32string_view kVocali = U"aeiouàèéìíòóùúAEIOUÀÈÉÌÍÒÓÙÚ";
bool Vocale(char32_t c) { return kVocali.find(c) != std::u32string_view::npos; }
bool In(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }
}  // namespace

bool OSillabe::AttaccoSemplice(std::u32string_view c) {
  if (c.size() == 1) return true;
  if (c.size() != 2) return false;
  if (c[1] == U'r' && In(c[0], U"bcdfgptv")) return true;
  if (c[1] == U'l' && In(c[0], U"bcfgp")) return true;
  return c == U"gn" || c == U"ch" || c == U"gh";
}

bool OSillabe::Attacco(std::u32string_view w, size_t inizio, size_t fine) {
  std::u32string_view c = w.substr(inizio, fine - inizio);
  if (c.empty()) return false;
  if (c[0] != U's') return AttaccoSemplice(c);
  if (c.size() == 2) return true;
  if (c.size() > 1 && AttaccoSemplice(c.substr(1))) return true;
  return c == U"sch" || c == U"sgh";
}

std::vector<int> OSillabe::Tagli(std::u32string_view parola) {
  std::vector<int> r;
  if (parola.size() <= 3) return r;
  std::u32string w;
  w.reserve(parola.size());
  for (char32_t c : parola) {
    if (!unicode::Lettera(c)) return r;
    w.push_back(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
  }
  const size_t n = w.size();
  size_t i = 0;
  while (i < n && !Vocale(w[i])) ++i;
  if (i == n) return r;
  while (i < n) {
    while (i < n && Vocale(w[i])) ++i;
    size_t v = i;
    while (v < n && !Vocale(w[v])) ++v;
    if (v >= n) break;
    if (i < v) {
      size_t b;
      if (v - i == 1) b = i;
      else if (w[i] == w[i + 1] || (w[i] == U'c' && w[i + 1] == U'q')) b = i + 1;
      else {
        b = v - 1;
        // The first k that passes is the longest valid onset: in "finestra" all of "str" passes,
        // so the cut is 4, fi-ne-stra. If none passes, only the last consonant moves on, as in
        // cam-po.
        for (size_t k = i; k + 2 <= v; ++k)
          if (Attacco(w, k, v)) {
            b = k;
            break;
          }
      }
      // Two letters must stay on each side, so "italia" loses the cut at 1 and keeps the one at 3.
      if (b > 1 && n - b > 1) r.push_back(static_cast<int>(b));
    }
    i = v;
  }
  return r;
}

}  // namespace vel
