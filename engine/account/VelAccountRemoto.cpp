/*
 * Builds for each call a sign-in function around the derived class's RemotaAsync and hands it to
 * the VelAzioniRemote that was passed to the constructor, which carries out the queued changes and
 * folder operations.
 */
#include "engine/account/VelAccountRemoto.h"

namespace vel {

VelAzioniRemote::FaiRemota VelAccountRemoto::Fai(const VelAccount& account) {
  // The account is copied, so the function may outlive the caller's reference; `this` is not, so
  // this object must outlive the function.
  return [this, account](const std::string& segreto, std::stop_token token) {
    return RemotaAsync(account, segreto, token);
  };
}

void VelAccountRemoto::MandaAzioniAsync(const VelAccount& account, const std::string& segreto, std::stop_token token) {
  azioni_.MandaAzioniRemoteAsync(account, Fai(account), segreto, token);
}

std::optional<std::string> VelAccountRemoto::CreaCartellaAsync(const VelAccount& account, const std::string& padre,
                                                               const std::string& nome, std::stop_token token) {
  return azioni_.CartellaRemotaAsync(account, Fai(account), padre, padre, nome, token);
}

IVelAccountServer::Rinomina VelAccountRemoto::RinominaCartellaAsync(const VelAccount& account,
                                                                    const std::string& chiave, const std::string& nome,
                                                                    std::stop_token token) {
  return azioni_.RinominaRemotaAsync(account, Fai(account), chiave, nome, token);
}

std::optional<std::string> VelAccountRemoto::EliminaCartellaAsync(const VelAccount& account, const std::string& chiave,
                                                                  std::stop_token token) {
  // The same call as in CreaCartellaAsync, but with no parent and no name: only the key says which
  // folder is meant.
  return azioni_.CartellaRemotaAsync(account, Fai(account), std::nullopt, chiave, std::nullopt, token);
}

}  // namespace vel
