#pragma once
#include <optional>
#include <string>

#include "core/OErrore.h"

namespace vel {

// The error of the whole IMAP client: its kind, a short Italian sentence, and the server's words
// when any.
class OImapException : public OErrore {
 public:
  OImapException(OGenereErrore genere, const std::string& messaggio, std::optional<std::string> risposta = std::nullopt)
      : OErrore(genere, messaggio), risposta_(std::move(risposta)) {}
  const std::optional<std::string>& Risposta() const { return risposta_; }

 private:
  std::optional<std::string> risposta_;
};

}  // namespace vel
