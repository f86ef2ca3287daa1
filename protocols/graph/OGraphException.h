#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/OErrore.h"

namespace vel {

// The error of the Microsoft Graph clients; a failed HTTP exchange carries its status.
class OGraphException : public OErrore {
 public:
  explicit OGraphException(const std::string& messaggio, std::optional<int32_t> stato = std::nullopt)
      : OErrore(GenereDi(stato), messaggio), stato_(stato) {}

  std::optional<int32_t> Stato() const { return stato_; }

 private:
  static OGenereErrore GenereDi(std::optional<int32_t> stato) {
    if (!stato) return OGenereErrore::Protocollo;
    if (*stato == 401 || *stato == 403) return OGenereErrore::Accesso;
    if (*stato == 408 || *stato == 429 || *stato >= 500) return OGenereErrore::Temporaneo;
    return OGenereErrore::Permanente;
  }

  std::optional<int32_t> stato_;
};

}  // namespace vel
