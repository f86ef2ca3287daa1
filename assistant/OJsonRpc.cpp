#include "assistant/OJsonRpc.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <set>

#include "assistant/OJsonBuilder.h"
#include "core/ONumeri.h"
#include "core/OTesto.h"
#include "core/VelManuale.h"

namespace vel {

OJsonRpc::Risposta OJsonRpc::Risposta::Errore(int codice, std::string messaggio) {
  Risposta r;
  r.Codice = codice;
  r.Messaggio = std::move(messaggio);
  return r;
}

OJsonRpc::Risposta OJsonRpc::Risposta::Ok(std::string risultato) {
  Risposta r;
  r.Risultato = std::move(risultato);
  return r;
}

namespace {

// A JSON text that is one scalar (a string, a number, true, false or null), strictly as JSON writes it.
bool ScalareJson(std::string_view t) {
  if (t == "true" || t == "false" || t == "null") return true;
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') {
    for (size_t i = 1; i + 1 < t.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(t[i]);
      if (c < 0x20 || c == '"') return false;
      if (c != '\\') continue;
      if (++i + 1 >= t.size()) return false;
      if (t[i] == 'u') {
        if (i + 5 >= t.size()) return false;
        for (size_t k = 1; k <= 4; ++k)
          if (!std::isxdigit(static_cast<unsigned char>(t[i + k]))) return false;
        i += 4;
      } else if (std::string_view("\"\\/bfnrt").find(t[i]) == std::string_view::npos) {
        return false;
      }
    }
    return true;
  }
  size_t i = 0;
  auto cifre = [&] {
    const size_t da = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i - da;
  };
  if (i < t.size() && t[i] == '-') ++i;
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (cifre() == 0) {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (cifre() == 0) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (cifre() == 0) return false;
  }
  return i == t.size();
}

// Whether some object of the tree names a member twice: which of the two counts is a guess two
// readers can make differently, so such a request is refused whole.
bool MembriDoppi(const OJsonTool::Jnode& n) {
  std::set<std::string_view> nomi;
  for (const OJsonTool::Jnode* m = n.child.get(); m; m = m->next.get()) {
    if (!nomi.insert(m->name).second || MembriDoppi(*m)) return true;
  }
  if (n.array)
    for (const auto& e : *n.array)
      if (MembriDoppi(e)) return true;
  return false;
}

// An id is a string, a number or null.
bool IdValido(const OJsonTool::Jnode& id) {
  return !id.child && !id.array && (id.isNull || id.kind == 1 || id.kind == 2);
}

}  // namespace

OJsonRpc::OJsonRpc(LettoreRighe lettore, Scrittore scrittore, Gestore gestore)
    : lettore_(std::move(lettore)), scrittore_(std::move(scrittore)), gestore_(std::move(gestore)) {}

void OJsonRpc::Servi() {
  while (auto riga = lettore_()) {
    if (testo::Trim(*riga).empty()) continue;
    if (auto risposta = Elabora(*riga)) Scrivi(*risposta);
  }
}

void OJsonRpc::Scrivi(std::string_view testo) {
  std::string riga;
  riga.reserve(testo.size() + 1);
  riga.append(testo);
  riga += '\n';
  std::lock_guard lock(scrivi_);
  scrittore_(riga);
}

const OJsonTool::Jnode* OJsonRpc::Membro(const OJsonTool::Jnode* oggetto, std::string_view nome, bool primo) {
  if (!oggetto) return nullptr;
  const OJsonTool::Jnode* trovato = nullptr;
  for (const OJsonTool::Jnode* m = oggetto->child.get(); m; m = m->next.get()) {
    if (m->name != nome) continue;
    trovato = m;
    if (!primo) break;  // the chain starts at the member written last
  }
  return trovato;
}

