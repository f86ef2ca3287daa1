#pragma once
// The header fields that mark chat carried by e-mail, and the small operations on them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mailstore/mime/OMimeHeaders.h"

namespace vel {

struct OMailChat {
  // Header-name prefixes copied into the protected part of an encrypted chat message.
  static const std::vector<std::string>& Prefissi();

  static std::optional<std::string> Gruppo(const OMimeHeaders& h);
  static std::optional<std::string> NomeGruppo(const OMimeHeaders& h);
  // 12 random bytes in URL-safe base64: 16 characters.
  static std::string NuovoGruppo();
  static std::string Pulisci(std::optional<std::string_view> testo);
  static std::string Oggetto(std::string_view nome, std::optional<std::string_view> oggetto);
};

}  // namespace vel
