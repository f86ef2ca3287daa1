#pragma once
// IMAP accounts: the download of an account (its folders over several connections), the check,
// the queued changes, drafts and sent copies appended on the server, and folder operations by
// the server's own names. The only protocol with a listener waiting on the INBOX.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/VelEvento.h"
#include "core/records/VelAccount.h"
#include "engine/account/IVelAccountServer.h"
#include "engine/account/VelSincronizzazione.h"
#include "protocols/imap/OImapRecord.h"

namespace vel {

class OImapClient;
class OImapSync;
class VelAlberoCartelle;
class VelConnessioni;
class VelEtichettePosta;
class VelNucleoPosta;
class VelStatoAccount;

class VelAccountImap : public IVelAccountServer {
 public:
  // What tests change.
  struct Opzioni {
    // Connections a large folder is downloaded over (Gmail takes more).
    int32_t ConnessioniGmail = 10;
    int32_t ConnessioniMassime = 4;
  };

  // `sincronizzazione`: the cycle whose progress and thread figures the download adds to;
  // `etichette`: the keyword <-> Gmail label translation, and the labels carried to Gmail once.
  VelAccountImap(VelNucleoPosta& nucleo, VelConnessioni& connessioni, VelStatoAccount& stato,
                 VelSincronizzazione& sincronizzazione, VelAlberoCartelle& albero, VelEtichettePosta& etichette,
                 Opzioni opzioni);
  VelAccountImap(const VelAccountImap&) = delete;
  VelAccountImap& operator=(const VelAccountImap&) = delete;

  void SincronizzaAsync(const VelAccount& account, const std::string& segreto,
                        const std::optional<std::string>& cartella, std::stop_token token) override;
  std::optional<std::string> VerificaAsync(const VelAccount& account, const std::string& segreto,
                                           std::stop_token token) override;
  void MandaAzioniAsync(const VelAccount& account, const std::string& segreto, std::stop_token token) override;
  uint32_t BozzaAsync(const VelAccount& account, const std::string& segreto, std::string_view byte,
                      const CartellaBozze& bozze, std::stop_token token) override;
  uint32_t CopiaInviataAsync(const VelAccount& account, const std::string& segreto, const std::string& nomeServer,
                             const std::string& byte, const std::optional<std::string>& messageId,
                             std::stop_token token) override;
  bool SpedisceDaSe() const override { return false; }
  void SpedisciAsync(const VelAccount& account, const std::string& segreto, const std::string& mittente,
                     const std::vector<std::string>& destinatari, std::string_view byte,
                     std::stop_token token) override;
  bool CartelleSulServer() const override { return true; }
  std::optional<std::string> CreaCartellaAsync(const VelAccount& account, const std::string& padre,
                                               const std::string& nome, std::stop_token token) override;
  Rinomina RinominaCartellaAsync(const VelAccount& account, const std::string& chiave, const std::string& nome,
                                 std::stop_token token) override;
  std::optional<std::string> EliminaCartellaAsync(const VelAccount& account, const std::string& chiave,
                                                  std::stop_token token) override;
  bool AscoltaIdle() const override { return true; }
  bool CcnNelMessaggio() const override { return false; }
  bool AccessoGraph() const override { return false; }
  bool CestinoInLocale() const override { return true; }
  std::string Server(const VelAccount& account) const override { return account.ServerImap.value_or(""); }
  std::string PrefissoMappe() const override { return {}; }

  static bool Virtuale(const OImapCartella& cartella);
  bool TogliCopiaLocale(const VelAccount& account, const OImapCartella& cartella);
  // The synchroniser with the cycle's handlers subscribed for as long as it lives.
  struct SyncAccount {
    std::unique_ptr<OImapSync> Sync;
    std::shared_ptr<VelSincronizzazione::AvanzamentoCartella> Avanzamento;
    VelIscrizione Progresso, Scartate;
    OImapSync* operator->() const { return Sync.get(); }
  };
  SyncAccount NuovaSync(const VelAccount& account, OImapClient& client);
  // One operation on a fresh signed-in connection of the account; network and server failures
  // come back as the account's one-sentence explanation, anything else is thrown.
  std::optional<std::string> SulServerAsync(const VelAccount& account,
                                            const std::function<void(OImapClient&, std::stop_token)>& operazione,
                                            std::stop_token token);

  class ScaricoAccount;  // one account's download over several connections

 private:
  // `lavoro` on a new connection of the account, signed in; signed out after it, and closed
  // whatever happens.
  void SessioneAsync(const VelAccount& account, const std::string& segreto,
                     const std::function<void(OImapClient&)>& lavoro, std::stop_token token);
  // The server's hierarchy delimiter recorded for a folder (or its account), "/" when none is.
  std::string DelimitatoreDi(const std::string& chiave);
  void RinominaNomiServer(const std::string& chiave, const std::string& vecchio, const std::string& nuovo,
                          const std::string& delimitatore);

  VelNucleoPosta& nucleo_;
  VelConnessioni& connessioni_;
  VelStatoAccount& stato_;
  VelSincronizzazione& sincronizzazione_;
  VelAlberoCartelle& albero_;
  VelEtichettePosta& etichette_;
  const Opzioni opzioni_;
};

}  // namespace vel
