#pragma once
// The timing line of one IMAP account synchronisation: each phase's milliseconds, the total,
// and the figures of the threads that carried the work.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/records/VelAccount.h"
#include "engine/account/VelSincronizzazione.h"

namespace vel {

class VelSincronizzazione::TempiGiro {
 public:
  TempiGiro(const VelSincronizzazione& sincronizzazione, std::string account);
  void Fine(const std::string& fase);
  void Scrivi(const std::optional<std::string>& motivo) const;
  const std::string& Fasi() const { return fasi_; }

 private:
  int64_t Trascorsi() const;
  int32_t InCoda() const;
  const VelSincronizzazione& sincronizzazione_;
  std::string account_;
  std::chrono::steady_clock::time_point inizio_ = std::chrono::steady_clock::now();
  std::string fasi_;
  int64_t ultimo_ = 0;
  int32_t codaMassima_ = 0;
};

// The synchroniser's progress and refused actions, for one account.
class VelSincronizzazione::AvanzamentoCartella {
 public:
  AvanzamentoCartella(VelSincronizzazione& sincronizzazione, VelAccount account)
      : sincronizzazione_(sincronizzazione), account_(std::move(account)) {}
  void Aggiorna(const std::string& cartella, int32_t fatti, int32_t totale);
  static constexpr int64_t kPassoRicaricaMs = 500;
  void AzioneScartata(const std::string& motivo) const;

 private:
  VelSincronizzazione& sincronizzazione_;
  VelAccount account_;
  // The first stored messages of the sync are shown at once, the later ones at the reload pace.
  std::atomic<bool> primeMostrate_{false};
};

}  // namespace vel
