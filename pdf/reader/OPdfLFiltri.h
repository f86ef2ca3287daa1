#pragma once
// Stream filters of the PDF reader. Damaged data give shorter output, never an error; every
// output is capped so that a small hostile stream cannot exhaust memory.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vel {

class OPdfLDiz;

class OPdfLFiltri {
 public:
  // Cap of one filter's output (200 MiB); Flate may pass it by less than one 64 KiB chunk.
  static constexpr size_t kMassimo = 209715200;
  static constexpr size_t kBlocco = 65536;

  static std::string Flate(std::string_view dati, size_t massimo = kMassimo);
  // zlib (raw = false) or raw deflate; none when nothing could be inflated.
  static std::optional<std::string> Inflate(std::string_view dati, bool raw, size_t massimo);
  static std::string Lzw(std::string_view dati, const OPdfLDiz* parametri, size_t massimo = kMassimo);
  static std::string AsciiHex(std::string_view dati);
  static std::string Ascii85(std::string_view dati, size_t massimo = kMassimo);
  static std::string RunLength(std::string_view dati, size_t massimo = kMassimo);
  static std::string Predittore(std::string dati, const OPdfLDiz* parametri);
  static int Paeth(int a, int b, int c);
  static std::string Ccitt(std::string_view dati, const OPdfLDiz* parametri, class OPdfLDocumento& doc,
                           size_t massimo = kMassimo);
};

}  // namespace vel
