#include "pdf/reader/OPdfLCcitt.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace vel {

namespace {

// T.4 code strings, run lengths 0..63 then make-up codes 64..1728.
const char* const kBianchiTerm[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};
const char* const kBianchiMake[27] = {"11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",
                                      "01100100",  "01100101",  "01101000",  "01100111",  "011001100", "011001101",
                                      "011010010", "011010011", "011010100", "011010101", "011010110", "011010111",
                                      "011011000", "011011001", "011011010", "011011011", "010011000", "010011001",
                                      "010011010", "011000",    "010011011"};
const char* const kNeriTerm[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",         "0010",
    "00011",        "000101",       "000100",       "0000100",      "0000101",      "0000111",      "00000100",
    "00000111",     "000011000",    "0000010111",   "0000011000",   "0000001000",   "00001100111",  "00001101000",
    "00001101100",  "00000110111",  "00000101000",  "00000010111",  "00000011000",  "000011001010", "000011001011",
    "000011001100", "000011001101", "000001101000", "000001101001", "000001101010", "000001101011", "000011010010",
    "000011010011", "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111", "000001100100",
    "000001100101", "000001010010", "000001010011", "000000100100", "000000110111", "000000111000", "000000100111",
    "000000101000", "000001011000", "000001011001", "000000101011", "000000101100", "000001011010", "000001100110",
    "000001100111"};
const char* const kNeriMake[27] = {"0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
                                   "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
                                   "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
                                   "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
                                   "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
                                   "0000001100100", "0000001100101"};
const char* const kEstesi[13] = {"00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
                                 "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
                                 "000000011101", "000000011110", "000000011111"};

uint32_t Chiave(const char* s) {
  uint32_t v = 0, n = 0;
  for (; *s; ++s, ++n) v = v * 2 + static_cast<uint32_t>(*s - '0');
  return n * 65536u + v;
}

using Tabella = std::unordered_map<uint32_t, int>;

Tabella Crea(const char* const* term, const char* const* make) {
  Tabella t;
  for (int i = 0; i < 64; ++i) t[Chiave(term[i])] = i;
  for (int i = 0; i < 27; ++i) t[Chiave(make[i])] = 64 * (i + 1);
  for (int i = 0; i < 13; ++i) t[Chiave(kEstesi[i])] = 1792 + 64 * i;
  return t;
}

const Tabella& Bianchi() {
  static const Tabella t = Crea(kBianchiTerm, kBianchiMake);
  return t;
}
const Tabella& Neri() {
  static const Tabella t = Crea(kNeriTerm, kNeriMake);
  return t;
}

struct Decoder {
  OPdfLCcitt::Bit& b;
  int colonne;

  int Codice(int colore) {
    const Tabella& t = colore ? Neri() : Bianchi();
    uint32_t v = 0;
    for (int n = 1; n <= 13; ++n) {
      if (b.Finito()) return -1;
      v = v * 2 + b.Leggi(1);
      auto it = t.find(static_cast<uint32_t>(n) * 65536u + v);
      if (it != t.end()) return it->second;
    }
    return -1;
  }
  int Tratto(int colore) {
    int64_t somma = 0;
    for (;;) {
      int c = Codice(colore);
      if (c < 0) return -1;
      somma += c;
      if (somma > (1 << 24)) return -1;
      if (c < 64) return static_cast<int>(somma);
    }
  }
  static void Riempi(std::vector<uint8_t>& riga, int64_t da, int64_t a, int colore) {
    if (!colore) return;
    da = std::max<int64_t>(da, 0);
    a = std::min<int64_t>(a, static_cast<int64_t>(riga.size()));
    for (int64_t i = da; i < a; ++i) riga[static_cast<size_t>(i)] = 1;
  }
  bool Riga1D(std::vector<uint8_t>& cur) {
    int64_t a0 = 0;
    int colore = 0;
    while (a0 < colonne) {
      int run = Tratto(colore);
      if (run < 0) return a0 > 0;
      Riempi(cur, a0, std::min<int64_t>(a0 + run, colonne), colore);
      a0 += run;
      colore ^= 1;
    }
    return true;
  }
  int64_t Cambio(const std::vector<uint8_t>& ref, int64_t a0, int colore) const {
    for (int64_t i = std::max<int64_t>(a0 + 1, 0); i < colonne; ++i) {
      int prima = i == 0 ? 0 : ref[static_cast<size_t>(i - 1)];
      if (ref[static_cast<size_t>(i)] != prima && ref[static_cast<size_t>(i)] == colore) return i;
    }
    return colonne;
  }
  bool Riga2D(const std::vector<uint8_t>& ref, std::vector<uint8_t>& cur) {
    int64_t a0 = -1;
    int c = 0;
    while (a0 < colonne) {
      int64_t b1 = Cambio(ref, a0, c ^ 1);
      int64_t b2 = b1 >= colonne ? colonne : Cambio(ref, b1, c);
      if (a0 < 0) a0 = 0;
      int modo;  // vertical offset -3..3, 10 horizontal, 11 pass
      if (b.Leggi(1)) modo = 0;
      else if (b.Leggi(1)) modo = b.Leggi(1) ? 1 : -1;
      else if (b.Leggi(1)) modo = 10;
      else if (b.Leggi(1)) modo = 11;
      else if (b.Leggi(1)) modo = b.Leggi(1) ? 2 : -2;
      else if (b.Leggi(1)) modo = b.Leggi(1) ? 3 : -3;
      else return false;
      if (modo == 10) {
        int r1 = Tratto(c);
        if (r1 < 0) return false;
        int r2 = Tratto(c ^ 1);
        if (r2 < 0) return false;
        int64_t a1 = std::min<int64_t>(a0 + r1, colonne);
        int64_t a2 = std::min<int64_t>(a1 + r2, colonne);
        Riempi(cur, a0, a1, c);
        Riempi(cur, a1, a2, c ^ 1);
        a0 = a2;
      } else if (modo == 11) {
        Riempi(cur, a0, b2, c);
        a0 = b2;
      } else {
        int64_t a1 = std::clamp<int64_t>(b1 + modo, 0, colonne);
        Riempi(cur, a0, a1, c);
        a0 = a1;
        c ^= 1;
      }
      if (b.Finito() && a0 < colonne && modo != 0) {
        // zero bits past the end decode as nothing useful; the loop ends on the next miss
      }
    }
    return true;
  }
};

}  // namespace

