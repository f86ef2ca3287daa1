#pragma once
// Tolerant transfer decoders for bodies and encoded words: foreign bytes are skipped or copied,
// never an error.
#include <string>
#include <string_view>

namespace vel {

struct OMimeDecoder {
  static std::string Base64(std::string_view byte);
  static std::string QuotedPrintable(std::string_view byte, bool sottolineaturaSpazio = false);
};

}  // namespace vel
