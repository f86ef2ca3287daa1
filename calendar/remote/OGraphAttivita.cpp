#include "calendar/remote/OGraphAttivita.h"

#include <cstdio>
#include <set>

#include "calendar/remote/OGraphInvio.h"
#include "core/OTesto.h"
#include "core/OUrl.h"
#include "core/OUtf8.h"

namespace vel {

namespace {

using Json = OGraphAttivita::Json;

constexpr std::string_view kMarca = "todo:";

// The date of a Graph date-time ("2027-01-15T00:00:00.0000000"), at 00:00.
std::optional<ODataOra> Data(const std::string& testo) {
  auto d = ODataOra::DaIso(testo);
  if (!d) return std::nullopt;
  // The first 19 characters, as in "2027-01-15T00:00:00", leave out fraction and zone suffix, so
  // the day kept is the one written. If they do not parse, the first reading stands.
  if (d->Tipo == ODataOraTipo::Utc) d = ODataOra{ODataOra::DaIso(testo.substr(0, 19)).value_or(*d).Ticks};
  // The day is only labelled local, not converted: 15 January stays 15 January whatever the local
  // zone.
  return ODataOra{d->Data().Ticks, ODataOraTipo::Locale};
}

// A date-time with offset; one without is UTC.
std::optional<ODataOraOffset> Istante(const std::string& testo) {
  auto d = ODataOra::DaIso(testo);
  if (!d) return std::nullopt;
  if (d->Tipo == ODataOraTipo::NonSpecificato) return ODataOraOffset{d->Ticks, 0};
  return ODataOraOffset::DaIso(testo);
}

}  // namespace

OGraphAttivita::OGraphAttivita(const OCalHttp& http, std::string base, FornitoreToken token,
                               std::function<void()> scarta)
    : http_(http), base_(std::move(base)), token_(std::move(token)), scarta_(std::move(scarta)) {
  // Reads the member base_, because the parameter `base` has already been moved from.
  origine_ = OGraphInvio::Origine(base_);
}

std::string OGraphAttivita::Lista(const std::string& elenco) const {
  return base_ + "/me/todo/lists/" + url::Codifica(elenco) + "/tasks";
}

std::string OGraphAttivita::Indirizzo(const std::string& elenco, const std::string& attivita) const {
  std::string id = attivita;
  if (id.size() > kMarca.size() - 1 && id.starts_with(kMarca)) id = id.substr(kMarca.size());
  return Lista(elenco) + "/" + url::Codifica(id);
}

OGraphAttivita::Json OGraphAttivita::InviaAsync(const std::string& metodo, const std::string& indirizzo,
                                                const std::optional<std::string>& corpo, std::stop_token token) const {
  net::ORichiestaHttp r;
  r.Metodo = metodo;
  r.Url = indirizzo;
  if (corpo) {
    r.Corpo = *corpo;
    r.Intestazioni.emplace_back("Content-Type", "application/json; charset=utf-8");
  }
  const auto risposta = OGraphInvio::Esegui(http_, origine_, std::move(r), token_, scarta_, token);
  if (risposta.Stato < 200 || risposta.Stato > 299)
    throw OGraphException(
        "To Do: " + std::to_string(risposta.Stato) + " " + std::string(utf8::TagliaUtf16(risposta.Corpo, 300)),
        int32_t(risposta.Stato));
  // An answer with no content, as a DELETE gives, becomes an empty object, so lookups on it find
  // nothing instead of the parser failing.
  if (testo::Trim(risposta.Corpo).empty()) return Json::object();
  try {
    return Json::parse(risposta.Corpo);
  } catch (const std::exception&) {
    // This error carries a 2xx status, so a status in an OGraphException does not by itself mean
    // that the server refused the request.
    throw OGraphException("To Do: risposta non leggibile (" + std::to_string(risposta.Stato) + ")",
                          int32_t(risposta.Stato));
  }
}

void OGraphAttivita::Pagine(std::string indirizzo, const std::function<void(const Json&)>& pagina,
                            std::stop_token token) const {
  std::set<std::string> visti;
  // A link already visited ends the loop quietly with the pages read so far, whereas too many
  // distinct links are an error: 1000 pages are fetched and the 1001st address throws.
  for (int n = 0; visti.insert(indirizzo).second; ++n) {
    if (n >= kMassimoPagine) throw OGraphException("To Do: troppe pagine");
    const Json j = InviaAsync("GET", indirizzo, std::nullopt, token);
    pagina(j);
    auto link = Testo(j, "@odata.nextLink");
    if (!link) return;
    indirizzo = *link;
  }
}

std::vector<OToDoElenco> OGraphAttivita::ElenchiAsync(std::stop_token token) const {
  std::vector<OToDoElenco> v;
  Pagine(
      base_ + "/me/todo/lists",
      [&](const Json& j) {
        for (const auto& e : Valori(j)) {
          auto id = Testo(e, "id");
          // An entry without an id could not be addressed later, so it is skipped; one without a
          // name shows its id.
          if (!id) continue;
          v.push_back({*id, Testo(e, "displayName").value_or(*id)});
        }
      },
      token);
  return v;
}

std::vector<OCalAttivita> OGraphAttivita::AttivitaAsync(const std::string& elenco, std::stop_token token) const {
  std::vector<OCalAttivita> v;
  Pagine(
      Lista(elenco) + "?$top=100",
      [&](const Json& j) {
        for (const auto& e : Valori(j))
          if (auto a = Attivita(e)) v.push_back(std::move(*a));
      },
      token);
  return v;
}

OCalAttivita OGraphAttivita::CreaAsync(const std::string& elenco, const OCalAttivita& a, std::stop_token token) const {
  auto creata = Attivita(InviaAsync("POST", Lista(elenco), Corpo(a), token));
  // Without an id in the answer the caller would have no Uid to update or delete the task by.
  if (!creata) throw OGraphException("risposta di Graph senza attivita'");
  return *creata;
}

// The whole body is sent, not just what changed, so an empty note or a missing due date in `a`
// overwrites the server's value.
void OGraphAttivita::AggiornaAsync(const std::string& elenco, const OCalAttivita& a, std::stop_token token) const {
  InviaAsync("PATCH", Indirizzo(elenco, a.Uid), Corpo(a), token);
}

void OGraphAttivita::EliminaAsync(const std::string& elenco, const std::string& attivita, std::stop_token token) const {
  try {
    InviaAsync("DELETE", Indirizzo(elenco, attivita), std::nullopt, token);
  } catch (const OGraphException& e) {
    if (e.Stato() != 404) throw;
  }
}

std::optional<OCalAttivita> OGraphAttivita::Attivita(const Json& e) {
  auto id = Testo(e, "id");
  if (!id) return std::nullopt;
  OCalAttivita a;
  a.Uid = std::string(kMarca) + *id;
  a.Titolo = Testo(e, "title").value_or("");
  a.Fatta = Testo(e, "status") == "completed";
  const auto importanza = Testo(e, "importance");
  a.Priorita = importanza == "high" ? 1 : importanza == "low" ? 9 : 0;
  // Indexing a const JSON object with a missing key is undefined, so contains must come first. `e`
  // is known to be an object here, since an id was found in it.
  if (e.contains("body"))
    if (auto c = Testo(e["body"], "content")) a.Note = testo::Trim(*c);
  if (e.contains("dueDateTime"))
    if (auto d = Testo(e["dueDateTime"], "dateTime"))
      if (auto data = Data(*d)) {
        a.Scadenza = data;
        a.SoloData = true;
      }
  if (auto m = Testo(e, "lastModifiedDateTime"))
    if (auto t = Istante(*m)) a.Modificata = *t;
  return a;
}

std::string OGraphAttivita::Corpo(const OCalAttivita& a) {
  Json j = Json::object();
  j["title"] = a.Titolo;
  j["body"] = Json{{"content", a.Note}, {"contentType", "text"}};
  j["status"] = a.Fatta ? "completed" : "notStarted";
  // Ten priorities fold into three: 1-4 high, 0 and 5 normal, 6-9 low. Attivita reads them back as
  // 1, 0 and 9, so a 3 sent as "high" returns as 1.
  j["importance"] = a.Priorita >= 1 && a.Priorita <= 4 ? "high" : a.Priorita > 5 ? "low" : "normal";
  if (a.Scadenza) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT00:00:00", a.Scadenza->Anno(), a.Scadenza->Mese(),
                  a.Scadenza->Giorno());
    // Midnight labelled UTC carries just the day; Data reads it back without conversion, so the
    // date survives the round trip.
    j["dueDateTime"] = Json{{"dateTime", buf}, {"timeZone", "UTC"}};
  } else {
    // An explicit null clears the due date in a PATCH; leaving the key out would keep the old one.
    j["dueDateTime"] = nullptr;
  }
  // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
  // throw.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const OGraphAttivita::Json& OGraphAttivita::Valori(const Json& e) {
  // Static because a reference is returned. In the other case the reference points into `e`, which
  // must outlive its use.
  static const Json vuoto = Json::array();
  if (!e.is_object() || !e.contains("value") || !e["value"].is_array()) return vuoto;
  return e["value"];
}

std::optional<std::string> OGraphAttivita::Testo(const Json& e, std::string_view nome) {
  if (!e.is_object()) return std::nullopt;
  auto it = e.find(std::string(nome));
  // A null or a number under the key counts as absent, so callers need not check types themselves.
  if (it == e.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace vel
