#pragma once
// Character helpers of the renderer: UTF-8 <-> code points, Unicode classes (ICU) and locale-free
// number reading. The renderer works on UTF-8 strings; bidi, shaping and line fitting work on
// code points so that a surrogate pair is never split.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vel::unicode {

std::u32string InPunti(std::string_view s);
std::string InUtf8(std::u32string_view s);
void Aggiungi(std::string& out, char32_t c);
// Length of the text in UTF-16 code units.
int LunghezzaU16(std::string_view s);
// Byte offset in s of the UTF-16 offset u (clamped; never inside a character).
size_t ByteDaU16(std::string_view s, int u);
// Number of code points.
size_t NumeroPunti(std::string_view s);
// Byte offset of code point index n (clamped).
size_t ByteDaPunto(std::string_view s, size_t n);

bool Lettera(char32_t c);        // upper, lower, title, modifier, other letter
bool LetteraOCifra(char32_t c);  // letters and decimal digit numbers
bool CifraDecimale(char32_t c);
bool MarcaNonSpaziante(char32_t c);
bool Spazio(char32_t c);  // the platform's white space (Unicode White_Space, plus controls 9-13)

// Floating-point number in invariant format: leading and trailing white space, sign, decimal
// point and exponent allowed. Never depends on the process locale.
std::optional<double> Numero(std::string_view s);
std::optional<int32_t> Intero(std::string_view s);  // optional sign, blanks around
// Locale-free text of a number with at most `decimali` decimals, trailing zeros dropped.
std::string TestoNumero(double v, int decimali);

}  // namespace vel::unicode
