/*
 * Reads tool arguments leniently, since assistants send numbers as strings and lists as single
 * values. Chiama runs VerificaArgomenti first, which refuses wrong shapes and oversized input with
 * a text for the assistant. The readers that handlers use afterwards report no errors: they return
 * an empty value, a default or a clamped number.
 */
#include <cmath>
#include <limits>

#include "assistant/VelMcp.h"
#include "assistant/VelMcpCatalogo.h"
#include "core/ONumeri.h"
#include "core/OTesto.h"

namespace vel {

namespace {

bool Scalare(const OJsonTool::Jnode& n) { return !n.child && !n.array; }

// A 32-bit integer in the invariant integer syntax: blanks around and a sign, nothing else.
std::optional<int32_t> InteroStretto(std::string_view s) {
  s = testo::Trim(s);
  // Lets "+5" read like "5".
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  return numeri::LeggiInt32(s);
}

}  // namespace

const OJsonTool::Jnode* VelMcp::Figlio(const Jnode* nodo, std::string_view nome) {
  return OJsonRpc::Membro(nodo, nome, false);
}

std::string VelMcp::Testo(const Jnode* nodo, std::string_view nome) {
  const Jnode* m = Figlio(nodo, nome);
  return m ? m->value : std::string();
}

std::string VelMcp::Valore(const Jnode& nodo) { return nodo.value.empty() ? nodo.getValueString() : nodo.value; }

// None means the member is absent, which differs from an empty list. An array gives its elements,
// an object its members' values and a single value a list of one, so 7 and [7] both give "7".
std::optional<std::vector<std::string>> VelMcp::Valori(const Jnode* nodo, std::string_view nome) {
  const Jnode* m = Figlio(nodo, nome);
  if (!m) return std::nullopt;
  std::vector<std::string> out;
  if (m->array) {
    for (const auto& e : *m->array) out.push_back(Valore(e));
  } else if (m->child) {
    for (const Jnode* c = m->child.get(); c; c = c->next.get()) out.push_back(Valore(*c));
  } else {
    out.push_back(Valore(*m));
  }
  return out;
}

int32_t VelMcp::Intero(const Jnode* nodo, std::string_view nome) {
  const Jnode* m = Figlio(nodo, nome);
  if (!m) return 0;
  auto d = OJsonTool::LeggiNumero(Valore(*m), false);
  if (!d || std::isnan(*d) || *d < 1) return 0;
  // Clamped before the cast, because converting a double outside the int32_t range is undefined
  // behaviour.
  if (*d >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return int32_t(std::trunc(*d));
}

// A missing or unreadable limit gives 30; the rest is held to 1..200, so 0 gives 1 and 500 gives
// 200.
int32_t VelMcp::Limite(const Jnode* argomenti) {
  auto n = InteroStretto(Testo(argomenti, "limit"));
  if (!n) return 30;
  if (*n <= 0) return 1;
  return *n > 200 ? 200 : *n;
}

// Reads "id" only when "ids" gives no usable number. Texts are split at commas, bad pieces are
// dropped silently and the first order is kept: "3, 5,3,x" gives 3 and 5.
std::vector<int32_t> VelMcp::Ids(const Jnode* argomenti) {
  auto leggi = [](const std::optional<std::vector<std::string>>& testi) {
    std::vector<int32_t> ids;
    if (!testi) return ids;
    for (const auto& t : *testi)
      for (std::string_view pezzo : testo::Dividi(t, ',')) {
        pezzo = testo::Trim(pezzo);
        if (pezzo.empty()) continue;
        auto d = OJsonTool::LeggiNumero(pezzo, false);
        // Unlike Intero, a fraction is skipped and not cut, since 12.5 would otherwise act on
        // email 12.
        if (!d || std::isnan(*d) || *d < 1 || *d != std::trunc(*d)) continue;
        int32_t id =
            *d >= double(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max() : int32_t(*d);
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
      }
    return ids;
  };
  auto ids = leggi(Valori(argomenti, "ids"));
  return ids.empty() ? leggi(Valori(argomenti, "id")) : ids;
}

// Checks shape and size only. Missing required arguments pass and are left to the handlers, as
// Prepara does for body.
std::optional<std::string> VelMcp::VerificaArgomenti(std::string_view strumento, const Jnode* argomenti) {
  const mcp::Voce* voce = mcp::Trova(strumento);
  if (!voce || !argomenti) return std::nullopt;
  for (const auto& p : voce->proprieta) {
    const Jnode* m = Figlio(argomenti, p.nome);
    if (!m || m->isNull || (m->kind == 0 && Scalare(*m))) continue;  // absent
    const std::string_view tipo = p.tipo;
    bool ok = true;
    std::string_view atteso;
    if (tipo == "string") {
      ok = Scalare(*m);
      atteso = "a string";
    } else if (tipo == "integer") {
      ok = Scalare(*m) && (m->kind == 2 || OJsonTool::LeggiNumero(m->value, false));
      atteso = "an integer";
    } else if (tipo == "boolean") {
      ok = Scalare(*m) && (m->kind == 3 || m->value == "true" || m->value == "false");
      atteso = "true or false";
    } else {
      atteso = p.elementi == std::string_view("integer") ? "an array of integers" : "an array of strings";
      // Only an object is refused here; a lone value passes, because Valori reads it as a list of
      // one.
      if (m->child) ok = false;
      if (m->array) {
        for (const auto& e : *m->array) ok = ok && Scalare(e);
        const size_t massimo = p.elementi == std::string_view("integer") ? kMassimiIds : kMassimiAllegati;
        if (ok && m->array->size() > massimo)
          return "Too many values in " + std::string(p.nome) + " (at most " + numeri::Testo(uint64_t(massimo)) + ").";
      }
    }
    if (!ok) return "Invalid argument " + std::string(p.nome) + ": expected " + std::string(atteso) + ".";
    if (m->value.size() > kMassimoArgomento) return "Argument " + std::string(p.nome) + " is too long (at most 1 MB).";
    if (m->array)
      for (const auto& e : *m->array)
        if (e.value.size() > kMassimoArgomento)
          return "Argument " + std::string(p.nome) + " is too long (at most 1 MB).";
  }
  // Counted again through Ids, because a single string such as "1,2,3" holds many ids and escapes
  // the array count above.
  if (Ids(argomenti).size() > kMassimiIds) return "Too many values in ids (at most 1000).";
  return std::nullopt;
}

}  // namespace vel
