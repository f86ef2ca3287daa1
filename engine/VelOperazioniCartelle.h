#pragma once
// Folder operations: create, rename, delete. The server agrees first, on a connection of its own
// outside the engine lock; the archive, its queued actions and the server names follow under it.
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "core/records/VelAccount.h"
#include "engine/VelCertificato.h"

namespace vel {

class OImapClient;
class VelAlberoCartelle;
class VelConnessioni;
class VelNucleoPosta;

class VelOperazioniCartelle {
 public:
  // What folder operations use of other parts, wired by the owner.
  struct Servizi {
    // Create (`padre` given), rename (`nome` given) or delete on a JMAP or Graph server; none, or
    // the reason. Their parts own it.
    std::function<std::optional<std::string>(const VelAccount& account, const std::optional<std::string>& padre,
                                             const std::string& relativo, const std::optional<std::string>& nome,
                                             std::stop_token token)>
        CartellaRemotaAsync;
    // Moves the folder map's entries of a renamed folder of a JMAP or Graph account to its new key.
    std::function<void(const VelAccount& account, const std::string& vecchia, const std::string& nuova)> RinominaRemota;
    // A cycle of the account, queued when one runs, so that the tree shows the server's change.
    std::function<void(const std::optional<std::string>& id, std::stop_token token)> GiroAsync;
    // Drops the account's cached server folder list; the receive cycle owns it.
    std::function<void(const VelAccount& account)> DimenticaElenco;
    // The failures an operation reports to the user instead of throwing; the listeners own them.
    std::function<bool(const std::exception_ptr& errore)> GuastoDiRete;
    // A failure in one sentence for the user; the receive cycle owns the wording.
    std::function<std::string(const std::exception_ptr& errore, const VelAccount& account,
                              const std::optional<VelCertificato>& rifiutato)>
        Spiega;
  };

  VelOperazioniCartelle(VelNucleoPosta& nucleo, VelConnessioni& connessioni, VelAlberoCartelle& albero,
                        Servizi servizi);
  VelOperazioniCartelle(const VelOperazioniCartelle&) = delete;
  VelOperazioniCartelle& operator=(const VelOperazioniCartelle&) = delete;

  // The server first, then the archive; none on success, else the sentence to show. Keys from any
  // caller pass the archive's path check (OArchivioException otherwise).
  std::optional<std::string> CreaCartellaAsync(const std::string& padre, const std::string& nome,
                                               std::stop_token token);
  std::optional<std::string> RinominaCartellaAsync(const std::string& chiave, const std::string& nome,
                                                   std::stop_token token);
  std::optional<std::string> EliminaCartellaAsync(const std::string& chiave, std::stop_token token);
  // One operation on a fresh signed-in connection of the account; network and server failures
  // come back as the account's one-sentence explanation, anything else is thrown.
  std::optional<std::string> SulServerAsync(const VelAccount& account,
                                            const std::function<void(OImapClient&, std::stop_token)>& operazione,
                                            std::stop_token token);

 private:
  // The server's hierarchy delimiter recorded for a folder (or its account), "/" when none is.
  std::string DelimitatoreDi(const std::string& chiave);
  void RinominaNomiServer(const std::string& chiave, const std::string& vecchio, const std::string& nuovo,
                          const std::string& delimitatore);

  VelNucleoPosta& nucleo_;
  VelConnessioni& connessioni_;
  VelAlberoCartelle& albero_;
  const Servizi servizi_;
};

}  // namespace vel
