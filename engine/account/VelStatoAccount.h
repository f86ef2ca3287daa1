#pragma once
// Per-account state that the receive cycle, the listeners and the windows read: each account's
// problem, the echo window of our own pushes, the server's recent folder list, the reload pace.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/records/VelAccount.h"
#include "protocols/imap/OImapRecord.h"

namespace vel {

class VelNucleoPosta;

class VelStatoAccount {
 public:
  // What tests shorten.
  struct Opzioni {
    // How long a server's notice after our own change counts as its echo.
    std::chrono::seconds FinestraEco{60};
    // How long a server's folder list is reused.
    std::chrono::seconds DurataElenco{900};
  };

  VelStatoAccount(VelNucleoPosta& nucleo, Opzioni opzioni);
  VelStatoAccount(const VelStatoAccount&) = delete;
  VelStatoAccount& operator=(const VelStatoAccount&) = delete;

  // Our changes are reaching the account's server now: its notices for a while are their echo.
  void SegnaAzioni(const VelAccount& account);
  bool EcoDelleNostreAzioni(const VelAccount& account);
  // Whether the archive's queue holds changes for the account.
  bool HaAzioni(const VelAccount& account);

  std::optional<std::vector<OImapCartella>> ElencoRecente(const VelAccount& account);
  void RicordaElenco(const VelAccount& account, std::vector<OImapCartella> elenco);
  void DimenticaElenco(const VelAccount& account);

  // The account's last failure in words; none after a good synchronisation.
  std::optional<std::string> Problema(const std::string& id);
  // Raises PostaCambiata when the account's problem changes.
  void SegnaProblema(const VelAccount& account, const std::optional<std::string>& testo);

  // True, and the reload counted, when the last one is at least `passo` old.
  bool ProntaRicarica(std::chrono::milliseconds passo = std::chrono::milliseconds(3000));
  void SegnaRicarica();  // a reload made now, whatever the pace

 private:
  struct Elenco {
    std::chrono::system_clock::time_point Ora;
    std::vector<OImapCartella> Cartelle;
  };

  VelNucleoPosta& nucleo_;
  const Opzioni opzioni_;
  std::mutex blocco_;  // ultimeAzioni_, elenchiRecenti_, problemi_
  std::map<std::string, std::chrono::system_clock::time_point> ultimeAzioni_;
  std::map<std::string, Elenco> elenchiRecenti_;
  std::map<std::string, std::string> problemi_;
  std::atomic<int64_t> ultimaRicarica_{0};
};

}  // namespace vel
