// The writing operations of the JMAP client: keywords, moves, destroys, mailboxes, import, sending.
#include <algorithm>
#include <cctype>

#include "protocols/jmap/OJmapClient.h"

namespace vel {

namespace {

using json = nlohmann::ordered_json;  // answers keep the order of their members
using ojson = nlohmann::ordered_json;

bool UgualiSenzaMaiuscole(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// The entry of a creation the answer reports as made; none when it does not.
const json* Creato(const json& argomenti, std::string_view idCreazione) {
  if (!argomenti.is_object()) return nullptr;
  const auto c = argomenti.find("created");
  if (c == argomenti.end() || !c->is_object()) return nullptr;
  const auto voce = c->find(idCreazione);
  return voce == c->end() ? nullptr : &*voce;
}

// The identity the sender may send as: one with the same address, else a "*@domain" one for its
// domain; the first stands in only when it names no address (servers that keep one blank identity).
const OJmapClient::OJmapIdentita* IdentitaDi(const std::vector<OJmapClient::OJmapIdentita>& identita,
                                             std::string_view mittente) {
  for (const auto& i : identita)
    if (UgualiSenzaMaiuscole(i.Email, mittente)) return &i;
  const auto chiocciola = mittente.rfind('@');
  if (chiocciola != std::string_view::npos)
    for (const auto& i : identita)
      if (i.Email.size() > 2 && i.Email.starts_with("*@") &&
          UgualiSenzaMaiuscole(std::string_view(i.Email).substr(2), mittente.substr(chiocciola + 1)))
        return &i;
  if (identita.front().Email.empty()) return &identita.front();
  return nullptr;
}

}  // namespace

void OJmapClient::AggiornaAsync(const std::string& idEmail, ojson patch, std::stop_token token) {
  ojson chiamate = ojson::array();
  chiamate.push_back(
      Chiamata("Email/set", ojson{{"accountId", IdAccount}, {"update", ojson{{idEmail, std::move(patch)}}}}, "s"));
  const json risposta = ChiamaAsync(std::move(chiamate), std::nullopt, token);
  ControllaSet(Risposta(risposta, "s"), "notUpdated", idEmail);
}

void OJmapClient::ParolaChiaveAsync(const std::string& idEmail, const std::string& parola, bool imposta,
                                    std::stop_token token) {
  ojson valore = imposta ? ojson(true) : ojson(nullptr);
  AggiornaAsync(idEmail, ojson{{"keywords/" + Puntatore(parola), std::move(valore)}}, std::move(token));
}

void OJmapClient::SpostaAsync(const std::string& idEmail, const std::string& idCasella, std::stop_token token) {
  AggiornaAsync(idEmail, ojson{{"mailboxIds", ojson{{idCasella, true}}}}, std::move(token));
}

void OJmapClient::EliminaAsync(const std::string& idEmail, std::stop_token token) {
  ojson chiamate = ojson::array();
  chiamate.push_back(Chiamata("Email/set", ojson{{"accountId", IdAccount}, {"destroy", ojson::array({idEmail})}}, "s"));
  const json risposta = ChiamaAsync(std::move(chiamate), std::nullopt, token);
  ControllaSet(Risposta(risposta, "s"), "notDestroyed", idEmail, "notFound");
}

std::string OJmapClient::CreaCasellaAsync(const std::optional<std::string>& idPadre, const std::string& nome,
                                          std::stop_token token) {
  ojson casella = ojson{{"name", nome}, {"parentId", idPadre ? ojson(*idPadre) : ojson(nullptr)}};
  ojson chiamate = ojson::array();
  chiamate.push_back(
      Chiamata("Mailbox/set", ojson{{"accountId", IdAccount}, {"create", ojson{{"c", std::move(casella)}}}}, "m"));
  const json risposta = ChiamaAsync(std::move(chiamate), std::nullopt, token);
  const json& m = Risposta(risposta, "m");
  if (const json* c = Creato(m, "c"))
    if (auto id = Testo(*c, "id")) return std::move(*id);
  throw OJmapException("casella non creata: " + Motivo(m, "notCreated", "c"), "notCreated");
}

void OJmapClient::RinominaCasellaAsync(const std::string& idCasella, const std::string& nome, std::stop_token token) {
  ojson chiamate = ojson::array();
  chiamate.push_back(Chiamata(
      "Mailbox/set", ojson{{"accountId", IdAccount}, {"update", ojson{{idCasella, ojson{{"name", nome}}}}}}, "m"));
  const json risposta = ChiamaAsync(std::move(chiamate), std::nullopt, token);
  ControllaSet(Risposta(risposta, "m"), "notUpdated", idCasella);
}

void OJmapClient::EliminaCasellaAsync(const std::string& idCasella, std::stop_token token) {
  ojson chiamate = ojson::array();
  chiamate.push_back(Chiamata(
      "Mailbox/set",
      ojson{{"accountId", IdAccount}, {"destroy", ojson::array({idCasella})}, {"onDestroyRemoveEmails", true}}, "m"));
  const json risposta = ChiamaAsync(std::move(chiamate), std::nullopt, token);
  ControllaSet(Risposta(risposta, "m"), "notDestroyed", idCasella, "notFound");
}

std::string OJmapClient::ImportaAsync(std::string_view messaggio, const std::string& idCasella,
                                      const std::vector<std::string>& parole, std::stop_token token) {
  const std::string blob = CaricaAsync(messaggio, token);
  ojson chiavi = ojson::object();
  for (const auto& p : parole) chiavi[p] = true;
  ojson email = ojson{{"blobId", blob}, {"mailboxIds", ojson{{idCasella, true}}}, {"keywords", std::move(chiavi)}};
  ojson chiamate = ojson::array();
  chiamate.push_back(
      Chiamata("Email/import", ojson{{"accountId", IdAccount}, {"emails", ojson{{"e", std::move(email)}}}}, "i"));
  const json risposta = ChiamaAsync(std::move(chiamate), std::nullopt, token);
  const json& i = Risposta(risposta, "i");
  if (const json* e = Creato(i, "e"))
    if (auto id = Testo(*e, "id")) return std::move(*id);
  throw OJmapException("importazione rifiutata: " + Motivo(i, "notCreated", "e"), "notCreated");
}

std::string OJmapClient::InviaAsync(std::string_view messaggio, const std::string& mittente,
                                    const std::vector<std::string>& destinatari, const std::string& idCasella,
                                    std::stop_token token) {
  if (!PuoInviare) throw OJmapException("il server JMAP non permette l'invio", "forbidden");
  if (Identita.empty()) throw OJmapException("nessuna identità di invio sul server", "forbidden");
  const OJmapIdentita* identita = IdentitaDi(Identita, mittente);
  if (!identita) throw OJmapException("nessuna identità di invio per il mittente " + mittente, "forbiddenFrom");
  const std::string idIdentita = identita->Id;
  const std::string idEmail = ImportaAsync(messaggio, idCasella, {"$seen"}, token);
  ojson rcpt = ojson::array();
  for (const auto& d : destinatari) rcpt.push_back(ojson{{"email", d}});
  ojson busta = ojson{{"mailFrom", ojson{{"email", mittente}}}, {"rcptTo", std::move(rcpt)}};
  ojson invio = ojson{{"identityId", idIdentita}, {"emailId", idEmail}, {"envelope", std::move(busta)}};
  ojson chiamate = ojson::array();
  chiamate.push_back(Chiamata("EmailSubmission/set",
                              ojson{{"accountId", IdAccount}, {"create", ojson{{"s", std::move(invio)}}}}, "s"));
  const json risposta = ChiamaAsync(std::move(chiamate), "urn:ietf:params:jmap:submission", token);
  const json& s = Risposta(risposta, "s");
  if (Creato(s, "s")) return idEmail;
  const std::string motivo = Motivo(s, "notCreated", "s");
  EliminaAsync(idEmail, token);
  throw OJmapException("invio rifiutato: " + motivo, "notCreated");
}

}  // namespace vel
