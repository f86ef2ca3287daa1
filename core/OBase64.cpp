#include "core/OBase64.h"

#include <array>
#include <cstdint>

namespace vel::base64 {

namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using Tabella = std::array<int8_t, 256>;

constexpr Tabella Valori(std::string_view alfabeto) {
  Tabella t{};
  for (auto& v : t) v = -1;
  for (size_t i = 0; i < alfabeto.size(); ++i) t[static_cast<unsigned char>(alfabeto[i])] = int8_t(i);
  return t;
}
constexpr Tabella kValoriStandard = Valori(kStandard);
constexpr Tabella kValoriUrl = Valori(kUrl);

std::string Scrivi(std::string_view b, std::string_view alfabeto, bool riempi) {
  std::string out;
  out.reserve((b.size() + 2) / 3 * 4);
  size_t i = 0;
  auto byte = [&](size_t k) { return uint32_t(static_cast<unsigned char>(b[k])); };
  for (; i + 3 <= b.size(); i += 3) {
    const uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += alfabeto[v >> 18];
    out += alfabeto[(v >> 12) & 63];
    out += alfabeto[(v >> 6) & 63];
    out += alfabeto[v & 63];
  }
  if (const size_t resto = b.size() - i) {
    const uint32_t v = byte(i) << 16 | (resto > 1 ? byte(i + 1) << 8 : 0);
    out += alfabeto[v >> 18];
    out += alfabeto[(v >> 12) & 63];
    if (resto > 1) out += alfabeto[(v >> 6) & 63];
    if (riempi) out.append(resto > 1 ? "=" : "==");
  }
  return out;
}

// Decodes characters that all belong to the alphabet; a count leaving a remainder of one after
// division by four cannot be Base64.
std::optional<std::string> Leggi(std::string_view s, const Tabella& valori) {
  if (s.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(s.size() / 4 * 3 + 2);
  uint32_t acc = 0;
  int bit = 0;
  for (char c : s) {
    const int v = valori[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    acc = (acc << 6 | uint32_t(v)) & 0xFFFFFF;
    bit += 6;
    if (bit >= 8) {
      bit -= 8;
      out += char(acc >> bit);
    }
  }
  return out;
}

size_t Riempimento(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && n < 3 && s[s.size() - 1 - n] == '=') ++n;
  return n;
}

}  // namespace

std::string Codifica(std::string_view byte) { return Scrivi(byte, kStandard, true); }
std::string CodificaUrl(std::string_view byte) { return Scrivi(byte, kUrl, false); }

std::optional<std::string> Decodifica(std::string_view s) {
  const size_t pad = Riempimento(s);
  if (s.size() % 4 != 0 || pad > 2) return std::nullopt;
  return Leggi(s.substr(0, s.size() - pad), kValoriStandard);
}

std::optional<std::string> DecodificaUrl(std::string_view s) {
  const size_t pad = Riempimento(s);
  if (pad > 2 || (pad > 0 && s.size() % 4 != 0)) return std::nullopt;
  return Leggi(s.substr(0, s.size() - pad), kValoriUrl);
}

std::string DecodificaTollerante(std::string_view s) {
  std::string out;
  out.reserve(s.size() / 4 * 3 + 2);
  uint32_t acc = 0;
  int presi = 0;
  for (char c : s) {
    if (c == '=') break;
    const int v = kValoriStandard[static_cast<unsigned char>(c)];
    if (v < 0) continue;
    acc = acc << 6 | uint32_t(v);
    if (++presi == 4) {
      out += char(acc >> 16);
      out += char(acc >> 8);
      out += char(acc);
      acc = 0;
      presi = 0;
    }
  }
  if (presi == 2) {
    out += char(acc >> 4);
  } else if (presi == 3) {
    out += char(acc >> 10);
    out += char(acc >> 2);
  }
  return out;
}

}  // namespace vel::base64
