#pragma once
// A blocking HTTP client over libcurl for the web services (JMAP, Graph, CalDAV, feeds, updates):
// one request at a time per call, cancellable through the caller's token at any moment.
#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace vel::net {

using OIntestazioni = std::vector<std::pair<std::string, std::string>>;

struct ORichiestaHttp {
  std::string Metodo = "GET";     // any method: GET, POST, PUT, DELETE, PROPFIND, REPORT...
  std::string Url;                // http:// or https:// only
  OIntestazioni Intestazioni;     // sent in order; no CR or LF allowed inside
  std::string Corpo;              // sent when not empty, or always for POST/PUT/PATCH
  std::chrono::milliseconds TempoLimite{60000};  // the whole exchange
  int MaxRedirect = 0;            // 0 = do not follow; n = follow up to n redirects (http/https only)
  bool Decomprimi = true;         // ask for and decode gzip, deflate and brotli bodies
  size_t CorpoMassimo = size_t(512) << 20;  // a longer response body fails the request
};

struct ORispostaHttp {
  long Stato = 0;                 // HTTP status of the last response
  OIntestazioni Intestazioni;     // header fields of the last response, names as sent
  std::string Corpo;              // decoded body
  std::string UrlFinale;          // after redirects

  // First header value by name, ignoring case; empty when absent.
  std::string Intestazione(std::string_view nome) const;
};

class OHttp {
 public:
  // Performs the request. A status of 4xx or 5xx is an answer, not an error. ONetException on
  // transport failures, ONetTempoScaduto when TempoLimite passes, OperazioneAnnullata on cancel.
  static ORispostaHttp Esegui(const ORichiestaHttp& richiesta, std::stop_token token = {});
};

}  // namespace vel::net
