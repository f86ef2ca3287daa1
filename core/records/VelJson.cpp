/*
 * Reads and writes the JSON of the records. Reading takes two stages: Analizza turns the text into
 * a tree of Nodo, then the LeggiValore overloads convert single nodes and throw through Errore
 * with the path to the bad value. Writing goes through Scrittore, which builds indented ASCII text
 * and tracks the open containers to place commas and line breaks.
 */
#include "core/records/VelJson.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/OHex.h"
#include "core/ONumeri.h"
#include "core/OTesto.h"
#include "core/OUtf8.h"

namespace vel {

VelJsonErrore::VelJsonErrore(const std::string& messaggio, std::string percorso, size_t riga, size_t posizione)
    : OErrore(OGenereErrore::Permanente, messaggio),
      percorso_(std::move(percorso)),
      riga_(riga),
      posizione_(posizione) {}

namespace json {

namespace {

// Builds our own tree from the SAX events: nlohmann's DOM parser recurses without a bound, the
// SAX parser keeps its own stack, and we refuse to open a 65th level.
class Costruttore {
 public:
  using number_integer_t = int64_t;
  using number_unsigned_t = uint64_t;
  using number_float_t = double;
  using string_t = std::string;
  using binary_t = nlohmann::json::binary_t;

  Nodo radice;
  // Separates the depth refusal from a syntax error: when Apri returns false the parser just stops
  // and does not call parse_error, so errore stays empty.
  bool troppoProfondo = false;
  std::string errore;
  size_t posizioneErrore = 0;

  bool null() { return Valore(Nodo{}); }
  bool boolean(bool v) {
    Nodo n;
    n.tipo = Nodo::Tipo::Bool;
    n.b = v;
    return Valore(std::move(n));
  }
  bool number_integer(int64_t v) {
    Nodo n;
    n.tipo = Nodo::Tipo::Intero;
    n.i = v;
    return Valore(std::move(n));
  }
  // nlohmann reports integers without a minus sign here and negative ones through number_integer,
  // so the readers must accept both node types.
  bool number_unsigned(uint64_t v) {
    Nodo n;
    n.tipo = Nodo::Tipo::Naturale;
    n.u = v;
    return Valore(std::move(n));
  }
  bool number_float(double v, const std::string& raw) {
    Nodo n;
    n.tipo = Nodo::Tipo::Reale;
    n.d = v;
    // The source text is kept so that an error can quote the number as it was written.
    n.s = raw;
    return Valore(std::move(n));
  }
  bool string(std::string& v) {
    Nodo n;
    n.tipo = Nodo::Tipo::Stringa;
    n.s = std::move(v);
    return Valore(std::move(n));
  }
  // Required by the SAX interface; JSON text has no binary values.
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return Apri(Nodo::Tipo::Oggetto); }
  bool key(std::string& k) {
    // The key waits here until its value is complete. A nested container pushes a slot of its own,
    // so it cannot overwrite this one.
    chiavi_.back() = std::move(k);
    return true;
  }
  bool end_object() { return Chiudi(); }
  bool start_array(std::size_t) { return Apri(Nodo::Tipo::Array); }
  bool end_array() { return Chiudi(); }
  bool parse_error(std::size_t posizione, const std::string&, const nlohmann::detail::exception& e) {
    posizioneErrore = posizione;
    errore = e.what();
    return false;
  }

