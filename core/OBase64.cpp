#include "core/OBase64.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__)
// One block of 32 characters (the known AVX2 method: classify by nibbles, shift each class to its
// values, pack four 6-bit fields into three bytes). Writes the 24 bytes of the block (32 bytes
// stored, so the output needs 8 to spare) and returns a mask of the characters outside the
// alphabet; the bytes from the first of them on are garbage, which the caller overwrites.
__attribute__((target("avx2"), always_inline)) inline uint32_t BloccoAvx2(const unsigned char* p, char* o) {
  const __m256i lutBassi =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A,
                       0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lutAlti =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lutSpost = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                                            -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i m2F = _mm256_set1_epi8(0x2F);
  const __m256i ordine = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10,
                                          9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i compatta = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i alti = _mm256_and_si256(_mm256_srli_epi32(in, 4), m2F);
  const __m256i bassi = _mm256_and_si256(in, m2F);
  const __m256i lo = _mm256_shuffle_epi8(lutBassi, bassi);
  const __m256i hi = _mm256_shuffle_epi8(lutAlti, alti);
  const uint32_t validi =
      uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(lo, hi), _mm256_setzero_si256())));
  const __m256i barra = _mm256_cmpeq_epi8(in, m2F);
  const __m256i sposta = _mm256_shuffle_epi8(lutSpost, _mm256_add_epi8(barra, alti));
  const __m256i valori = _mm256_add_epi8(in, sposta);
  const __m256i coppie = _mm256_maddubs_epi16(valori, _mm256_set1_epi32(0x01400140));
  const __m256i terne = _mm256_madd_epi16(coppie, _mm256_set1_epi32(0x00011000));
  const __m256i uscita = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(terne, ordine), compatta);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), uscita);
  return ~validi;
}

bool ConAvx2() {
  static const bool si = __builtin_cpu_supports("avx2");
  return si;
}
#endif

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

namespace {

#if defined(__x86_64__)
// Blocks of 32 characters from `p` on. A block cut by a foreign byte still gives its whole groups
// before it, and foreign bytes between groups (line ends) are passed over, so a body in lines of
// 76 takes three blocks a line. Stops before a group cut by a foreign byte, at "=" or near the end.
__attribute__((target("avx2"))) void BlocchiAvx2(const unsigned char*& p, const unsigned char* fine, char*& o) {
  // Bodies come in lines of one length (76 mostly): a whole line of groups is decoded by blocks
  // independent of each other, the last one overlapping the one before it, its CR LF passed over.
  size_t riga = 0;
  for (const unsigned char* q = p; q < fine && q - p <= 128; ++q)
    if (*q == '\r' || *q == '\n') {
      riga = size_t(q - p);
      break;
    }
  if (riga >= 32 && riga <= 128 && riga % 4 == 0) {
    const size_t blocchi = (riga + 31) / 32;
    while (size_t(fine - p) >= riga + 2 + 32) {
      const unsigned char* const a = p + riga;
      size_t salto = a[0] == '\n' ? 1 : a[0] == '\r' && a[1] == '\n' ? 2 : 0;
      if (!salto) break;
      uint32_t estranei = 0;
      for (size_t k = 0; k + 1 < blocchi; ++k) estranei |= BloccoAvx2(p + 32 * k, o + 24 * k);
      estranei |= BloccoAvx2(p + riga - 32, o + (riga - 32) / 4 * 3);
      if (estranei) break;  // the general way below redoes this line
      o += riga / 4 * 3;
      p += riga + salto;
    }
  }
  while (fine - p >= 32) {
    const uint32_t estranei = BloccoAvx2(p, o);
    if (!estranei) {
      o += 24;
      p += 32;
      continue;
    }
    const int validi = __builtin_ctz(estranei);
    o += 3 * (validi / 4);
    p += 4 * (validi / 4);
    if (validi % 4) return;
    while (p < fine && kValoriStandard[*p] < 0 && *p != '=') ++p;
    if (p >= fine || *p == '=') return;
  }
}
#endif

}  // namespace

std::string DecodificaTollerante(std::string_view byte) {
  // Attachments of megabytes come through here: foreign bytes skipped, the first "=" ends the
  // data, a last group of two or three characters gives one or two bytes.
  std::string out(byte.size() / 4 * 3 + 16, '\0');
  char* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(byte.data());
  const auto* fine = p + byte.size();
  uint32_t acc = 0;
  int presi = 0;
  while (p < fine) {
    if (presi == 0) {
#if defined(__x86_64__)
      if (fine - p >= 32 && ConAvx2()) BlocchiAvx2(p, fine, o);
#endif
      while (fine - p >= 8) {
        const int64_t a = kValoriStandard[p[0]], b = kValoriStandard[p[1]], c = kValoriStandard[p[2]],
                      d = kValoriStandard[p[3]], e = kValoriStandard[p[4]], f = kValoriStandard[p[5]],
                      g = kValoriStandard[p[6]], h = kValoriStandard[p[7]];
        if ((a | b | c | d | e | f | g | h) < 0) break;
        const uint64_t v = uint64_t(a) << 42 | uint64_t(b) << 36 | uint64_t(c) << 30 | uint64_t(d) << 24 |
                           uint64_t(e) << 18 | uint64_t(f) << 12 | uint64_t(g) << 6 | uint64_t(h);
        const uint64_t w = __builtin_bswap64(v << 16);  // the six bytes first, in order
        std::memcpy(o, &w, 8);
        o += 6;
        p += 8;
      }
      while (fine - p >= 4) {
        const int a = kValoriStandard[p[0]], b = kValoriStandard[p[1]], c = kValoriStandard[p[2]],
                  d = kValoriStandard[p[3]];
        if ((a | b | c | d) < 0) break;
        const uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
        o[0] = char(v >> 16);
        o[1] = char(v >> 8);
        o[2] = char(v);
        o += 3;
        p += 4;
      }
      if (p >= fine) break;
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
