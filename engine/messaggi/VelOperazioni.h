#pragma once
// Message operations: flags, moves, deletion, and the one-level undo of the last of them. The
// archive changes at once; the server actions wait in the archive's queue. Folder keys from any
// caller pass the archive's path check (OArchivioException otherwise).
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/elenchi/VelMappaSpeciali.h"
#include "mailstore/archive/OMailStore.h"

namespace vel {

class VelAlberoCartelle;
class VelCodaAzioni;
class VelNucleoPosta;

// The archive's own Trash, which needs the account's back-end and composing (built after the
// operations).
class IVelCestinoLocale {
 public:
  virtual ~IVelCestinoLocale() = default;
  // The archive's own Trash of an account whose server has none: the one in use, else one made
  // now when `crea` (without it, an empty key stands for the one that would be made). None when
  // the account's Trash is the server's.
  virtual std::optional<std::string> CestinoLocale(const std::string& radice, bool crea) = 0;
};

class VelOperazioni {
 public:
  struct Prima {
    int32_t Id = 0;
    std::string Cartella;
    OMailFlags Flag = OMailFlags::Nessuno;
    std::vector<std::string> Etichette;
    bool operator==(const Prima&) const = default;
  };
  struct Annullabile {
    std::string Descrizione;
    std::vector<Prima> Stato;
    bool Spostamento = false;
    // UIDVALIDITY of each origin folder when the operation was recorded (moves only).
    std::map<std::string, uint32_t> Validita;
    bool operator==(const Annullabile&) const = default;
  };

  // `albero`: the special folders of an account root.
  VelOperazioni(VelNucleoPosta& nucleo, VelAlberoCartelle& albero, IVelCestinoLocale& cestino);
  VelOperazioni(const VelOperazioni&) = delete;
  VelOperazioni& operator=(const VelOperazioni&) = delete;

  void CambiaFlag(const std::vector<int32_t>& ids, OMailFlags bit, bool imposta,
                  const std::optional<std::string>& descrizione);
  void SegnaApertaComeLetta(int32_t id);
  int32_t SegnaCartellaLetta(const std::string& cartella);
  // Only into an existing folder of the same account root; the number moved.
  int32_t Sposta(const std::vector<int32_t>& ids, const std::string& destinazione);
  int32_t SpostaSenzaRicordare(const std::vector<int32_t>& ids, const std::string& destinazione);
  // Moves without queuing: the queue changes to make are added to `azioni` / `ritirate`.
  int32_t SpostaSenzaRicordare(const std::vector<int32_t>& ids, const std::string& destinazione,
                               std::vector<OMailAzione>& azioni, std::vector<OMailAzione>& ritirate);
  // Into the account's Trash, or for good when there is none or the message is there; the number
  // deleted for good.
  int32_t Elimina(const std::vector<int32_t>& ids);
  int32_t Definitivi(const std::vector<int32_t>& ids);
  // Those of `ids` (held by the archive) that Elimina would delete for good, in their order.
  std::vector<int32_t> QualiDefinitivi(const std::vector<int32_t>& ids);
  // Removes the message from the archive; its server deletion (if it has one there) joins `coda`.
  // Off the server (its delete queued); kept in `tieniIn`, an archive-only folder, or gone.
  void EliminaPerSempre(const OMailRecord& r, VelCodaAzioni& coda, const std::optional<std::string>& tieniIn = {});
  // Those the archive holds, the server hearing of it, and no undo left once any went; the number deleted.
  int32_t EliminaPerSempre(const std::vector<int32_t>& ids);
  std::optional<std::string> CestinoDi(const std::string& radice);

  // ---- undo ----
  std::optional<std::string> DaAnnullare();
  std::optional<std::string> AnnullaAsync(std::stop_token token);
  std::vector<Prima> Fotografa(const std::vector<int32_t>& ids);
  // `descrizione` is "singular|plural" with {0} for the count.
  void Ricorda(const std::string& descrizione, const std::vector<Prima>& stato, bool spostamento);
  // The same with the text made for the number of messages that changed.
  void Ricorda(const std::function<std::string(size_t n)>& descrizione, const std::vector<Prima>& stato,
               bool spostamento);
  void Dimentica();
  void AnnullaFlag(const std::vector<Prima>& stato);
  void AnnullaSpostamenti(const std::vector<Prima>& stato, const std::map<std::string, uint32_t>& validita = {});
  // The label actions that turn `vecchie` into `nuove` (added first, then taken off), collected
  // whatever the uid: the caller decides whether the server is to hear of them.
  static void AccodaEtichette(const OMailRecord& r, const std::vector<std::string>& vecchie,
                              const std::vector<std::string>& nuove, std::vector<OMailAzione>& azioni);

 private:
  // One message moved to `destinazione` with the queue kept true (see VelOperazioni.cpp).
  enum class Esito { Server, Ritirata, Riscritta, SoloLocale };
  Esito SpostaUno(const OMailRecord& r, const std::string& destinazione, VelCodaAzioni& coda,
                  std::optional<uint32_t> validitaNotata = std::nullopt);
  std::string CartellaEsistente(const std::string& cartella);
  uint32_t ValiditaDi(const std::string& cartella);  // the folder's UIDVALIDITY as last synchronised

  VelNucleoPosta& nucleo_;
  VelAlberoCartelle& albero_;
  IVelCestinoLocale& cestino_;
  std::mutex bloccoAnnulla_;
  std::optional<Annullabile> ultima_;
};

}  // namespace vel