 private:
  bool Apri(Nodo::Tipo t) {
    if (pila_.size() >= kProfonditaMassima) {
      troppoProfondo = true;
      return false;
    }
    Nodo n;
    n.tipo = t;
    pila_.push_back(std::move(n));
    chiavi_.emplace_back();
    return true;
  }
  // The container's own key slot goes before Valore runs, so that chiavi_.back() is again the key
  // under which the parent stores this node.
  bool Chiudi() {
    Nodo n = std::move(pila_.back());
    pila_.pop_back();
    chiavi_.pop_back();
    return Valore(std::move(n));
  }
  bool Valore(Nodo&& n) {
    if (pila_.empty()) {
      radice = std::move(n);
      return true;
    }
    Nodo& su = pila_.back();
    // In an object nomi and elementi grow together, so equal indices belong together. Duplicate
    // keys are all kept, in source order.
    if (su.tipo == Nodo::Tipo::Oggetto) su.nomi.push_back(std::move(chiavi_.back()));
    su.elementi.push_back(std::move(n));
    return true;
  }
  std::vector<Nodo> pila_;
  std::vector<std::string> chiavi_;
};

void RigaPosizione(std::string_view testo, size_t byte, size_t& riga, size_t& pos) {
  riga = 1;
  pos = 1;
  for (size_t k = 0; k < byte && k < testo.size(); ++k) {
    if (testo[k] == '\n') {
      ++riga;
      pos = 1;
    } else {
      ++pos;
    }
  }
}

}  // namespace

Nodo Analizza(std::string_view testo) {
  Costruttore c;
  // The last two arguments make the parser reject text after the value and reject comments.
  bool ok =
      nlohmann::json::sax_parse(testo.begin(), testo.end(), &c, nlohmann::json::input_format_t::json, true, false);
  if (!ok) {
    size_t riga = 0, pos = 0;
    if (c.troppoProfondo) throw VelJsonErrore("JSON annidato oltre la profondità massima di 64", "$");
    // The parser counts the bytes it has read, including the offending one, hence the minus one;
    // zero is kept as zero to avoid wrapping round.
    RigaPosizione(testo, c.posizioneErrore ? c.posizioneErrore - 1 : 0, riga, pos);
    throw VelJsonErrore(
        "JSON non valido alla riga " + std::to_string(riga) + ", posizione " + std::to_string(pos) + ": " + c.errore,
        "$", riga, pos);
  }
  // radice is a member, not a local variable, so without the move the whole tree would be copied.
  return std::move(c.radice);
}

// Walks the parent links up to the root, then prints them in reverse: a member Destinatari with
// element 2 below it gives "$.Destinatari[2]". The parents are plain pointers and must still be
// alive.
std::string Percorso::Testo() const {
  std::vector<const Percorso*> catena;
  for (const Percorso* p = this; p; p = p->su) catena.push_back(p);
  std::string s = "$";
  for (auto it = catena.rbegin(); it != catena.rend(); ++it) {
    const Percorso* p = *it;
    // An index of size_t(-1) marks a step by member name. The root has neither name nor parent and
    // adds nothing after "$".
    if (p->indice != size_t(-1)) s += "[" + std::to_string(p->indice) + "]";
    else if (!p->membro.empty() || p->su) {
      s += '.';
      s += p->membro;
    }
  }
  return s;
}

void Errore(const Percorso& p, std::string_view messaggio) {
  std::string percorso = p.Testo();
  throw VelJsonErrore(std::string(messaggio) + " in " + percorso, percorso);
}

const char* NomeTipo(Nodo::Tipo t) {
  switch (t) {
    case Nodo::Tipo::Null: return "null";
    case Nodo::Tipo::Bool: return "un booleano";
    case Nodo::Tipo::Intero:
    case Nodo::Tipo::Naturale:
    case Nodo::Tipo::Reale: return "un numero";
    case Nodo::Tipo::Stringa: return "una stringa";
    case Nodo::Tipo::Array: return "un array";
    case Nodo::Tipo::Oggetto: return "un oggetto";
  }
  return "?";
}

void LeggiValore(const Nodo& n, bool& v, const Percorso& p) {
  if (n.tipo != Nodo::Tipo::Bool) Errore(p, std::string("atteso true o false, trovato ") + NomeTipo(n.tipo));
  v = n.b;
}

namespace {
// Accepts a whole number within the given bounds and throws otherwise, without rounding or
// truncating.
int64_t Intero(const Nodo& n, int64_t minimo, int64_t massimo, const Percorso& p) {
  if (n.tipo == Nodo::Tipo::Intero && n.i >= minimo && n.i <= massimo) return n.i;
  // An unsigned value needs only the upper check. For int32_t, 3000000000 exceeds 2147483647 and
  // falls through to the range error.
  if (n.tipo == Nodo::Tipo::Naturale && n.u <= uint64_t(massimo)) return int64_t(n.u);
  if (n.tipo == Nodo::Tipo::Intero || n.tipo == Nodo::Tipo::Naturale) Errore(p, "numero fuori dall'intervallo");
  // Numbers with a fraction or exponent end here, even 1.0, as do integers too large for 64 bits,
  // which the parser delivers as floating point.
  if (n.tipo == Nodo::Tipo::Reale) Errore(p, "atteso un numero intero, trovato " + n.s);
  Errore(p, std::string("atteso un numero intero, trovato ") + NomeTipo(n.tipo));
}
}  // namespace

void LeggiValore(const Nodo& n, int32_t& v, const Percorso& p) {
  v = int32_t(Intero(n, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), p));
}
void LeggiValore(const Nodo& n, int64_t& v, const Percorso& p) {
  v = Intero(n, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), p);
}
// Integers are accepted as well, but a double is exact only up to 2^53: 9007199254740993 becomes
// 9007199254740992.
void LeggiValore(const Nodo& n, double& v, const Percorso& p) {
  switch (n.tipo) {
    case Nodo::Tipo::Intero: v = double(n.i); return;
    case Nodo::Tipo::Naturale: v = double(n.u); return;
    case Nodo::Tipo::Reale:
      if (!std::isfinite(n.d)) Errore(p, "numero fuori dall'intervallo");
      v = n.d;
      return;
    default: Errore(p, std::string("atteso un numero, trovato ") + NomeTipo(n.tipo));
  }
}
void LeggiValore(const Nodo& n, std::string& v, const Percorso& p) {
  if (n.tipo != Nodo::Tipo::Stringa) Errore(p, std::string("attesa una stringa, trovato ") + NomeTipo(n.tipo));
  v = n.s;
}

