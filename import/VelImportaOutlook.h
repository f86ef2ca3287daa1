#pragma once
// The Outlook import: finds data files, summarises a file's folders, and imports chosen folders
// (mail into the archive under the account "Outlook", contacts into the address book). A run can
// stop at any moment and resume; "outlook.id" in the archive's control folder and the
// Message-IDs of the archive keep every message from being stored twice.
// Synchronous: callers run it off the UI thread. Never trusts the data file (see import/formati/pst).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/records/VelServerNews.h"
#include "import/VelFilePst.h"
#include "import/VelImportaTb.h"
#include "import/VelPartiImporta.h"

namespace vel {

class VelImportaOutlook {
 public:
  static constexpr std::string_view kAccount = "Outlook";

  // The contact hook starts on the engine's contact list.
  explicit VelImportaOutlook(VelPartiImporta parti);

  // The address book's merge of imported contacts: (added, merged). Without one, the items of
  // contacts folders are neither taken nor recorded.
  std::function<std::pair<int32_t, int32_t>(const std::vector<VelContattoRubrica>&)> AggiungiContatti;
  // How often progress is reported.
  std::chrono::milliseconds IntervalloAvanzamento{200};

  std::vector<VelFilePst> FileTrovati(const std::optional<std::filesystem::path>& cartella = std::nullopt) const;
  static VelFilePst Descrivi(const std::filesystem::path& percorso);
  // Linux has no mandatory share modes and no Outlook to hold a file: always false.
  static bool Aperto(const std::filesystem::path& percorso);
  // Throws OPstException for a damaged file.
  VelContenutoPst Contenuto(const std::filesystem::path& percorso) const;
  VelEsitoTb Importa(const std::filesystem::path& percorso, const std::vector<uint32_t>& cartelle,
                     const std::function<void(const VelAvanzamentoTb&)>& avanzamento, std::stop_token token);
  std::tuple<bool, std::optional<VelFilePst>, std::optional<VelContenutoPst>> Cerca(
      const std::optional<std::filesystem::path>& cartella = std::nullopt) const;
  void DimenticaImportazioni() const;

  std::filesystem::path FileImpronte() const;
  std::unordered_set<std::string> Impronte() const;
  // The lower-cased file name and, when the file has one, its message store's record key: a
  // moved or renamed-in-case file keeps its state, another file of the same name gets its own.
  static std::string ChiaveFile(const std::filesystem::path& percorso, std::string_view recordKey);
  static std::string Tipo(std::string_view classe);
  static std::string Descrizione(std::string_view classe);

 private:
  VelEsitoTb ImportaSospesa(const std::filesystem::path& percorso, const std::vector<uint32_t>& cartelle,
                            const std::function<void(const VelAvanzamentoTb&)>& avanzamento, std::stop_token token);

  const VelPartiImporta parti_;
};

}  // namespace vel
