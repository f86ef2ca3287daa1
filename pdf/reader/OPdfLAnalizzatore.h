#pragma once
// Lexer and object parser of the PDF reader: the only parser of PDF syntax. Works in place on a
// byte array between a position and an exclusive end, never reads at or past the end, and bounds
// the nesting of arrays and dictionaries.
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/reader/OPdfLOggetto.h"

namespace vel {

class OPdfLAnalizzatore {
 public:
  // Arrays and dictionaries nested deeper than this raise "annidamento eccessivo".
  static constexpr int kProfonditaMassima = 64;

  std::string_view Dati;
  size_t Pos = 0;
  size_t Fine = 0;

  OPdfLAnalizzatore(std::string_view dati, size_t pos, size_t fine)
      : Dati(dati), Pos(pos), Fine(fine > dati.size() ? dati.size() : fine) {}
  explicit OPdfLAnalizzatore(std::string_view dati) : OPdfLAnalizzatore(dati, 0, dati.size()) {}

  OPdfLOggetto Leggi();
  bool Finito();
  void SaltaSpazi();
  // Position of the first data byte after a "stream" keyword, or -1 with Pos unchanged.
  int64_t InizioFlusso();
  // Data of an inline image after ID; Pos ends after the closing EI.
  std::string DatiInLinea();

  static bool Spazio(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
  static bool Delimitatore(unsigned char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
           c == '%';
  }
  static int Esa(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  static int64_t Cerca(std::string_view dati, std::string_view testo, int64_t da, int64_t a = -1);
  static int64_t CercaIndietro(std::string_view dati, std::string_view testo, int64_t da);

 private:
  int profondita_ = 0;
  unsigned char At(size_t i) const { return static_cast<unsigned char>(Dati[i]); }
  double LeggiNumero(bool& intero);
  OPdfLOggetto LeggiNome();
  OPdfLOggetto LeggiParola();
  OPdfLOggetto LeggiStringaLetterale();
  OPdfLOggetto LeggiStringaEsadecimale();
  OPdfLOggetto LeggiArray();
  OPdfLOggetto LeggiDiz();
};

}  // namespace vel
