#include "core/OEntitaHtml.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "core/OHex.h"
#include "core/OUtf8.h"

namespace vel::html {

namespace {

struct Voce {
  std::string_view nome;
  char32_t cp;
};
constexpr Voce kEntita[] = {
#include "core/OEntitaHtml.inc"
};
constexpr size_t kNomeMassimo = 8;  // "thetasym"

// What a numeric reference to 0x80-0x9F stands for; 0 where the code point itself stays.
constexpr char16_t kC1[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                              0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                              0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool Alfanumerico(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

char32_t Numerico(uint64_t v) {
  if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return utf8::kSostituto;
  if (v >= 0x80 && v <= 0x9F && kC1[v - 0x80]) return kC1[v - 0x80];
  return char32_t(v);
}

// The reference at s[i] ("&" there) decoded into out; the position after it, or i when there is none.
size_t Riferimento(std::string_view s, size_t i, std::string& out) {
  size_t j = i + 1;
  if (j < s.size() && s[j] == '#') {
    ++j;
    const bool esa = j < s.size() && (s[j] == 'x' || s[j] == 'X');
    if (esa) ++j;
    const size_t cifre = j;
    uint64_t v = 0;
    for (; j < s.size(); ++j) {
      const int d = esa ? OHex::Cifra(s[j]) : (s[j] >= '0' && s[j] <= '9' ? s[j] - '0' : -1);
      if (d < 0) break;
      if (v <= 0x10FFFF) v = v * (esa ? 16 : 10) + uint64_t(d);
    }
    if (j == cifre || j >= s.size() || s[j] != ';') return i;
    utf8::Codifica(Numerico(v), out);
    return j + 1;
  }
  const size_t nome = j;
  while (j < s.size() && j - nome <= kNomeMassimo && Alfanumerico(s[j])) ++j;
  if (j == nome || j >= s.size() || s[j] != ';') return i;
  auto cp = Entita(s.substr(nome, j - nome));
  if (!cp) return i;
  utf8::Codifica(*cp, out);
  return j + 1;
}

}  // namespace

std::optional<char32_t> Entita(std::string_view nome) {
  auto it = std::lower_bound(std::begin(kEntita), std::end(kEntita), nome,
                             [](const Voce& e, std::string_view n) { return e.nome < n; });
  if (it == std::end(kEntita) || it->nome != nome) return std::nullopt;
  return it->cp;
}

size_t NumeroEntita() { return std::size(kEntita); }

std::string DecodificaRiferimenti(std::string_view s) {
  size_t amp = s.find('&');
  if (amp == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (amp != std::string_view::npos) {
    out.append(s.substr(i, amp - i));
    i = Riferimento(s, amp, out);
    if (i == amp) {
      out += '&';
      ++i;
    }
    amp = s.find('&', i);
  }
  out.append(s.substr(i));
  return out;
}

std::string Codifica(std::string_view testo) {
  std::string out;
  out.reserve(testo.size());
  for (char c : testo) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace vel::html
