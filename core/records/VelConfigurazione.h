#pragma once
// Moves the settings and the mail-account list to another computer or profile as one JSON file.
// No secret travels: accounts only name the keys of their secrets, and the archive folder (one
// computer's business) is cleared both ways.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/OErrore.h"
#include "core/records/VelAccount.h"
#include "core/records/VelSettings.h"

namespace vel {

// A file that is not a configuration of the program (its message is the translated sentence).
class VelConfigurazioneErrore : public OErrore {
 public:
  explicit VelConfigurazioneErrore(const std::string& messaggio) : OErrore(OGenereErrore::Permanente, messaggio) {}
};

struct VelConfigurazione {
  struct Contenuto {
    int32_t Versione = 1;
    StringaN Programma = std::string("Velmaris");
    ODataOraOffset Esportato = ODataOraOffset::Adesso();
    std::optional<VelSettings> Impostazioni;
    Lista<VelAccount> Account = std::vector<VelAccount>{};
    friend bool operator==(const Contenuto&, const Contenuto&) = default;
  };
  struct Importata {
    std::optional<VelSettings> Impostazioni;
    std::vector<VelAccount> Account;
  };

  // Failures reach the caller; the target is the whole new export or unchanged.
  static void Esporta(const std::filesystem::path& percorso, const VelSettings& impostazioni,
                      const std::vector<VelAccount>& account);
  // VelConfigurazioneErrore for anything that is not an export of the program; a file that cannot
  // be read at all raises its own failure.
  static Importata Leggi(const std::filesystem::path& percorso);
  // Copies the portable settings into the current ones through their own setters.
  static void Applica(const VelSettings& importate, VelSettings& attuali);
};

template <>
struct VelContratto<VelConfigurazione::Contenuto> {
  using C = VelConfigurazione::Contenuto;
  static constexpr std::string_view kNome = "Contenuto";
  static inline const auto Proprieta = std::tuple{
      json::Campo<C, int32_t>{"Versione", &C::Versione}, json::Campo<C, StringaN>{"Programma", &C::Programma},
      json::Campo<C, ODataOraOffset>{"Esportato", &C::Esportato},
      json::Campo<C, std::optional<VelSettings>>{"Impostazioni", &C::Impostazioni},
      json::Campo<C, Lista<VelAccount>>{"Account", &C::Account}};
};

}  // namespace vel
