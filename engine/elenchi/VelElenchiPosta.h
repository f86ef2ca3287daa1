#pragma once
// Message lists and search: folder lists kept ready in memory, searches over the archive, and the
// upkeep of the archive and its search index (reconciling, watching, aligning, compacting).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/VelEvento.h"
#include "core/records/VelRegola.h"
#include "engine/elenchi/VelViste.h"
#include "mailstore/archive/OMailQuery.h"
#include "mailstore/archive/OMailStore.h"

namespace vel {

class VelAlberoCartelle;
class VelConversazioni;
class VelNucleoPosta;
class VelPosticipate;
class VelSincronizzazione;

class VelElenchiPosta {
 public:
  // `sincronizzazione`: the index is rebuilt while no cycle runs.
  VelElenchiPosta(VelNucleoPosta& nucleo, VelAlberoCartelle& albero, VelPosticipate& posticipate,
                  VelConversazioni& conversazioni, VelSincronizzazione& sincronizzazione);
  VelElenchiPosta(const VelElenchiPosta&) = delete;
  VelElenchiPosta& operator=(const VelElenchiPosta&) = delete;

  // ---- lists ----
  // The rows of one folder (not its subfolders), newest first, snoozed mail left out.
  std::vector<RigaMessaggio> Messaggi(const std::string& chiave);
  // The first `limite` rows of that list that `tiene` keeps (all without it), and the list's size.
  std::pair<std::vector<RigaMessaggio>, size_t> Messaggi(const std::string& chiave, size_t limite,
                                                         const std::function<bool(const RigaMessaggio&)>& tiene);
  // The first `quante` rows of Messaggi(chiave), taken from the records' dates without building
  // the folder's whole list when it is not ready: a large folder's first screen at once.
  std::vector<RigaMessaggio> PrimeRighe(const std::string& chiave, size_t quante);
  // The folder's list in date order without building its rows (snoozed mail left out): newest
  // first when `discendente`, equal dates as the list's own sort puts them. For a large folder,
  // whose rows are then read as they are looked at (Righe).
  std::vector<VoceElenco> Ordine(const std::string& chiave, bool discendente);
  // The date order of the list's sort, for entries known already.
  static void OrdinaVoci(std::vector<VoceElenco>& voci, bool discendente);
  // The rows of `ids` in that order; an id whose message left the folder gives a row with its id alone.
  std::vector<RigaMessaggio> Righe(const std::string& chiave, const std::vector<int32_t>& ids);
  // The folder's rows, one per conversation (NelFilo: how many messages it stands for).
  std::vector<RigaMessaggio> MessaggiPerConversazione(const std::string& chiave);
  // Later first, undated last, equal dates by the higher id first.
  static int PiuRecentePrima(const OMailRecord& a, const OMailRecord& b);

  // ---- search ----
  static constexpr int32_t kMassimoRicerca = 50'000;
  VelEsitoRicerca Cerca(std::string_view testo, int32_t massimo, std::stop_token token);
  std::vector<OMailRecord> Trovate(const OMailQuery& q, std::stop_token token);
  // (results, unread results)
  std::pair<int32_t, int32_t> ContaRicerca(std::string_view testo, std::stop_token token);
  std::optional<VelCartellaVista> NodoRicerche(const std::vector<VelRicercaSalvata>& ricerche, std::stop_token token);
  std::vector<VelCartellaVista> CartelleERicerche(const std::vector<VelRicercaSalvata>& ricerche,
                                                  std::stop_token token);

  // ---- archive and index upkeep ----
  ORiconciliazione Riconcilia();
  void AvviaOsservazione();
  bool CompletaDestinatari(std::stop_token token);
  struct StatisticheIndice_t {
    int32_t Record = 0;
    int32_t Indicizzati = 0;
    int64_t Byte = 0;
    bool operator==(const StatisticheIndice_t&) const = default;
  };
  StatisticheIndice_t StatisticheIndice();
  int32_t CompattaIndiceSeServe();
  static int64_t DimensioneCartella(const std::string& directory);
  static void ImpostaParoleVuote(const std::string& escluse, const std::string& incluse);
  int32_t AllineaIndice(std::stop_token token);
  int32_t RicostruisciIndice(std::stop_token token);
  // Stops a running alignment; it resumes at the next start.
  void FermaAllineamento();

 private:
  // One search result as ordering and counting see it.
  struct Trovata {
    int64_t Utc;
    int32_t Id;
    bool Letto;
  };
  // `Trovate` without copying the records, snoozed mail left out: all of them, the first
  // `ordinate` newest first in order.
  std::vector<Trovata> TrovateOrdinate(const OMailQuery& q, std::stop_token token, size_t ordinate);
  // The records of the first `quante` results, in their order.
  std::vector<OMailRecord> Record(const std::vector<Trovata>& trovate, size_t quante);

  struct RigaPronta {
    RigaMessaggio Riga;
    uint64_t Impronta = 0;
    int64_t Utc = 0;
  };
  struct ElencoPronto {
    uint64_t Versione = UINT64_MAX;
    bool Uscita = false;
    std::vector<RigaPronta> Righe;
    std::unordered_map<int32_t, size_t> Posizione;  // id -> index in Righe
  };
  // With bloccoElenchi_ held: the folder's list, brought up to date with the record table.
  ElencoPronto& ElencoDi(const std::string& chiave, bool uscita);
  // Whether a folder's rows show the recipients (a folder of outgoing mail).
  bool ElencoInUscita(const std::string& chiave);

  VelNucleoPosta& nucleo_;
  VelAlberoCartelle& albero_;
  VelPosticipate& posticipate_;
  VelConversazioni& conversazioni_;
  VelSincronizzazione& sincronizzazione_;
  std::mutex bloccoElenchi_;
  std::vector<std::pair<std::string, ElencoPronto>> elenchi_;  // most recently used first
  std::mutex bloccoAllineamento_;
  std::shared_ptr<std::stop_source> allineamentoIndice_;
  VelIscrizione riconciliata_;
};

}  // namespace vel
