// CardDAV discovery and REPORT, People and Graph contact pages.
#include "engine/contatti/rubriche/ORubricheRemote.h"

#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <unordered_set>

#include "core/OBase64.h"
#include "core/OTesto.h"
#include "core/OUrl.h"
#include "core/OUtf8.h"
#include "mailstore/formati/OVCard.h"

namespace vel {

namespace {

using json = nlohmann::json;
// Reads contacts from CardDAV servers, from Google's People API and from Microsoft Graph, and
// turns them into one common record. For CardDAV, RubricheAsync finds the user's books by
// following the principal and its home set, and ContattiCardDavAsync downloads the cards of one
// book. The two JSON services are walked page by page up to a page limit. Every request goes
// through Invia, which asks the Autorizzazione callback for a header. Statuses outside 2xx become
// ORubricaException with the status, which ProprietaAsync partly absorbs so that discovery can go
// on.
constexpr std::string_view kDav = "DAV:";
constexpr std::string_view kCardDav = "urn:ietf:params:xml:ns:carddav";

// pugixml keeps the prefix in the name and knows nothing of namespaces: "d:href" gives "href", and
// a name without a prefix is returned whole.
std::string_view NomeLocale(const pugi::xml_node& n) {
  std::string_view s = n.name();
  auto p = s.find(':');
  return p == std::string_view::npos ? s : s.substr(p + 1);
}

// The namespace of an element, resolved through the xmlns declarations of it and its ancestors.
std::string_view Spazio(const pugi::xml_node& n) {
  // For "card:address-data" the attribute sought is "xmlns:card", for "response" it is "xmlns".
  // The nearest declaration going upwards wins, and an undeclared prefix gives an empty view. The
  // view points into the document and is valid only as long as that lives.
  std::string_view s = n.name();
  auto p = s.find(':');
  const std::string attributo = p == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(s.substr(0, p));
  for (auto a = n; a; a = a.parent())
    if (auto x = a.attribute(attributo.c_str())) return x.value();
  return {};
}

bool E(const pugi::xml_node& n, std::string_view spazio, std::string_view nome) {
  // Servers choose their own prefixes, so "D:response" and a plain "response" under a default DAV:
  // namespace must both match. The cheap checks come before the climb through the ancestors.
  return n.type() == pugi::node_element && NomeLocale(n) == nome && Spazio(n) == spazio;
}

// Every element below `radice` in document order, without recursion.
template <class F>
void Ogni(const pugi::xml_node& radice, F&& f) {
  // The callback returns false to end the walk, and `radice` itself is not passed to it. For a
  // root holding a(b, c) and d the order is a, b, c, d. Avoiding recursion keeps a deeply nested
  // answer from using up the stack.
  pugi::xml_node n = radice.first_child();
  while (n) {
    if (n.type() == pugi::node_element && !f(n)) return;
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != radice && !n.next_sibling()) n = n.parent();
    // Climbing stops at `radice`, so a search inside one response never runs on into the next.
    if (!n || n == radice) return;
    n = n.next_sibling();
  }
}

pugi::xml_node Primo(const pugi::xml_node& radice, std::string_view spazio, std::string_view nome) {
  // Stays a null node when nothing matches, which callers test as false.
  pugi::xml_node trovato;
  Ogni(radice, [&](const pugi::xml_node& n) {
    if (!E(n, spazio, nome)) return true;
    trovato = n;
    return false;
  });
  return trovato;
}

std::string HrefFiglio(const pugi::xml_node& n) {
  // Looks at direct children only, so a response yields its own href and not one nested in its
  // properties.
  for (auto c : n.children())
    if (E(c, kDav, "href")) return std::string(testo::Trim(c.text().get()));
  return {};
}

bool StessaOrigine(const OUrl& a, const OUrl& b) { return a.Origine() == b.Origine(); }

OUrl Assoluto(const std::string& indirizzo) {
  auto u = OUrl::Leggi(indirizzo);
  // Raised without a status, as no server has answered.
  if (!u || (u->Schema != "http" && u->Schema != "https"))
    throw ORubricaException("indirizzo non valido: " + indirizzo);
  return *u;
}

// A reference resolved against `base`, kept only when it stays on the base's origin.
std::optional<OUrl> Risolto(const OUrl& base, std::string_view riferimento) {
  auto u = base.Risolvi(riferimento);
  // An absolute path such as "/books/me/" stays on the base's origin and is kept. A full address
  // on another host, port or scheme gives nothing.
  if (!u || !StessaOrigine(*u, base)) return std::nullopt;
  return u;
}

std::optional<std::string> Testo(const json& e, const char* nome) {
  if (!e.is_object()) return std::nullopt;
  auto it = e.find(nome);
  // A field of another type, null included, counts as absent, so one odd field does not fail the
  // whole page. An empty string is still returned, and callers that mind must check for it.
  if (it == e.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string Primo(const json& e, const char* elenco, const char* campo) {
  if (!e.is_object()) return {};
  auto it = e.find(elenco);
  if (it == e.end() || !it->is_array()) return {};
  // Empty entries are passed over: the values "" and "Studio" give "Studio".
  for (const auto& v : *it)
    if (auto t = Testo(v, campo); t && !t->empty()) return *t;
  return {};
}

std::vector<std::string> Tutti(const json& e, const char* elenco, const char* campo) {
  std::vector<std::string> out;
  if (!e.is_object()) return out;
  auto it = e.find(elenco);
  if (it == e.end() || !it->is_array()) return out;
  // Keeps the order of the source and drops exact repeats. The comparison is case-sensitive, so
  // two spellings of one address both stay.
  for (const auto& v : *it)
    if (auto t = Testo(v, campo); t && !t->empty() && std::find(out.begin(), out.end(), *t) == out.end())
      out.push_back(*t);
  return out;
}

// For arrays of plain strings, where Tutti expects arrays of objects. Repeats are kept.
std::vector<std::string> Elenco(const json& e, const char* elenco) {
  std::vector<std::string> out;
  if (!e.is_object()) return out;
  auto it = e.find(elenco);
  if (it == e.end() || !it->is_array()) return out;
  for (const auto& v : *it)
    if (v.is_string() && !v.get_ref<const std::string&>().empty()) out.push_back(v.get<std::string>());
  return out;
}

// The array of a page, empty when absent; present but no array fails the download.
const json& Voci(const json& radice, const char* nome) {
  // Static because the function returns a reference, which must remain valid after the call. In
  // the other case the reference points into `radice`, which the caller has to keep alive.
  static const json vuoto = json::array();
  if (!radice.is_object()) throw json::type_error::create(302, "la pagina non è un oggetto JSON", &radice);
  auto it = radice.find(nome);
  if (it == radice.end()) return vuoto;
  if (!it->is_array()) throw json::type_error::create(302, std::string("\"") + nome + "\" non è un elenco", &*it);
  return *it;
}

}  // namespace

std::string OContattoRemoto::ToString() const {
  return Id + " " + Nome + " [" + testo::Unisci(Email, ", ") + "] [" + testo::Unisci(Telefoni, ", ") + "] " +
         Organizzazione + " " + Soprannome;
}

ORubricheRemote::ORubricheRemote(const net::OClienteHttp& http) : http_(http) {}

std::string ORubricheRemote::Basic(const std::string& utente, const std::string& password) {
  return "Basic " + base64::Codifica(utente + ":" + password);
}

net::ORispostaHttp ORubricheRemote::Invia(net::ORichiestaHttp richiesta, std::stop_token token) {
  // Asked again for every request, so a walk over many pages can pick up a renewed token midway.
  // When the callback is unset or returns nothing, no header is added.
  if (Autorizzazione)
    if (auto a = Autorizzazione(token)) richiesta.Intestazioni.emplace_back("Authorization", *a);
  auto risposta = http_.Esegui(std::move(richiesta), token);
  return risposta;
}

void ORubricheRemote::XmlAsync(pugi::xml_document& doc, const std::string& metodo, const std::string& indirizzo,
                               const std::string& profondita, const std::string& corpo, size_t massimo,
                               std::stop_token token) {
  // Checked before sending, so a malformed address never causes a request. The parsed form is
  // otherwise used only for the path in the error text.
  const OUrl u = Assoluto(indirizzo);
  net::ORichiestaHttp r;
  r.Metodo = metodo;
  r.Url = indirizzo;
  r.Corpo = corpo;
  r.CorpoMassimo = massimo;
  r.MaxRedirect = 3;  // the client's own cap and origin rules still hold
  r.Intestazioni = {{"Content-Type", "application/xml; charset=utf-8"}, {"Depth", profondita}};
  const auto risposta = Invia(std::move(r), token);
  // The usual answer to PROPFIND and REPORT is 207, so the whole 2xx range is accepted and not
  // just 200.
  if (risposta.Stato < 200 || risposta.Stato > 299)
    throw ORubricaException(
        metodo + " " + (u.Percorso.empty() ? "/" : u.Percorso) + ": " + std::to_string(risposta.Stato),
        int32_t(risposta.Stato));
  // The default options expand no DTD and no entity but the five predefined ones.
  const auto esito =
      doc.load_buffer(risposta.Corpo.data(), risposta.Corpo.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!esito) throw ORubricaException(std::string("risposta del server non valida: ") + esito.description());
}

void ORubricheRemote::PropfindAsync(pugi::xml_document& doc, const std::string& indirizzo,
                                    const std::string& profondita, const std::string& proprieta,
                                    std::stop_token token) {
  XmlAsync(doc, "PROPFIND", indirizzo, profondita,
           "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\" "
           "xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:prop>" +
               proprieta + "</d:prop></d:propfind>",
           kMassimoPagina, token);
}

std::optional<std::string> ORubricheRemote::ProprietaAsync(const std::string& indirizzo, const std::string& elemento,
                                                           const std::string& nomeLocale, std::stop_token token) {
  pugi::xml_document doc;
  try {
    PropfindAsync(doc, indirizzo, "0", elemento, token);
  } catch (const ORubricaException& e) {
    // The two statuses mean that this address does not offer the property, so discovery can try
    // another way. Others, such as 401, must reach the caller, or a wrong password would look like
    // a server without books.
    if (e.Stato == 404 || e.Stato == 405) return std::nullopt;
    throw;
  }
  std::optional<std::string> out;
  Ogni(doc, [&](const pugi::xml_node& n) {
    // Elements without a usable href are passed over and the walk goes on, because a server may
    // also list the property empty to say that it has no value.
    if (NomeLocale(n) != nomeLocale) return true;
    std::string href = HrefFiglio(n);
    if (href.empty()) return true;
    out = std::move(href);
    return false;
  });
  return out;
}

std::vector<OCardDavRubrica> ORubricheRemote::RubricheAsync(const std::string& indirizzo, std::stop_token token) {
  const OUrl base = Assoluto(indirizzo);
  auto principale = ProprietaAsync(base.Testo(), "<d:current-user-principal/>", "current-user-principal", token);
  if (!principale) {
    // When the given address names no principal, the well-known CardDAV path at the root of the
    // same host is tried. Query and fragment belonged to the original address and are dropped.
    OUrl noto = base;
    noto.Percorso = "/.well-known/carddav";
    noto.Query.reset();
    noto.Frammento.reset();
    principale = ProprietaAsync(noto.Testo(), "<d:current-user-principal/>", "current-user-principal", token);
  }
  // The given address is the fallback at every step: if the principal or the home set is missing
  // or lies on another origin, the listing starts from what the user typed.
  OUrl casa = base;
  // Hrefs that lead to another origin are not followed: the credentials stay where the user sent them.
  if (principale)
    if (auto p = Risolto(base, *principale))
      if (auto insieme = ProprietaAsync(p->Testo(), "<c:addressbook-home-set/>", "addressbook-home-set", token))
        if (auto h = Risolto(base, *insieme)) casa = *h;
  pugi::xml_document doc;
  // Depth 1 returns the collection and its direct children, so the address of a single book also
  // works, as the book is then in the answer itself.
  PropfindAsync(doc, casa.Testo(), "1", "<d:resourcetype/><d:displayname/>", token);
  std::vector<OCardDavRubrica> out;
  Ogni(doc, [&](const pugi::xml_node& risposta) {
    if (!E(risposta, kDav, "response")) return true;
    const std::string href = HrefFiglio(risposta);
    // Only entries with the CardDAV addressbook element in their answer are kept, which leaves out
    // the home collection and any calendars beside the books.
    if (href.empty() || !Primo(risposta, kCardDav, "addressbook")) return true;
    std::string nome;
    if (auto d = Primo(risposta, kDav, "displayname")) nome = d.text().get();
    // Without a display name the last segment of the path serves: "/books/me/personal/" is trimmed
    // to "books/me/personal" and gives "personal".
    if (nome.empty()) {
      std::string_view s = href;
      while (!s.empty() && s.front() == '/') s.remove_prefix(1);
      while (!s.empty() && s.back() == '/') s.remove_suffix(1);
      auto p = s.rfind('/');
      nome = std::string(p == std::string_view::npos ? s : s.substr(p + 1));
    }
    if (auto h = Risolto(casa, href)) out.push_back(OCardDavRubrica{h->Testo(), url::Decodifica(nome)});
    return true;
  });
  return out;
}

std::vector<OContattoRemoto> ORubricheRemote::ContattiCardDavAsync(const std::string& rubrica, std::stop_token token) {
  pugi::xml_document doc;
  XmlAsync(doc, "REPORT", rubrica, "1",
           "<?xml version=\"1.0\" encoding=\"utf-8\"?><c:addressbook-query xmlns:d=\"DAV:\" "
           "xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:prop><d:getetag/><c:address-data/></d:prop>"
           "</c:addressbook-query>",
           kMassimoReport, token);
  std::vector<OContattoRemoto> out;
  Ogni(doc, [&](const pugi::xml_node& risposta) {
    if (!E(risposta, kDav, "response")) return true;
    const auto dati = Primo(risposta, kCardDav, "address-data");
    // An entry without card data, such as one for the collection, is not a contact.
    if (!dati) return true;
    const std::string href = HrefFiglio(risposta);
    // One response can hold several cards, and a card without a UID takes the response's href as
    // its Id. The braces fix the evaluation order from left to right, so NomeDaMostrare runs
    // before the card's fields are moved out.
    for (auto& c : OVCard::Analizza(dati.text().get()))
      out.push_back(OContattoRemoto{c.Uid.value_or(href), c.NomeDaMostrare(), std::move(c.Email), std::move(c.Telefoni),
                                    std::move(c.Organizzazione), std::move(c.Soprannome)});
    return true;
  });
  return out;
}

std::string ORubricheRemote::JsonAsync(const std::string& indirizzo, std::stop_token token) {
  const OUrl u = Assoluto(indirizzo);
  net::ORichiestaHttp r;
  r.Url = indirizzo;
  r.CorpoMassimo = kMassimoPagina;
  auto risposta = Invia(std::move(r), token);
  if (risposta.Stato < 200 || risposta.Stato > 299) {
    // The start of the body goes into the error text. It is repaired first and cut by code points,
    // so the limit of 300 cannot split a character.
    std::string corpo = utf8::Ripara(risposta.Corpo);
    auto cp = utf8::ACodePoint(corpo);
    if (cp.size() > 300) corpo = utf8::DaCodePoint(std::u32string_view(cp).substr(0, 300));
    throw ORubricaException(u.Host + ": " + std::to_string(risposta.Stato) + " " + corpo, int32_t(risposta.Stato));
  }
  return std::move(risposta.Corpo);
}

std::vector<OContattoRemoto> ORubricheRemote::ContattiGoogleAsync(std::stop_token token) {
  const std::string prima =
      BaseGoogle +
      "/people/me/connections?personFields=names,emailAddresses,phoneNumbers,organizations,nicknames&pageSize=1000";
  std::vector<OContattoRemoto> out;
  std::unordered_set<std::string> gettoni;
  std::string indirizzo = prima;
  for (int32_t pagina = 0; pagina < kMassimoPagine; ++pagina) {
    std::optional<std::string> gettone;
    {
      // The parsed page lives only inside this block and is freed before the next download. The
      // continuation token is copied out because it is needed afterwards.
      const json radice = json::parse(JsonAsync(indirizzo, token));
      for (const auto& v : Voci(radice, "connections")) {
        OContattoRemoto c;
        c.Nome = Primo(v, "names", "displayName");
        c.Email = Tutti(v, "emailAddresses", "value");
        // An entry with a name but no address is kept here; leaving it out is up to the caller.
        if (c.Email.empty() && c.Nome.empty()) continue;
        c.Id = Testo(v, "resourceName").value_or("");
        c.Telefoni = Tutti(v, "phoneNumbers", "value");
        c.Organizzazione = Primo(v, "organizations", "name");
        c.Soprannome = Primo(v, "nicknames", "value");
        out.push_back(std::move(c));
      }
      gettone = Testo(radice, "nextPageToken");
    }
    // An empty or repeated token would never end the walk.
    if (!gettone || gettone->empty() || !gettoni.insert(*gettone).second) break;
    // Built from the first address each time, as extending the current one would pile up pageToken
    // parameters. The token is encoded because it may contain characters with a meaning in a
    // query.
    indirizzo = prima + "&pageToken=" + url::Codifica(*gettone);
  }
  return out;
}

std::vector<OContattoRemoto> ORubricheRemote::ContattiMicrosoftAsync(std::stop_token token) {
  const OUrl base = Assoluto(BaseGraph);
  std::string indirizzo = BaseGraph +
                          "/me/contacts?$top=500&$select=id,displayName,emailAddresses,mobilePhone,businessPhones,"
                          "homePhones,companyName,nickName";
  std::vector<OContattoRemoto> out;
  std::unordered_set<std::string> visti;
  for (int32_t pagina = 0; pagina < kMassimoPagine; ++pagina) {
    std::optional<std::string> seguente;
    {
      const json radice = json::parse(JsonAsync(indirizzo, token));
      for (const auto& v : Voci(radice, "value")) {
        OContattoRemoto c;
        // The mobile number is added first, followed by the business and home numbers.
        if (auto m = Testo(v, "mobilePhone"); m && !m->empty()) c.Telefoni.push_back(*m);
        for (auto& t : Elenco(v, "businessPhones")) c.Telefoni.push_back(std::move(t));
        for (auto& t : Elenco(v, "homePhones")) c.Telefoni.push_back(std::move(t));
        c.Id = Testo(v, "id").value_or("");
        c.Nome = Testo(v, "displayName").value_or("");
        c.Organizzazione = Testo(v, "companyName").value_or("");
        c.Soprannome = Testo(v, "nickName").value_or("");
        c.Email = Tutti(v, "emailAddresses", "address");
        out.push_back(std::move(c));
      }
      seguente = Testo(radice, "@odata.nextLink");
    }
    // A link already followed ends the walk quietly, with the contacts read so far as the result.
    // Without this check a service repeating its links would be read again up to the page limit.
    if (!seguente || seguente->empty() || !visti.insert(*seguente).second) break;
    // The token goes only to the service's own origin.
    auto u = OUrl::Leggi(*seguente);
    // The next request would carry the bearer token, so the check must come before the link is
    // used. Throwing fails the whole reading, which leaves the caller without a partial list that
    // could replace the complete one.
    if (!u || !StessaOrigine(*u, base))
      throw ORubricaException("pagina seguente fuori dal servizio: " + (u ? u->Host : std::string("?")));
    indirizzo = *seguente;
  }
  return out;
}

}  // namespace vel
