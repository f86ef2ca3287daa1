#pragma once
// Microsoft Graph accounts: the synchronisation (folder tree, then each folder's change feed from
// its delta link), the account check, sending and drafts kept on the server.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/records/VelAccount.h"
#include "engine/account/VelAccountRemoto.h"
#include "engine/account/VelAzioniRemote.h"
#include "engine/account/VelMappeRemote.h"
#include "protocols/graph/OGraphPosta.h"
#include "protocols/net/OClienteHttp.h"

namespace vel {

class VelConnessioni;
class VelMailConUid;
class VelNucleoPosta;
class VelStatoAccount;

class VelAccountGraph : public VelAccountRemoto {
 public:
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
                  VelStatoAccount& stato, Opzioni opzioni);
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
  // The queued changes' executor over a client of the account.
  class Remota;
  std::unique_ptr<VelAzioniRemote::IPostaRemota> RemotaAsync(const VelAccount& account, const std::string& segreto,
                                                             std::stop_token token) override;

  // ---- the account's back-end ----
  void SincronizzaAsync(const VelAccount& account, const std::string& segreto,
                        const std::optional<std::string>& cartella, std::stop_token token) override;
  std::optional<std::string> VerificaAsync(const VelAccount& account, const std::string& segreto,
                                           std::stop_token token) override;
  uint32_t BozzaAsync(const VelAccount& account, const std::string& segreto, std::string_view byte,
                      const CartellaBozze& bozze, std::stop_token token) override;
  void SpedisciAsync(const VelAccount& account, const std::string& segreto, const std::string& mittente,
                     const std::vector<std::string>& destinatari, std::string_view byte,
                     std::stop_token token) override;
  // Graph takes its recipients from the message itself: without the header the blind copies
  // would never leave (the service drops the header from what it delivers).
  bool CcnNelMessaggio() const override { return true; }
  bool AccessoGraph() const override { return true; }
  std::string Server(const VelAccount&) const override { return "graph.microsoft.com"; }
  std::string PrefissoMappe() const override { return "graph-"; }

 private:
  VelNucleoPosta& nucleo_;
  VelConnessioni& connessioni_;
  VelMappeRemote& mappe_;
  VelStatoAccount& stato_;
  const Opzioni opzioni_;
  // The Graph requests' client when HttpGraph is not set.
  net::OClienteHttp httpCondiviso_ = [] {
    net::OClienteHttp h;
    h.TempoLimite = std::chrono::seconds(100);
    return h;
  }();
};

class VelAccountGraph::Remota : public VelAzioniRemote::IPostaRemota {
 public:
  explicit Remota(OGraphPosta client) : client_(std::move(client)) {}
  std::string Nome() const override { return "Graph"; }
  void SegnaAsync(const std::string& id, OMailFlags maschera, bool imposta, std::stop_token token) override;
  std::string SpostaAsync(const std::string& id, const std::string& cartella, std::stop_token token) override;
  void EliminaAsync(const std::string& id, std::stop_token token) override;
  void EtichettaAsync(const std::string& id, const std::string& etichetta, bool aggiungi,
                      const std::vector<std::string>& attuali, std::stop_token token) override;
  std::string CreaCartellaAsync(const std::optional<std::string>& padre, const std::string& nome,
                                std::stop_token token) override;
  void RinominaCartellaAsync(const std::string& id, const std::string& nome, std::stop_token token) override;
  void EliminaCartellaAsync(const std::string& id, std::stop_token token) override;
  bool Scartata(const std::exception_ptr& errore) const override;

 private:
  OGraphPosta client_;
};

}  // namespace vel
