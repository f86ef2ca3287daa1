#pragma once
// Queued changes carried to JMAP and Graph servers (at the start of every synchronisation and in
// the engine's push), and the server side of folder operations on those accounts: one interface,
// one executor per service (made by the service's own part), each holding only the account's client.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/records/VelAccount.h"
#include "engine/account/IVelAccountServer.h"
#include "engine/account/VelMappeRemote.h"
#include "mailstore/archive/OMailAzioni.h"
#include "mailstore/archive/OMailFlags.h"

namespace vel {

class VelNucleoPosta;

class VelAzioniRemote {
 public:
  class IPostaRemota;
  // The executor of one account, signed in with its secret; the service's part makes it.
  using FaiRemota = std::function<std::unique_ptr<IPostaRemota>(const std::string& segreto, std::stop_token token)>;

  VelAzioniRemote(VelNucleoPosta& nucleo, VelMappeRemote& mappe);
  VelAzioniRemote(const VelAzioniRemote&) = delete;
  VelAzioniRemote& operator=(const VelAzioniRemote&) = delete;

  // The actions taken off the queue: performed, refused by the server, or without a remote message.
  int32_t AzioniRemoteAsync(const VelAccount& account, IPostaRemota& remota, VelMappeRemote::MappaRemota& mappa,
                            VelMappeRemote::CartelleRemote& cartelle, std::stop_token token);
  void AzioneRemotaAsync(IPostaRemota& remota, VelMappeRemote::MappaRemota& mappa,
                         VelMappeRemote::CartelleRemote& cartelle, const OMailAzione& azione, const std::string& id,
                         std::stop_token token);
  // The server id of a local folder, created on the server (with its missing parents) when it has none.
  std::string CartellaSulServerAsync(IPostaRemota& remota, VelMappeRemote::CartelleRemote& cartelle,
                                     const std::string& relativo, std::stop_token token);
  // Create (`padre` given), rename (`nome` given) or delete on the server; none, or the reason.
  std::optional<std::string> CartellaRemotaAsync(const VelAccount& account, const FaiRemota& fai,
                                                 const std::optional<std::string>& padre, const std::string& relativo,
                                                 const std::optional<std::string>& nome, std::stop_token token);
  // The rename on the server; the folder keeps its id there, so its map entries follow the new key.
  IVelAccountServer::Rinomina RinominaRemotaAsync(const VelAccount& account, const FaiRemota& fai,
                                                  const std::string& chiave, const std::string& nome,
                                                  std::stop_token token);
  // The engine's push for one account; a server out of reach leaves the changes queued.
  void MandaAzioniRemoteAsync(const VelAccount& account, const FaiRemota& fai, const std::string& segreto,
                              std::stop_token token);

 private:
  VelNucleoPosta& nucleo_;
  VelMappeRemote& mappe_;
};

class VelAzioniRemote::IPostaRemota {
 public:
  virtual ~IPostaRemota() = default;
  virtual std::string Nome() const = 0;
  // Only the bits of `maschera` the service knows are sent.
  virtual void SegnaAsync(const std::string& id, OMailFlags maschera, bool imposta, std::stop_token token) = 0;
  // The message's id after the move.
  virtual std::string SpostaAsync(const std::string& id, const std::string& cartella, std::stop_token token) = 0;
  virtual void EliminaAsync(const std::string& id, std::stop_token token) = 0;
  // `attuali`: the message's labels in the archive now.
  virtual void EtichettaAsync(const std::string& id, const std::string& etichetta, bool aggiungi,
                              const std::vector<std::string>& attuali, std::stop_token token) = 0;
  virtual std::string CreaCartellaAsync(const std::optional<std::string>& padre, const std::string& nome,
                                        std::stop_token token) = 0;
  virtual void RinominaCartellaAsync(const std::string& id, const std::string& nome, std::stop_token token) = 0;
  virtual void EliminaCartellaAsync(const std::string& id, std::stop_token token) = 0;
  // The failure is the server's refusal of this very action: it cannot succeed and is dropped.
  virtual bool Scartata(const std::exception_ptr& errore) const = 0;
};

}  // namespace vel
