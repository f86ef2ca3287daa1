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
#include "engine/account/VelAvanzamentoGiro.h"
#include "engine/account/VelCertificato.h"

namespace vel {

class IVelScegliServer;
class VelNucleoPosta;
class VelStatoAccount;
class VelWorker;

// What a cycle hands on to parts built after it (the lists, the listeners, the outbox).
class IVelCompitiGiro {
 public:
  virtual ~IVelCompitiGiro() = default;
  // Stops the index alignment (it resumes at the next start).
  virtual void FermaAllineamento() = 0;
  // Pushes the queued changes with the engine lock held.
  virtual void MandaAzioniAsync(std::stop_token token) = 0;
  // Sends what waits in the outbox, untimed items too (those a failed delivery left there).
  virtual void InviaInUscitaAsync(std::stop_token token) = 0;
};

class VelSincronizzazione {
 public:
  using Richieste_t = std::map<std::string, std::optional<std::string>>;

  VelSincronizzazione(VelNucleoPosta& nucleo, VelStatoAccount& stato, IVelScegliServer& protocolli,
                      IVelCompitiGiro& compiti);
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

  // Holds the engine lock while no cycle runs; released once by Dispose or the destructor.
  class Sospensione {
   public:
    explicit Sospensione(VelNucleoPosta* nucleo) : nucleo_(nucleo) {}
    Sospensione(Sospensione&& o) noexcept : nucleo_(std::exchange(o.nucleo_, nullptr)) {}
    Sospensione& operator=(Sospensione&&) = delete;
    ~Sospensione() { Dispose(); }
    void Dispose();

   private:
    VelNucleoPosta* nucleo_;
  };
  // Stops the running cycle and waits for it to let go.
  [[nodiscard]] Sospensione Sospendi();
  // Removes one folder of the archive while no cycle runs; the number of messages it held.
  int32_t EliminaCartella(const std::string& cartella);
  void SincronizzaAsync(const VelAccount& account, std::stop_token token, const std::optional<std::string>& cartella);

  class AvanzamentoCartella;  // the progress of one account's download

  class TempiGiro;

 private:
  void Passo(const std::optional<Richieste_t>& richieste, std::stop_token token);

  VelNucleoPosta& nucleo_;
  VelStatoAccount& stato_;
  IVelScegliServer& protocolli_;
  IVelCompitiGiro& compiti_;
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
