/*
 * Holds the persisted form of a queued message: the item with its delivery state, optionally the
 * draft it came from, and within the draft references to attachments of stored messages. Each
 * struct is plain data followed by a VelContratto specialisation that ties JSON names to member
 * pointers. The contracts go from the innermost type outwards, so each nested type is complete and
 * has its contract before the next struct holds it.
 */
#pragma once
// The outbox item, its draft and the attachments taken from stored messages.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ODataOra.h"
#include "core/records/VelEnumerazioni.h"
#include "core/records/VelJson.h"

namespace vel {

// An attachment taken from a stored message; built positionally (absent members are zero or null).
struct VelAllegatoDaMessaggio {
  // The order of the members is part of the interface, because positional construction depends on
  // it: swapping Id and Indice would still compile, as both are int32_t.
  int32_t Id = 0;
  int32_t Indice = 0;
  StringaN Nome{};
  // 64 bits, since a 32-bit count would end at 2,147,483,647.
  int64_t Byte = 0;
  friend bool operator==(const VelAllegatoDaMessaggio&, const VelAllegatoDaMessaggio&) = default;
};
// Explicit specialisation of the contract; it has to be seen before any code instantiates
// VelContratto for this type.
template <>
struct VelContratto<VelAllegatoDaMessaggio> {
  static constexpr std::string_view kNome = "VelAllegatoDaMessaggio";
  // Member pointers tie each JSON name to its field, so a field added to the struct also needs an
  // entry here. Being inline, the variable can be defined in a header that several source files
  // include.
  static inline const auto Proprieta =
      std::tuple{json::Campo<VelAllegatoDaMessaggio, int32_t>{"Id", &VelAllegatoDaMessaggio::Id},
                 json::Campo<VelAllegatoDaMessaggio, int32_t>{"Indice", &VelAllegatoDaMessaggio::Indice},
                 json::Campo<VelAllegatoDaMessaggio, StringaN>{"Nome", &VelAllegatoDaMessaggio::Nome},
                 json::Campo<VelAllegatoDaMessaggio, int64_t>{"Byte", &VelAllegatoDaMessaggio::Byte}};
};

// The draft an outbox item was composed from.
struct VelBozza {
  // Members set to std::string() start as empty text, those with {} start as null. The two are
  // different states, so changing an initialiser changes what a fresh draft contains.
  StringaN AccountId = std::string();
  StringaN A = std::string();
  StringaN Cc = std::string();
  StringaN Ccn = std::string();
  StringaN Oggetto = std::string();
  StringaN Testo = std::string();
  Lista<std::string> FileAllegati = std::vector<std::string>{};
  Lista<VelAllegatoDaMessaggio> AllegatiDaMessaggio = std::vector<VelAllegatoDaMessaggio>{};
  // Starts null, unlike the address and text members above.
  StringaN InRispostaA{};
  Lista<std::string> Riferimenti = std::vector<std::string>{};
  // Null means no number at all, which stays distinct from 0; test for presence before using the
  // value.
  std::optional<int32_t> Risposta{};
  std::optional<int32_t> Inoltro{};
  StringaN CalendarioIcs{};
  StringaN CalendarioMetodo{};
  // Plain bools have no null state, and the bool reader in VelJson.cpp throws for anything but
  // true or false.
  bool Firma = false;
  bool Cifra = false;
  std::optional<int32_t> BozzaId{};
  StringaN Newsgroups = std::string();
  bool Chat = false;
  StringaN ChatGruppo = std::string();
  StringaN ChatNomeGruppo = std::string();
  // Memberwise comparison, lists and their order included, so a new field takes part without
  // further code.
  friend bool operator==(const VelBozza&, const VelBozza&) = default;
};
template <>
struct VelContratto<VelBozza> {
  static constexpr std::string_view kNome = "VelBozza";
  // The Campo type argument must name the exact member type, because it sits beside a pointer to
  // that member; changing the type of a field means changing it here too.
  static inline const auto Proprieta = std::tuple{
      json::Campo<VelBozza, StringaN>{"AccountId", &VelBozza::AccountId},
      json::Campo<VelBozza, StringaN>{"A", &VelBozza::A},
      json::Campo<VelBozza, StringaN>{"Cc", &VelBozza::Cc},
      json::Campo<VelBozza, StringaN>{"Ccn", &VelBozza::Ccn},
      json::Campo<VelBozza, StringaN>{"Oggetto", &VelBozza::Oggetto},
      json::Campo<VelBozza, StringaN>{"Testo", &VelBozza::Testo},
      json::Campo<VelBozza, Lista<std::string>>{"FileAllegati", &VelBozza::FileAllegati},
      json::Campo<VelBozza, Lista<VelAllegatoDaMessaggio>>{"AllegatiDaMessaggio", &VelBozza::AllegatiDaMessaggio},
      json::Campo<VelBozza, StringaN>{"InRispostaA", &VelBozza::InRispostaA},
      json::Campo<VelBozza, Lista<std::string>>{"Riferimenti", &VelBozza::Riferimenti},
      json::Campo<VelBozza, std::optional<int32_t>>{"Risposta", &VelBozza::Risposta},
      json::Campo<VelBozza, std::optional<int32_t>>{"Inoltro", &VelBozza::Inoltro},
      json::Campo<VelBozza, StringaN>{"CalendarioIcs", &VelBozza::CalendarioIcs},
      json::Campo<VelBozza, StringaN>{"CalendarioMetodo", &VelBozza::CalendarioMetodo},
      json::Campo<VelBozza, bool>{"Firma", &VelBozza::Firma},
      json::Campo<VelBozza, bool>{"Cifra", &VelBozza::Cifra},
      json::Campo<VelBozza, std::optional<int32_t>>{"BozzaId", &VelBozza::BozzaId},
      json::Campo<VelBozza, StringaN>{"Newsgroups", &VelBozza::Newsgroups},
      json::Campo<VelBozza, bool>{"Chat", &VelBozza::Chat},
      json::Campo<VelBozza, StringaN>{"ChatGruppo", &VelBozza::ChatGruppo},
      json::Campo<VelBozza, StringaN>{"ChatNomeGruppo", &VelBozza::ChatNomeGruppo}};
};

// One outbox item, the JSON file beside the queued message.
struct VelInUscita {
  // AccountId, Oggetto, Risposta and Inoltro also exist in the draft. They are independent copies,
  // and nothing in this struct keeps the two sides in step.
  StringaN AccountId = std::string();
  StringaN Mittente = std::string();
  // A fresh item has an empty list here, not a null one.
  Lista<std::string> Destinatari = std::vector<std::string>{};
  std::optional<int32_t> Risposta{};
  std::optional<int32_t> Inoltro{};
  // Starts at zero and is a plain number, so it has no "unknown" state.
  int32_t Tentativi = 0;
  StringaN Oggetto = std::string();
  // Null means that no time is set. Programmato is a separate flag, and the struct does not tie
  // the two together: code that sets one has to consider the other.
  std::optional<ODataOra> NonPrima{};
  bool Programmato = false;
  // Null means that the item has no draft, which differs from a draft whose fields are all empty.
  std::optional<VelBozza> Bozza{};
  // Why the last try did not leave (none after a network failure or before any try).
  StringaN Errore{};
  // Compares the nested draft as well, so two items that differ only in a draft field are unequal.
  friend bool operator==(const VelInUscita&, const VelInUscita&) = default;
};
template <>
struct VelContratto<VelInUscita> {
  // The type name is text and does not follow a rename of the struct.
  static constexpr std::string_view kNome = "VelInUscita";
  static inline const auto Proprieta =
      std::tuple{json::Campo<VelInUscita, StringaN>{"AccountId", &VelInUscita::AccountId},
                 json::Campo<VelInUscita, StringaN>{"Mittente", &VelInUscita::Mittente},
                 json::Campo<VelInUscita, Lista<std::string>>{"Destinatari", &VelInUscita::Destinatari},
                 json::Campo<VelInUscita, std::optional<int32_t>>{"Risposta", &VelInUscita::Risposta},
                 json::Campo<VelInUscita, std::optional<int32_t>>{"Inoltro", &VelInUscita::Inoltro},
                 json::Campo<VelInUscita, int32_t>{"Tentativi", &VelInUscita::Tentativi},
                 json::Campo<VelInUscita, StringaN>{"Oggetto", &VelInUscita::Oggetto},
                 json::Campo<VelInUscita, std::optional<ODataOra>>{"NonPrima", &VelInUscita::NonPrima},
                 json::Campo<VelInUscita, bool>{"Programmato", &VelInUscita::Programmato},
                 json::Campo<VelInUscita, std::optional<VelBozza>>{"Bozza", &VelInUscita::Bozza},
                 json::Campo<VelInUscita, StringaN>{"Errore", &VelInUscita::Errore}};
};

}  // namespace vel
