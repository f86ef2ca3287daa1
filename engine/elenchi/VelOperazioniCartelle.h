#pragma once
// Folder operations: create, rename, delete. The server agrees first, on a connection of its own
// outside the engine lock; the archive, its queued actions and the server names follow under it.
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "core/records/VelAccount.h"

namespace vel {

class IVelScegliServer;
class VelAlberoCartelle;
class VelNucleoPosta;
class VelSincronizzazione;

class VelOperazioniCartelle {
 public:
  // `sincronizzazione`: a cycle of the account, queued when one runs, so that the tree shows the
  // server's change.
  VelOperazioniCartelle(VelNucleoPosta& nucleo, VelAlberoCartelle& albero, IVelScegliServer& protocolli,
                        VelSincronizzazione& sincronizzazione);
  VelOperazioniCartelle(const VelOperazioniCartelle&) = delete;
  VelOperazioniCartelle& operator=(const VelOperazioniCartelle&) = delete;

  // The server first, then the archive; none on success, else the sentence to show. Keys from any
  // caller pass the archive's path check (OArchivioException otherwise).
  std::optional<std::string> CreaCartellaAsync(const std::string& padre, const std::string& nome,
                                               std::stop_token token);
  std::optional<std::string> RinominaCartellaAsync(const std::string& chiave, const std::string& nome,
                                                   std::stop_token token);
  std::optional<std::string> EliminaCartellaAsync(const std::string& chiave, std::stop_token token);

 private:
  VelNucleoPosta& nucleo_;
  VelAlberoCartelle& albero_;
  IVelScegliServer& protocolli_;
  VelSincronizzazione& sincronizzazione_;
};

}  // namespace vel
