/*
 * Builds and reads the node tree: parents own their children, and lookups return pointers into the
 * node.
 */
#include "render/OHtmlNodo.h"

#include "core/OTesto.h"

namespace vel {

OHtmlNodo* OHtmlNodo::Aggiungi(std::unique_ptr<OHtmlNodo> figlio) {
  // The back pointer does not own. The returned pointer survives growth of Figli, since only the
  // unique_ptr moves.
  figlio->Padre = this;
  Figli.push_back(std::move(figlio));
  return Figli.back().get();
}

const std::string* OHtmlNodo::Attributo(std::string_view nome) const {
  for (const auto& [k, v] : Attributi)
    if (testo::UgualeIgnoraCase(k, nome)) return &v;
  return nullptr;
}

std::string OHtmlNodo::TestoCompleto() const {
  // Iterative walk: the tree may be deep.
  std::string r;
  std::vector<const OHtmlNodo*> pila{this};
  while (!pila.empty()) {
    const OHtmlNodo* n = pila.back();
    pila.pop_back();
    if (n->Testo) {
      r += *n->Testo;
      continue;
    }
    // Pushed in reverse, so the first child is popped first and text keeps document order.
    for (auto it = n->Figli.rbegin(); it != n->Figli.rend(); ++it) pila.push_back(it->get());
  }
  return r;
}

std::string OHtmlNodo::ToString() const {
  if (Testo) return "\"" + *Testo + "\"";
  return "<" + Tag + ">";
}

OHtmlDocumento::OHtmlDocumento() : Radice(std::make_unique<OHtmlNodo>()) { Radice->Tag = "#documento"; }

}  // namespace vel
