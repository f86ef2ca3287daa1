#pragma once
// HTML document or fragment to readable plain text in one pass, without a document tree.
// Any input is accepted; broken markup only gives less tidy text.
#include <optional>
#include <string>
#include <string_view>

namespace vel {

struct OHtmlText {
  static std::string ToPlain(std::optional<std::string_view> html);
};

}  // namespace vel
