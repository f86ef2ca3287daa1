/*
 * Holds plain value records for the side files of the mail engine, each paired with a contract
 * that tells the JSON layer its name and its fields. A record carries its defaults in its member
 * initialisers, so a default-built one is a complete new entry, and the defaulted comparison looks
 * at every member. The contract lists each stored member beside its JSON name by hand. A new
 * member therefore needs a line in the matching tuple too; without it the comparison would see the
 * member but the contract would not.
 */
#pragma once
// The mail engine's side-channel records: news servers and groups, feeds, linked address books, contacts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ODataOra.h"
#include "core/records/VelEnumerazioni.h"
#include "core/records/VelJson.h"

namespace vel {

// A followed newsgroup.
struct VelGruppoNews {
  // Starts present but empty, while `Problema` starts absent. The two states differ under the
  // comparison below, so an empty text and no text are not interchangeable.
  StringaN Nome = std::string();
  int64_t Ultimo = 0;
  StringaN Problema{};
  friend bool operator==(const VelGruppoNews&, const VelGruppoNews&) = default;
};
template <>
struct VelContratto<VelGruppoNews> {
  static constexpr std::string_view kNome = "VelGruppoNews";
  // The type argument of each entry has to be the declared type of the member, because the pointer
  // to member beside it is bound to that type. Changing a field's type means changing it here as
  // well.
  static inline const auto Proprieta =
      std::tuple{json::Campo<VelGruppoNews, StringaN>{"Nome", &VelGruppoNews::Nome},
                 json::Campo<VelGruppoNews, int64_t>{"Ultimo", &VelGruppoNews::Ultimo},
                 json::Campo<VelGruppoNews, StringaN>{"Problema", &VelGruppoNews::Problema}};
};

// A news server entry of "news.json"; its password lies in the secret store under `ChiaveSegreto`.
struct VelServerNews {
  // Evaluated for each default-built entry; a copy keeps the Id of its source.
  StringaN Id = json::IdNuovo(12);
  StringaN Host = std::string();
  // 563 is the registered port for NNTP over TLS and matches the `Tls` default below. Nothing in
  // the record ties the two together, so code that changes one has to set the other itself.
  int32_t Porta = 563;
  VelSicurezzaNews Sicurezza = VelSicurezzaNews::Tls;
  StringaN Utente = std::string();
  StringaN Nome = std::string();
  StringaN Email = std::string();
  Lista<VelGruppoNews> Gruppi = std::vector<VelGruppoNews>{};
  std::optional<ODataOraOffset> UltimoControllo{};
  // Built from `Id` on each call: an Id of "a1b2" gives "news-a1b2", and an absent Id gives just
  // "news-". Since the key follows the Id, changing the Id of an entry makes it point to a
  // different secret.
  std::string ChiaveSegreto() const { return "news-" + Id.value_or(""); }  // never in the file
  friend bool operator==(const VelServerNews&, const VelServerNews&) = default;
};
template <>
struct VelContratto<VelServerNews> {
  static constexpr std::string_view kNome = "VelServerNews";
  // `ChiaveSegreto` has no entry because it is computed and has no member to point to.
  static inline const auto Proprieta = std::tuple{
      json::Campo<VelServerNews, StringaN>{"Id", &VelServerNews::Id},
      json::Campo<VelServerNews, StringaN>{"Host", &VelServerNews::Host},
      json::Campo<VelServerNews, int32_t>{"Porta", &VelServerNews::Porta},
      json::Campo<VelServerNews, VelSicurezzaNews>{"Sicurezza", &VelServerNews::Sicurezza},
      json::Campo<VelServerNews, StringaN>{"Utente", &VelServerNews::Utente},
      json::Campo<VelServerNews, StringaN>{"Nome", &VelServerNews::Nome},
      json::Campo<VelServerNews, StringaN>{"Email", &VelServerNews::Email},
      json::Campo<VelServerNews, Lista<VelGruppoNews>>{"Gruppi", &VelServerNews::Gruppi},
      json::Campo<VelServerNews, std::optional<ODataOraOffset>>{"UltimoControllo", &VelServerNews::UltimoControllo}};
};

// A followed feed of "notizie.json".
struct VelFeed {
  StringaN Nome = std::string();
  StringaN Url = std::string();
  // Absent until a check has been recorded, so readers must handle the empty case.
  std::optional<ODataOraOffset> UltimoControllo{};
  StringaN ETag{};
  StringaN UltimaModifica{};
  // Starts as a present, empty list, yet the type also allows an absent one; test before
  // iterating.
  Lista<std::string> Visti = std::vector<std::string>{};
  StringaN Problema{};
  friend bool operator==(const VelFeed&, const VelFeed&) = default;
};
template <>
struct VelContratto<VelFeed> {
  static constexpr std::string_view kNome = "VelFeed";
  static inline const auto Proprieta =
      std::tuple{json::Campo<VelFeed, StringaN>{"Nome", &VelFeed::Nome},
                 json::Campo<VelFeed, StringaN>{"Url", &VelFeed::Url},
                 json::Campo<VelFeed, std::optional<ODataOraOffset>>{"UltimoControllo", &VelFeed::UltimoControllo},
                 json::Campo<VelFeed, StringaN>{"ETag", &VelFeed::ETag},
                 json::Campo<VelFeed, StringaN>{"UltimaModifica", &VelFeed::UltimaModifica},
                 json::Campo<VelFeed, Lista<std::string>>{"Visti", &VelFeed::Visti},
                 json::Campo<VelFeed, StringaN>{"Problema", &VelFeed::Problema}};
};

// A linked address book of "rubriche.json"; `ChiaveSegreto` is stored, made once when linked.
struct VelRubricaCollegata {
  StringaN Id = json::IdNuovo(12);
  VelTipoRubrica Tipo = VelTipoRubrica::CardDav;
  StringaN Nome = std::string();
  StringaN Url = std::string();
  // A stored number, separate from any list of contacts, so whoever changes the contacts has to
  // update it.
  int32_t Contatti = 0;
  std::optional<ODataOraOffset> UltimaSincronizzazione{};
  StringaN Problema{};
  // A real member here, unlike the computed function in `VelServerNews`: it starts empty, does not
  // follow later changes of `Id`, and must be listed in the contract to survive a save and reload.
  StringaN ChiaveSegreto = std::string();
  friend bool operator==(const VelRubricaCollegata&, const VelRubricaCollegata&) = default;
};
template <>
struct VelContratto<VelRubricaCollegata> {
  static constexpr std::string_view kNome = "VelRubricaCollegata";
  static inline const auto Proprieta =
      std::tuple{json::Campo<VelRubricaCollegata, StringaN>{"Id", &VelRubricaCollegata::Id},
                 json::Campo<VelRubricaCollegata, VelTipoRubrica>{"Tipo", &VelRubricaCollegata::Tipo},
                 json::Campo<VelRubricaCollegata, StringaN>{"Nome", &VelRubricaCollegata::Nome},
                 json::Campo<VelRubricaCollegata, StringaN>{"Url", &VelRubricaCollegata::Url},
                 json::Campo<VelRubricaCollegata, int32_t>{"Contatti", &VelRubricaCollegata::Contatti},
                 json::Campo<VelRubricaCollegata, std::optional<ODataOraOffset>>{
                     "UltimaSincronizzazione", &VelRubricaCollegata::UltimaSincronizzazione},
                 json::Campo<VelRubricaCollegata, StringaN>{"Problema", &VelRubricaCollegata::Problema},
                 json::Campo<VelRubricaCollegata, StringaN>{"ChiaveSegreto", &VelRubricaCollegata::ChiaveSegreto}};
};

// A contact of "contatti.json".
struct VelContattoRubrica {
  StringaN Nome = std::string();
  // Order counts in the comparison: the same two addresses listed the other way round make two
  // contacts unequal.
  Lista<std::string> Email = std::vector<std::string>{};
  Lista<std::string> Telefoni = std::vector<std::string>{};
  StringaN Organizzazione = std::string();
  StringaN Soprannome = std::string();
  StringaN Note = std::string();
  StringaN Origine = std::string();
  bool Raccolto = false;
  // Absent by default, whereas `Origine` starts as an empty string.
  StringaN Rubrica{};
  friend bool operator==(const VelContattoRubrica&, const VelContattoRubrica&) = default;
};
template <>
struct VelContratto<VelContattoRubrica> {
  static constexpr std::string_view kNome = "VelContattoRubrica";
  static inline const auto Proprieta =
      std::tuple{json::Campo<VelContattoRubrica, StringaN>{"Nome", &VelContattoRubrica::Nome},
                 json::Campo<VelContattoRubrica, Lista<std::string>>{"Email", &VelContattoRubrica::Email},
                 json::Campo<VelContattoRubrica, Lista<std::string>>{"Telefoni", &VelContattoRubrica::Telefoni},
                 json::Campo<VelContattoRubrica, StringaN>{"Organizzazione", &VelContattoRubrica::Organizzazione},
                 json::Campo<VelContattoRubrica, StringaN>{"Soprannome", &VelContattoRubrica::Soprannome},
                 json::Campo<VelContattoRubrica, StringaN>{"Note", &VelContattoRubrica::Note},
                 json::Campo<VelContattoRubrica, StringaN>{"Origine", &VelContattoRubrica::Origine},
                 json::Campo<VelContattoRubrica, bool>{"Raccolto", &VelContattoRubrica::Raccolto},
                 json::Campo<VelContattoRubrica, StringaN>{"Rubrica", &VelContattoRubrica::Rubrica}};
};

using ListVelServerNews = std::vector<VelServerNews>;
using ListVelFeed = std::vector<VelFeed>;
using ListVelRubricaCollegata = std::vector<VelRubricaCollegata>;
using ListVelContattoRubrica = std::vector<VelContattoRubrica>;

}  // namespace vel