uint32_t OPdfLCcitt::Bit::Guarda(int n) const {
  if (n <= 0) return 0;
  uint32_t v = 0;
  uint64_t tot = 8 * static_cast<uint64_t>(Dati.size());
  for (int i = 0; i < n; ++i) {
    uint64_t p = Posizione + static_cast<uint64_t>(i);
    uint32_t bit = 0;
    if (p < tot) bit = (static_cast<unsigned char>(Dati[p >> 3]) >> (7 - (p & 7))) & 1;
    v = (v << 1) | bit;
  }
  return v;
}

std::string OPdfLCcitt::Decodifica(std::string_view dati, int K, int colonne, int righe, bool encodedByteAlign,
                                   bool blackIs1, size_t massimo) {
  if (colonne <= 0 || colonne > 65536) colonne = 1728;
  size_t R = (static_cast<size_t>(colonne) + 7) / 8;
  std::string out;
  // Sized from what the data can hold (each row costs at least one bit), never from Rows alone.
  size_t stima = std::min<size_t>(righe > 0 ? static_cast<size_t>(righe) : 1, dati.size() * 8 + 1);
  out.reserve(std::min(R * stima, massimo));
  std::vector<uint8_t> ref(static_cast<size_t>(colonne), 0), cur(static_cast<size_t>(colonne), 0);
  Bit b(dati);
  Decoder d{b, colonne};
  int scritte = 0;
  while ((righe <= 0 || scritte < righe) && !b.Finito()) {
    bool due = false;
    if (K >= 0) {
      if (encodedByteAlign) b.Allinea();
      while (!b.Finito() && b.Guarda(12) == 1) b.Leggi(12);
      if (K > 0) due = b.Leggi(1) == 0;
    } else {
      if (b.Guarda(12) == 1) break;
      due = true;
    }
    std::fill(cur.begin(), cur.end(), 0);
    uint64_t primaPos = b.Posizione;
    bool ok = due ? d.Riga2D(ref, cur) : d.Riga1D(cur);
    if (!ok) break;
    if (b.Posizione == primaPos) break;  // nothing consumed: no progress possible
    size_t base = out.size();
    if (base + R > massimo) break;
    out.resize(base + R);
    for (size_t i = 0; i < R; ++i) {
      unsigned v = 0;
      for (int j = 0; j < 8; ++j) {
        size_t px = 8 * i + static_cast<size_t>(j);
        bool bit = px < static_cast<size_t>(colonne) ? (cur[px] == (blackIs1 ? 1 : 0)) : !blackIs1;
        if (bit) v |= 128u >> j;
      }
      out[base + i] = static_cast<char>(v);
    }
    ++scritte;
    if (K < 0 && encodedByteAlign) b.Allinea();
    std::swap(ref, cur);
  }
  return out;
}

}  // namespace vel
