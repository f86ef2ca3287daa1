#pragma once
// The two data-block encodings of Outlook data files: permutation and cyclic, over the one
// 768-byte substitution table of the published format.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vel {

struct OPstCrypt {
  // Three parts of 256 bytes: the encoding permutation, the cyclic middle step (an involution)
  // and the decoding permutation (the inverse of the first).
  static const std::array<uint8_t, 768> Tabella;
  static void DecodificaPermutazione(std::string& dati);
  static void DecodificaPermutazione(char* dati, size_t n);
  static void CodificaPermutazione(std::string& dati);
  // Its own inverse: the same call encodes and decodes.
  static void Ciclica(std::string& dati, uint32_t chiave);
  static void Ciclica(char* dati, size_t n, uint32_t chiave);
};

}  // namespace vel
