#pragma once
// The message-security stores' records: personal certificate entries and OpenPGP key origins.
// The stores nest them as `Voce` and `Origine` (using Voce = VelCertificatiVoce;).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ODataOra.h"
#include "core/records/VelEnumerazioni.h"
#include "core/records/VelJson.h"

namespace vel {

// A personal certificate entry of "personali.json" (the certificate store's `Voce`); built positionally.
struct VelCertificatiVoce {
  StringaN Impronta{};
  StringaN Email{};
  StringaN Nome{};
  StringaN Emittente{};
  ODataOra Scadenza{};
  friend bool operator==(const VelCertificatiVoce&, const VelCertificatiVoce&) = default;
};
template <>
struct VelContratto<VelCertificatiVoce> {
  static constexpr std::string_view kNome = "Voce";
  static inline const auto Proprieta =
      std::tuple{json::Campo<VelCertificatiVoce, StringaN>{"Impronta", &VelCertificatiVoce::Impronta},
                 json::Campo<VelCertificatiVoce, StringaN>{"Email", &VelCertificatiVoce::Email},
                 json::Campo<VelCertificatiVoce, StringaN>{"Nome", &VelCertificatiVoce::Nome},
                 json::Campo<VelCertificatiVoce, StringaN>{"Emittente", &VelCertificatiVoce::Emittente},
                 json::Campo<VelCertificatiVoce, ODataOra>{"Scadenza", &VelCertificatiVoce::Scadenza}};
};

// Where a stored public key came from (the key store's `Origine`); built positionally.
struct VelChiaviPgpOrigine {
  VelOrigineChiave Tipo = VelOrigineChiave::Propria;
  ODataOra Quando{};
  friend bool operator==(const VelChiaviPgpOrigine&, const VelChiaviPgpOrigine&) = default;
};
template <>
struct VelContratto<VelChiaviPgpOrigine> {
  static constexpr std::string_view kNome = "Origine";
  static inline const auto Proprieta =
      std::tuple{json::Campo<VelChiaviPgpOrigine, VelOrigineChiave>{"Tipo", &VelChiaviPgpOrigine::Tipo},
                 json::Campo<VelChiaviPgpOrigine, ODataOra>{"Quando", &VelChiaviPgpOrigine::Quando}};
};

using ListVoce = std::vector<VelCertificatiVoce>;
using ListString = std::vector<std::string>;
using StringArray = std::vector<std::string>;

}  // namespace vel
