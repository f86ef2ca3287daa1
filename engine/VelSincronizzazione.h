#pragma once
// The receive cycle: its requests, one cycle at a time under the engine lock, and each account
// handed to its protocol's back-end to be brought up to date with its server.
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

#include "core/records/VelAccount.h"
#include "engine/VelAvanzamentoGiro.h"
#include "engine/VelCertificato.h"

namespace vel {

class VelNucleoPosta;
class VelProtocolli;
class VelStatoAccount;
class VelWorker;

class VelSincronizzazione {
 public:
  using Richieste_t = std::map<std::string, std::optional<std::string>>;
  // What the cycle uses of other parts, wired by the owner.
  struct Servizi {
    // Stops the index alignment (it resumes at the next start); the lists own it.
    std::function<void()> FermaAllineamento;
    // Pushes the queued changes with the engine lock held; the listeners' part owns the pushes.
    std::function<void(std::stop_token token)> MandaAzioniAsync;
    // Sends what waits in the outbox, untimed items too (those a failed delivery left there).
    std::function<void(std::stop_token token)> InviaInUscitaAsync;
  };

  VelSincronizzazione(VelNucleoPosta& nucleo, VelStatoAccount& stato, VelProtocolli& protocolli, Servizi servizi);
  VelSincronizzazione(const VelSincronizzazione&) = delete;
  VelSincronizzazione& operator=(const VelSincronizzazione&) = delete;

  // The job queue the cycles run on, for the timing line's figures (not owned; may be none).
  void UsaCoda(const VelWorker* coda) { coda_ = coda; }
  const VelWorker* Coda() const { return coda_; }
  // Threads of the engine's own at work (accounts and extra connections), each counted while
  // its FiloMotore lives.
  int32_t FiliMotore() const { return filiMotore_.load(); }
  struct FiloMotore {
    explicit FiloMotore(VelSincronizzazione& s) : n_(s.filiMotore_) { ++n_; }
    ~FiloMotore() { --n_; }
    FiloMotore(const FiloMotore&) = delete;
    FiloMotore& operator=(const FiloMotore&) = delete;
    std::atomic<int32_t>& n_;
  };
  VelAvanzamentoGiro& AvanzamentoGiro() { return avanzamentoGiro_; }

  // The queued changes are to be pushed by the running cycle (or the next).
  void ChiediAzioni() { azioniRichieste_.store(1); }
  bool AzioniRichieste() const { return azioniRichieste_.load() == 1; }

  // One cycle, blocking its caller (a queue job) until it and its repetitions end; returns at
  // once when the request was queued for the running cycle or refused.
  void GiroAsync(const std::optional<std::string>& account, const std::optional<std::string>& cartella,
                 std::stop_token token, bool accodaSeOccupato);
  static void Aggiungi(Richieste_t& richieste, const std::string& account, const std::optional<std::string>& cartella);
  // Whether the cycle runs again; none as map means every account.
  std::pair<bool, std::optional<Richieste_t>> Ancora();
  void InterrompiSincronizzazione();
  void SincronizzaAsync(const VelAccount& account, std::stop_token token, const std::optional<std::string>& cartella);

  class AvanzamentoCartella;  // the progress of one account's download

  class TempiGiro;

 private:
  void Passo(const std::optional<Richieste_t>& richieste, std::stop_token token);

  VelNucleoPosta& nucleo_;
  VelStatoAccount& stato_;
  VelProtocolli& protocolli_;
  const Servizi servizi_;
  const VelWorker* coda_ = nullptr;
  std::atomic<int32_t> filiMotore_{0};
  VelAvanzamentoGiro avanzamentoGiro_;
  // Requests waiting for the running cycle, and its flags (read by the tests through Ancora).
  std::atomic<int32_t> ripetiTutti_{0};
  std::atomic<int32_t> azioniRichieste_{0};
  std::mutex bloccoRichieste_;
  Richieste_t richieste_;
  std::mutex bloccoGiro_;
  std::shared_ptr<std::stop_source> giroCorrente_;
};

}  // namespace vel
