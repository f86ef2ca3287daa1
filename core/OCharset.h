#pragma once
// Text in legacy code pages (Windows, ISO-8859, East Asian, ...) to UTF-8 and back, over ICU.
// Lookup by IANA name or alias, or by Windows code-page number.
#include <optional>
#include <string>
#include <string_view>

namespace vel {

struct OCharset {
  // Whether a converter exists for the name.
  static bool Conosciuto(std::string_view nome);
  // Decodes bytes; an unmappable or invalid byte becomes U+FFFD. None when the name is unknown.
  static std::optional<std::string> Decodifica(std::string_view byte, std::string_view nome);
  // How many bytes at the end begin a character that these bytes leave unfinished (the rest of
  // a multi-byte sequence is still to come); 0 when the name is unknown.
  static size_t CodaIncompleta(std::string_view byte, std::string_view nome);
  static std::optional<std::string> DecodificaCodePage(std::string_view byte, int codePage);
  // UTF-8 that reports an invalid sequence (none) instead of replacing it; a leading BOM is dropped.
  static std::optional<std::string> Utf8Stretto(std::string_view byte);
  // Encodes UTF-8 text; an unmappable character becomes "?". None when the name is unknown.
  static std::optional<std::string> Codifica(std::string_view testo, std::string_view nome);
  // The converter name for a Windows code-page number ("windows-1252" for 1252), or empty.
  static std::string NomeCodePage(int codePage);
};

}  // namespace vel
