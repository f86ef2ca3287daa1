#pragma once
// Bytes to text under a charset name, as mail declares it. Never fails: an unknown or missing name
// falls back to strict UTF-8 and, for bytes that are not UTF-8, to Windows-1252.
#include <optional>
#include <string>
#include <string_view>

namespace vel {

// A code-page converter found by name: the canonical converter name and whether it is UTF-8.
struct OMimeConvertitore {
  std::string Nome;
  bool Utf8 = false;
  bool Ascii = false;     // the ASCII bytes stand for themselves
  bool ConStato = false;  // shifts and escapes change what later bytes mean (ISO-2022-*, HZ, UTF-7)
  friend bool operator==(const OMimeConvertitore&, const OMimeConvertitore&) = default;
};

struct OMimeCharset {
  static std::optional<OMimeConvertitore> Trova(std::optional<std::string_view> nome);
  static std::string Decodifica(std::string_view byte, std::optional<std::string_view> nome);
  // The same, reusing the bytes' own buffer when they are the text already (UTF-8, ASCII).
  static std::string Decodifica(std::string&& byte, std::optional<std::string_view> nome);
  static std::string Indovina(std::string_view byte);
  // Whether the bytes are well-formed UTF-8: then Indovina gives them back unchanged.
  static bool Utf8(std::string_view byte);
  static std::string Indovina(std::string&& byte);
  // How many bytes at the end start a character that the next bytes must finish (a multi-byte
  // sequence cut short); 0 for charsets with shift states, whose pieces stand alone.
  static size_t CodaIncompleta(std::string_view byte, std::optional<std::string_view> nome);
  // Windows-1252 (code page 1252) of every byte.
  static std::string Windows1252(std::string_view byte);
};

}  // namespace vel
