#pragma once
// The one JSON contract of every persisted record.
//
// How to read and write a record (any type whose header declares a VelContratto, a list of one,
// a dictionary of one, or a plain value):
//
//   std::string testo = vel::VelJson::Scrivi(lista);                        // indented, CR LF
//   std::optional<vel::ListVelAccount> l = vel::VelJson::Leggi<vel::ListVelAccount>(testo);
//
// `Leggi` gives none for the text "null" and throws vel::VelJsonErrore (the message names the
// member path, and line and position for a syntax error) for anything the contract rejects:
// malformed JSON, comments, trailing commas, nesting deeper than 64, a wrong JSON type, a fraction
// for an integer, an unknown enumeration name. `Scrivi` throws std::invalid_argument for a number
// that is not finite. Writing the text to disk is the caller's business (OAtomicFile).
//
// A record declares its properties in file order once (`VelContratto<T>::Proprieta`): stored
// fields (`json::Campo`), computed read-only values that are written and skipped when read
// (`json::Calcolata`), and getter/setter pairs whose setter rules apply when read
// (`json::Accessore`). Members that are computed and never in the file are simply not declared.
// Absent members keep what the default constructor gave; unknown members are skipped.
// Equality is each record's own; hash and readable text form come from the same declaration.
//
// One header per record family: VelSettings.h (settings), VelStatoUi.h (UI state, window
// placements, message-row order), VelRegola.h (rules, labels, templates, saved searches, snoozed
// mail), VelAccount.h (mail account), VelServerIrc.h (chat accounts), VelChat.h (chat conversations
// and messages), VelDatiAttivita.h (tasks),
// VelInUscita.h (outbox item, draft), VelServerNews.h (news servers, feeds, linked address books,
// contacts), VelCertificatiVoce.h (certificate entries, key origins), VelInfoBackup.h (backup
// description, booked archive move), VelConfigurazione.h (configuration export), and
// VelEnumerazioni.h (every enumeration, written by name).
//
// Null: strings are `StringaN` (absent = JSON null), lists `Lista<T>`, dictionaries
// `std::optional<ODizionario<T>>`. A null element inside a list or a null value inside a dictionary
// is dropped when read, so consumers never meet an absent entry.
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/ODataOra.h"
#include "core/OErrore.h"

namespace vel {

using StringaN = std::optional<std::string>;
template <class T>
using Lista = std::optional<std::vector<T>>;

// A dictionary of string keys compared ordinally, enumerated in insertion order.
template <class V>
class ODizionario {
 public:
  V* Trova(std::string_view k) {
    auto it = indice_.find(std::string(k));
    return it == indice_.end() ? nullptr : &voci_[it->second].second;
  }
  const V* Trova(std::string_view k) const { return const_cast<ODizionario*>(this)->Trova(k); }
  bool Contiene(std::string_view k) const { return Trova(k) != nullptr; }
  void Imposta(std::string k, V v) {
    if (V* e = Trova(k)) {
      *e = std::move(v);
      return;
    }
    indice_.emplace(k, voci_.size());
    voci_.emplace_back(std::move(k), std::move(v));
  }
  bool Rimuovi(std::string_view k) {
    auto it = indice_.find(std::string(k));
    if (it == indice_.end()) return false;
    voci_.erase(voci_.begin() + std::ptrdiff_t(it->second));
    indice_.clear();
    for (size_t i = 0; i < voci_.size(); ++i) indice_.emplace(voci_[i].first, i);
    return true;
  }
  size_t size() const { return voci_.size(); }
  bool empty() const { return voci_.empty(); }
  auto begin() { return voci_.begin(); }
  auto end() { return voci_.end(); }
  auto begin() const { return voci_.begin(); }
  auto end() const { return voci_.end(); }
  friend bool operator==(const ODizionario& a, const ODizionario& b) { return a.voci_ == b.voci_; }