namespace {
// The ISO 8601 forms the records accept: no blanks, "T" as separator.
bool IsoStretto(std::string_view s) {
  // Ten characters is the length of a bare yyyy-MM-dd date.
  if (s.size() < 10) return false;
  for (char c : s)
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 't' || c == 'z' || c == ',') return false;
  return true;
}
}  // namespace

void LeggiValore(const Nodo& n, ODataOra& v, const Percorso& p) {
  if (n.tipo != Nodo::Tipo::Stringa) Errore(p, std::string("attesa una data e ora, trovato ") + NomeTipo(n.tipo));
  // The strict check runs first, so forms such as a blank separator or a lower-case "z" are
  // refused whatever DaIso would accept.
  auto d = IsoStretto(n.s) ? ODataOra::DaIso(n.s) : std::nullopt;
  if (!d) Errore(p, "data e ora non valida: " + n.s);
  v = *d;
}
void LeggiValore(const Nodo& n, ODataOraOffset& v, const Percorso& p) {
  if (n.tipo != Nodo::Tipo::Stringa) Errore(p, std::string("attesa una data e ora, trovato ") + NomeTipo(n.tipo));
  auto d = IsoStretto(n.s) ? ODataOraOffset::DaIso(n.s) : std::nullopt;
  if (!d) Errore(p, "data e ora non valida: " + n.s);
  v = *d;
}

int32_t LeggiEnum(const Nodo& n, const std::pair<std::string_view, int32_t>* membri, size_t quanti,
                  std::string_view tipo, const Percorso& p) {
  if (n.tipo == Nodo::Tipo::Stringa) {
    std::string_view s = testo::Trim(n.s);
    // An exact match is sought across the whole table before letter case is ignored, so names that
    // differ only in case would still resolve correctly.
    for (size_t k = 0; k < quanti; ++k)
      if (membri[k].first == s) return membri[k].second;
    for (size_t k = 0; k < quanti; ++k)
      if (testo::UgualeIgnoraCase(membri[k].first, s)) return membri[k].second;
    // The number need not belong to a member: "7" is returned as 7.
    if (auto v = numeri::LeggiInt32(s)) return *v;
    Errore(p, "valore \"" + n.s + "\" non previsto per " + std::string(tipo));
  }
  // A real number is passed on too, so that Intero throws the error that quotes its text.
  if (n.tipo == Nodo::Tipo::Intero || n.tipo == Nodo::Tipo::Naturale || n.tipo == Nodo::Tipo::Reale)
    return int32_t(Intero(n, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), p));
  Errore(p, std::string("atteso un valore di ") + std::string(tipo) + ", trovato " + NomeTipo(n.tipo));
}

