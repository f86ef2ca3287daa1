/*
 * Reads Teams chats and messages from Microsoft Graph and sends messages or opens one-to-one chats
 * there. The asynchronous methods fetch JSON through Http() and pass each list entry to LeggiChat
 * or LeggiMessaggio, which return none for entries to leave out, so one odd entry does not spoil
 * the list. Text from outside is encoded or checked before it goes into an address or a body.
 */
#include "chat/teams/OGraphTeams.h"

#include <algorithm>
#include <unordered_set>

#include "core/OTesto.h"
#include "core/OUrl.h"
#include "mailstore/mime/OHtmlText.h"

namespace vel {

namespace {

using json = OGraphHttp::Json_t;

// A time with or without offset; without one it is UTC.
std::optional<ODataOraOffset> Ora(const json& e, std::string_view nome) {
  // None when the field has no text or the text is no time.
  auto t = OGraphHttp::Testo(e, nome);
  return t ? ODataOraOffset::DaIso(*t) : std::nullopt;
}

// The pointer leads into e and holds only as long as e does. A missing field, a null or another
// type gives null.
const json* Oggetto(const json& e, std::string_view nome) {
  auto it = e.find(nome);
  return it != e.end() && it->is_object() ? &*it : nullptr;
}

// Stringa quotes the address for JSON only. The user also stands inside single quotes in that
// address, so a quote in it must already be doubled by the caller, as ChatConAsync does.
std::string Membro(const std::string& base, std::string_view utente) {
  return "{\"@odata.type\":\"#microsoft.graph.aadUserConversationMember\",\"roles\":[\"owner\"],"
         "\"user@odata.bind\":" +
         OGraphHttp::Stringa(base + "/users('" + std::string(utente) + "')") + "}";
}

}  // namespace

bool OGraphTeams::IndirizzoSemplice(std::string_view s) {
  return !s.empty() && std::none_of(s.begin(), s.end(), [](unsigned char c) {
    return c <= 0x20 || c == 0x7f || c == '/' || c == '?' || c == '#' || c == '%';
  });
}

// Only the id is required; other missing fields stay at their defaults.
std::optional<OTeamsChat> OGraphTeams::LeggiChat(const json& e) {
  if (!e.is_object()) return std::nullopt;
  auto id = OGraphHttp::Testo(e, "id");
  if (!id) return std::nullopt;
  OTeamsChat c;
  c.Id = *id;
  c.Argomento = OGraphHttp::Testo(e, "topic");
  if (auto tipo = OGraphHttp::Testo(e, "chatType")) c.Tipo = *tipo;
  c.Aggiornata = Ora(e, "lastUpdatedDateTime");
  auto membri = e.find("members");
  if (membri != e.end() && membri->is_array())
    for (const auto& m : *membri) {
      if (!m.is_object()) continue;
      auto nome = OGraphHttp::Testo(m, "displayName");
      // A member without a name is left out, one without a user id is kept with an empty id.
      if (nome && !nome->empty()) c.Membri.push_back({OGraphHttp::Testo(m, "userId").value_or(""), *nome});
    }
  return c;
}

std::optional<OTeamsMessaggio> OGraphTeams::LeggiMessaggio(const json& e, ODataOraOffset adesso) {
  if (!e.is_object()) return std::nullopt;
  auto id = OGraphHttp::Testo(e, "id");
  if (!id) return std::nullopt;
  auto tipo = e.find("messageType");
  // An entry without a type counts as a message; with any type other than "message" it is skipped.
  if (tipo != e.end() && !(tipo->is_string() && tipo->get<std::string>() == "message")) return std::nullopt;
  if (OGraphHttp::Testo(e, "deletedDateTime")) return std::nullopt;
  OTeamsMessaggio m;
  m.Id = *id;
  // When no user is given as sender, the author and its id stay empty and the message is still
  // kept.
  if (const json* da = Oggetto(e, "from"))
    if (const json* u = Oggetto(*da, "user")) {
      m.Autore = OGraphHttp::Testo(*u, "displayName").value_or("");
      m.AutoreId = OGraphHttp::Testo(*u, "id").value_or("");
    }
  if (const json* corpo = Oggetto(e, "body")) {
    m.Testo = OGraphHttp::Testo(*corpo, "content").value_or("");
    // Anything not marked as "text" is read as HTML, a missing type included.
    if (!testo::UgualeIgnoraCase(OGraphHttp::Testo(*corpo, "contentType").value_or(""), "text"))
      m.Testo = std::string(testo::Trim(OHtmlText::ToPlain(m.Testo)));
  }
  m.Ora = Ora(e, "createdDateTime").value_or(adesso);
  return m;
}

std::pair<std::string, std::string> OGraphTeams::IoAsync(std::stop_token token) const {
  const json me = Http().GetAsync("/me?$select=id,mail,userPrincipalName", token);
  // The mail address is preferred, then the principal name, then an empty text.
  std::string indirizzo =
      OGraphHttp::Testo(me, "mail").value_or(OGraphHttp::Testo(me, "userPrincipalName").value_or(""));
  return {OGraphHttp::Testo(me, "id").value_or(""), std::move(indirizzo)};
}

// Follows the pages until there is no next link or at least massimo chats are collected. The last
// page is kept whole, so the result can be longer: if a page of 3 yields 2 readable chats, the
// next may bring the total to 5. A massimo below 1 counts as 1.
std::vector<OTeamsChat> OGraphTeams::ChatAsync(int massimo, std::stop_token token) const {
  const OGraphHttp http = Http();
  const int pagina = std::clamp(massimo, 1, kPaginaMassima);
  std::vector<OTeamsChat> out;
  std::unordered_set<std::string> seguiti;
  std::string prossimo = "/me/chats?$expand=members&$top=" + std::to_string(pagina);
  for (;;) {
    const json p = http.GetAsync(prossimo, token);
    for (const auto& e : OGraphHttp::Valori(p))
      if (auto c = LeggiChat(e)) out.push_back(std::move(*c));
    auto link = OGraphHttp::Testo(p, "@odata.nextLink");
    if (!link || out.size() >= static_cast<size_t>(std::max(massimo, 1))) break;
    // A link met again would make the walk endless.
    if (!seguiti.insert(*link).second) throw OGraphException("link di Graph già seguito: " + *link);
    prossimo = *link;
  }
  return out;
}

// Asks for a single page; skipped entries are not made up for, so fewer than quanti may come back.
// The result runs from oldest to newest.
std::vector<OTeamsMessaggio> OGraphTeams::MessaggiAsync(const std::string& chat, int quanti,
                                                        std::stop_token token) const {
  const json p = Http().GetAsync(
      "/me/chats/" + url::Codifica(chat) + "/messages?$top=" + std::to_string(std::clamp(quanti, 1, kPaginaMassima)),
      token);
  // Taken once, so messages without a readable time in one answer share the same one.
  const ODataOraOffset adesso = ODataOraOffset::AdessoUtc();
  std::vector<OTeamsMessaggio> out;
  for (const auto& e : OGraphHttp::Valori(p))
    if (auto m = LeggiMessaggio(e, adesso)) out.push_back(std::move(*m));
  std::reverse(out.begin(), out.end());  // the service lists the newest first
  return out;
}

// Sent as plain text, so markup in it is not interpreted. Returns the new message's id, or an
// empty text when the answer has none.
std::string OGraphTeams::ScriviAsync(const std::string& chat, const std::string& testo, std::stop_token token) const {
  const json r =
      Http().JsonAsync("POST", "/chats/" + url::Codifica(chat) + "/messages",
                       "{\"body\":{\"contentType\":\"text\",\"content\":" + OGraphHttp::Stringa(testo) + "}}", token);
  return OGraphHttp::Testo(r, "id").value_or("");
}

std::string OGraphTeams::ChatConAsync(const std::string& io, const std::string& indirizzo,
                                      std::stop_token token) const {
  if (!IndirizzoSemplice(indirizzo)) throw OGraphException("indirizzo non valido per una chat: " + indirizzo);
  std::string altro;
  for (char c : indirizzo) altro += c == '\'' ? std::string("''") : std::string(1, c);
  const std::string corpo =
      "{\"chatType\":\"oneOnOne\",\"members\":[" + Membro(Base, io) + "," + Membro(Base, altro) + "]}";
  const json r = Http().JsonAsync("POST", "/chats", corpo, token);
  auto id = OGraphHttp::Testo(r, "id");
  // Without an id there is no chat to write to, so this is a failure and not an empty result.
  if (!id) throw OGraphException("risposta di Graph senza chat");
  return *id;
}

}  // namespace vel
