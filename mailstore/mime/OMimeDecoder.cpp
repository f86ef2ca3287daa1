#include "mailstore/mime/OMimeDecoder.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/OBase64.h"

namespace vel {

namespace {

int Esa(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Value of each base64 character, -1 for any other byte.
constexpr std::array<int8_t, 256> kValori = [] {
  std::array<int8_t, 256> t{};
  t.fill(-1);
  constexpr char alfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alfabeto[i])] = int8_t(i);
  return t;
}();

#if defined(__x86_64__)
// Blocks of 32 characters all of the alphabet, 24 bytes each (the known AVX2 method: classify by
// nibbles, shift each class to its values, pack four 6-bit fields into three bytes). Stops at the
// first block with any other byte, which the caller reads one step at a time; writes 32 bytes for
// 24, so the output needs 8 bytes to spare.
__attribute__((target("avx2"))) void BlocchiAvx2(const unsigned char*& p, const unsigned char* fine, char*& o) {
  const __m256i lutBassi = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                            0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                            0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lutAlti = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                           0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                           0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lutSpost = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                                            -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i m2F = _mm256_set1_epi8(0x2F);
  const __m256i ordine = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10,
                                          9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i compatta = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  while (fine - p >= 32) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i alti = _mm256_and_si256(_mm256_srli_epi32(in, 4), m2F);
    const __m256i bassi = _mm256_and_si256(in, m2F);
    const __m256i lo = _mm256_shuffle_epi8(lutBassi, bassi);
    const __m256i hi = _mm256_shuffle_epi8(lutAlti, alti);
    if (!_mm256_testz_si256(lo, hi)) return;
    const __m256i barra = _mm256_cmpeq_epi8(in, m2F);
    const __m256i sposta = _mm256_shuffle_epi8(lutSpost, _mm256_add_epi8(barra, alti));
    const __m256i valori = _mm256_add_epi8(in, sposta);
    const __m256i coppie = _mm256_maddubs_epi16(valori, _mm256_set1_epi32(0x01400140));
    const __m256i terne = _mm256_madd_epi16(coppie, _mm256_set1_epi32(0x00011000));
    const __m256i uscita = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(terne, ordine), compatta);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), uscita);
    o += 24;
    p += 32;
  }
}

bool ConAvx2() {
  static const bool si = __builtin_cpu_supports("avx2");
  return si;
}
#endif

}  // namespace

std::string OMimeDecoder::Base64(std::string_view byte) {
  // As base64::DecodificaTollerante (foreign bytes skipped, the first "=" ends the data, a last
  // group of two or three characters gives one or two bytes), eight characters at a time while
  // they all belong to the alphabet (thirty-two with AVX2): a 76-character line is nine steps and
  // one of four.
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
        const int64_t a = kValori[p[0]], b = kValori[p[1]], c = kValori[p[2]], d = kValori[p[3]], e = kValori[p[4]],
                      f = kValori[p[5]], g = kValori[p[6]], h = kValori[p[7]];
        if ((a | b | c | d | e | f | g | h) < 0) break;
        const uint64_t v = uint64_t(a) << 42 | uint64_t(b) << 36 | uint64_t(c) << 30 | uint64_t(d) << 24 |
                           uint64_t(e) << 18 | uint64_t(f) << 12 | uint64_t(g) << 6 | uint64_t(h);
        const uint64_t w = __builtin_bswap64(v << 16);  // the six bytes first, in order
        std::memcpy(o, &w, 8);
        o += 6;
        p += 8;
      }
      if (fine - p >= 4) {
        const int a = kValori[p[0]], b = kValori[p[1]], c = kValori[p[2]], d = kValori[p[3]];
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
      if (p >= fine) break;
    }
    const unsigned char ch = *p++;
    if (ch == '=') break;
    const int v = kValori[ch];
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
