#pragma once
// What every part of the mail engine shares: the archive, the accounts, the events, the engine
// lock, the clock and the user's preferences. The engine's facets hold it by reference.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <stop_token>
#include <string>
#include <vector>

#include "core/VelEvento.h"
#include "core/records/VelAccount.h"
#include "core/records/VelRegola.h"
#include "engine/account/VelAvanzamento.h"
#include "engine/comune/VelPreferenzePosta.h"
#include "mailstore/archive/OMailStore.h"
#include "platform/VelSegreti.h"

namespace vel {

class VelNucleoPosta {
 public:
  // Time as listeners, echo tests and token expiry see it.
  struct Orologio {
    std::function<std::chrono::system_clock::time_point()> Adesso;
    // Waits `durata` unless the token stops first; false when it stopped.
    std::function<bool(std::chrono::milliseconds durata, std::stop_token token)> Attendi;
    static Orologio DiSistema();
  };

  // Never fails on a bad account file; a failure to open the archive reaches the caller.
  VelNucleoPosta(std::string fileAccount, const std::string& cartellaArchivio, std::shared_ptr<IVelSegreti> segreti,
                 Orologio tempo);
  VelNucleoPosta(const VelNucleoPosta&) = delete;
  VelNucleoPosta& operator=(const VelNucleoPosta&) = delete;

  const std::string FileAccount;
  const std::shared_ptr<IVelSegreti> Segreti;
  const Orologio Tempo;
  OMailStore& Archivio() { return *archivio_; }

  VelEvento<std::string> Stato;
  VelEvento<std::string> Avvisi;
  VelEvento<std::optional<VelAvanzamento>> Avanzamento;
  VelEvento<> PostaCambiata;
  VelEvento<> AccountCambiati;
  VelEvento<std::string> NovitaDalServer;
  VelEvento<std::string> PaginaAccesso;

  // Log line and Stato.
  void Notifica(const std::string& testo);
  // Log line and Avvisi: a notice the user must read, not one progress line among others.
  void Avvisa(const std::string& testo);

  // The user's settings the engine reads, taken whole; a reader holds one value throughout.
  void Imposta(VelPreferenzePosta preferenze);
  std::shared_ptr<const VelPreferenzePosta> Preferenze() const { return preferenze_.load(); }
  // Label definitions as the settings hold them (the preferences' list).
  std::shared_ptr<const std::vector<VelEtichetta>> Etichette() const;

  // The engine lock: one holder at a time (a cycle, a push, an export, a suspension).
  bool ProvaBloccoMotore() { return bloccoMotore_.try_acquire(); }
  // False when the token stopped the wait (the lock is then not held).
  bool AttendiBloccoMotore(std::stop_token token);
  void RilasciaBloccoMotore() { bloccoMotore_.release(); }

  // The accounts in list order, as copies.
  ListVelAccount Account() const;
  std::optional<VelAccount> AccountConId(const std::string& id) const;
  // The one way the list changes: `cambia` runs under the account lock and the account file is
  // written before the lock goes. False when no account has that id.
  bool CambiaAccount(const std::string& id, const std::function<void(VelAccount&)>& cambia);
  // The same for the list as a whole (adding, removing, ordering); `cambia` says whether it changed.
  bool CambiaElenco(const std::function<bool(ListVelAccount&)>& cambia);
  // The account root of a folder key: its first path segment.
  static std::string RadiceAccount(const std::string& cartella) { return cartella.substr(0, cartella.find('/')); }

 protected:
  ~VelNucleoPosta() = default;

  std::unique_ptr<OMailStore> archivio_;

 private:
  mutable std::mutex bloccoAccount_;
  ListVelAccount elencoAccount_;
  std::binary_semaphore bloccoMotore_{1};
  std::atomic<std::shared_ptr<const VelPreferenzePosta>> preferenze_{std::make_shared<const VelPreferenzePosta>()};
};

}  // namespace vel
