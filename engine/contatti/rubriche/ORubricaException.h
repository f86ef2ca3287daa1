#pragma once
// The failure of a remote address book: the message, and the HTTP status when the server
// answered outside 2xx.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace vel {

class ORubricaException : public std::runtime_error {
 public:
  explicit ORubricaException(const std::string& messaggio, std::optional<int32_t> stato = std::nullopt)
      : std::runtime_error(messaggio), Stato(stato) {}
  std::optional<int32_t> Stato;
};

}  // namespace vel
