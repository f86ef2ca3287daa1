#pragma once
// POP3 accounts: new messages come down into the local INBOX; the file of unique ids already
// downloaded (with when each first came) is the only state kept about the server.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/ODataOra.h"
#include "core/records/VelAccount.h"
#include "engine/account/IVelAccountServer.h"
#include "engine/account/VelCertificato.h"
#include "protocols/pop3/OPop3Client.h"

namespace vel {

class VelConnessioni;
class VelMappeRemote;
class VelNucleoPosta;
class VelStatoAccount;

class VelAccountPop : public IVelAccountServer {
 public:
  // `mappe`: for the end of a good synchronisation, which POP3 shares with the remote accounts.
  VelAccountPop(VelNucleoPosta& nucleo, VelConnessioni& connessioni, VelStatoAccount& stato, VelMappeRemote& mappe);
  VelAccountPop(const VelAccountPop&) = delete;
  VelAccountPop& operator=(const VelAccountPop&) = delete;

  // Known POP3 messages: unique id (compared byte for byte) -> first download (UTC).
  using UidPop_t = std::unordered_map<std::string, ODataOra>;
  std::string FileUidPop(const VelAccount& account) const;
  // Lines that do not read are skipped, and so is a last line cut short.
  UidPop_t LeggiUidPop(const VelAccount& account) const;
  void ScriviUidPop(const VelAccount& account, const UidPop_t& noti) const;
  std::unique_ptr<OPop3Client> NuovoClientPop(const VelAccount& account);
  void AutenticaPopAsync(OPop3Client& client, const VelAccount& account, const std::string& segreto,
                         std::stop_token token);
  void PreparaCartellePop(const VelAccount& account);
  void SincronizzaPopAsync(const VelAccount& account, const std::string& segreto, std::stop_token token);
  std::optional<std::string> VerificaPopAsync(const VelAccount& account, const std::string& segreto,
                                              std::stop_token token);

  // ---- the account's back-end: only new mail comes down, nothing else is kept on the server ----
  void SincronizzaAsync(const VelAccount& account, const std::string& segreto,
                        const std::optional<std::string>& cartella, std::stop_token token) override;
  std::optional<std::string> VerificaAsync(const VelAccount& account, const std::string& segreto,
                                           std::stop_token token) override;
  void MandaAzioniAsync(const VelAccount&, const std::string&, std::stop_token) override {}
  uint32_t BozzaAsync(const VelAccount&, const std::string&, std::string_view, const CartellaBozze&,
                      std::stop_token) override {
    return 0;
  }
  uint32_t CopiaInviataAsync(const VelAccount&, const std::string&, const std::string&, const std::string&,
                             const std::optional<std::string>&, std::stop_token) override {
    return 0;
  }
  bool SpedisceDaSe() const override { return false; }
  void SpedisciAsync(const VelAccount& account, const std::string& segreto, const std::string& mittente,
                     const std::vector<std::string>& destinatari, std::string_view byte,
                     std::stop_token token) override;
  bool CartelleSulServer() const override { return false; }
  std::optional<std::string> CreaCartellaAsync(const VelAccount&, const std::string&, const std::string&,
                                               std::stop_token) override {
    return std::nullopt;
  }
  Rinomina RinominaCartellaAsync(const VelAccount&, const std::string&, const std::string&, std::stop_token) override {
    return {};
  }
  std::optional<std::string> EliminaCartellaAsync(const VelAccount&, const std::string&, std::stop_token) override {
    return std::nullopt;
  }
  bool AscoltaIdle() const override { return false; }
  bool CcnNelMessaggio() const override { return false; }
  bool AccessoGraph() const override { return false; }
  bool CestinoInLocale() const override { return false; }
  std::string Server(const VelAccount& account) const override { return account.ServerImap.value_or(""); }
  std::string PrefissoMappe() const override { return {}; }

 private:
  VelNucleoPosta& nucleo_;
  VelConnessioni& connessioni_;
  VelMappeRemote& mappe_;
  VelStatoAccount& stato_;
};

}  // namespace vel
