#pragma once
// The receive cycle: its requests, one cycle at a time under the engine lock, and each account
// brought up to date with its server (an IMAP account's download over several connections).
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/VelEvento.h"
#include "core/records/VelAccount.h"
#include "engine/VelAvanzamentoGiro.h"
#include "engine/VelCertificato.h"
#include "protocols/imap/OImapRecord.h"

namespace vel {

class OImapClient;
class OImapSync;
class VelConnessioni;
class VelNucleoPosta;
class VelStatoAccount;
class VelWorker;

class VelSincronizzazione {
 public:
  using Richieste_t = std::map<std::string, std::optional<std::string>>;
  using SincronizzaAsync_t =
      std::function<void(const VelAccount& account, const std::string& segreto, std::stop_token token)>;

  // What the cycle uses of other parts, wired by the owner.
  struct Servizi {
    // One POP3, JMAP or Graph account brought up to date; their parts own it.
    SincronizzaAsync_t SincronizzaPopAsync;
    SincronizzaAsync_t SincronizzaJmapAsync;
    SincronizzaAsync_t SincronizzaGraphAsync;
    // Installs the keyword <-> Gmail label translation of the current definitions on a synchroniser.
    std::function<void(OImapSync& sync)> EtichetteGmail;
    // Once per account on Gmail: every local label queued for the server.
    std::function<void(VelAccount& account, const OImapClient& client)> PortaEtichetteSuGmail;
    // Stops the index alignment (it resumes at the next start); the lists own it.
    std::function<void()> FermaAllineamento;
    // Pushes the queued changes with the engine lock held; the listeners' part owns the pushes.
    std::function<void(std::stop_token token)> MandaAzioniAsync;
    // Sends what waits in the outbox, untimed items too (those a failed delivery left there).
    std::function<void(std::stop_token token)> InviaInUscitaAsync;
  };
  // What tests change.
  struct Opzioni {
    // Connections a large folder is downloaded over (Gmail takes more).
    int32_t ConnessioniGmail = 10;
    int32_t ConnessioniMassime = 4;
  };

  VelSincronizzazione(VelNucleoPosta& nucleo, VelConnessioni& connessioni, VelStatoAccount& stato, Servizi servizi,
                      Opzioni opzioni);
  VelSincronizzazione(const VelSincronizzazione&) = delete;
  VelSincronizzazione& operator=(const VelSincronizzazione&) = delete;

  // The job queue the cycles run on, for the timing line's figures (not owned; may be none).
  const VelWorker* Coda = nullptr;
  // Threads of the engine's own at work (accounts and extra connections).
  std::atomic<int32_t> FiliMotore{0};
  struct FiloMotore {
    explicit FiloMotore(std::atomic<int32_t>& n) : n_(n) { ++n_; }
    ~FiloMotore() { --n_; }
    FiloMotore(const FiloMotore&) = delete;
    FiloMotore& operator=(const FiloMotore&) = delete;
    std::atomic<int32_t>& n_;
  };
  VelAvanzamentoGiro AvanzamentoGiro;

  // Requests waiting for the running cycle, and its flags (read by the tests through Ancora).
  std::atomic<int32_t> RipetiTutti{0};
  std::atomic<int32_t> AzioniRichieste{0};

  // One cycle, blocking its caller (a queue job) until it and its repetitions end; returns at
  // once when the request was queued for the running cycle or refused.
  void GiroAsync(const std::optional<std::string>& account, const std::optional<std::string>& cartella,
                 std::stop_token token, bool accodaSeOccupato);
  static void Aggiungi(Richieste_t& richieste, const std::string& account, const std::optional<std::string>& cartella);
  // Whether the cycle runs again; none as map means every account.
  std::pair<bool, std::optional<Richieste_t>> Ancora();
  void InterrompiSincronizzazione();
  void SincronizzaAsync(const VelAccount& account, std::stop_token token, const std::optional<std::string>& cartella);

  static bool Virtuale(const OImapCartella& cartella);
  bool TogliCopiaLocale(const VelAccount& account, const OImapCartella& cartella);
  class AvanzamentoCartella;
  // The synchroniser with the cycle's handlers subscribed for as long as it lives.
  struct SyncAccount {
    std::unique_ptr<OImapSync> Sync;
    std::shared_ptr<AvanzamentoCartella> Avanzamento;
    VelIscrizione Progresso, Scartate;
    OImapSync* operator->() const { return Sync.get(); }
  };
  SyncAccount NuovaSync(const VelAccount& account, OImapClient& client);
  // `rifiutato`: the certificate refused for the account's host, which a TLS failure names.
  static std::string Spiega(const std::exception_ptr& errore, const VelAccount& account,
                            const std::optional<VelCertificato>& rifiutato = std::nullopt);

  class ScaricoAccount;  // one account's download over several connections
  class TempiGiro;

 private:
  void Passo(const std::optional<Richieste_t>& richieste, std::stop_token token);

  VelNucleoPosta& nucleo_;
  VelConnessioni& connessioni_;
  VelStatoAccount& stato_;
  const Servizi servizi_;
  const Opzioni opzioni_;
  std::mutex bloccoRichieste_;
  Richieste_t richieste_;
  std::mutex bloccoGiro_;
  std::shared_ptr<std::stop_source> giroCorrente_;
};

}  // namespace vel
