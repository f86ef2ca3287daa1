#pragma once
// The HTTP client a caller hands to a web-service operation (OAuth token requests, ...): the
// limits that hold for every request it makes, and the owner's trust decision.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "protocols/net/OCertificato.h"
#include "protocols/net/OHttp.h"

namespace vel::net {

struct OClienteHttp {
  std::chrono::milliseconds TempoLimite{30000};  // each request as a whole
  int MaxRedirect = 0;                           // a cap: a request never follows more
  size_t CorpoMassimo = size_t(8) << 20;         // a cap on each response body
  bool RedirectSoloHttps = false;                // redirects only to https
  bool MaiDaHttpsAHttp = false;                  // never from an https hop to plain http
  OConvalida Convalida;                          // none: only a flawless certificate passes
  // A PEM file of certificate authorities trusted beside the system's (a test's own CA); an
  // unreadable file fails every https request.
  std::filesystem::path FileCa;
  // Added to every request's ConnettiA (OHttp.h): host:port pairs sent to loopback in tests.
  std::vector<std::string> ConnettiA;

  // The request under this client's limits (the stricter of the request's and the client's).
  ORispostaHttp Esegui(ORichiestaHttp richiesta, std::stop_token token = {}) const;
  // The request with those limits applied, for a caller that sends it on a session of its own.
  ORichiestaHttp Limita(ORichiestaHttp richiesta) const;
};

}  // namespace vel::net
