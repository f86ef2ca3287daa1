#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/OGenereHttp.h"

namespace vel {

// The error of the CalDAV client; an answer with an unexpected status carries it.
class OCalDavException : public OErrore {
 public:
  explicit OCalDavException(const std::string& messaggio, std::optional<int32_t> stato = std::nullopt)
      : OErrore(GenereDi(stato), messaggio), stato_(stato) {}

  std::optional<int32_t> Stato() const { return stato_; }
  bool Conflitto() const { return stato_ == 412; }

 private:
  static OGenereErrore GenereDi(std::optional<int32_t> stato) {
    return stato ? GenereDiStatoHttp(*stato) : OGenereErrore::Protocollo;
  }

  std::optional<int32_t> stato_;
};

}  // namespace vel
