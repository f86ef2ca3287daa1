/*
 * Defines four account records and, beside each, the contract that VelJson walks to write, read,
 * hash and print it. Reading starts from a default-constructed record, so a member found in the
 * file replaces its default and an absent one keeps it. The names in a contract are the stored
 * format, and their order is the order in the file. Computed entries call the record's own
 * methods, so the values written follow the stored fields.
 */
#pragma once
// The chat engines' account records (IRC, Matrix, Teams, XMPP) and their JSON contracts.
// The secret-store key is written for reference and recomputed from `Id`: it is skipped when read.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ODataOra.h"
#include "core/records/VelEnumerazioni.h"
#include "core/records/VelJson.h"

namespace vel {

// An IRC server entry of "irc.json".
struct VelServerIrc {
  // Ten random hexadecimal digits, drawn anew for each default-constructed record. A file entry
  // without this member therefore gets a different id at each load until it is saved, while an
  // explicit JSON null leaves the id absent.
  StringaN Id = json::IdNuovo(10);
  StringaN Nome = std::string();
  StringaN Host = std::string();
  // 6697 is the customary port for IRC over TLS, matching the default of `Tls`. The two fields are
  // independent: turning `Tls` off leaves the port as it is.
  int32_t Porta = 6697;
  bool Tls = true;
  StringaN Nick = std::string();
  StringaN NomeReale = std::string();
  StringaN UtenteSasl = std::string();
  // Only this flag is part of the record; the password itself is not a member, so it does not
  // reach the JSON text.
  bool ConPassword = false;
  // A JSON null makes the list absent, which does not compare equal to an empty list.
  Lista<std::string> Canali = std::vector<std::string>{};
  bool Attivo = true;
  // The id "0a1b2c3d4e" gives "irc-0a1b2c3d4e"; an absent id gives just "irc-", so records without
  // one share a key. Changing `Id` changes the key.
  std::string ChiaveSegreto() const { return "irc-" + Id.value_or(""); }
  // An empty name counts as absent and falls back to `Host`, which may itself be null.
  StringaN Mostra() const { return Nome && !Nome->empty() ? Nome : Host; }
  // `Id` takes part in the comparison, so two entries with the same settings but different ids are
  // unequal.
  friend bool operator==(const VelServerIrc&, const VelServerIrc&) = default;
};
template <>
struct VelContratto<VelServerIrc> {
  static constexpr std::string_view kNome = "VelServerIrc";
  // Renaming an entry here makes the reader skip the old member as unknown, and the field then
  // keeps its default.
  static inline const auto Proprieta =
      std::tuple{json::Campo<VelServerIrc, StringaN>{"Id", &VelServerIrc::Id},
                 json::Campo<VelServerIrc, StringaN>{"Nome", &VelServerIrc::Nome},
                 json::Campo<VelServerIrc, StringaN>{"Host", &VelServerIrc::Host},
                 json::Campo<VelServerIrc, int32_t>{"Porta", &VelServerIrc::Porta},
                 json::Campo<VelServerIrc, bool>{"Tls", &VelServerIrc::Tls},
                 json::Campo<VelServerIrc, StringaN>{"Nick", &VelServerIrc::Nick},
                 json::Campo<VelServerIrc, StringaN>{"NomeReale", &VelServerIrc::NomeReale},
                 json::Campo<VelServerIrc, StringaN>{"UtenteSasl", &VelServerIrc::UtenteSasl},
                 json::Campo<VelServerIrc, bool>{"ConPassword", &VelServerIrc::ConPassword},
                 json::Campo<VelServerIrc, Lista<std::string>>{"Canali", &VelServerIrc::Canali},
                 json::Campo<VelServerIrc, bool>{"Attivo", &VelServerIrc::Attivo},
                 json::Calcolata<VelServerIrc, std::string>{"ChiaveSegreto",
                                                            [](const VelServerIrc& r) { return r.ChiaveSegreto(); }},
                 json::Calcolata<VelServerIrc, StringaN>{"Mostra", [](const VelServerIrc& r) { return r.Mostra(); }}};
};

// A Matrix account of "matrix.json".
struct VelAccountMatrix {
  StringaN Id = json::IdNuovo(10);
  StringaN Utente = std::string();
  StringaN Server = std::string();
  // Setting an existing key replaces its value in place. Equality follows insertion order, so the
  // same pairs in another order make two accounts unequal.
  std::optional<ODizionario<std::string>> Stanze = ODizionario<std::string>{};
  Lista<std::string> Dirette = std::vector<std::string>{};
  bool Attivo = true;
  // The prefix differs per record type, so equal ids in two engines still give distinct keys.
  std::string ChiaveSegreto() const { return "matrix-" + Id.value_or(""); }
  friend bool operator==(const VelAccountMatrix&, const VelAccountMatrix&) = default;
};
template <>
struct VelContratto<VelAccountMatrix> {
  static constexpr std::string_view kNome = "VelAccountMatrix";
  static inline const auto Proprieta = std::tuple{
      json::Campo<VelAccountMatrix, StringaN>{"Id", &VelAccountMatrix::Id},
      json::Campo<VelAccountMatrix, StringaN>{"Utente", &VelAccountMatrix::Utente},
      json::Campo<VelAccountMatrix, StringaN>{"Server", &VelAccountMatrix::Server},
      json::Campo<VelAccountMatrix, std::optional<ODizionario<std::string>>>{"Stanze", &VelAccountMatrix::Stanze},
      json::Campo<VelAccountMatrix, Lista<std::string>>{"Dirette", &VelAccountMatrix::Dirette},
      json::Campo<VelAccountMatrix, bool>{"Attivo", &VelAccountMatrix::Attivo},
      json::Calcolata<VelAccountMatrix, std::string>{"ChiaveSegreto",
                                                     [](const VelAccountMatrix& r) { return r.ChiaveSegreto(); }}};
};

// A Teams account of "teams.json".
struct VelAccountTeams {
  StringaN Id = json::IdNuovo(10);
  StringaN Indirizzo = std::string();
  StringaN IdUtente = std::string();
  bool Attivo = true;
  std::string ChiaveSegreto() const { return "teams-" + Id.value_or(""); }
  friend bool operator==(const VelAccountTeams&, const VelAccountTeams&) = default;
};
template <>
struct VelContratto<VelAccountTeams> {
  static constexpr std::string_view kNome = "VelAccountTeams";
  static inline const auto Proprieta =
      std::tuple{json::Campo<VelAccountTeams, StringaN>{"Id", &VelAccountTeams::Id},
                 json::Campo<VelAccountTeams, StringaN>{"Indirizzo", &VelAccountTeams::Indirizzo},
                 json::Campo<VelAccountTeams, StringaN>{"IdUtente", &VelAccountTeams::IdUtente},
                 json::Campo<VelAccountTeams, bool>{"Attivo", &VelAccountTeams::Attivo},
                 json::Calcolata<VelAccountTeams, std::string>{
                     "ChiaveSegreto", [](const VelAccountTeams& r) { return r.ChiaveSegreto(); }}};
};

// An XMPP account of "xmpp.json"; `Porta` 0 is the protocol's default.
struct VelAccountXmpp {
  StringaN Id = json::IdNuovo(10);
  StringaN Jid = std::string();
  StringaN Server = std::string();
  // Zero is stored as it stands; replacing it with a real port is left to the code that connects.
  int32_t Porta = 0;
  bool TlsDiretto = false;
  StringaN Nick = std::string();
  Lista<std::string> Stanze = std::vector<std::string>{};
  bool Attivo = true;
  std::string ChiaveSegreto() const { return "xmpp-" + Id.value_or(""); }
  // A non-empty `Nick` wins; otherwise the name comes from `Jid`, and the result is null when that
  // is absent too.
  StringaN NickStanze() const {
    if (Nick && !Nick->empty()) return Nick;
    if (!Jid) return std::nullopt;
    // "anna@host" gives "anna". Without an "@", `find` returns npos and `substr` keeps the whole
    // text, so an empty `Jid` gives an empty string, not null.
    return Jid->substr(0, Jid->find('@'));
  }
  friend bool operator==(const VelAccountXmpp&, const VelAccountXmpp&) = default;
};
template <>
struct VelContratto<VelAccountXmpp> {
  static constexpr std::string_view kNome = "VelAccountXmpp";
  // `NickStanze` is written with its fallback already applied, while `Nick` keeps what was stored,
  // so reading the file back does not turn the derived name into a chosen one.
  static inline const auto Proprieta = std::tuple{
      json::Campo<VelAccountXmpp, StringaN>{"Id", &VelAccountXmpp::Id},
      json::Campo<VelAccountXmpp, StringaN>{"Jid", &VelAccountXmpp::Jid},
      json::Campo<VelAccountXmpp, StringaN>{"Server", &VelAccountXmpp::Server},
      json::Campo<VelAccountXmpp, int32_t>{"Porta", &VelAccountXmpp::Porta},
      json::Campo<VelAccountXmpp, bool>{"TlsDiretto", &VelAccountXmpp::TlsDiretto},
      json::Campo<VelAccountXmpp, StringaN>{"Nick", &VelAccountXmpp::Nick},
      json::Campo<VelAccountXmpp, Lista<std::string>>{"Stanze", &VelAccountXmpp::Stanze},
      json::Campo<VelAccountXmpp, bool>{"Attivo", &VelAccountXmpp::Attivo},
      json::Calcolata<VelAccountXmpp, std::string>{"ChiaveSegreto",
                                                   [](const VelAccountXmpp& r) { return r.ChiaveSegreto(); }},
      json::Calcolata<VelAccountXmpp, StringaN>{"NickStanze", [](const VelAccountXmpp& r) { return r.NickStanze(); }}};
};

using ListVelServerIrc = std::vector<VelServerIrc>;
using ListVelAccountMatrix = std::vector<VelAccountMatrix>;
using ListVelAccountTeams = std::vector<VelAccountTeams>;
using ListVelAccountXmpp = std::vector<VelAccountXmpp>;

}  // namespace vel
