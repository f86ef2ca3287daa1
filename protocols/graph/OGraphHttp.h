#pragma once
// Microsoft Graph REST access: addresses under one base, the caller's bearer authorization, retry
// when the service throttles (429, 503), errors with their status, and the small JSON helpers the
// Graph clients share. The time-out, redirects and certificate checks are the caller's HTTP client's.
#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "protocols/graph/OGraphException.h"
#include "protocols/net/OClienteHttp.h"

namespace vel {

// An Authorization value: scheme ("Bearer") and parameter.
struct OGraphAutorizzazione {
  std::string Schema;
  std::string Parametro;
};

class OGraphHttp {
 public:
  using Json_t = nlohmann::ordered_json;
  // Gives the Authorization value for each attempt, or none to send without.
  using FornitoreToken = std::function<std::optional<OGraphAutorizzazione>(std::stop_token)>;
  // Waits before a retry; throws OperazioneAnnullata when the token fires.
  using Pausa = std::function<void(std::chrono::duration<double>, std::stop_token)>;

  // `base`: the service root with its version ("https://graph.microsoft.com/v1.0"). Requests go only
  // to its origin, so the token never reaches another host. Without `pausa` the wait is real.
  OGraphHttp(const net::OClienteHttp& http, std::string base, FornitoreToken token = {}, Pausa pausa = {});

  // A complete address ("http..." in any case) as it stands, else the base followed by the path.
  std::string Url(std::string_view percorso) const;

  // The body of a 2xx answer; 429 and 503 are tried again up to three times.
  std::string ByteAsync(const std::string& metodo, std::string_view percorso,
                        const std::optional<std::string>& corpo = std::nullopt,
                        const std::optional<std::string>& tipo = std::nullopt,
                        const std::optional<std::string>& prefer = std::nullopt, std::stop_token token = {}) const;
  Json_t GetAsync(std::string_view percorso, std::stop_token token = {},
                  const std::optional<std::string>& prefer = std::nullopt) const;
  // The text sent in UTF-8 as application/json.
  Json_t JsonAsync(const std::string& metodo, std::string_view percorso, std::string_view testo,
                   std::stop_token token = {}, const std::optional<std::string>& prefer = std::nullopt) const;
  // The text sent as 7-bit ASCII ("?" for every other character) with the given content type.
  Json_t TestoAsync(const std::string& metodo, std::string_view percorso, std::string_view testo,
                    const std::string& tipo, std::stop_token token = {},
                    const std::optional<std::string>& prefer = std::nullopt) const;
  // A DELETE; 404 (already gone) counts as done.
  void EliminaAsync(std::string_view percorso, std::stop_token token = {}) const;

  // An empty body reads as {}; an unreadable one raises.
  static Json_t Json(std::string_view corpo);
  static std::optional<std::string> Testo(const Json_t& elemento, std::string_view nome);
  // A JSON string literal, non-ASCII as \uXXXX (surrogate pairs beyond U+FFFF); none gives null.
  static std::string Stringa(std::optional<std::string_view> testo);
  // The "value" array of a result page; an empty array when there is none.
  static const Json_t& Valori(const Json_t& pagina);
  // ": code message" of an error body, or empty text.
  static std::string Dettaglio(std::string_view corpo);
  // The wait before a retry: Retry-After in seconds or as a date, else 5 s; within 1 to 60 s.
  static std::chrono::duration<double> Attesa(
      const net::ORispostaHttp& risposta,
      std::chrono::system_clock::time_point adesso = std::chrono::system_clock::now());

 private:
  const net::OClienteHttp& http_;
  std::string base_;
  std::string origine_;
  FornitoreToken token_;
  Pausa pausa_;
};

}  // namespace vel
