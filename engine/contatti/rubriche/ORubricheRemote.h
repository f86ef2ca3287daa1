#pragma once
// Reads contacts from remote address books: CardDAV servers, Google's People API, Microsoft
// Graph. It only reads, keeps no state between calls but its settings, and never sends the
// authorization anywhere but the origin the caller named (CardDAV) or the service's own base.
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/contatti/rubriche/OContattoRemoto.h"
#include "engine/contatti/rubriche/ORubricaException.h"
#include "protocols/net/OClienteHttp.h"

namespace pugi {
class xml_document;
}

namespace vel {

class ORubricheRemote {
 public:
  explicit ORubricheRemote(const net::OClienteHttp& http);

  // The Authorization header's value for each request, or none for no header.
  std::function<std::optional<std::string>(std::stop_token)> Autorizzazione;
  std::string BaseGoogle = "https://people.googleapis.com/v1";
  std::string BaseGraph = "https://graph.microsoft.com/v1.0";

  static constexpr size_t kMassimoReport = size_t(64) << 20;
  static constexpr size_t kMassimoPagina = size_t(16) << 20;
  static constexpr int32_t kMassimoPagine = 10000;

  // The address books of the account at that address; empty when the server lists none.
  std::vector<OCardDavRubrica> RubricheAsync(const std::string& indirizzo, std::stop_token token);
  // Every contact of one CardDAV address book, in one REPORT.
  std::vector<OContattoRemoto> ContattiCardDavAsync(const std::string& rubrica, std::stop_token token);
  std::vector<OContattoRemoto> ContattiGoogleAsync(std::stop_token token);
  std::vector<OContattoRemoto> ContattiMicrosoftAsync(std::stop_token token);
  static std::string Basic(const std::string& utente, const std::string& password);

 private:
  void XmlAsync(pugi::xml_document& doc, const std::string& metodo, const std::string& indirizzo,
                const std::string& profondita, const std::string& corpo, size_t massimo, std::stop_token token);
  void PropfindAsync(pugi::xml_document& doc, const std::string& indirizzo, const std::string& profondita,
                     const std::string& proprieta, std::stop_token token);
  std::optional<std::string> ProprietaAsync(const std::string& indirizzo, const std::string& elemento,
                                            const std::string& nomeLocale, std::stop_token token);
  std::string JsonAsync(const std::string& indirizzo, std::stop_token token);
  net::ORispostaHttp Invia(net::ORichiestaHttp richiesta, std::stop_token token);
  const net::OClienteHttp& http_;
};

}  // namespace vel
