#pragma once
// Small text helpers over UTF-8 std::string, locale-free (never the C locale).
#include <string>
#include <string_view>
#include <vector>

namespace vel::testo {

constexpr bool IsSpazio(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
constexpr char MinuscoloAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
constexpr char MaiuscoloAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

std::string_view Trim(std::string_view s);
std::string_view TrimInizio(std::string_view s);
std::string_view TrimFine(std::string_view s);
// Trim of the string itself, without a new allocation.
void TrimSulPosto(std::string& s);
std::string Minuscolo(std::string_view s);                      // ASCII letters only
std::string Maiuscolo(std::string_view s);                      // ASCII letters only
bool UgualeIgnoraCase(std::string_view a, std::string_view b);  // ASCII case folding
bool IniziaIgnoraCase(std::string_view s, std::string_view prefisso);
bool FinisceIgnoraCase(std::string_view s, std::string_view suffisso);
// Orders texts as their ASCII lower-case forms would order: keys of maps and sets that ignore case.
struct MinoreIgnoraCase {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};
// Position of `ago` in `s` ignoring ASCII case, or npos.
size_t TrovaIgnoraCase(std::string_view s, std::string_view ago, size_t da = 0);
// Splits at every `sep`; empty pieces are kept.
std::vector<std::string_view> Dividi(std::string_view s, char sep);
std::string Unisci(const std::vector<std::string>& parti, std::string_view sep);
std::string Sostituisci(std::string_view s, std::string_view da, std::string_view a);

}  // namespace vel::testo
