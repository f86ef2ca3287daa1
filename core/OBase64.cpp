#include "core/OBase64.h"

#include <array>
#include <cstdint>
#include <cstring>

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

size_t Lunghezza(size_t n, bool riempi) {
  const size_t resto = n % 3;
  return n / 3 * 4 + (resto ? (riempi ? 4 : resto + 1) : 0);
}

// Two characters for each 12 bits: half the look-ups of one character per 6 bits.
using Coppie = std::array<std::array<char, 2>, 4096>;
constexpr Coppie FaiCoppie(std::string_view alfabeto) {
  Coppie c{};
  for (size_t i = 0; i < c.size(); ++i) c[i] = {alfabeto[i >> 6], alfabeto[i & 63]};
  return c;
}
constexpr Coppie kCoppieStandard = FaiCoppie(kStandard);
constexpr Coppie kCoppieUrl = FaiCoppie(kUrl);

// Writes the encoding of `b` at `o`, which has room for Lunghezza(b.size(), riempi) characters.
// The first 64 pairs end in the alphabet's characters in order.
char* ScriviIn(char* o, std::string_view b, const Coppie& coppie, bool riempi) {
  const size_t interi = b.size() / 3, resto = b.size() % 3;
  const auto* p = reinterpret_cast<const unsigned char*>(b.data());
  for (size_t k = 0; k < interi; ++k, p += 3, o += 4) {
    const uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    std::memcpy(o, coppie[v >> 12].data(), 2);
    std::memcpy(o + 2, coppie[v & 0xFFF].data(), 2);
  }
  if (resto) {
    const uint32_t v = uint32_t(p[0]) << 16 | (resto > 1 ? uint32_t(p[1]) << 8 : 0);
    *o++ = coppie[v >> 18][1];
    *o++ = coppie[(v >> 12) & 63][1];
    if (resto > 1) *o++ = coppie[(v >> 6) & 63][1];
    if (riempi) {
      *o++ = '=';
      if (resto == 1) *o++ = '=';
    }
  }
  return o;
}

std::string Scrivi(std::string_view b, const Coppie& coppie, bool riempi) {
  // Written into a buffer of the final size: attachments of megabytes go through here.
  std::string out(Lunghezza(b.size(), riempi), '\0');
  ScriviIn(out.data(), b, coppie, riempi);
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

std::string Codifica(std::string_view byte) { return Scrivi(byte, kCoppieStandard, true); }
std::string CodificaUrl(std::string_view byte) { return Scrivi(byte, kCoppieUrl, false); }

void AggiungiRighe(std::string& out, std::string_view byte, size_t larghezza) {
  if (byte.empty()) return;
  // Whole lines of input bytes at a time, each encoded straight into its place.
  const size_t perRiga = larghezza < 4 ? 3 : larghezza / 4 * 3;
  const size_t righe = (byte.size() + perRiga - 1) / perRiga;
  const size_t inizio = out.size();
  out.resize(inizio + Lunghezza(byte.size(), true) + 2 * righe);
  char* o = out.data() + inizio;
  for (size_t pos = 0; pos < byte.size(); pos += perRiga) {
    o = ScriviIn(o, byte.substr(pos, perRiga), kCoppieStandard, true);
    *o++ = '\r';
    *o++ = '\n';
  }
}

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
  // Attachments of megabytes come through here: written into a buffer of the largest size, four
  // characters at a time while they all belong to the alphabet, one at a time around the others.
  std::string out(s.size() / 4 * 3 + 3, '\0');
  char* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* fine = p + s.size();
  uint32_t acc = 0;
  int presi = 0;
  while (p < fine) {
    if (presi == 0 && fine - p >= 4) {
      const int a = kValoriStandard[p[0]], b = kValoriStandard[p[1]], c = kValoriStandard[p[2]],
                d = kValoriStandard[p[3]];
      if ((a | b | c | d) >= 0) {
        const uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
        o[0] = char(v >> 16);
        o[1] = char(v >> 8);
        o[2] = char(v);
        o += 3;
        p += 4;
        continue;
      }
    }
    const unsigned char ch = *p++;
    if (ch == '=') break;
    const int v = kValoriStandard[ch];
    if (v < 0) continue;
    acc = acc << 6 | uint32_t(v);
    if (++presi == 4) {
      o[0] = char(acc >> 16);
      o[1] = char(acc >> 8);
      o[2] = char(acc);
      o += 3;
      acc = 0;
      presi = 0;
    }
  }
  if (presi == 2) {
    *o++ = char(acc >> 4);
  } else if (presi == 3) {
    *o++ = char(acc >> 10);
    *o++ = char(acc >> 2);
  }
  out.resize(size_t(o - out.data()));
  return out;
}

}  // namespace vel::base64
