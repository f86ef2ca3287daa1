#pragma once
// Managing the accounts: adding (checked against the server first), editing, removing, ordering,
// their secrets, and the account file. The list itself lives in the core, under its account lock.
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "core/records/VelAccount.h"

namespace vel {

class IVelScegliServer;
class VelConnessioni;
class VelNucleoPosta;
class VelSincronizzazione;

class VelGestioneAccount {
 public:
  // `sincronizzazione`: an account's archive goes while no cycle runs.
  VelGestioneAccount(VelNucleoPosta& nucleo, VelConnessioni& connessioni, IVelScegliServer& protocolli,
                     VelSincronizzazione& sincronizzazione);
  VelGestioneAccount(const VelGestioneAccount&) = delete;
  VelGestioneAccount& operator=(const VelGestioneAccount&) = delete;

  void Salva(VelAccount account, const std::optional<std::string>& segreto);
  int32_t ImportaAccount(const ListVelAccount& account);
  std::pair<int32_t, int32_t> PosizioneAccount(const std::string& id) const;
  void Elimina(const std::string& id);
  void Elimina(const std::string& id, bool ancheArchivio);
  std::optional<VelAccount> CopiaAccount(const std::string& id) const;
  std::optional<std::string> ModificaAsync(VelAccount modificato, const std::optional<std::string>& password,
                                           std::stop_token token);
  std::optional<std::string> AggiungiConPasswordAsync(VelAccount nuovo, const std::string& password,
                                                      std::stop_token token);
  // Signs in in the browser, checks the account with the token and saves it; none, or the problem.
  std::optional<std::string> AggiungiConOAuthAsync(VelAccount nuovo, VelAutenticazione tipo, std::stop_token token);
  std::optional<std::string> VerificaAsync(const VelAccount& account, const std::string& segreto,
                                           std::stop_token token);
  void ImpostaPasswordSmtp(const std::string& id, const std::optional<std::string>& password);
  bool HaPasswordSmtp(const std::string& id);
  void ImpostaAttivo(const std::string& id, bool attivo);
  void SpostaAccount(const std::string& id, int direzione);
  int32_t MailInArchivio(const std::string& id);

 private:
  VelNucleoPosta& nucleo_;
  VelConnessioni& connessioni_;
  IVelScegliServer& protocolli_;
  VelSincronizzazione& sincronizzazione_;
};

}  // namespace vel
