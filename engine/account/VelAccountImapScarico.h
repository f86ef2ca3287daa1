#pragma once
// One account's download: a queue of small jobs (check a folder, fetch a batch, conclude a
// folder) taken by the main connection and by extra connections opened while queued work
// exists for them. A job whose connection fails goes back to the others, three times at most.
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "core/VelFili.h"
#include "core/records/VelAccount.h"
#include "engine/account/VelAccountImap.h"
#include "protocols/imap/sync/OImapSync.h"

namespace vel {

class VelAccountImap::ScaricoAccount {
 public:
  struct LavoroScarico {
    std::optional<OImapCartella> Cartella;
    std::shared_ptr<OImapPianoCartella> Piano;
    std::optional<std::vector<uint32_t>> Lotto;
    int32_t Tentativi = 0;
  };

  ScaricoAccount(VelAccountImap& imap, VelAccount account, std::string segreto, int32_t limite, std::stop_token token);

  // Blocks until every job is done or no connection is left to do them.
  void EseguiAsync(OImapSync& principale, const std::vector<OImapCartella>& cartelle);
  static bool Rete(const std::exception_ptr& e);

  int32_t Nuovi() const;
  int32_t ConnessioniMassimeViste() const;

 private:
  // With lock_ held: counts the extra connections the queue allows; Avvia starts them after.
  int32_t Rinforza();
  void Avvia(int32_t quante);
  void ConnessioneInPiuAsync();
  void LavoraAsync(OImapSync& sync, std::optional<LavoroScarico> primo);
  std::optional<LavoroScarico> ProssimoAsync();
  std::optional<LavoroScarico> Prendi();  // with lock_ held
  void EseguiLavoroAsync(OImapSync& sync, LavoroScarico& lavoro);
  // Fetches the job's batch and up to kLottiInsieme - 1 more queued ones of its folder; false once
  // the last batch of the folder is stored (the conclusion is due). On a failure `lavoro` becomes
  // the first batch not handed over, the rest going back to the queue.
  bool ScaricaLottiAsync(OImapSync& sync, LavoroScarico& lavoro);
  static constexpr size_t kLottiInsieme = 16;
  void ConcludiAsync(OImapSync& sync, OImapPianoCartella& piano);

  VelAccountImap& imap_;
  const VelAccount account_;
  const std::string segreto_;
  const int32_t massimo_;
  std::stop_token token_;

  mutable std::mutex lock_;
  std::condition_variable cambiato_;
  std::deque<LavoroScarico> lavori_;
  std::map<const OImapPianoCartella*, int32_t> lottiRestanti_;
  std::vector<VelFili::Affiancato> attivita_;
  int32_t connessioni_ = 0, inCorso_ = 0, scartati_ = 0, nuovi_ = 0, massimeViste_ = 0;
  bool fermo_ = false;
  std::exception_ptr errore_;

  std::mutex lockClient_;
  std::vector<std::unique_ptr<OImapClient>> clientInPiu_;
};

}  // namespace vel
