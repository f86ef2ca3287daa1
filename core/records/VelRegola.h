#pragma once
// Records kept in the settings (rules, labels, templates, saved searches) and the snoozed-mail entries.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ODataOra.h"
#include "core/records/VelEnumerazioni.h"
#include "core/records/VelJson.h"

namespace vel {

// One condition of a mail rule.
struct VelCondizioneRegola {
  VelCampoRegola Campo = VelCampoRegola::Da;
  VelConfrontoRegola Confronto = VelConfrontoRegola::Contiene;
  StringaN Valore = std::string();
  friend bool operator==(const VelCondizioneRegola&, const VelCondizioneRegola&) = default;
};
template <>
struct VelContratto<VelCondizioneRegola> {
  static constexpr std::string_view kNome = "VelCondizioneRegola";
  static inline const auto Proprieta =
      std::tuple{json::Campo<VelCondizioneRegola, VelCampoRegola>{"Campo", &VelCondizioneRegola::Campo},
                 json::Campo<VelCondizioneRegola, VelConfrontoRegola>{"Confronto", &VelCondizioneRegola::Confronto},
                 json::Campo<VelCondizioneRegola, StringaN>{"Valore", &VelCondizioneRegola::Valore}};
};

// One action of a mail rule; `Valore` is a folder or a label.
struct VelAzioneDiRegola {
  VelAzioneRegola Tipo = VelAzioneRegola::Sposta;
  StringaN Valore = std::string();
  friend bool operator==(const VelAzioneDiRegola&, const VelAzioneDiRegola&) = default;
};
template <>
struct VelContratto<VelAzioneDiRegola> {
  static constexpr std::string_view kNome = "VelAzioneDiRegola";
  static inline const auto Proprieta =
      std::tuple{json::Campo<VelAzioneDiRegola, VelAzioneRegola>{"Tipo", &VelAzioneDiRegola::Tipo},
                 json::Campo<VelAzioneDiRegola, StringaN>{"Valore", &VelAzioneDiRegola::Valore}};
};

// A mail rule kept in the settings' `Regole`.
struct VelRegola {
  StringaN Nome = std::string();
  bool Attiva = true;
  bool Tutte = true;
  Lista<VelCondizioneRegola> Condizioni = std::vector<VelCondizioneRegola>{};
  Lista<VelAzioneDiRegola> Azioni = std::vector<VelAzioneDiRegola>{};
  bool Ferma = false;
  friend bool operator==(const VelRegola&, const VelRegola&) = default;
};
template <>
struct VelContratto<VelRegola> {
  static constexpr std::string_view kNome = "VelRegola";
  static inline const auto Proprieta =
      std::tuple{json::Campo<VelRegola, StringaN>{"Nome", &VelRegola::Nome},
                 json::Campo<VelRegola, bool>{"Attiva", &VelRegola::Attiva},
                 json::Campo<VelRegola, bool>{"Tutte", &VelRegola::Tutte},
                 json::Campo<VelRegola, Lista<VelCondizioneRegola>>{"Condizioni", &VelRegola::Condizioni},
                 json::Campo<VelRegola, Lista<VelAzioneDiRegola>>{"Azioni", &VelRegola::Azioni},
                 json::Campo<VelRegola, bool>{"Ferma", &VelRegola::Ferma}};
};

// A label definition; built positionally (key, name, colour): a member absent from the file is null.
struct VelEtichetta {
  StringaN Chiave{};
  StringaN Nome{};
  StringaN Colore{};
  friend bool operator==(const VelEtichetta&, const VelEtichetta&) = default;
};
template <>
struct VelContratto<VelEtichetta> {
  static constexpr std::string_view kNome = "VelEtichetta";
  static inline const auto Proprieta = std::tuple{json::Campo<VelEtichetta, StringaN>{"Chiave", &VelEtichetta::Chiave},
                                                  json::Campo<VelEtichetta, StringaN>{"Nome", &VelEtichetta::Nome},
                                                  json::Campo<VelEtichetta, StringaN>{"Colore", &VelEtichetta::Colore}};
};

// The label catalogue: the defaults (a new list at every call), display names, and the mapping
// between local keywords and Gmail label names. Keywords compare without regard to case.
struct VelEtichette {
  static std::vector<VelEtichetta> Predefinite();
  static std::string Nome(const VelEtichetta& e);
  // The translated default name of one of the six default keys, or none.
  static std::optional<std::string> NomePredefinito(std::string_view chiave);
  static const VelEtichetta* Trova(const std::vector<VelEtichetta>& definizioni, std::string_view chiave);
  static std::string DaGmail(std::string_view etichetta, const std::vector<VelEtichetta>& definizioni);
  static std::string AGmail(std::string_view chiave, const std::vector<VelEtichetta>& definizioni);
  // A keyword made of a-z, digits, "-", "." and "_", not used by any definition.
  static std::string NuovaChiave(std::string_view nome, const std::vector<VelEtichetta>& definizioni);
  // The names Gmail gives its own labels, in several languages, compared without regard to case.
  static bool NomeRiservatoGmail(std::string_view nome);
  static constexpr std::string_view kPrefissoGmail = "Velmaris/";
};

// A message template.
struct VelModello {
  StringaN Nome = std::string();
  StringaN Testo = std::string();
  friend bool operator==(const VelModello&, const VelModello&) = default;
};
template <>
struct VelContratto<VelModello> {
  static constexpr std::string_view kNome = "VelModello";
  static inline const auto Proprieta = std::tuple{json::Campo<VelModello, StringaN>{"Nome", &VelModello::Nome},
                                                  json::Campo<VelModello, StringaN>{"Testo", &VelModello::Testo}};
};

// A saved search.
struct VelRicercaSalvata {
  StringaN Nome = std::string();
  StringaN Testo = std::string();
  friend bool operator==(const VelRicercaSalvata&, const VelRicercaSalvata&) = default;
};
template <>
struct VelContratto<VelRicercaSalvata> {
  static constexpr std::string_view kNome = "VelRicercaSalvata";
  static inline const auto Proprieta =
      std::tuple{json::Campo<VelRicercaSalvata, StringaN>{"Nome", &VelRicercaSalvata::Nome},
                 json::Campo<VelRicercaSalvata, StringaN>{"Testo", &VelRicercaSalvata::Testo}};
};

// A snoozed message: when it returns (UTC) and the folder it was in; keyed by archive id in decimal.
struct VelPosticipata {
  ODataOra Fino{};
  StringaN Cartella = std::string();
  friend bool operator==(const VelPosticipata&, const VelPosticipata&) = default;
};
template <>
struct VelContratto<VelPosticipata> {
  static constexpr std::string_view kNome = "VelPosticipata";
  static inline const auto Proprieta =
      std::tuple{json::Campo<VelPosticipata, ODataOra>{"Fino", &VelPosticipata::Fino},
                 json::Campo<VelPosticipata, StringaN>{"Cartella", &VelPosticipata::Cartella}};
};

using DictionaryStringVelPosticipata = ODizionario<VelPosticipata>;

}  // namespace vel