// An empty result means that no member has this value. The view refers to the table's own text.
std::string_view NomeMembro(int32_t v, const std::pair<std::string_view, int32_t>* membri, size_t quanti) {
  for (size_t k = 0; k < quanti; ++k)
    if (membri[k].second == v) return membri[k].first;
  return {};
}

// ---- writer ----

namespace {
const char kEsa[] = "0123456789ABCDEF";
void U4(std::string& out, unsigned v) {
  out += "\\u";
  out += kEsa[(v >> 12) & 15];
  out += kEsa[(v >> 8) & 15];
  out += kEsa[(v >> 4) & 15];
  out += kEsa[v & 15];
}
}  // namespace

void Scrittore::Stringa(std::string_view s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      // The continue statements belong to the while loop, so an escaped character skips the plain
      // output below.
      switch (c) {
        case '\\': out += "\\\\"; continue;
        case '\r': out += "\\r"; continue;
        case '\n': out += "\\n"; continue;
        case '\t': out += "\\t"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        case '"':
        case '&':
        case '\'':
        case '+':
        case '<':
        case '>':
        case '`': U4(out, c); continue;
        default: break;
      }
      if (c < 0x20 || c == 0x7F) U4(out, c);
      else out += char(c);
      continue;
    }
    char32_t cp = utf8::Decodifica(s, i);
    // Code points above U+FFFF need a surrogate pair: U+1F600 leaves 0xF600, which gives D83D and
    // DE00.
    if (cp >= 0x10000) {
      char32_t v = cp - 0x10000;
      U4(out, unsigned(0xD800 + (v >> 10)));
      U4(out, unsigned(0xDC00 + (v & 0x3FF)));
    } else {
      U4(out, unsigned(cp));
    }
  }
  out += '"';
}

void Scrittore::Intero(int64_t v) { out += numeri::Testo(v); }

void Scrittore::Reale(double v) {
  // JSON has no form for NaN or infinity. The exception is std::invalid_argument, not
  // VelJsonErrore.
  if (!std::isfinite(v)) throw std::invalid_argument("numero non finito: " + numeri::Testo(v));
  out += numeri::Testo(v);
}

void Scrittore::RigaNuova() {
  out += "\r\n";
  // Two blanks for each open container, so the size of vuoto_ doubles as the depth.
  out.append(vuoto_.size() * 2, ' ');
}

void Scrittore::Apri(char c) {
  out += c;
  vuoto_.push_back(true);
}

void Scrittore::Chiudi(char c) {
  // The level is popped before the line break so that the bracket aligns with its opening line. An
  // empty container closes at once, as {} or [].
  bool eraVuoto = vuoto_.back();
  vuoto_.pop_back();
  if (!eraVuoto) RigaNuova();
  out += c;
}

// Call it before each array element. In an object Nome calls it, and the value follows on the same
// line without a second call.
void Scrittore::ProssimoElemento() {
  if (!vuoto_.empty()) {
    if (!vuoto_.back()) out += ',';
    vuoto_.back() = false;
  }
  RigaNuova();
}

void Scrittore::Nome(std::string_view n) {
  ProssimoElemento();
  Stringa(n);
  out += ": ";
}

void ScriviValore(Scrittore& w, const ODataOra& v) { w.Stringa(v.Iso()); }
void ScriviValore(Scrittore& w, const ODataOraOffset& v) { w.Stringa(v.Iso()); }

// substr stops at the end of the text, so asking for more digits than exist gives the whole
// identifier.
std::string IdNuovo(size_t cifre) { return OGuid::Nuovo().N().substr(0, cifre); }

// ---- readable text ----
void TestoStringa(std::string& out, std::string_view s) {
  // Nothing is escaped, unlike in Scrittore::Stringa, so a quote inside the text stays bare.
  out += '"';
  out += s;
  out += '"';
}
// Has no check for finite values, unlike Scrittore::Reale.
std::string TestoNumero(double v) { return numeri::Testo(v); }

}  // namespace json
}  // namespace vel
