#pragma once
// One iCalendar content line: name, parameters and the raw value (escapes kept, nothing interpreted).
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vel {

// Parameter name to value; names compared ignoring ASCII case, enumerated in insertion order.
// Setting a present name replaces its value in place. Long lists get an index, so a line with a
// great many parameters still costs linear time.
class OICalParametri {
 public:
  using Voce = std::pair<std::string, std::string>;

  const std::string* Trova(std::string_view nome) const;
  void Imposta(std::string_view nome, std::string valore);
  bool Togli(std::string_view nome);

  size_t size() const { return voci_.size(); }
  bool empty() const { return voci_.empty(); }
  auto begin() const { return voci_.cbegin(); }
  auto end() const { return voci_.cend(); }

  // Same names (ignoring case) with the same values in the same order.
  friend bool operator==(const OICalParametri& a, const OICalParametri& b);

 private:
  size_t Posizione(std::string_view nome) const;  // npos when absent
  void Indicizza();

  std::vector<Voce> voci_;
  std::unordered_map<std::string, size_t> indice_;  // lower-case name to position, when long
};

struct OICalProprieta {
  std::string Nome;  // upper case as read and as set by the component's setters
  OICalParametri Parametri;
  std::string Valore;  // everything after the first unquoted colon

  OICalProprieta() = default;
  explicit OICalProprieta(std::string nome, std::string valore = {})
      : Nome(std::move(nome)), Valore(std::move(valore)) {}

  // For logs and diagnostics: name, ":" and value.
  std::string Testo() const { return Nome + ":" + Valore; }

  friend bool operator==(const OICalProprieta&, const OICalProprieta&) = default;
};

}  // namespace vel
