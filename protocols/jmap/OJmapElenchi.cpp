// The reading operations of the JMAP client: mailboxes, the complete listing and the changes.
#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "protocols/jmap/OJmapClient.h"

namespace vel {

namespace {

using json = nlohmann::ordered_json;  // answers keep the order of their members
using ojson = nlohmann::ordered_json;

constexpr int kMaxChiamateModifiche = 1000;

ojson Proprieta() { return OJmapClient::Elenco({"id", "blobId", "mailboxIds", "keywords"}); }

}  // namespace

std::optional<OJmapEmail> OJmapClient::Email(const json& elemento) {
  auto id = Testo(elemento, "id");
  auto blob = Testo(elemento, "blobId");
  if (!id || !blob) return std::nullopt;
  return OJmapEmail{std::move(*id), std::move(*blob), Chiavi(elemento, "mailboxIds"), Chiavi(elemento, "keywords")};
}

std::vector<std::string> OJmapClient::Chiavi(const json& elemento, std::string_view nome) {
  std::vector<std::string> v;
  if (!elemento.is_object()) return v;
  const auto m = elemento.find(nome);
  if (m == elemento.end() || !m->is_object()) return v;
  for (const auto& [k, valore] : m->items())
    if (valore.is_boolean() && valore.get<bool>()) v.push_back(k);
  return v;
}

std::vector<OJmapCasella> OJmapClient::CaselleAsync(std::stop_token token) {
  ojson chiamate = ojson::array();
  chiamate.push_back(Chiamata(
      "Mailbox/get",
      ojson{{"accountId", IdAccount}, {"ids", nullptr}, {"properties", Elenco({"id", "name", "parentId", "role"})}},
      "m"));
  const json risposta = ChiamaAsync(std::move(chiamate), std::nullopt, token);
  std::vector<OJmapCasella> caselle;
  for (const auto& e : Lista(Risposta(risposta, "m"), "list")) {
    auto id = Testo(e, "id");
    if (!id) continue;
    auto nome = Testo(e, "name");
    caselle.push_back({*id, nome ? std::move(*nome) : *id, Testo(e, "parentId"), Testo(e, "role")});
  }
  return caselle;
}

std::pair<std::vector<OJmapEmail>, std::string> OJmapClient::TuttiAsync(std::stop_token token, bool* completo) {
  if (completo) *completo = false;
  std::vector<OJmapEmail> elenco;
  std::optional<std::string> stato;
  std::unordered_set<std::string> visti;
  int64_t posizione = 0;
  for (;;) {
    ojson chiamate = ojson::array();
    chiamate.push_back(
        Chiamata("Email/query",
                 ojson{{"accountId", IdAccount},
                       {"position", posizione},
                       {"limit", Pagina},
                       {"calculateTotal", true},
                       {"sort", ojson::array({ojson{{"property", "receivedAt"}, {"isAscending", false}}})}},
                 "q"));
    chiamate.push_back(Chiamata("Email/get",
                                ojson{{"accountId", IdAccount},
                                      {"properties", Proprieta()},
                                      {"#ids", ojson{{"resultOf", "q"}, {"name", "Email/query"}, {"path", "/ids"}}}},
                                "g"));
    auto risposte = ChiamaPaginaAsync(std::move(chiamate), token);
    auto& g = OJmapPagina::Risposta(risposte, "g");
    if (!stato) stato = g.Stato.value_or("");
    const auto& q = OJmapPagina::Risposta(risposte, "q");
    // A server that keeps answering with a page already seen would never end the listing.
    bool nuova = q.ElementiIds == 0;
    for (const auto& id : q.Ids)
      if (visti.insert(id).second) nuova = true;
    if (!nuova) throw OJmapException("elenco JMAP ripetuto alla posizione " + std::to_string(posizione));
    std::move(g.Elenco.begin(), g.Elenco.end(), std::back_inserter(elenco));
    posizione += static_cast<int64_t>(q.ElementiIds);
    if (q.Totale && posizione >= static_cast<int64_t>(*q.Totale)) {
      if (completo) *completo = true;
      break;
    }
    if (q.ElementiIds == 0) break;
  }
  return {std::move(elenco), std::move(*stato)};
}

OJmapModifiche OJmapClient::ModificheAsync(const std::string& stato, std::stop_token token) {
  OJmapModifiche modifiche;
  modifiche.Stato = stato;
  std::vector<std::string> cambiate;
  for (int chiamate = 0; chiamate < kMaxChiamateModifiche; ++chiamate) {
    ojson c = ojson::array();
    c.push_back(Chiamata("Email/changes",
                         ojson{{"accountId", IdAccount}, {"sinceState", modifiche.Stato}, {"maxChanges", Pagina}},
                         "c"));
    auto risposte = ChiamaPaginaAsync(std::move(c), token);
    auto& r = OJmapPagina::Risposta(risposte, "c");
    std::move(r.Create.begin(), r.Create.end(), std::back_inserter(cambiate));
    std::move(r.Aggiornate.begin(), r.Aggiornate.end(), std::back_inserter(cambiate));
    std::move(r.Distrutte.begin(), r.Distrutte.end(), std::back_inserter(modifiche.Eliminate));
    if (r.NuovoStato) modifiche.Stato = std::move(*r.NuovoStato);
    if (!r.AltreModifiche) break;
  }
  std::unordered_set<std::string> presi(modifiche.Eliminate.begin(), modifiche.Eliminate.end());
  ojson lotto = ojson::array();
  for (auto& id : cambiate) {
    if (!presi.insert(id).second) continue;
    lotto.push_back(std::move(id));
    if (lotto.size() >= static_cast<size_t>(Pagina)) {
      LeggiAsync(std::move(lotto), modifiche.Cambiate, token);
      lotto = ojson::array();
    }
  }
  if (!lotto.empty()) LeggiAsync(std::move(lotto), modifiche.Cambiate, token);
  return modifiche;
}

void OJmapClient::LeggiAsync(ojson ids, std::vector<OJmapEmail>& elenco, std::stop_token token) {
  ojson chiamate = ojson::array();
  chiamate.push_back(Chiamata(
      "Email/get", ojson{{"accountId", IdAccount}, {"ids", std::move(ids)}, {"properties", Proprieta()}}, "g"));
  auto risposte = ChiamaPaginaAsync(std::move(chiamate), token);
  auto& g = OJmapPagina::Risposta(risposte, "g");
  std::move(g.Elenco.begin(), g.Elenco.end(), std::back_inserter(elenco));
}

}  // namespace vel
