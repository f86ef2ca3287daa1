#pragma once
// The Teams chats of one work or school account over Microsoft Graph v1.0: who the user is, the
// chats with their members, a chat's newest messages, sending a text and the one-to-one chat with
// a person. No state between calls; authorization, throttling and errors are OGraphHttp's.
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "chat/teams/OTeamsChat.h"
#include "chat/teams/OTeamsMessaggio.h"
#include "protocols/graph/OGraphHttp.h"

namespace vel {

class OGraphTeams {
 public:
  static constexpr int kPaginaMassima = 50;

  explicit OGraphTeams(const net::OClienteHttp& http) : http_(http) {}

  std::string Base = "https://graph.microsoft.com/v1.0";
  OGraphHttp::FornitoreToken Autorizzazione;
  OGraphHttp::Pausa Pausa;  // the wait before a retry; none: a real one

  // The user's id and address ("mail", else "userPrincipalName").
  std::pair<std::string, std::string> IoAsync(std::stop_token token = {}) const;
  // At least `massimo` chats when there are so many (the last page is not cut).
  std::vector<OTeamsChat> ChatAsync(int massimo, std::stop_token token = {}) const;
  // The newest `quanti` (1 to 50) messages, oldest first; system events and deleted ones left out.
  std::vector<OTeamsMessaggio> MessaggiAsync(const std::string& chat, int quanti, std::stop_token token = {}) const;
  // The new message's id, "" when the answer names none.
  std::string ScriviAsync(const std::string& chat, const std::string& testo, std::stop_token token = {}) const;
  // The one-to-one chat of the user `io` (an id) with `indirizzo` (a plain address), new or found.
  std::string ChatConAsync(const std::string& io, const std::string& indirizzo, std::stop_token token = {}) const;

  // Whether an address may go into a user reference: no blanks, controls, "/", "?", "#" or "%".
  static bool IndirizzoSemplice(std::string_view indirizzo);
  // One element of a chat list or of a message list; none for one that has no id (or a message
  // that is a system event or deleted).
  static std::optional<OTeamsChat> LeggiChat(const OGraphHttp::Json_t& elemento);
  static std::optional<OTeamsMessaggio> LeggiMessaggio(const OGraphHttp::Json_t& elemento, ODataOraOffset adesso);

 private:
  OGraphHttp Http() const { return OGraphHttp(http_, Base, Autorizzazione, Pausa); }

  const net::OClienteHttp& http_;
};

}  // namespace vel
