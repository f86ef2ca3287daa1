#include "chat/xmpp/OXmppNodo.h"

#include <expat.h>

#include <memory>

#include "chat/xmpp/OXmppException.h"
#include "core/OUtf8.h"

namespace vel {

namespace {

constexpr char kSeparatore = ' ';

void Escape(std::string& out, std::string_view s, bool attributo) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attributo ? "&quot;" : "\""; break;
      case '\'': out += attributo ? "&apos;" : "'"; break;
      default: out += c;
    }
  }
}

void Scrivi(std::string& out, const OXmppNodo& n, std::string_view nsPadre) {
  out += '<';
  out += n.Nome;
  if (n.Ns != nsPadre) {
    out += " xmlns=\"";
    Escape(out, n.Ns, true);
    out += '"';
  }
  for (const auto& [k, v] : n.Attributi) {
    out += ' ';
    out += k;
    out += "=\"";
    Escape(out, OXmppNodo::SoloCaratteriXml(v), true);
    out += '"';
  }
  if (n.Figli.empty() && n.Testo.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  Escape(out, OXmppNodo::SoloCaratteriXml(n.Testo), false);
  for (const auto& f : n.Figli) Scrivi(out, f, n.Ns);
  out += "</";
  out += n.Nome;
  out += '>';
}

struct Costruttore {
  XML_Parser p = nullptr;
  std::vector<OXmppNodo*> pila;
  OXmppNodo radice;
  std::string errore;
  size_t elementi = 0;

  void Ferma(std::string perche) {
    if (errore.empty()) errore = std::move(perche);
    XML_StopParser(p, XML_FALSE);
  }
  static void Inizio(void* u, const XML_Char* nome, const XML_Char** attr) {
    auto* c = static_cast<Costruttore*>(u);
    if (!c->errore.empty()) return;
    if (c->pila.size() > OXmppNodo::kProfonditaMassima) return c->Ferma("elementi annidati troppo in profondità");
    if (++c->elementi > 100000) return c->Ferma("troppi elementi");
    OXmppNodo n;
    std::string_view q = nome;
    size_t sp = q.find(kSeparatore);
    if (sp == std::string_view::npos) n.Nome = std::string(q);
    else {
      n.Ns = std::string(q.substr(0, sp));
      n.Nome = std::string(q.substr(sp + 1));
    }
    for (size_t i = 0; attr[i]; i += 2) n.Attributi.emplace_back(attr[i], attr[i + 1]);
    OXmppNodo* padre = c->pila.empty() ? &c->radice : c->pila.back();
    if (c->pila.empty()) {
      c->radice = std::move(n);
      c->pila.push_back(&c->radice);
    } else {
      c->pila.push_back(&padre->Aggiungi(std::move(n)));
    }
  }
  static void Fine(void* u, const XML_Char*) {
    auto* c = static_cast<Costruttore*>(u);
    if (!c->pila.empty()) c->pila.pop_back();
  }
  static void Testo(void* u, const XML_Char* s, int n) {
    auto* c = static_cast<Costruttore*>(u);
    if (!c->pila.empty()) c->pila.back()->Testo.append(s, size_t(n));
  }
  static void Doctype(void* u, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Costruttore*>(u)->Ferma("dichiarazione di tipo di documento non ammessa");
  }
  static void Entita(void* u, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                     const XML_Char*, const XML_Char*) {
    static_cast<Costruttore*>(u)->Ferma("dichiarazione di entità non ammessa");
  }
};

}  // namespace

std::string OXmppNodo::Attributo(std::string_view nome) const {
  for (const auto& [k, v] : Attributi)
    if (k == nome) return v;
  return {};
}

bool OXmppNodo::HaAttributo(std::string_view nome) const {
  for (const auto& [k, v] : Attributi)
    if (k == nome) return true;
  return false;
}

const OXmppNodo* OXmppNodo::Figlio(std::string_view nome) const {
  for (const auto& f : Figli)
    if (f.Nome == nome) return &f;
  return nullptr;
}

const OXmppNodo* OXmppNodo::Figlio(std::string_view ns, std::string_view nome) const {
  for (const auto& f : Figli)
    if (f.Nome == nome && f.Ns == ns) return &f;
  return nullptr;
}

std::string OXmppNodo::Xml() const {
  std::string out;
  Scrivi(out, *this, kClient);
  return out;
}

std::string OXmppNodo::SoloCaratteriXml(std::string_view testo) {
  std::string out;
  out.reserve(testo.size());
  for (size_t i = 0; i < testo.size();) {
    size_t da = i;
    char32_t c = utf8::Decodifica(testo, i);
    bool ok = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
              (c >= 0x10000 && c <= 0x10FFFF);
    if (!ok) continue;
    if (c == utf8::kSostituto && i - da == 1) out += "\xEF\xBF\xBD";
    else out.append(testo.substr(da, i - da));
  }
  return out;
}

std::optional<OXmppNodo> OXmppNodo::Analizza(std::string_view unita) {
  std::string testo = "<r xmlns='jabber:client' xmlns:stream='";
  testo += kFlusso;
  testo += "'>";
  testo += unita;
  testo += "</r>";
  Costruttore c;
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> p(
      XML_ParserCreateNS("UTF-8", kSeparatore), &XML_ParserFree);
  if (!p) throw std::bad_alloc();
  c.p = p.get();
  XML_SetUserData(c.p, &c);
  XML_SetElementHandler(c.p, &Costruttore::Inizio, &Costruttore::Fine);
  XML_SetCharacterDataHandler(c.p, &Costruttore::Testo);
  XML_SetStartDoctypeDeclHandler(c.p, &Costruttore::Doctype);
  XML_SetEntityDeclHandler(c.p, &Costruttore::Entita);
  XML_SetParamEntityParsing(c.p, XML_PARAM_ENTITY_PARSING_NEVER);
  auto esito = XML_Parse(c.p, testo.data(), int(testo.size()), XML_TRUE);
  if (!c.errore.empty()) throw OXmppException("XML non valido dal server: " + c.errore);
  if (esito != XML_STATUS_OK)
    throw OXmppException(std::string("XML non valido dal server: ") + XML_ErrorString(XML_GetErrorCode(c.p)));
  if (c.radice.Figli.empty()) return std::nullopt;
  return std::move(c.radice.Figli.front());
}

std::string Motivo(const OXmppNodo& e) { return e.Figli.empty() ? e.Nome : e.Figli.front().Nome; }

}  // namespace vel