std::optional<std::string> OJsonRpc::Elabora(std::string_view riga) {
  std::string_view t = testo::Trim(riga);
  OJsonTool lettore;
  std::unique_ptr<OJsonTool::Jnode> radice;
  if (!t.empty() && (t[0] == '{' || t[0] == '[')) radice = lettore.Parse(t);
  // Valid JSON, but no request object.
  if (!radice && ScalareJson(t)) return Errore("null", -32600, "invalid request");
  if (!radice) return Errore("null", -32700, "parse error");
  if (t[0] != '[') return Una(radice.get(), lettore);
  if (!radice->array || radice->array->empty()) return Errore("null", -32600, "empty batch");
  std::string out;
  for (const auto& el : *radice->array) {
    auto r = Una(&el, lettore);
    if (!r) continue;
    out += out.empty() ? "[" : ",";
    out += *r;
  }
  if (out.empty()) return std::nullopt;
  out += ']';
  return out;
}

std::optional<std::string> OJsonRpc::Una(const OJsonTool::Jnode* richiesta, OJsonTool& lettore) {
  const OJsonTool::Jnode* jsonrpc = Membro(richiesta, "jsonrpc", true);
  const OJsonTool::Jnode* metodo = Membro(richiesta, "method", true);
  const OJsonTool::Jnode* id = Membro(richiesta, "id", true);
  const OJsonTool::Jnode* params = Membro(richiesta, "params", true);
  if ((id && !IdValido(*id)) || MembriDoppi(*richiesta)) return Errore("null", -32600, "invalid request");
  const std::string idTesto = id ? IdJson(id) : "null";
  if (!jsonrpc || jsonrpc->value != "2.0" || !metodo || metodo->kind != 1)
    return Errore(idTesto, -32600, "invalid request");
  // Nobody hears the answer to a request without an id: only the protocol's own notifications
  // are acted on, so a tool call sent that way changes nothing unseen.
  if (!id && !metodo->value.starts_with("notifications/")) return std::nullopt;
  Risposta r;
  try {
    r = gestore_(*this, metodo->value, params, lettore);
  } catch (const std::exception& e) {
    r = Risposta::Errore(-32603, e.what());
  }
  if (!id) return std::nullopt;
  if (!r.Risultato) return Errore(idTesto, r.Codice == 0 ? -32603 : r.Codice, r.Messaggio);
  std::string out = "{\"jsonrpc\":\"2.0\",\"id\":";
  out += idTesto;
  out += ",\"result\":";
  out += *r.Risultato;
  out += '}';
  return out;
}

std::string OJsonRpc::IdJson(const OJsonTool::Jnode* id) {
  if (!id || id->isNull) return "null";
  if (id->kind == 2) {
    const double v = id->number;
    // A JSON number past what a double holds (1e400, 1e-400) goes back as it was written.
    const std::string_view mantissa = std::string_view(id->value).substr(0, id->value.find_first_of("eE"));
    const bool perso = !std::isfinite(v) || (v == 0 && mantissa.find_first_of("123456789") != std::string_view::npos);
    if (perso && ScalareJson(id->value)) return id->value;
    // An infinity or NaN has no JSON form.
    if (!std::isfinite(v)) return "null";
    if (v == std::trunc(v) && std::fabs(v) < 1e15) return numeri::Testo(int64_t(v));
    if (std::fabs(v) == std::numeric_limits<double>::max()) return numeri::Testo(v);
    return OTools::Double_to_string(v);
  }
  std::string out;
  OJsonBuilder::AppendQuoted(out, id->value);
  return out;
}

std::string OJsonRpc::Errore(std::string_view id, int codice, std::string_view messaggio) {
  std::string out = "{\"jsonrpc\":\"2.0\",\"id\":";
  out += id;
  out += ",\"error\":{\"code\":";
  out += OJsonBuilder::IntToInvariant(codice);
  out += ",\"message\":";
  OJsonBuilder::AppendQuoted(out, messaggio);
  out += "}}";
  return out;
}

}  // namespace vel
