#include "calendar/remote/OCalDavClient.h"

#include <pugixml.hpp>

#include "calendar/remote/OXmlDav.h"
#include "core/OBase64.h"
#include "core/OTesto.h"
#include "core/OUrl.h"

namespace vel {

namespace {

using namespace xmldav;

constexpr std::string_view kPrefissi =
    "xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\" xmlns:cs=\"http://calendarserver.org/ns/\" "
    "xmlns:ic=\"http://apple.com/ns/ical/\"";

bool Http(const OUrl& u) { return (u.Schema == "http" || u.Schema == "https") && u.HaAutorita && !u.Host.empty(); }

int Esa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool NonRiservato(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// A path in one escaped form, so the same resource compares equal however a server wrote it:
// every byte but the unreserved ones and "/" escaped, with upper-case digits ("%2F" stays escaped).
std::string Normalizza(std::string_view p) {
  static constexpr char kCifre[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == '%' && i + 2 < p.size() && Esa(p[i + 1]) >= 0 && Esa(p[i + 2]) >= 0) {
      c = static_cast<unsigned char>(Esa(p[i + 1]) * 16 + Esa(p[i + 2]));
      i += 2;
      if (c == '/') {
        out += "%2F";
        continue;
      }
    }
    if (NonRiservato(c) || c == '/') {
      out += char(c);
    } else {
      out += '%';
      out += kCifre[c >> 4];
      out += kCifre[c & 15];
    }
  }
  return out;
}

// Bytes no URI reference may hold (blanks, controls, non-ASCII) percent-escaped, as servers that
// write raw names mean them.
std::string Escapato(std::string_view t) {
  static constexpr char kCifre[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : t) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c > 0x20 && c < 0x7F && c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' && c != '`' && c != '{' &&
        c != '|' && c != '}') {
      out += ch;
    } else {
      out += '%';
      out += kCifre[c >> 4];
      out += kCifre[c & 15];
    }
  }
  return out;
}

std::optional<OUrl> Risolto(std::string_view base, std::string_view riferimento) {
  auto b = OUrl::Leggi(base);
  if (!b || !Http(*b)) return std::nullopt;
  auto r = b->Risolvi(Escapato(testo::Trim(riferimento)));
  if (!r || !Http(*r)) return std::nullopt;
  r->Percorso = Normalizza(r->Percorso);
  r->Frammento.reset();
  return r;
}

std::string SenzaBarre(std::string_view t) {
  while (!t.empty() && t.front() == '/') t.remove_prefix(1);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  return std::string(t);
}

std::string EscapeXml(std::string_view t) {
  std::string out;
  for (char c : t) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// The first n code points of UTF-8 text, or none when it has fewer.
std::optional<std::string> PrimiCaratteri(const std::string& t, size_t n) {
  size_t visti = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if ((static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) continue;
    if (visti == n) return t.substr(0, i);
    ++visti;
  }
  if (visti == n) return t;
  return std::nullopt;
}

}  // namespace

OCalDavClient::OCalDavClient(const OCalHttp& http, Autorizzazione autorizzazione, std::optional<std::string> origine,
                             std::function<void()> scarta)
    : http_(http), autorizzazione_(std::move(autorizzazione)), scarta_(std::move(scarta)) {
  if (origine) {
    auto u = OUrl::Leggi(*origine);
    if (!u || !Http(*u)) throw OCalDavException("indirizzo del calendario non valido");
    origine_ = u->Origine();
  }
}

std::string OCalDavClient::Basic(std::string_view utente, std::string_view password) {
  std::string coppia(utente);
  coppia += ':';
  coppia += password;
  return "Basic " + base64::Codifica(coppia);
}

std::string OCalDavClient::Assoluto(std::string_view base, std::string_view riferimento) {
  auto r = Risolto(base, riferimento);
  if (!r) throw OCalDavException("indirizzo non valido: " + std::string(riferimento.substr(0, 200)));
  return r->Testo();
}

bool OCalDavClient::Consentito(std::string_view indirizzo, bool scoperta) const {
  if (origine_.empty()) return true;
  auto u = OUrl::Leggi(indirizzo);
  if (!u || !Http(*u)) return false;
  if (u->Origine() == origine_) return true;
  return scoperta && u->Schema == "https" && origine_.starts_with("https:");
}

void OCalDavClient::Condizione::PerScrivere(net::ORichiestaHttp& r) const {
  if (!Etag) r.Intestazioni.emplace_back("If-None-Match", "*");
  else if (Valido(*Etag)) r.Intestazioni.emplace_back("If-Match", *Etag);
}

void OCalDavClient::Condizione::PerEliminare(net::ORichiestaHttp& r) const {
  if (Etag && Valido(*Etag)) r.Intestazioni.emplace_back("If-Match", *Etag);
}

bool OCalDavClient::Condizione::Valido(std::string_view etag) {
  if (etag.starts_with("W/")) etag.remove_prefix(2);
  if (etag.size() < 2 || etag.front() != '"' || etag.back() != '"') return false;
  for (char c : etag.substr(1, etag.size() - 2)) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u == '"' || u <= 0x20 || u == 0x7F) return false;
  }
  return true;
}

OCalDavClient::Risposta OCalDavClient::InviaAsync(const std::string& metodo, const std::string& indirizzo,
                                                  std::optional<std::string_view> corpo,
                                                  std::optional<std::string> tipo, std::optional<int> profondita,
                                                  const std::function<void(net::ORichiestaHttp&)>& adatta,
                                                  std::stop_token token, bool scoperta) const {
  if (!Consentito(indirizzo, scoperta)) throw OCalDavException("indirizzo fuori dal server del calendario");
  Risposta esito;
  for (int tentativo = 0;; ++tentativo) {
    net::ORichiestaHttp r;
    r.Metodo = metodo;
    r.Url = indirizzo;
    if (corpo) {
      r.Corpo = std::string(*corpo);
      r.Intestazioni.emplace_back("Content-Type", tipo.value_or("application/xml") + "; charset=utf-8");
    }
    if (profondita) r.Intestazioni.emplace_back("Depth", std::to_string(*profondita));
    bool autorizzata = false;
    if (autorizzazione_) {
      if (auto valore = autorizzazione_(token)) {
        r.Intestazioni.emplace_back("Authorization", *valore);
        autorizzata = true;
      }
    }
    if (adatta) adatta(r);
    esito.Http = http_.Esegui(std::move(r), token);
    esito.Stato = esito.Http.Stato;
    esito.Corpo = std::move(esito.Http.Corpo);
    if (esito.Stato != 401 || !autorizzata || !scarta_ || tentativo > 0) break;
    scarta_();
  }
  if (!esito.Http.UrlFinale.empty() && esito.Http.UrlFinale != indirizzo) {
    auto da = OUrl::Leggi(indirizzo);
    auto a = OUrl::Leggi(esito.Http.UrlFinale);
    bool stessa = da && a && da->Origine() == a->Origine();
    if (!stessa && !(scoperta && a && a->Schema == "https" && da && da->Schema == "https"))
      throw OCalDavException("reindirizzamento fuori dal server del calendario", int32_t(esito.Stato));
  }
  if (esito.Stato == 401) throw OCalDavException("accesso negato dal server del calendario", 401);
  return esito;
}

void OCalDavClient::PropfindAsync(pugi::xml_document& doc, const std::string& indirizzo, int profondita,
                                  std::string_view prop, std::stop_token token, bool scoperta) const {
  std::string corpo = "<d:propfind ";
  corpo += kPrefissi;
  corpo += '>';
  corpo += prop;
  corpo += "</d:propfind>";
  auto r = InviaAsync("PROPFIND", indirizzo, corpo, "application/xml", profondita, {}, token, scoperta);
  if (r.Stato != 207)
    throw OCalDavException("PROPFIND " + indirizzo + ": " + std::to_string(r.Stato), int32_t(r.Stato));
  Analizza(doc, r.Corpo);
}

std::vector<OCalDavCalendario> OCalDavClient::CalendariAsync(const std::string& inizio, std::stop_token token,
                                                             std::string_view componente) const {
  const std::string partenza = Assoluto(inizio, "");
  std::optional<std::string> principale;
  for (const auto& candidato : {partenza, Assoluto(partenza, "/.well-known/caldav")}) {
    pugi::xml_document doc;
    try {
      PropfindAsync(doc, candidato, 0, "<d:prop><d:current-user-principal/></d:prop>", token, true);
    } catch (const OCalDavException& e) {
      if (e.Stato() == 401) throw;
      continue;
    }
    for (auto cup : Discendenti(doc, kDav, "current-user-principal")) {
      auto href = Figlio(cup, kDav, "href");
      if (!href) continue;
      auto p = Risolto(candidato, Testo(href));
      if (p && Consentito(p->Testo(), true)) principale = p->Testo();
      break;
    }
    if (principale) break;
  }
  if (!principale) principale = partenza;

  std::string casa = *principale;
  {
    pugi::xml_document doc;
    PropfindAsync(doc, *principale, 0, "<d:prop><c:calendar-home-set/></d:prop>", token, true);
    for (auto hs : Discendenti(doc, kCalDav, "calendar-home-set")) {
      auto href = Figlio(hs, kDav, "href");
      if (!href) continue;
      auto h = Risolto(*principale, Testo(href));
      if (h && Consentito(h->Testo(), true)) casa = h->Testo();
      break;
    }
  }

  const std::string origineCasa = OUrl::Leggi(casa)->Origine();
  pugi::xml_document doc;
  PropfindAsync(doc, casa, 1,
                "<d:prop><d:resourcetype/><d:displayname/><ic:calendar-color/><cs:getctag/>"
                "<c:supported-calendar-component-set/><d:current-user-privilege-set/></d:prop>",
                token, true);
  std::vector<OCalDavCalendario> calendari;
  for (auto risposta : Figli(doc.document_element(), kDav, "response")) {
    pugi::xml_node prop;
    for (auto ps : Figli(risposta, kDav, "propstat")) {
      auto p = Figlio(ps, kDav, "prop");
      if (p && Testo(Figlio(ps, kDav, "status")).find(" 200") != std::string::npos) {
        prop = p;
        break;
      }
    }
    if (!prop) continue;
    auto tipo = Figlio(prop, kDav, "resourcetype");
    if (!tipo || !Figlio(tipo, kCalDav, "calendar")) continue;
    if (auto insieme = Figlio(prop, kCalDav, "supported-calendar-component-set")) {
      bool vuoto = true, trovato = false;
      for (auto comp : Figli(insieme, kCalDav, "comp")) {
        vuoto = false;
        if (std::string_view(comp.attribute("name").value()) == componente) trovato = true;
      }
      if (!vuoto && !trovato) continue;
    }
    bool scrivibile = true;
    if (auto privilegi = Figlio(prop, kDav, "current-user-privilege-set")) {
      std::vector<std::string_view> nomi;
      for (auto p : Discendenti(privilegi, kDav, "privilege"))
        for (auto c : p.children())
          if (c.type() == pugi::node_element) nomi.push_back(Locale(c));
      if (!nomi.empty()) {
        scrivibile = false;
        for (auto n : nomi)
          if (n == "write" || n == "write-content" || n == "all") scrivibile = true;
      }
    }
    // Collections are taken only on the home's own origin.
    auto href = Figlio(risposta, kDav, "href");
    if (!href) continue;
    auto indirizzo = Risolto(casa, Testo(href));
    if (!indirizzo || indirizzo->Origine() != origineCasa) continue;
    OCalDavCalendario c;
    c.Href = indirizzo->Testo();
    c.Scrivibile = scrivibile;
    if (auto colore = Figlio(prop, kApple, "calendar-color")) c.Colore = PrimiCaratteri(Testo(colore), 7);
    c.Nome = Testo(Figlio(prop, kDav, "displayname"));
    if (c.Nome.empty()) {
      std::string percorso = SenzaBarre(indirizzo->Percorso);
      c.Nome = url::Decodifica(percorso.substr(percorso.rfind('/') == std::string::npos ? 0 : percorso.rfind('/') + 1));
    }
    if (auto ctag = Figlio(prop, kCalServer, "getctag")) c.CTag = Testo(ctag);
    calendari.push_back(std::move(c));
  }
  return calendari;
}

std::optional<std::string> OCalDavClient::CTagAsync(const std::string& collezione, std::stop_token token) const {
  pugi::xml_document doc;
  PropfindAsync(doc, collezione, 0, "<d:prop><cs:getctag/></d:prop>", token);
  auto ctag = Discendente(doc, kCalServer, "getctag");
  if (!ctag) return std::nullopt;
  auto t = Testo(ctag);
  if (t.empty()) return std::nullopt;
  return t;
}

std::vector<OCalDavRisorsa> OCalDavClient::EtagAsync(const std::string& collezione, std::stop_token token) const {
  pugi::xml_document doc;
  PropfindAsync(doc, collezione, 1, "<d:prop><d:getetag/><d:resourcetype/></d:prop>", token);
  const std::string se = SenzaBarre(collezione);
  std::vector<OCalDavRisorsa> risorse;
  for (auto risposta : Figli(doc.document_element(), kDav, "response")) {
    auto href = Figlio(risposta, kDav, "href");
    if (!href) continue;
    auto indirizzo = Risolto(collezione, Testo(href));
    if (!indirizzo || !Consentito(indirizzo->Testo(), false)) continue;
    std::string testo = indirizzo->Testo();
    if (SenzaBarre(testo) == se) continue;
    auto prop = Discendente(risposta, kDav, "prop");
    if (auto tipo = Figlio(prop, kDav, "resourcetype");
        tipo && tipo.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; }))
      continue;
    // A member without a tag is still there: listed with an empty one, so it is fetched.
    risorse.push_back({std::move(testo), Testo(Figlio(prop, kDav, "getetag"))});
  }
  return risorse;
}

std::map<std::string, std::pair<std::string, std::string>> OCalDavClient::ScaricaAsync(
    const std::string& collezione, const std::vector<std::string>& risorse, std::stop_token token) const {
  std::map<std::string, std::pair<std::string, std::string>> esito;
  std::vector<std::string> percorsi;
  for (const auto& r : risorse) {
    auto u = OUrl::Leggi(r);
    if (!u || !Http(*u)) throw OCalDavException("indirizzo non assoluto: " + r.substr(0, 200));
    percorsi.push_back(u->Percorso.empty() ? "/" : u->Percorso);
  }
  for (size_t inizio = 0; inizio < percorsi.size(); inizio += kLotto) {
    std::string corpo =
        "<c:calendar-multiget xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
        "<d:prop><d:getetag/><c:calendar-data/></d:prop>";
    for (size_t i = inizio; i < std::min(percorsi.size(), inizio + kLotto); ++i)
      corpo += "<d:href>" + EscapeXml(percorsi[i]) + "</d:href>";
    corpo += "</c:calendar-multiget>";
    auto r = InviaAsync("REPORT", collezione, corpo, "application/xml", 1, {}, token);
    if (r.Stato != 207) throw OCalDavException("REPORT: " + std::to_string(r.Stato), int32_t(r.Stato));
    pugi::xml_document doc;
    Analizza(doc, r.Corpo);
    for (auto risposta : Figli(doc.document_element(), kDav, "response")) {
      auto href = Figlio(risposta, kDav, "href");
      if (!href) continue;
      auto indirizzo = Risolto(collezione, Testo(href));
      if (!indirizzo || !Consentito(indirizzo->Testo(), false)) continue;
      auto dati = Discendente(risposta, kCalDav, "calendar-data");
      if (!dati) continue;
      esito[indirizzo->Testo()] = {Testo(Discendente(risposta, kDav, "getetag")), Testo(dati)};
    }
  }
  return esito;
}

std::optional<std::string> OCalDavClient::ScriviAsync(const std::string& risorsa, std::string_view testo,
                                                      const std::optional<std::string>& etag,
                                                      std::stop_token token) const {
  Condizione condizione{etag};
  auto r = InviaAsync(
      "PUT", risorsa, testo, "text/calendar", std::nullopt, [&](net::ORichiestaHttp& q) { condizione.PerScrivere(q); },
      token);
  if (r.Stato != 200 && r.Stato != 201 && r.Stato != 204)
    throw OCalDavException("PUT: " + std::to_string(r.Stato), int32_t(r.Stato));
  auto nuovo = r.Http.Intestazione("ETag");
  if (nuovo.empty()) return std::nullopt;
  return nuovo;
}

void OCalDavClient::EliminaAsync(const std::string& risorsa, const std::optional<std::string>& etag,
                                 std::stop_token token) const {
  Condizione condizione{etag};
  auto r = InviaAsync(
      "DELETE", risorsa, std::nullopt, std::nullopt, std::nullopt,
      [&](net::ORichiestaHttp& q) { condizione.PerEliminare(q); }, token);
  if (r.Stato != 200 && r.Stato != 204 && r.Stato != 404)
    throw OCalDavException("DELETE: " + std::to_string(r.Stato), int32_t(r.Stato));
}

}  // namespace vel
