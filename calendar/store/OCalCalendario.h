#pragma once
// The metadata of one calendar folder, kept in its ".ocal" file. The identity is the folder's
// name: never written, and an "Id" member in a file is ignored. Credentials are never here, only
// the secret store's key for them.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "calendar/store/OCalTipo.h"
#include "core/ODataOra.h"
#include "core/records/VelJson.h"

namespace vel {

struct OCalCalendario {
  std::string Id;  // the folder's name, set by the store at every read
  StringaN Nome = std::string();
  StringaN Colore = std::string("#30C0E0");
  bool Visibile = true;
  OCalTipo Tipo = OCalTipo::Locale;
  StringaN Url;
  StringaN Account;
  StringaN Etag;
  // Series UID to [remote address or identifier, entity tag or change key].
  std::optional<ODizionario<std::vector<std::string>>> Remoti = ODizionario<std::vector<std::string>>{};
  std::optional<ODataOraOffset> Aggiornato;
  // Series UID to "scrivi" or "elimina": local changes not yet sent.
  std::optional<ODizionario<std::string>> Pendenti = ODizionario<std::string>{};
  bool SoloLettura = false;

  friend bool operator==(const OCalCalendario&, const OCalCalendario&) = default;
};

template <>
struct VelContratto<OCalCalendario> {
  using C = OCalCalendario;
  static constexpr std::string_view kNome = "OCalCalendario";
  static inline const auto Proprieta =
      std::tuple{json::Campo<C, StringaN>{"Nome", &C::Nome},
                 json::Campo<C, StringaN>{"Colore", &C::Colore},
                 json::Campo<C, bool>{"Visibile", &C::Visibile},
                 json::Campo<C, OCalTipo>{"Tipo", &C::Tipo},
                 json::Campo<C, StringaN>{"Url", &C::Url},
                 json::Campo<C, StringaN>{"Account", &C::Account},
                 json::Campo<C, StringaN>{"Etag", &C::Etag},
                 json::Campo<C, std::optional<ODizionario<std::vector<std::string>>>>{"Remoti", &C::Remoti},
                 json::Campo<C, std::optional<ODataOraOffset>>{"Aggiornato", &C::Aggiornato},
                 json::Campo<C, std::optional<ODizionario<std::string>>>{"Pendenti", &C::Pendenti},
                 json::Campo<C, bool>{"SoloLettura", &C::SoloLettura}};
};

}  // namespace vel
