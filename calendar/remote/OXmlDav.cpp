/*
 * Parses a WebDAV body and finds elements in it by namespace URI and local name. The child and
 * descendant searches share the test in E, which resolves the prefix by climbing the tree.
 * Returned nodes and string views point into the parsed document, so it must outlive them.
 */
#include "calendar/remote/OXmlDav.h"

#include "calendar/remote/OCalDavException.h"

namespace vel::xmldav {

void Analizza(pugi::xml_document& doc, std::string_view corpo) {
  auto esito = doc.load_buffer(corpo.data(), corpo.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!esito || !doc.document_element()) throw OCalDavException("risposta XML non valida", 207);
}

std::string_view Spazio(const pugi::xml_node& n) {
  std::string_view nome = n.name();
  auto due = nome.find(':');
  // For d:href this looks up xmlns:d, for a plain href xmlns. The nearest declaration wins, so an
  // inner element may rebind a prefix.
  std::string attributo = due == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(nome.substr(0, due));
  for (auto m = n; m && m.type() == pugi::node_element; m = m.parent())
    if (auto a = m.attribute(attributo.c_str())) return a.value();
  return {};
}

std::string_view Locale(const pugi::xml_node& n) {
  std::string_view nome = n.name();
  auto due = nome.find(':');
  return due == std::string_view::npos ? nome : nome.substr(due + 1);
}

bool E(const pugi::xml_node& n, std::string_view spazio, std::string_view locale) {
  // The local name is compared first, which spares most elements the climb to their ancestors.
  return n.type() == pugi::node_element && Locale(n) == locale && Spazio(n) == spazio;
}

pugi::xml_node Figlio(const pugi::xml_node& n, std::string_view spazio, std::string_view locale) {
  for (auto c : n.children())
    if (E(c, spazio, locale)) return c;
  return {};
}

std::vector<pugi::xml_node> Figli(const pugi::xml_node& n, std::string_view spazio, std::string_view locale) {
  std::vector<pugi::xml_node> v;
  for (auto c : n.children())
    if (E(c, spazio, locale)) v.push_back(c);
  return v;
}

namespace {

// Visits the elements below n in document order until `f` returns true. Iterative, so a deeply
// nested answer cannot exhaust the stack.
template <typename F>
void Visita(const pugi::xml_node& n, F&& f) {
  auto c = n.first_child();
  while (c) {
    if (f(c)) return;
    if (c.first_child()) {
      c = c.first_child();
      continue;
    }
    while (c != n && !c.next_sibling()) c = c.parent();
    // Back at n, the subtree is finished; going on would visit n's own siblings.
    if (c == n) return;
    c = c.next_sibling();
  }
}

}  // namespace

pugi::xml_node Discendente(const pugi::xml_node& n, std::string_view spazio, std::string_view locale) {
  pugi::xml_node trovato;
  // The && stores the node only on a match, and the comma then yields true to stop the walk.
  Visita(n, [&](const pugi::xml_node& c) { return E(c, spazio, locale) && (trovato = c, true); });
  return trovato;
}

std::vector<pugi::xml_node> Discendenti(const pugi::xml_node& n, std::string_view spazio, std::string_view locale) {
  std::vector<pugi::xml_node> v;
  Visita(n, [&](const pugi::xml_node& c) {
    if (E(c, spazio, locale)) v.push_back(c);
    return false;
  });
  return v;
}

std::string Testo(const pugi::xml_node& n) {
  std::string t;
  // CDATA or a nested element can split the text into several nodes, so they are joined; text
  // inside nested elements is left out.
  for (auto c : n.children())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) t += c.value();
  return t;
}

}  // namespace vel::xmldav
