#pragma once
// The IDLE listeners (one thread and one connection per enabled account whose protocol listens),
// the INBOX cycles they ask for, and the pushes of queued changes to the servers outside a cycle.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/records/VelAccount.h"

namespace vel {

class VelConnessioni;
class VelNucleoPosta;
class IVelScegliServer;
class VelSincronizzazione;
class VelStatoAccount;

class VelAscolto {
 public:
  // What tests shorten.
  struct Opzioni {
    // A listener renews its IDLE this often; a failing one waits at most this long.
    std::chrono::seconds RinnovoIdle{1500};
    std::chrono::seconds AttesaMassima{300};
  };

  VelAscolto(VelNucleoPosta& nucleo, VelConnessioni& connessioni, VelStatoAccount& stato,
             VelSincronizzazione& sincronizzazione, IVelScegliServer& protocolli, Opzioni opzioni);
  VelAscolto(const VelAscolto&) = delete;
  VelAscolto& operator=(const VelAscolto&) = delete;

  // ---- listeners ----
  // The listeners connected and waiting now.
  int32_t AscoltiAttivi() const { return ascoltiAttivi_.load(); }

  void AvviaAscolto();
  void FermaAscolto();
  void AscoltaAsync(const VelAccount& account, std::stop_token token);
  // True when the notices that ended an IDLE wait are flag changes only.
  static bool SoloFlag(const std::set<std::string>& eventi);
  // Stops the listeners for good: none starts again and none asks for a cycle. False when it
  // was done already.
  bool Chiudi();
  // Joins the listeners still closing and the cycles they asked for (with the engine lock taken,
  // those cycles return at once).
  void FineAscolti();

  // ---- pushes of queued changes ----
  // Pushes the queued changes unless the engine lock is taken, else leaves them to its holder.
  void InviaAzioniAsync(std::stop_token token);
  // The same with the engine lock held by the caller.
  void MandaAzioniAsync(std::stop_token token);

 private:
  struct Filo {
    std::shared_ptr<std::atomic<bool>> Finito = std::make_shared<std::atomic<bool>>(false);
    std::jthread Corsa;
  };
  // An INBOX cycle of one account asked by its listener; never awaited by it.
  struct GiroAccount {
    VelSincronizzazione& Sincronizzazione;
    std::string Id;
    void Esegui();
  };
  static void Unisci(std::vector<Filo>& fili, std::chrono::milliseconds attesa);
  // Enabled, and of a protocol that waits on the INBOX.
  bool InAscolto(const VelAccount& account);
  void ChiediGiro(const std::string& id);

  VelNucleoPosta& nucleo_;
  VelConnessioni& connessioni_;
  VelStatoAccount& stato_;
  VelSincronizzazione& sincronizzazione_;
  IVelScegliServer& protocolli_;
  const Opzioni opzioni_;
  std::atomic<bool> chiuso_{false};
  std::atomic<int32_t> ascoltiAttivi_{0};
  std::mutex bloccoAscolto_;
  std::shared_ptr<std::stop_source> ascolto_;
  std::vector<Filo> ascoltatori_;
  std::vector<Filo> inChiusura_;  // listeners still closing after a stop, joined by FineAscolti
  std::mutex bloccoGiriAscolto_;
  std::vector<Filo> giriAscolto_;
};

}  // namespace vel