 private:
  std::vector<std::pair<std::string, V>> voci_;
  std::unordered_map<std::string, size_t> indice_;
};

// What the JSON reader rejects; `Percorso` is "$.Membro[2].Altro", `Riga`/`Posizione` 0 when unknown.
class VelJsonErrore : public OErrore {
 public:
  VelJsonErrore(const std::string& messaggio, std::string percorso, size_t riga = 0, size_t posizione = 0);
  const std::string& Percorso() const { return percorso_; }
  size_t Riga() const { return riga_; }
  size_t Posizione() const { return posizione_; }

 private:
  std::string percorso_;
  size_t riga_, posizione_;
};

// Record contracts and enumeration tables are specialised in each record's header.
template <class T>
struct VelContratto;
template <class E>
struct VelEnumInfo;

namespace json {

template <class T>
concept Registrato = requires {
  VelContratto<T>::kNome;
  VelContratto<T>::Proprieta;
};
template <class E>
concept Enumerazione = std::is_enum_v<E> && requires {
  VelEnumInfo<E>::kMembri;
};

// Property kinds of a contract.
template <class T, class M>
struct Campo {
  using Tipo = M;
  static constexpr bool kLegge = true;
  std::string_view nome;
  M T::*p;
  const M& Get(const T& t) const { return t.*p; }
  void Set(T& t, M&& v) const { t.*p = std::move(v); }
};
template <class T, class M>
struct Calcolata {
  using Tipo = M;
  static constexpr bool kLegge = false;
  std::string_view nome;
  M (*get)(const T&);
  M Get(const T& t) const { return get(t); }
  void Set(T&, M&&) const {}
};
template <class T, class M>
struct Accessore {
  using Tipo = M;
  static constexpr bool kLegge = true;
  std::string_view nome;
  M (*get)(const T&);
  void (*set)(T&, M&&);
  M Get(const T& t) const { return get(t); }
  void Set(T& t, M&& v) const { set(t, std::move(v)); }
};

// ---- parsed document (bounded depth) ----
struct Nodo {
  enum class Tipo : uint8_t { Null, Bool, Intero, Naturale, Reale, Stringa, Array, Oggetto };
  Tipo tipo = Tipo::Null;
  bool b = false;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  std::string s;                  // string value, or the raw text of a real number
  std::vector<Nodo> elementi;     // array elements, or object member values
  std::vector<std::string> nomi;  // object member names, beside their values
};

constexpr size_t kProfonditaMassima = 64;

// The whole file as UTF-8; a byte-order mark of UTF-8, UTF-16 or UTF-32 is honoured and removed.
// Failing to open or read it raises std::filesystem::filesystem_error.
std::string LeggiTestoFile(const std::string& percorso);

// The first `cifre` lower-case hexadecimal digits of a new random GUID (the records' fresh ids).
std::string IdNuovo(size_t cifre);

// Parses a whole text; throws VelJsonErrore with line and position.
Nodo Analizza(std::string_view testo);

// Path of the value being read, for error messages.
struct Percorso {
  const Percorso* su = nullptr;
  std::string_view membro;
  size_t indice = size_t(-1);
  std::string Testo() const;
};
[[noreturn]] void Errore(const Percorso& p, std::string_view messaggio);
const char* NomeTipo(Nodo::Tipo t);

// ---- writer ----
class Scrittore {
 public:
  std::string out;
  void Stringa(std::string_view s);  // quoted and escaped
  void Raw(std::string_view s) { out += s; }
  void Intero(int64_t v);
  void Reale(double v);  // throws std::invalid_argument when not finite
  void Null() { out += "null"; }
  void Bool(bool v) { out += v ? "true" : "false"; }
  void ApriOggetto() { Apri('{'); }
  void ChiudiOggetto() { Chiudi('}'); }
  void ApriArray() { Apri('['); }
  void ChiudiArray() { Chiudi(']'); }
  void Nome(std::string_view n);  // separator, line end, indentation, "name":
  void ProssimoElemento();        // separator, line end, indentation

