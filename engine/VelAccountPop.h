#pragma once
// POP3 accounts: new messages come down into the local INBOX; the file of unique ids already
// downloaded (with when each first came) is the only state kept about the server.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/ODataOra.h"
#include "core/records/VelAccount.h"
#include "engine/VelCertificato.h"
#include "protocols/pop3/OPop3Client.h"

namespace vel {

class VelConnessioni;
class VelMappeRemote;
class VelNucleoPosta;

class VelAccountPop {
 public:
  // What a POP3 session uses of the parts the owner still holds.
  struct Servizi {
    // The local folders every account has (name, special use); the owner lists them.
    std::function<const std::vector<std::pair<std::string, std::string>>&()> CartelleLocali;
    // The link and server failures a session reports as the account's problem; the listeners own them.
    std::function<bool(const std::exception_ptr& errore)> GuastoDiRete;
    // A failure as the one sentence shown for the account; the receive cycle owns it.
    std::function<std::string(const std::exception_ptr& errore, const VelAccount& account,
                              const std::optional<VelCertificato>& rifiutato)>
        Spiega;
    // Sets or clears the account's problem; the account state owns it.
    std::function<void(const VelAccount& account, const std::optional<std::string>& testo)> SegnaProblema;
  };

  // `mappe`: for the end of a good synchronisation, which POP3 shares with the remote accounts.
  VelAccountPop(VelNucleoPosta& nucleo, VelConnessioni& connessioni, VelMappeRemote& mappe, Servizi servizi);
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

 private:
  VelNucleoPosta& nucleo_;
  VelConnessioni& connessioni_;
  VelMappeRemote& mappe_;
  const Servizi servizi_;
};

}  // namespace vel
