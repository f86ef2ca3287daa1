#pragma once
// A small element tree: one stanza as parsed from the stream, or one element to send.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vel {

struct OXmppNodo {
  static constexpr std::string_view kClient = "jabber:client";
  static constexpr std::string_view kFlusso = "http://etherx.jabber.org/streams";
  static constexpr size_t kProfonditaMassima = 32;

  std::string Ns;    // namespace
  std::string Nome;  // local name
  // In the order they were added; a namespaced attribute read from the server is "ns local".
  std::vector<std::pair<std::string, std::string>> Attributi;
  std::vector<OXmppNodo> Figli;
  std::string Testo;  // the character data directly inside

  OXmppNodo() = default;
  OXmppNodo(std::string_view ns, std::string_view nome) : Ns(ns), Nome(nome) {}

  OXmppNodo& Attributo(std::string nome, std::string valore) {
    Attributi.emplace_back(std::move(nome), std::move(valore));
    return *this;
  }
  // The value of an attribute without namespace; "" when absent.
  std::string Attributo(std::string_view nome) const;
  bool HaAttributo(std::string_view nome) const;
  OXmppNodo& Aggiungi(OXmppNodo figlio) {
    Figli.push_back(std::move(figlio));
    return Figli.back();
  }
  // The first child element with that local name, in any namespace; and in one namespace.
  const OXmppNodo* Figlio(std::string_view nome) const;
  const OXmppNodo* Figlio(std::string_view ns, std::string_view nome) const;
  bool E(std::string_view ns, std::string_view nome) const { return Ns == ns && Nome == nome; }

  // Without formatting; the stream's default namespace is not declared again.
  std::string Xml() const;
  // One unit of the stream as an element, inside the stream's namespaces; none for character
  // data only. OXmppException for what is not well-formed, a document type or an entity
  // declaration, or elements nested deeper than ProfonditaMassima.
  static std::optional<OXmppNodo> Analizza(std::string_view unita);
  // The text without the characters XML 1.0 does not allow (and with invalid UTF-8 repaired).
  static std::string SoloCaratteriXml(std::string_view testo);
};

// The local name of the element's first child element, else its own: what failed.
std::string Motivo(const OXmppNodo& e);

}  // namespace vel
