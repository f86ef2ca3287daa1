#pragma once
// Microsoft Graph accounts: the synchronisation (folder tree, then each folder's change feed from
// its delta link), the account check, sending and drafts kept on the server.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/records/VelAccount.h"
#include "engine/VelMappeRemote.h"
#include "protocols/graph/OGraphPosta.h"
#include "protocols/net/OClienteHttp.h"

namespace vel {

class VelAzioniRemote;
class VelConnessioni;
class VelMailConUid;
class VelNucleoPosta;

class VelAccountGraph {
 public:
  // What a Graph synchronisation uses of the parts the owner still holds.
  struct Servizi {
    // Sets or clears the account's problem; the account state owns it.
    std::function<void(const VelAccount& account, const std::optional<std::string>& testo)> SegnaProblema;
  };
  // What tests set in place of the real service.
  struct Opzioni {
    // Microsoft Graph's root and the HTTP client of every Graph request (none: one shared client
    // with a 100 s time-out); the wait before a throttled request is tried again (none: a real one).
    std::string IndirizzoGraph = "https://graph.microsoft.com/v1.0";
    std::optional<net::OClienteHttp> HttpGraph;
    OGraphHttp::Pausa PausaGraph;
  };
  // The Authorization value of one Graph client: the account's access token.
  struct TokenGraph {
    VelConnessioni& Connessioni;
    VelAccount Account;
    std::string Segreto;
    OGraphAutorizzazione IntestazioneAsync(std::stop_token token) const;
  };

  VelAccountGraph(VelNucleoPosta& nucleo, VelConnessioni& connessioni, VelMappeRemote& mappe, VelAzioniRemote& azioni,
                  Servizi servizi, Opzioni opzioni);
  VelAccountGraph(const VelAccountGraph&) = delete;
  VelAccountGraph& operator=(const VelAccountGraph&) = delete;

  OGraphPosta NuovoGraph(const VelAccount& account, const std::string& segreto);
  void SincronizzaGraphAsync(const VelAccount& account, const std::string& segreto, std::stop_token token);
  // One folder's changes since its delta link (a full listing without one); messages downloaded.
  int32_t CartellaGraphAsync(const VelAccount& account, const OGraphPosta& client, VelMappeRemote::MappaRemota& mappa,
                             VelMappeRemote::CartelleRemote& cartelle, const VelMappeRemote::CartellaLocale& cartella,
                             VelMailConUid& mail, std::unordered_set<std::string>& visti,
                             std::vector<std::pair<std::string, std::string>>& candidati, std::stop_token token);
  std::optional<std::string> VerificaGraphAsync(const VelAccount& account, const std::string& segreto,
                                                std::stop_token token);
  // Failures come as the send path reads them: OSmtpException 554, else a network error.
  void SpedisciGraphAsync(const VelAccount& account, const std::string& segreto, std::string_view messaggio,
                          std::stop_token token);
  uint32_t BozzaGraphAsync(const VelAccount& account, const std::string& segreto, std::string_view messaggio,
                           std::stop_token token);

 private:
  VelNucleoPosta& nucleo_;
  VelConnessioni& connessioni_;
  VelMappeRemote& mappe_;
  VelAzioniRemote& azioni_;
  const Servizi servizi_;
  const Opzioni opzioni_;
  // The Graph requests' client when HttpGraph is not set.
  net::OClienteHttp httpCondiviso_ = [] {
    net::OClienteHttp h;
    h.TempoLimite = std::chrono::seconds(100);
    return h;
  }();
};

}  // namespace vel
