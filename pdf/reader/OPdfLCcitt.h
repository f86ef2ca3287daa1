#pragma once
// CCITT Group 3 and Group 4 fax decoder: packed bilevel rows. The output grows with the data
// actually decoded, never from the Rows and Columns the file claims.
#include <cstdint>
#include <string>
#include <string_view>

namespace vel {

class OPdfLCcitt {
 public:
  class Bit {
   public:
    explicit Bit(std::string_view dati) : Dati(dati) {}
    std::string_view Dati;
    uint64_t Posizione = 0;
    bool Finito() const { return Posizione >= 8 * static_cast<uint64_t>(Dati.size()); }
    uint32_t Guarda(int n) const;
    uint32_t Leggi(int n) {
      uint32_t v = Guarda(n);
      if (n > 0) Posizione += static_cast<uint64_t>(n);
      return v;
    }
    void Allinea() { Posizione = (Posizione + 7) / 8 * 8; }
  };

  static std::string Decodifica(std::string_view dati, int K, int colonne, int righe, bool encodedByteAlign,
                                bool blackIs1, size_t massimo = 209715200);
};

}  // namespace vel
