#include "import/formati/pst/OPstCrypt.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vel {

const std::array<uint8_t, 768> OPstCrypt::Tabella = {
    // encoding permutation
    65, 54, 19, 98, 168, 33, 110, 187, 244, 22, 204, 4, 127, 100, 232, 93,
    30, 242, 203, 42, 116, 197, 94, 53, 210, 149, 71, 158, 150, 45, 154, 136,
    76, 125, 132, 63, 219, 172, 49, 182, 72, 95, 246, 196, 216, 57, 139, 231,
    35, 59, 56, 142, 200, 193, 223, 37, 177, 32, 165, 70, 96, 78, 156, 251,
    170, 211, 86, 81, 69, 124, 85, 0, 7, 201, 43, 157, 133, 155, 9, 160,
    143, 173, 179, 15, 99, 171, 137, 75, 215, 167, 21, 90, 113, 102, 66, 191,
    38, 74, 107, 152, 250, 234, 119, 83, 178, 112, 5, 44, 253, 89, 58, 134,
    126, 206, 6, 235, 130, 120, 87, 199, 141, 67, 175, 180, 28, 212, 91, 205,
    226, 233, 39, 79, 195, 8, 114, 128, 207, 176, 239, 245, 40, 109, 190, 48,
    77, 52, 146, 213, 14, 60, 34, 50, 229, 228, 249, 159, 194, 209, 10, 129,
    18, 225, 238, 145, 131, 118, 227, 151, 230, 97, 138, 23, 121, 164, 183, 220,
    144, 122, 92, 140, 2, 166, 202, 105, 222, 80, 26, 17, 147, 185, 82, 135,
    88, 252, 237, 29, 55, 73, 27, 106, 224, 41, 51, 153, 189, 108, 217, 148,
    243, 64, 84, 111, 240, 198, 115, 184, 214, 62, 101, 24, 68, 31, 221, 103,
    16, 241, 12, 25, 236, 174, 3, 161, 20, 123, 169, 11, 255, 248, 163, 192,
    162, 1, 247, 46, 188, 36, 104, 117, 13, 254, 186, 47, 181, 208, 218, 61,
    // cyclic middle step
    20, 83, 15, 86, 179, 200, 122, 156, 235, 101, 72, 23, 22, 21, 159, 2,
    204, 84, 124, 131, 0, 13, 12, 11, 162, 98, 168, 118, 219, 217, 237, 199,
    197, 164, 220, 172, 133, 116, 214, 208, 167, 155, 174, 154, 150, 113, 102, 195,
    99, 153, 184, 221, 115, 146, 142, 132, 125, 165, 94, 209, 93, 147, 177, 87,
    81, 80, 128, 137, 82, 148, 79, 78, 10, 107, 188, 141, 127, 110, 71, 70,
    65, 64, 68, 1, 17, 203, 3, 63, 247, 244, 225, 169, 143, 60, 58, 249,
    251, 240, 25, 48, 130, 9, 46, 201, 157, 160, 134, 73, 238, 111, 77, 109,
    196, 45, 129, 52, 37, 135, 27, 136, 170, 252, 6, 161, 18, 56, 253, 76,
    66, 114, 100, 19, 55, 36, 106, 117, 119, 67, 255, 230, 180, 75, 54, 92,
    228, 216, 53, 61, 69, 185, 44, 236, 183, 49, 43, 41, 7, 104, 163, 14,
    105, 123, 24, 158, 33, 57, 190, 40, 26, 91, 120, 245, 35, 202, 42, 176,
    175, 62, 254, 4, 140, 231, 229, 152, 50, 149, 211, 246, 74, 232, 166, 234,
    233, 243, 213, 47, 112, 32, 242, 31, 5, 103, 173, 85, 16, 206, 205, 227,
    39, 59, 218, 186, 215, 194, 38, 212, 145, 29, 210, 28, 34, 51, 248, 250,
    241, 90, 239, 207, 144, 182, 139, 181, 189, 192, 191, 8, 151, 30, 108, 226,
    97, 224, 198, 193, 89, 171, 187, 88, 222, 95, 223, 96, 121, 126, 178, 138,
    // decoding permutation
    71, 241, 180, 230, 11, 106, 114, 72, 133, 78, 158, 235, 226, 248, 148, 83,
    224, 187, 160, 2, 232, 90, 9, 171, 219, 227, 186, 198, 124, 195, 16, 221,
    57, 5, 150, 48, 245, 55, 96, 130, 140, 201, 19, 74, 107, 29, 243, 251,
    143, 38, 151, 202, 145, 23, 1, 196, 50, 45, 110, 49, 149, 255, 217, 35,
    209, 0, 94, 121, 220, 68, 59, 26, 40, 197, 97, 87, 32, 144, 61, 131,
    185, 67, 190, 103, 210, 70, 66, 118, 192, 109, 91, 126, 178, 15, 22, 41,
    60, 169, 3, 84, 13, 218, 93, 223, 246, 183, 199, 98, 205, 141, 6, 211,
    105, 92, 134, 214, 20, 247, 165, 102, 117, 172, 177, 233, 69, 33, 112, 12,
    135, 159, 116, 164, 34, 76, 111, 191, 31, 86, 170, 46, 179, 120, 51, 80,
    176, 163, 146, 188, 207, 25, 28, 167, 99, 203, 30, 77, 62, 75, 27, 155,
    79, 231, 240, 238, 173, 58, 181, 89, 4, 234, 64, 85, 37, 81, 229, 122,
    137, 56, 104, 82, 123, 252, 39, 174, 215, 189, 250, 7, 244, 204, 142, 95,
    239, 53, 156, 132, 43, 21, 213, 119, 52, 73, 182, 18, 10, 127, 113, 136,
    253, 157, 24, 65, 125, 147, 216, 88, 44, 206, 254, 36, 175, 222, 184, 54,
    200, 161, 128, 166, 153, 152, 168, 47, 14, 129, 101, 115, 228, 194, 162, 138,
    212, 225, 17, 208, 8, 139, 42, 242, 237, 154, 100, 63, 193, 108, 249, 236,
};

