#pragma once
// What JMAP and Graph accounts share: their uid and folder maps (one of each per account), the
// server's folder tree mirrored into the archive, the server's state applied to archived copies,
// and how their failures read.
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/records/VelAccount.h"
#include "engine/account/VelCertificato.h"
#include "engine/account/VelMailConUid.h"
#include "mailstore/archive/OMailFlags.h"

namespace vel {

class VelAlberoCartelle;
class VelNucleoPosta;
class IVelScegliServer;
class VelStatoAccount;

class VelMappeRemote {
 public:
  // The maps and folders (engine/account/VelMappaRemota.h).
  class MappaRemota;
  class CartelleRemote;
  struct CartellaRemota;
  struct CartellaLocale;

  VelMappeRemote(VelNucleoPosta& nucleo, VelAlberoCartelle& albero, VelStatoAccount& stato,
                 IVelScegliServer& protocolli);
  VelMappeRemote(const VelMappeRemote&) = delete;
  VelMappeRemote& operator=(const VelMappeRemote&) = delete;

  // The account's one uid map for the life of the engine.
  std::shared_ptr<MappaRemota> Mappa(const VelAccount& account);
  // A fresh copy of the folder map; change and save it while holding BloccoCartelle.
  CartelleRemote Cartelle(const VelAccount& account);
  [[nodiscard]] std::unique_lock<std::mutex> BloccoCartelle(const VelAccount& account);
  // The special use of a Graph folder's well-known name, and of a JMAP mailbox's role.
  static std::optional<std::string> UsoGraph(std::string_view nome);
  static std::optional<std::string> UsoJmap(std::string_view ruolo);
  static constexpr int kMassimoLivelli = 50;
  // Level names from the top down; a cycle or a chain deeper than MassimoLivelli is cut.
  static std::vector<std::string> Livelli(const CartellaRemota& cartella,
                                          const std::unordered_map<std::string, CartellaRemota>& perId);
  static bool OrdineCartelle(const CartellaLocale& a, const CartellaLocale& b);
  // The account's archived mail that carries a uid, by uid (ids and folders: no record's texts).
  VelMailConUid MailPerUid(const VelAccount& account);
  // Folders of the server mirrored into the archive: created, renamed, removed; the entries of
  // the folder map follow. A folder whose copy holds mail the server lacks is left unmapped.
  // `tolti`: how many archived messages went with the folders removed.
  std::vector<CartellaLocale> AllineaCartelle(const VelAccount& account, const std::vector<CartellaRemota>& remote,
                                              CartelleRemote& cartelle, int32_t* tolti = nullptr);
  // The folder a remote message belongs in (it stays where it is when that is one of its folders).
  static std::optional<CartellaLocale> Destinazione(const std::string& id, const std::vector<std::string>& caselle,
                                                    const MappaRemota& mappa, const VelMailConUid& mail,
                                                    const std::unordered_map<std::string, CartellaLocale>& perCasella,
                                                    const std::vector<CartellaLocale>& ordine);
  // Applies the server's state to the archived copy; false when there is none.
  bool AggiornaNota(const MappaRemota& mappa, VelMailConUid& mail, const std::string& id, const std::string& relativo,
                    OMailFlags flag, OMailFlags maschera, const std::optional<std::vector<std::string>>& etichette);
  static bool ErroreRemoto(const std::exception_ptr& errore, std::stop_token token = {});
  // The end of a good synchronisation (POP3 accounts' too): how many came, the problem cleared, mail changed.
  void Sincronizzata(const VelAccount& account, int32_t nuovi);
  std::string SpiegaRemoto(const std::exception_ptr& errore, const VelAccount& account) const;
  // A draft `crea` stored on the server (none: no drafts folder) paired with a new uid; 0 when it
  // stays only local.
  uint32_t BozzaRemota(const VelAccount& account, const std::function<std::optional<std::string>()>& crea,
                       std::stop_token token);

 private:
  std::string PrefissoRemoto(const VelAccount& account) const;

  VelNucleoPosta& nucleo_;
  VelAlberoCartelle& albero_;
  VelStatoAccount& stato_;
  IVelScegliServer& protocolli_;
  std::mutex bloccoMappe_;
  std::map<std::string, std::shared_ptr<MappaRemota>> mappeRemote_;
  std::map<std::string, std::shared_ptr<std::mutex>> bloccoCartelle_;
};

}  // namespace vel
