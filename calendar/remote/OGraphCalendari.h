#pragma once
// The Microsoft Graph client of the calendars of the signed-in user: listing, delta queries of a
// calendar view, creating, updating and deleting events, and the mapping between a Graph event
// and the calendar library's event. No retry; every failure is an OGraphException. Requests and
// the links a server returns stay on the origin of Base, so the token never leaves it; paging is
// bounded and a link seen twice ends it.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/ical/OCalEvento.h"
#include "calendar/remote/OCalHttp.h"
#include "calendar/remote/OGraphCalendario.h"
#include "calendar/remote/OGraphDelta.h"
#include "calendar/remote/OGraphEvento.h"
#include "core/ODataOra.h"
#include "protocols/graph/OGraphException.h"

namespace vel {

class OGraphCalendari {
 public:
  using Json = nlohmann::ordered_json;
  // Gives the Authorization value for a request, or none to send without.
  using FornitoreToken = std::function<std::optional<std::string>(std::stop_token)>;
  static constexpr int kMassimoPagine = 1000;

  // With `scarta`, a 401 drops the provider's cached token through it and the request goes once more.
  explicit OGraphCalendari(const OCalHttp& http, std::string base = "https://graph.microsoft.com/v1.0",
                           FornitoreToken token = {}, std::function<void()> scarta = {});

  std::vector<OGraphCalendario> CalendariAsync(std::stop_token token) const;
  OGraphDelta DeltaAsync(const std::string& calendario, ODataOraOffset da, ODataOraOffset a,
                         const std::optional<std::string>& deltaLink, std::stop_token token) const;
  // The local UID travels as transactionId: a POST repeated after a lost answer makes no second event.
  OGraphEvento CreaAsync(const std::string& calendario, const OCalEvento& e, std::stop_token token) const;
  void AggiornaAsync(const std::string& id, const OCalEvento& e, std::stop_token token) const;
  void EliminaAsync(const std::string& id, std::stop_token token) const;

  Json GetAsync(const std::string& indirizzo, std::stop_token token,
                const std::optional<std::string>& prefer = std::nullopt) const;
  Json InviaAsync(const std::string& metodo, const std::string& indirizzo, const std::string& corpo,
                  std::stop_token token) const;

  static std::optional<OGraphEvento> Evento(const Json& elemento);
  // The JSON body of an event; OGraphException for a rule Graph cannot express when it is asked for.
  static std::string Corpo(const OCalEvento& e, bool ricorrenza);
  static std::optional<OCalTempo> Tempo(const Json& elemento, std::string_view nome, bool tuttoIlGiorno);
  // A Graph zone name (Windows or IANA) to an IANA name; UTC for none, "UTC" and unknown names.
  static std::string Fuso(const std::optional<std::string>& nome);
  static std::optional<std::string> Partecipazione(const std::optional<std::string>& risposta);
  static std::optional<std::string> Testo(const Json& elemento, std::string_view nome);
  static const Json& Valori(const Json& pagina);

 private:
  net::ORispostaHttp Invia(net::ORichiestaHttp r, std::stop_token token) const;
  // A link from an answer, refused when it leaves Base's origin.
  std::string Collegamento(const std::string& link) const;

  const OCalHttp& http_;
  std::string base_;
  std::string origine_;
  FornitoreToken token_;
  std::function<void()> scarta_;
};

}  // namespace vel