void OPstCrypt::DecodificaPermutazione(std::string& dati) { DecodificaPermutazione(dati.data(), dati.size()); }

void OPstCrypt::DecodificaPermutazione(char* dati, size_t n) {
  for (size_t i = 0; i < n; ++i) dati[i] = static_cast<char>(Tabella[512 + static_cast<uint8_t>(dati[i])]);
}

void OPstCrypt::CodificaPermutazione(std::string& dati) {
  for (char& c : dati) c = static_cast<char>(Tabella[static_cast<uint8_t>(c)]);
}

namespace {

// The cyclic step's three lookups folded into one per byte: for each high byte of the running key,
// the table of the middle of the step (64 KB, built once).
const std::array<std::array<uint8_t, 256>, 256>& Piegata() {
  static const auto tabella = [] {
    std::array<std::array<uint8_t, 256>, 256> t{};
    const auto& k = OPstCrypt::Tabella;
    for (int alto = 0; alto < 256; ++alto)
      for (int x = 0; x < 256; ++x)
        t[size_t(alto)][size_t(x)] = k[512 + uint8_t(k[256 + uint8_t(k[size_t(x)] + alto)] - alto)];
    return t;
  }();
  return tabella;
}

}  // namespace

void OPstCrypt::Ciclica(std::string& dati, uint32_t chiave) { Ciclica(dati.data(), dati.size(), chiave); }

#if defined(__x86_64__)
// 64 bytes a step while a run lasts, on processors with byte permutes over 128-byte tables: two
// look-ups cover the 256 entries, the top bit picks one. Returns where the bytes left to do start.
__attribute__((target("avx512bw,avx512vbmi"))) size_t CorsaVbmi(char* d, size_t i, size_t fine,
                                                                 const uint8_t* t, uint8_t& basso) {
  if (fine - i < 64) return i;
  alignas(64) static constexpr auto kPasso = [] {
    std::array<uint8_t, 64> a{};
    for (size_t k = 0; k < a.size(); ++k) a[k] = uint8_t(k);
    return a;
  }();
  const __m512i passo = _mm512_load_si512(kPasso.data());
  const __m512i t0 = _mm512_loadu_si512(t), t1 = _mm512_loadu_si512(t + 64), t2 = _mm512_loadu_si512(t + 128),
                t3 = _mm512_loadu_si512(t + 192);
  for (; fine - i >= 64; i += 64, basso = uint8_t(basso + 64)) {
    const __m512i chiave = _mm512_add_epi8(_mm512_set1_epi8(char(basso)), passo);
    const __m512i indice = _mm512_add_epi8(_mm512_loadu_si512(d + i), chiave);
    const __m512i bassi = _mm512_permutex2var_epi8(t0, indice, t1);
    const __m512i alti = _mm512_permutex2var_epi8(t2, indice, t3);
    const __m512i r = _mm512_mask_blend_epi8(_mm512_movepi8_mask(indice), bassi, alti);
    _mm512_storeu_si512(d + i, _mm512_sub_epi8(r, chiave));
  }
  return i;
}
#endif

void OPstCrypt::Ciclica(char* dati, size_t n, uint32_t chiave) {
  const auto& piegata = Piegata();
#if defined(__x86_64__)
  static const bool vbmi = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
#endif
  uint16_t w = static_cast<uint16_t>(chiave ^ (chiave >> 16));
  size_t i = 0;
  while (i < n) {
    // A run over which the key's high byte stays the same.
    const uint8_t* t = piegata[w >> 8].data();
    uint8_t basso = uint8_t(w);
    const size_t fine = std::min(n, i + (256 - size_t(basso)));
#if defined(__x86_64__)
    if (vbmi) i = CorsaVbmi(dati, i, fine, t, basso);
#endif
    for (; i < fine; ++i, ++basso) {
      const uint8_t b = uint8_t(dati[i]);
      dati[i] = static_cast<char>(uint8_t(t[uint8_t(b + basso)] - basso));
    }
    w = static_cast<uint16_t>(w + 256 - (w & 0xFF));
  }
}

}  // namespace vel
