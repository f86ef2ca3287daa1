#pragma once
// HTML document or fragment to readable plain text in one pass, without a document tree.
// Any input is accepted; broken markup only gives less tidy text.
#include <optional>
#include <string>
#include <string_view>

namespace vel {

struct OHtmlText {
  static std::string ToPlain(std::optional<std::string_view> html);
  // Decodes numeric and named character references (HTML 4.01 set and "apos") ending in ";";
  // a reference to 0, a surrogate or past U+10FFFF gives U+FFFD.
  static std::string DecodificaRiferimenti(std::string_view testo);
};

}  // namespace vel
