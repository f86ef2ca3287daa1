#pragma once
// Mail rules: the new-mail pass over the accounts' INBOXes (with the mark of the last message it
// saw) and the pass over one folder or some messages on request.
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/VelRegola.h"
#include "mailstore/archive/OMailTable.h"
#include "mailstore/mime/OMailMessage.h"

namespace vel {

class VelAlberoCartelle;
class VelEtichettePosta;
class VelNucleoPosta;
class VelOperazioni;

class VelRegolePosta {
 public:
  VelRegolePosta(VelNucleoPosta& nucleo, VelAlberoCartelle& albero, VelOperazioni& operazioni,
                 VelEtichettePosta& etichettatura);
  VelRegolePosta(const VelRegolePosta&) = delete;
  VelRegolePosta& operator=(const VelRegolePosta&) = delete;

  // One message while the rules look at it: the file is read and parsed once, when first needed.
  class DatiRegola {
   public:
    DatiRegola(VelRegolePosta& regole, std::optional<OMailRecord> record)
        : regole_(regole), record_(std::move(record)) {}
    const std::optional<OMailRecord>& Record() const { return record_; }
    std::string Campo(VelCampoRegola campo);
    std::string Destinatari();
    // None when the file cannot be read.
    const OMailMessage* Messaggio();
    // How a field is trimmed before it is folded.
    enum class Taglio { Nessuno, Entrambi, Inizio, Fine };
    // The field, and the field trimmed and folded, each worked out once per message: several rules on
    // the text would otherwise fold the whole body once each.
    const std::string& CampoUnaVolta(VelCampoRegola campo);
    const std::string& Piegato(VelCampoRegola campo, Taglio taglio);

   private:
    static constexpr size_t kCampi = 5;
    VelRegolePosta& regole_;
    std::optional<OMailRecord> record_;
    std::optional<OMailMessage> messaggio_;
    bool letto_ = false;
    std::array<std::optional<std::string>, kCampi> campi_;
    std::array<std::optional<std::string>, kCampi * 4> piegati_;
  };

  int32_t RegoleSuNuove(const std::vector<VelRegola>& regole);
  int32_t ApplicaRegoleACartella(const std::string& chiave, const std::vector<VelRegola>& regole);
  int32_t ApplicaRegole(const std::vector<int32_t>& ids, const std::vector<VelRegola>& regole);
  static bool InArrivoDiUnAccount(std::string_view chiave);
  static bool Vale(const VelRegola& regola, DatiRegola& dati);
  static bool Vale(const VelCondizioneRegola& condizione, DatiRegola& dati);
  static bool UnIndirizzoUguale(std::string_view elenco, std::string_view valore);
  // True when the message left its folder (or is gone); `cambiato` is set when it changed.
  bool Esegui(const VelAzioneDiRegola& azione, int32_t id, bool& cambiato);

 private:
  VelNucleoPosta& nucleo_;
  VelAlberoCartelle& albero_;
  VelOperazioni& operazioni_;
  VelEtichettePosta& etichettatura_;
  std::mutex bloccoRegole_;
  int32_t ultimaConRegole_ = -1;  // the highest id the new-mail pass has seen, -1 before its first pass
};

}  // namespace vel
