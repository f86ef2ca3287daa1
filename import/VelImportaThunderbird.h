#pragma once
// The Thunderbird import: describes what a profile holds (accounts, folders, address books) and
// copies the chosen folders into the archive under the local root "Thunderbird", one tree per
// server directory. A run can stop at any moment and resume: "thunderbird.log" in the archive's
// control folder keeps each folder's resume point, "thunderbird.id" the fingerprint of every
// message imported, and the archive's Message-IDs keep a message from being stored twice.
// Synchronous: callers run it off the UI thread. Reads the profile only.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/records/VelServerNews.h"
#include "import/VelImportaTb.h"
#include "import/VelPartiImporta.h"
#include "import/VelSceltaTb.h"
#include "import/formati/thunderbird/OThunderbird.h"

namespace vel {

class VelFileStato;

class VelImportaThunderbird {
 public:
  // The archive's local root that receives the mail.
  static constexpr std::string_view kRadice = "Thunderbird";

  // The contact hooks start on the engine's contact list.
  explicit VelImportaThunderbird(VelPartiImporta parti);

  // The contact list: its contacts, and the merge of imported ones returning (added, merged).
  // Without them, the address books are read against an empty list and not imported.
  std::function<std::vector<VelContattoRubrica>()> Contatti;
  std::function<std::pair<int32_t, int32_t>(const std::vector<VelContattoRubrica>&)> AggiungiContatti;
  std::chrono::milliseconds IntervalloAvanzamento{200};

  // ---- the mail copy ----
  VelEsitoTb Importa(const std::string& profilo, const std::vector<std::string>& cartelle,
                     const std::function<void(const VelAvanzamentoTb&)>& avanzamento, std::stop_token token,
                     const std::optional<std::vector<std::string>>& daRileggere = std::nullopt);
  void DimenticaImportazioni() const;
  std::filesystem::path FileRegistro() const;
  std::filesystem::path FileImpronte() const;
  std::map<std::string, int64_t> Registro() const;
  void Segna(std::map<std::string, int64_t>& registro, const std::string& cartella, int64_t byte) const;
  std::unordered_set<std::string> Impronte() const;
  static std::string Impronta(std::string_view messaggio);
  static std::string NomeAccount(const OThunderbirdCartella& c);
  // The engine forgets both imports' state when their local archive root goes.
  static void RegistraDimentica(VelPartiImporta parti);

  // ---- the survey and the choices ----
  static std::vector<VelProfiloTb> Profili(const std::optional<std::string>& cartella = std::nullopt);
  std::optional<VelTrovatoTb> Cerca(const std::optional<std::string>& cartella = std::nullopt) const;
  std::vector<VelAccountTb> Account(const std::string& profilo) const;
  static int32_t SicurezzaTb(int32_t thunderbird);
  std::vector<VelCartellaTb> Cartelle(const std::string& profilo) const;
  static std::pair<int64_t, int32_t> CartelleLocali(const std::string& profilo);
  std::vector<std::string> CartelleDaRileggere(const std::string& profilo, const VelSceltaTb& scelta) const;
  std::vector<std::string> CartelleDaCopiare(const std::string& profilo, const VelSceltaTb& scelta) const;
  static bool SottoUnaDi(const std::string& percorso, const std::vector<std::string>& cartelle);
  std::vector<VelRubricaTb> Rubriche(const std::string& profilo) const;
  static std::vector<VelContattoRubrica> LeggiRubrica(const std::string& file, const std::string& nome, bool raccolti);
  std::pair<int32_t, int32_t> ImportaRubriche(const std::string& profilo, const std::vector<std::string>& file) const;

 private:
  struct Corsa;
  // What storing a message needs, made from its bytes alone (on the reader thread).
  struct Preparato {
    uint8_t Flag = 0;
    bool Eliminato = false;
    std::optional<std::vector<std::string>> Etichette;
    std::string Dati;  // without the client's private headers
    std::string Impronta;
    std::string Id;  // the bare Message-ID
  };
  static Preparato Prepara(std::string_view messaggio, const std::optional<std::string>& file);
  bool Conserva(Corsa& c, const OThunderbirdCartella& cartella, Preparato p);
  VelEsitoTb ImportaSospesa(const std::string& profilo, const std::vector<std::string>& cartelle,
                            const std::function<void(const VelAvanzamentoTb&)>& avanzamento, std::stop_token token,
                            const std::vector<std::string>& daRileggere);
  bool Importa1(Corsa& c, const OThunderbirdCartella& cartella, std::string_view messaggio,
                const std::optional<std::string>& file);
  void Avvisa(Corsa& c, const std::string& cartella, bool forzato) const;
  static std::vector<std::string> CartelleAccount(const std::string& profilo, const std::vector<VelAccountTb>& account);

  const VelPartiImporta parti_;
};

}  // namespace vel
