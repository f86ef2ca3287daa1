#pragma once
// UTF-8 helpers. Strings are UTF-8 everywhere; where a rule counts UTF-16 code units (text limits,
// word lengths), count them with these functions instead of converting strings around.
#include <cstdint>
#include <string>
#include <string_view>

namespace vel::utf8 {

constexpr char32_t kSostituto = 0xFFFD;

// Decodes one code point at s[i] and advances i; an invalid or truncated sequence gives U+FFFD
// and advances by one byte.
char32_t Decodifica(std::string_view s, size_t& i);
void Codifica(char32_t cp, std::string& out);  // a surrogate or a value past U+10FFFF gives U+FFFD
std::string Codifica(char32_t cp);

bool Valido(std::string_view s);
// How many bytes at the end begin a sequence that the next bytes could still finish (a valid
// start cut short): what a converter holds back between pieces. 0 when the end is whole.
size_t CodaIncompleta(std::string_view s);
// Replaces each invalid sequence with U+FFFD.
std::string Ripara(std::string_view s);

size_t LunghezzaUtf16(std::string_view s);
// Longest prefix holding at most `unita` UTF-16 code units, never splitting a code point.
std::string_view TagliaUtf16(std::string_view s, size_t unita);
size_t LunghezzaCodePoint(std::string_view s);
// Lower case by the Unicode rules of no culture (one code point for one), as identifiers compare.
std::string MinuscoloInvariante(std::string_view s);

std::u16string AUtf16(std::string_view s);
std::string DaUtf16(std::u16string_view s);  // a lone surrogate becomes U+FFFD
// The same as UTF-16 big-endian bytes; reading, an odd last byte also becomes U+FFFD.
std::string AUtf16Be(std::string_view s);
std::string DaUtf16Be(std::string_view byte);
std::u32string ACodePoint(std::string_view s);
std::string DaCodePoint(std::u32string_view s);

}  // namespace vel::utf8
