#pragma once
// The task records of "attivita.json" and their JSON contracts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ODataOra.h"
#include "core/records/VelEnumerazioni.h"
#include "core/records/VelJson.h"

namespace vel {

// A task list; `Account` is the secret-store key of a remote list's credentials.
struct VelElencoAttivita {
  StringaN Id = json::IdNuovo(12);
  StringaN Nome = std::string();
  VelTipoElencoAttivita Tipo = VelTipoElencoAttivita::Locale;
  StringaN Url = std::string();
  StringaN Account = std::string();
  StringaN Problema{};
  friend bool operator==(const VelElencoAttivita&, const VelElencoAttivita&) = default;
};
template <>
struct VelContratto<VelElencoAttivita> {
  static constexpr std::string_view kNome = "VelElencoAttivita";
  static inline const auto Proprieta =
      std::tuple{json::Campo<VelElencoAttivita, StringaN>{"Id", &VelElencoAttivita::Id},
                 json::Campo<VelElencoAttivita, StringaN>{"Nome", &VelElencoAttivita::Nome},
                 json::Campo<VelElencoAttivita, VelTipoElencoAttivita>{"Tipo", &VelElencoAttivita::Tipo},
                 json::Campo<VelElencoAttivita, StringaN>{"Url", &VelElencoAttivita::Url},
                 json::Campo<VelElencoAttivita, StringaN>{"Account", &VelElencoAttivita::Account},
                 json::Campo<VelElencoAttivita, StringaN>{"Problema", &VelElencoAttivita::Problema}};
};

// A task.
struct VelAttivita {
  StringaN Uid = json::IdNuovo(32) + "@velmaris";
  StringaN Elenco = std::string();
  StringaN Titolo = std::string();
  StringaN Note = std::string();
  std::optional<ODataOra> Scadenza{};
  bool Fatta = false;
  std::optional<ODataOraOffset> FattaIl{};
  int32_t Priorita = 0;
  StringaN Mail{};
  StringaN MailOggetto{};
  StringaN Href{};
  StringaN Etag{};
  bool DaMandare = false;
  ODataOraOffset Modificata = ODataOraOffset::AdessoUtc();
  friend bool operator==(const VelAttivita&, const VelAttivita&) = default;
};
template <>
struct VelContratto<VelAttivita> {
  static constexpr std::string_view kNome = "VelAttivita";
  static inline const auto Proprieta =
      std::tuple{json::Campo<VelAttivita, StringaN>{"Uid", &VelAttivita::Uid},
                 json::Campo<VelAttivita, StringaN>{"Elenco", &VelAttivita::Elenco},
                 json::Campo<VelAttivita, StringaN>{"Titolo", &VelAttivita::Titolo},
                 json::Campo<VelAttivita, StringaN>{"Note", &VelAttivita::Note},
                 json::Campo<VelAttivita, std::optional<ODataOra>>{"Scadenza", &VelAttivita::Scadenza},
                 json::Campo<VelAttivita, bool>{"Fatta", &VelAttivita::Fatta},
                 json::Campo<VelAttivita, std::optional<ODataOraOffset>>{"FattaIl", &VelAttivita::FattaIl},
                 json::Campo<VelAttivita, int32_t>{"Priorita", &VelAttivita::Priorita},
                 json::Campo<VelAttivita, StringaN>{"Mail", &VelAttivita::Mail},
                 json::Campo<VelAttivita, StringaN>{"MailOggetto", &VelAttivita::MailOggetto},
                 json::Campo<VelAttivita, StringaN>{"Href", &VelAttivita::Href},
                 json::Campo<VelAttivita, StringaN>{"Etag", &VelAttivita::Etag},
                 json::Campo<VelAttivita, bool>{"DaMandare", &VelAttivita::DaMandare},
                 json::Campo<VelAttivita, ODataOraOffset>{"Modificata", &VelAttivita::Modificata}};
};

// The whole of "attivita.json": task lists, tasks and deletions still to send.
struct VelDatiAttivita {
  Lista<VelElencoAttivita> Elenchi = std::vector<VelElencoAttivita>{};
  Lista<VelAttivita> Attivita = std::vector<VelAttivita>{};
  Lista<std::string> DaTogliere = std::vector<std::string>{};
  friend bool operator==(const VelDatiAttivita&, const VelDatiAttivita&) = default;
};
template <>
struct VelContratto<VelDatiAttivita> {
  static constexpr std::string_view kNome = "VelDatiAttivita";
  static inline const auto Proprieta =
      std::tuple{json::Campo<VelDatiAttivita, Lista<VelElencoAttivita>>{"Elenchi", &VelDatiAttivita::Elenchi},
                 json::Campo<VelDatiAttivita, Lista<VelAttivita>>{"Attivita", &VelDatiAttivita::Attivita},
                 json::Campo<VelDatiAttivita, Lista<std::string>>{"DaTogliere", &VelDatiAttivita::DaTogliere}};
};

}  // namespace vel
