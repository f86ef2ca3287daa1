#pragma once
// The kind of failure an HTTP answer with an error status is, for the web-service clients.
#include <cstdint>

#include "core/OErrore.h"

namespace vel {

// Refused sign-in (401, 403), worth trying later (408, 429, 5xx), or refused for good.
constexpr OGenereErrore GenereDiStatoHttp(int32_t stato) {
  if (stato == 401 || stato == 403) return OGenereErrore::Accesso;
  if (stato == 408 || stato == 429 || stato >= 500) return OGenereErrore::Temporaneo;
  return OGenereErrore::Permanente;
}

}  // namespace vel
