#pragma once
#include <optional>
#include <stdexcept>
#include <string>

namespace vel {

// The error of the whole IMAP client: a short Italian sentence, and the server's words when any.
class OImapException : public std::runtime_error {
 public:
  explicit OImapException(const std::string& messaggio, std::optional<std::string> risposta = std::nullopt)
      : std::runtime_error(messaggio), risposta_(std::move(risposta)) {}
  const std::optional<std::string>& Risposta() const { return risposta_; }

 private:
  std::optional<std::string> risposta_;
};

}  // namespace vel
