#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/OErrore.h"

namespace vel {

// The error of the JMAP client. A failed HTTP exchange carries its status; a refusal by the server
// at the JMAP level carries the JMAP error type; a fault found locally carries neither.
class OJmapException : public OErrore {
 public:
  explicit OJmapException(const std::string& messaggio, std::optional<std::string> tipo = std::nullopt,
                          std::optional<int32_t> stato = std::nullopt)
      : OErrore(GenereDi(tipo, stato), messaggio), tipo_(std::move(tipo)), stato_(stato) {}

  const std::optional<std::string>& Tipo() const { return tipo_; }
  std::optional<int32_t> Stato() const { return stato_; }

 private:
  static OGenereErrore GenereDi(const std::optional<std::string>& tipo, std::optional<int32_t> stato) {
    if (stato) {
      if (*stato == 401 || *stato == 403) return OGenereErrore::Accesso;
      if (*stato == 408 || *stato == 429 || *stato >= 500) return OGenereErrore::Temporaneo;
      return OGenereErrore::Permanente;
    }
    return tipo ? OGenereErrore::Permanente : OGenereErrore::Protocollo;
  }

  std::optional<std::string> tipo_;
  std::optional<int32_t> stato_;
};

}  // namespace vel
