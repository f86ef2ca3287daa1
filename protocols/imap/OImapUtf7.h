#pragma once
#include <string>
#include <string_view>

namespace vel {

// Modified UTF-7 of IMAP folder names. Decoding never fails: a bad run stays as it is.
struct OImapUtf7 {
  static std::string Codifica(std::string_view testo);
  static std::string Decodifica(std::string_view nome);
};

}  // namespace vel
