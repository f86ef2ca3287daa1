#pragma once
// How numbers, names and strings become PDF tokens. Locale-free: the output never depends on the
// C or C++ locale.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

class OPdfFmt {
 public:
  // Whole numbers below 1e9 as integers, others with at most four decimals; NaN and infinities as 0.
  static std::string Num(double v);
  // "/" and the text, characters other than letters, digits and -+_. as #XX.
  static std::string Name(std::string_view testo);
  // Upper-case hexadecimal digits, no brackets.
  static std::string Hex(std::span<const uint8_t> dati);
  // "(...)" with ( ) \ escaped and bytes outside 32..126 as three-digit octal escapes.
  static std::string LiteralString(std::span<const uint8_t> dati);
  // Printable ASCII as a literal string, anything else as <FEFF...> in UTF-16BE.
  static std::string TextString(std::string_view testo);
};

}  // namespace vel
