#pragma once
// The Microsoft To Do client: the task lists and tasks of the signed-in user through Microsoft
// Graph, and the mapping between a To Do task and the calendar library's task. No retry; every
// failure is an OGraphException. Requests and the paging links a server returns stay on the
// origin of the base address, so the bearer token never leaves it; paging is bounded.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/ical/OCalAttivita.h"
#include "calendar/remote/OCalHttp.h"
#include "calendar/remote/OGraphInvio.h"
#include "calendar/remote/OToDoElenco.h"
#include "protocols/graph/OGraphException.h"

namespace vel {

class OGraphAttivita {
 public:
  using Json = nlohmann::ordered_json;
  // Gives the Authorization value for a request, or none to send without.
  using FornitoreToken = OGraphInvio::FornitoreToken;
  static constexpr int kMassimoPagine = 1000;

  // `http` is not owned and must outlive the client. With `scarta`, a 401 drops the provider's
  // cached token through it and the request goes once more.
  explicit OGraphAttivita(const OCalHttp& http, std::string base = "https://graph.microsoft.com/v1.0",
                          FornitoreToken token = {}, std::function<void()> scarta = {});

  std::vector<OToDoElenco> ElenchiAsync(std::stop_token token) const;
  std::vector<OCalAttivita> AttivitaAsync(const std::string& elenco, std::stop_token token) const;
  // The created task, with its "todo:" identity.
  OCalAttivita CreaAsync(const std::string& elenco, const OCalAttivita& a, std::stop_token token) const;
  void AggiornaAsync(const std::string& elenco, const OCalAttivita& a, std::stop_token token) const;
  // A task already gone (404) is no error.
  void EliminaAsync(const std::string& elenco, const std::string& attivita, std::stop_token token) const;

  std::string Indirizzo(const std::string& elenco, const std::string& attivita) const;
  Json InviaAsync(const std::string& metodo, const std::string& indirizzo, const std::optional<std::string>& corpo,
                  std::stop_token token) const;

  static std::optional<OCalAttivita> Attivita(const Json& elemento);
  static std::string Corpo(const OCalAttivita& a);
  static const Json& Valori(const Json& elemento);
  static std::optional<std::string> Testo(const Json& elemento, std::string_view nome);

 private:
  // Every page from `indirizzo` on, through "@odata.nextLink".
  void Pagine(std::string indirizzo, const std::function<void(const Json&)>& pagina, std::stop_token token) const;
  std::string Lista(const std::string& elenco) const;

  const OCalHttp& http_;
  std::string base_;
  std::string origine_;
  FornitoreToken token_;
  std::function<void()> scarta_;
};

}  // namespace vel