 private:
  void Apri(char c);
  void Chiudi(char c);
  void RigaNuova();
  std::vector<bool> vuoto_;  // per open level: nothing written in it yet
};

// ---- value contracts: read ----
void LeggiValore(const Nodo& n, bool& v, const Percorso& p);
void LeggiValore(const Nodo& n, int32_t& v, const Percorso& p);
void LeggiValore(const Nodo& n, int64_t& v, const Percorso& p);
void LeggiValore(const Nodo& n, double& v, const Percorso& p);
void LeggiValore(const Nodo& n, std::string& v, const Percorso& p);
void LeggiValore(const Nodo& n, ODataOra& v, const Percorso& p);
void LeggiValore(const Nodo& n, ODataOraOffset& v, const Percorso& p);
int32_t LeggiEnum(const Nodo& n, const std::pair<std::string_view, int32_t>* membri, size_t quanti,
                  std::string_view tipo, const Percorso& p);

template <Enumerazione E>
void LeggiValore(const Nodo& n, E& v, const Percorso& p) {
  const auto& m = VelEnumInfo<E>::kMembri;
  v = static_cast<E>(LeggiEnum(n, m.data(), m.size(), VelEnumInfo<E>::kNome, p));
}
template <class T>
void LeggiValore(const Nodo& n, std::optional<T>& v, const Percorso& p);
template <class T>
void LeggiValore(const Nodo& n, std::vector<T>& v, const Percorso& p);
template <class T>
void LeggiValore(const Nodo& n, ODizionario<T>& v, const Percorso& p);
template <Registrato T>
void LeggiValore(const Nodo& n, T& v, const Percorso& p);

template <class T>
void LeggiValore(const Nodo& n, std::optional<T>& v, const Percorso& p) {
  if (n.tipo == Nodo::Tipo::Null) {
    v.reset();
    return;
  }
  T t{};
  LeggiValore(n, t, p);
  v = std::move(t);
}
template <class T>
void LeggiValore(const Nodo& n, std::vector<T>& v, const Percorso& p) {
  if (n.tipo != Nodo::Tipo::Array) Errore(p, std::string("atteso un array, trovato ") + NomeTipo(n.tipo));
  std::vector<T> nuovo;
  nuovo.reserve(n.elementi.size());
  for (size_t k = 0; k < n.elementi.size(); ++k) {
    if (n.elementi[k].tipo == Nodo::Tipo::Null) continue;
    Percorso q{&p, {}, k};
    T t{};
    LeggiValore(n.elementi[k], t, q);
    nuovo.push_back(std::move(t));
  }
  v = std::move(nuovo);
}
template <class T>
void LeggiValore(const Nodo& n, ODizionario<T>& v, const Percorso& p) {
  if (n.tipo != Nodo::Tipo::Oggetto) Errore(p, std::string("atteso un oggetto, trovato ") + NomeTipo(n.tipo));
  ODizionario<T> nuovo;
  for (size_t m = 0; m < n.nomi.size(); ++m) {
    const std::string& k = n.nomi[m];
    const Nodo& e = n.elementi[m];
    if (e.tipo == Nodo::Tipo::Null) continue;
    Percorso q{&p, k};
    T t{};
    LeggiValore(e, t, q);
    nuovo.Imposta(k, std::move(t));
  }
  v = std::move(nuovo);
}
template <Registrato T>
void LeggiValore(const Nodo& n, T& v, const Percorso& p) {
  if (n.tipo != Nodo::Tipo::Oggetto) Errore(p, std::string("atteso un oggetto, trovato ") + NomeTipo(n.tipo));
  for (size_t m = 0; m < n.nomi.size(); ++m) {
    const std::string& k = n.nomi[m];
    const Nodo& e = n.elementi[m];
    Percorso q{&p, k};
    std::apply(
        [&](const auto&... prop) {
          auto uno = [&](const auto& pr) {
            using P = std::decay_t<decltype(pr)>;
            if constexpr (P::kLegge) {
              if (pr.nome != k) return false;
              typename P::Tipo t{};
              LeggiValore(e, t, q);
              pr.Set(v, std::move(t));
              return true;
            } else {
              return pr.nome == k;  // computed: skipped
            }
          };
          (void)(uno(prop) || ...);
        },
        VelContratto<T>::Proprieta);
  }
}

// ---- value contracts: write ----
inline void ScriviValore(Scrittore& w, bool v) { w.Bool(v); }
inline void ScriviValore(Scrittore& w, int32_t v) { w.Intero(v); }
inline void ScriviValore(Scrittore& w, int64_t v) { w.Intero(v); }
inline void ScriviValore(Scrittore& w, double v) { w.Reale(v); }
inline void ScriviValore(Scrittore& w, const std::string& v) { w.Stringa(v); }
void ScriviValore(Scrittore& w, const ODataOra& v);
void ScriviValore(Scrittore& w, const ODataOraOffset& v);
std::string_view NomeMembro(int32_t v, const std::pair<std::string_view, int32_t>* membri, size_t quanti);

template <Enumerazione E>
void ScriviValore(Scrittore& w, E v) {
  const auto& m = VelEnumInfo<E>::kMembri;
  std::string_view nome = NomeMembro(int32_t(v), m.data(), m.size());
  if (nome.empty()) w.Intero(int32_t(v));
  else w.Stringa(nome);
}
template <class T>
void ScriviValore(Scrittore& w, const std::optional<T>& v);
template <class T>
void ScriviValore(Scrittore& w, const std::vector<T>& v);
template <class T>
void ScriviValore(Scrittore& w, const ODizionario<T>& v);
template <Registrato T>
void ScriviValore(Scrittore& w, const T& v);

template <class T>
void ScriviValore(Scrittore& w, const std::optional<T>& v) {
  if (v) ScriviValore(w, *v);
  else w.Null();
}
template <class T>
void ScriviValore(Scrittore& w, const std::vector<T>& v) {
  w.ApriArray();
  for (const auto& e : v) {
    w.ProssimoElemento();
    ScriviValore(w, e);
  }
  w.ChiudiArray();
}
template <class T>
void ScriviValore(Scrittore& w, const ODizionario<T>& v) {
  w.ApriOggetto();
  for (const auto& [k, e] : v) {
    w.Nome(k);
    ScriviValore(w, e);
  }
  w.ChiudiOggetto();
}
template <Registrato T>
void ScriviValore(Scrittore& w, const T& v) {
  w.ApriOggetto();
  std::apply([&](const auto&... prop) { ((w.Nome(prop.nome), ScriviValore(w, prop.Get(v))), ...); },
             VelContratto<T>::Proprieta);
  w.ChiudiOggetto();
}

// ---- hash and readable text, from the same declarations ----
inline void Mescola(size_t& h, size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); }
template <class T>
void HashValore(size_t& h, const T& v);
template <class T>
void HashValore(size_t& h, const std::optional<T>& v);
template <class T>
void HashValore(size_t& h, const std::vector<T>& v);
template <class T>
void HashValore(size_t& h, const ODizionario<T>& v);
template <class T>
void HashValore(size_t& h, const std::optional<T>& v) {
  Mescola(h, v.has_value());
  if (v) HashValore(h, *v);
}
template <class T>
void HashValore(size_t& h, const std::vector<T>& v) {
  Mescola(h, v.size());
  for (const auto& e : v) HashValore(h, e);
}
template <class T>
void HashValore(size_t& h, const ODizionario<T>& v) {
  Mescola(h, v.size());
  for (const auto& [k, e] : v) {
    Mescola(h, std::hash<std::string>{}(k));
    HashValore(h, e);
  }
}
template <class T>
void HashValore(size_t& h, const T& v) {
  if constexpr (Registrato<T>) {
    std::apply([&](const auto&... prop) { (HashValore(h, prop.Get(v)), ...); }, VelContratto<T>::Proprieta);
  } else if constexpr (std::is_same_v<T, ODataOra>) {
    Mescola(h, std::hash<int64_t>{}(v.Ticks));
  } else if constexpr (std::is_same_v<T, ODataOraOffset>) {
    Mescola(h, std::hash<int64_t>{}(v.UtcTicks()));
  } else if constexpr (std::is_enum_v<T>) {
    Mescola(h, std::hash<int64_t>{}(int64_t(v)));
  } else {
    Mescola(h, std::hash<T>{}(v));
  }
}

void TestoStringa(std::string& out, std::string_view s);
template <class T>
void TestoValore(std::string& out, const T& v);
template <class T>
void TestoValore(std::string& out, const std::optional<T>& v);
template <class T>
void TestoValore(std::string& out, const std::vector<T>& v);
template <class T>
void TestoValore(std::string& out, const ODizionario<T>& v);
template <class T>
void TestoValore(std::string& out, const std::optional<T>& v) {
  if (v) TestoValore(out, *v);
  else out += "null";
}
template <class T>
void TestoValore(std::string& out, const std::vector<T>& v) {
  out += '[';
  for (size_t k = 0; k < v.size(); ++k) {
    if (k) out += ", ";
    TestoValore(out, v[k]);
  }
  out += ']';
}
template <class T>
void TestoValore(std::string& out, const ODizionario<T>& v) {
  out += '{';
  bool primo = true;
  for (const auto& [k, e] : v) {
    if (!primo) out += ", ";
    primo = false;
    TestoStringa(out, k);
    out += ": ";
    TestoValore(out, e);
  }
  out += '}';
}
std::string TestoNumero(double v);
template <class T>
void TestoValore(std::string& out, const T& v) {
  if constexpr (Registrato<T>) {
    out += VelContratto<T>::kNome;
    out += " { ";
    bool primo = true;
    std::apply(
        [&](const auto&... prop) {
          auto uno = [&](const auto& pr) {
            if (!primo) out += ", ";
            primo = false;
            out += pr.nome;
            out += " = ";
            TestoValore(out, pr.Get(v));
          };
          (uno(prop), ...);
        },
        VelContratto<T>::Proprieta);
    out += " }";
  } else if constexpr (std::is_same_v<T, std::string>) {
    TestoStringa(out, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_same_v<T, ODataOra> || std::is_same_v<T, ODataOraOffset>) {
    out += v.Iso();
  } else if constexpr (Enumerazione<T>) {
    const auto& m = VelEnumInfo<T>::kMembri;
    std::string_view n = NomeMembro(int32_t(v), m.data(), m.size());
    out += n.empty() ? std::to_string(int32_t(v)) : std::string(n);
  } else if constexpr (std::is_floating_point_v<T>) {
    out += TestoNumero(v);
  } else {
    out += std::to_string(v);
  }
}

}  // namespace json

struct VelJson {
  template <class T>
  static std::string Scrivi(const T& v) {
    json::Scrittore w;
    json::ScriviValore(w, v);
    return std::move(w.out);
  }
  // None when the text is the JSON literal null.
  template <class T>
  static std::optional<T> Leggi(std::string_view testo) {
    json::Nodo n = json::Analizza(testo);
    if (n.tipo == json::Nodo::Tipo::Null) return std::nullopt;
    T v{};
    json::Percorso radice;
    json::LeggiValore(n, v, radice);
    return v;
  }
  // Readable text form and hash of any registered record.
  template <json::Registrato T>
  static std::string Testo(const T& v) {
    std::string s;
    json::TestoValore(s, v);
    return s;
  }
  template <json::Registrato T>
  static size_t Hash(const T& v) {
    size_t h = 0;
    json::HashValore(h, v);
    return h;
  }
};

template <json::Registrato T>
std::ostream& operator<<(std::ostream& os, const T& v) {
  return os << VelJson::Testo(v);
}

}  // namespace vel

template <vel::json::Registrato T>
struct std::hash<T> {
  size_t operator()(const T& v) const { return vel::VelJson::Hash(v); }
};
