#pragma once
// The folder tree of the archive (accounts first, then the local archives), the special folders of
// each account and the small rules on folder keys. It never walks outside the archive: links are
// not followed and keys the archive refuses have no directory.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/records/VelAccount.h"
#include "engine/elenchi/VelMappaSpeciali.h"
#include "engine/elenchi/VelViste.h"

namespace vel {

class VelNucleoPosta;
class VelStatoAccount;

class VelAlberoCartelle {
 public:
  // `stato`: the problem line shown on an account's root.
  VelAlberoCartelle(VelNucleoPosta& nucleo, VelStatoAccount& stato);
  VelAlberoCartelle(const VelAlberoCartelle&) = delete;
  VelAlberoCartelle& operator=(const VelAlberoCartelle&) = delete;

  static const std::vector<std::string> UsiSpeciali;
  // Keys of the tree's virtual nodes: U+0001 never begins a directory name.
  static constexpr std::string_view kChiavePosticipate = "\x01posticipate";
  static constexpr std::string_view kChiaveRicerche = "\x01ricerche";
  static constexpr std::string_view kPrefissoRicerca = "\x01ricerche/";
  static bool ChiaveVirtuale(std::string_view chiave) { return !chiave.empty() && chiave[0] == '\x01'; }
  // Special use -> well-known folder names (compared without regard to case), uses in the order of UsiSpeciali.
  static const std::vector<std::pair<std::string, std::vector<std::string>>> NomiSpeciali;
  struct VoceCartella {
    std::string Rel;
    std::optional<std::string> Uso;
    std::string Nome;
    bool operator==(const VoceCartella&) const = default;
    std::string ToString() const { return Rel + " (" + Nome + (Uso ? ", " + *Uso : "") + ")"; }
  };
  struct InfoCartella {
    std::string Nome;
    std::optional<std::string> Uso;
    bool operator==(const InfoCartella&) const = default;
  };
  // The archive directory of an account, "" without an address.
  static std::string RadiceDi(const VelAccount& account);
  // Accounts in list order, then the local archives that hold folders.
  std::vector<VelCartellaVista> Cartelle();
  // Display name and server special use of a folder directory (cached until its ".omailimap" changes).
  InfoCartella InfoNodo(const std::string& directory);
  std::optional<std::string> UsoEffettivo(const std::string& chiave);
  VelMappaSpeciali CartelleSpecialiDi(const std::string& radice);
  VelMappaSpeciali MappaSpeciali(const std::string& radice, const std::vector<VoceCartella>& voci);
  void DimenticaCartelleSpeciali();
  void ScegliCartellaSpeciale(const std::string& chiave, const std::optional<std::string>& uso);
  bool UsoSceltoAMano(const std::string& chiave) const;
  bool CartellaProtetta(const std::string& chiave);
  static std::optional<std::string> NomeNonValido(std::string_view nome);
  int32_t MailInCartella(const std::string& chiave);
  static bool Dentro(std::string_view chiave, std::string_view contenitore);
  static std::string NomeCartella(std::string_view chiave);
  // The archive's own special folders (name on disk, use), which a server without them leaves here.
  static const std::vector<std::pair<std::string, std::string>>& CartelleProprie();
  // A folder's name as shown: one of the archive's own under the interface language's name.
  static std::string NomeMostrato(const std::string& nome, std::string_view uso);
  std::optional<VelAccount> AccountDi(std::string_view chiave) const;
  std::optional<VelAccount> AccountDiRadice(std::string_view radice) const;
  static int32_t NonLetteInArrivo(const VelCartellaVista& radice);
  static bool UsoDiUscita(const std::optional<std::string>& uso);
  // Queued actions of a renamed folder (and its subfolders) follow it to the new key.
  void SpostaAzioni(const std::string& vecchia, const std::string& nuova);
  // The directory of a folder key, or none for a key the archive refuses.
  std::optional<std::string> DirectoryDi(const std::string& chiave) const;

 private:
  struct InfoMemorizzata {
    InfoCartella Info;
    int64_t Tick = 0;
  };
  struct MappaMemorizzata {
    VelMappaSpeciali Mappa;
    int64_t Ms = 0;
  };
  using Conteggi_t = std::unordered_map<std::string, std::pair<int32_t, int32_t>>;
  // Adds the subfolders of `nodo` (directory `directory`), in tree order; entries collected when `voci`.
  void AggiungiFigli(VelCartellaVista& nodo, const std::string& directory, const Conteggi_t* conteggi,
                     std::vector<VoceCartella>* voci, std::map<std::string, VelCartellaVista*>* nodi, int profondita);

  VelNucleoPosta& nucleo_;
  VelStatoAccount& stato_;
  std::mutex bloccoInfo_;
  std::map<std::string, InfoMemorizzata> infoCartelle_;
  std::mutex bloccoSpeciali_;
  std::map<std::string, MappaMemorizzata> cacheSpeciali_;
};

}  // namespace vel
