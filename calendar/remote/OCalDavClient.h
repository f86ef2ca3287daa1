#pragma once
// The CalDAV client: discovery of an account's calendar collections, collection and entity tags,
// batched download, and writing and deleting one resource under a precondition. It knows nothing
// of the calendar store, keeps no state between requests, and never sends a request outside the
// origin it was made for (discovery may move from https to another https origin, where providers
// keep the home set).
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/remote/OCalDavCalendario.h"
#include "calendar/remote/OCalDavException.h"
#include "calendar/remote/OCalDavRisorsa.h"
#include "calendar/remote/OCalHttp.h"

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

namespace vel {

class OCalDavClient {
 public:
  // Yields the Authorization value for one request, or none to send without.
  using Autorizzazione = std::function<std::optional<std::string>(std::stop_token)>;

  // The precondition of a write or a delete.
  struct Condizione {
    std::optional<std::string> Etag;
    // No tag: If-None-Match "*"; a well-formed tag: If-Match; any other text: nothing.
    void PerScrivere(net::ORichiestaHttp& r) const;
    // A well-formed tag: If-Match; otherwise nothing.
    void PerEliminare(net::ORichiestaHttp& r) const;
    // A quoted string, optionally after "W/", of visible characters other than the quote.
    static bool Valido(std::string_view etag);
  };

  struct Risposta {
    std::string Corpo;
    net::ORispostaHttp Http;
    long Stato = 0;
  };

  static constexpr size_t kLotto = 50;

  // `http` is not owned and must outlive the client. With `origine` (any address of it) requests
  // go only to that scheme, host and port. With `scarta`, a 401 drops the provider's cached
  // value through it and the request is sent once more.
  explicit OCalDavClient(const OCalHttp& http, Autorizzazione autorizzazione = {},
                         std::optional<std::string> origine = std::nullopt, std::function<void()> scarta = {});

  static std::string Basic(std::string_view utente, std::string_view password);
  // A reference resolved against a base (RFC 3986), in the one address form every operation
  // returns: percent-escapes with upper-case digits, escaped unreserved characters decoded.
  // OCalDavException when either is not a usable http(s) address.
  static std::string Assoluto(std::string_view base, std::string_view riferimento);

  std::vector<OCalDavCalendario> CalendariAsync(const std::string& inizio, std::stop_token token,
                                                std::string_view componente = "VEVENT") const;
  std::optional<std::string> CTagAsync(const std::string& collezione, std::stop_token token) const;
  std::vector<OCalDavRisorsa> EtagAsync(const std::string& collezione, std::stop_token token) const;
  std::map<std::string, std::pair<std::string, std::string>> ScaricaAsync(const std::string& collezione,
                                                                          const std::vector<std::string>& risorse,
                                                                          std::stop_token token) const;
  std::optional<std::string> ScriviAsync(const std::string& risorsa, std::string_view testo,
                                         const std::optional<std::string>& etag, std::stop_token token) const;
  void EliminaAsync(const std::string& risorsa, const std::optional<std::string>& etag, std::stop_token token) const;

  Risposta InviaAsync(const std::string& metodo, const std::string& indirizzo, std::optional<std::string_view> corpo,
                      std::optional<std::string> tipo, std::optional<int> profondita,
                      const std::function<void(net::ORichiestaHttp&)>& adatta, std::stop_token token,
                      bool scoperta = false) const;
  void PropfindAsync(pugi::xml_document& doc, const std::string& indirizzo, int profondita, std::string_view prop,
                     std::stop_token token, bool scoperta = false) const;

 private:
  // Whether an address may be asked: the client's origin, or in discovery another https origin
  // when the client's is https.
  bool Consentito(std::string_view indirizzo, bool scoperta) const;

  const OCalHttp& http_;
  Autorizzazione autorizzazione_;
  std::function<void()> scarta_;
  std::string origine_;  // empty: any
};

}  // namespace vel
