#pragma once
// Value model of the PDF reader: the objects that the lexer returns and the document hands out.
// Reads hostile files: nothing here trusts a size or an offset taken from the data.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/OErrore.h"

namespace vel {

// The reader's one error type (a damaged or unsupported file: Permanente); the message is a short
// Italian text.
class OPdfLException : public OErrore {
 public:
  explicit OPdfLException(const std::string& messaggio) : OErrore(OGenereErrore::Permanente, messaggio) {}
};

struct OPdfLStringa {
  std::string Dati;
  bool operator==(const OPdfLStringa&) const = default;
};
struct OPdfLNome {
  std::string Nome;
  bool operator==(const OPdfLNome&) const = default;
};
struct OPdfLParola {
  std::string Testo;
  bool operator==(const OPdfLParola&) const = default;
};
struct OPdfLRif {
  int32_t Numero = 0;
  int32_t Generazione = 0;
  bool operator==(const OPdfLRif&) const = default;
};

class OPdfLOggetto;
class OPdfLDiz;
struct OPdfLFlusso;
using OPdfLArray = std::vector<OPdfLOggetto>;

class OPdfLOggetto {
 public:
  using Valore = std::variant<std::monostate, bool, double, OPdfLStringa, OPdfLNome, OPdfLParola, OPdfLRif,
                              std::shared_ptr<OPdfLArray>, std::shared_ptr<OPdfLDiz>, std::shared_ptr<OPdfLFlusso>>;
  Valore V;

  OPdfLOggetto() = default;
  OPdfLOggetto(bool b) : V(b) {}
  OPdfLOggetto(double d) : V(d) {}
  OPdfLOggetto(OPdfLStringa s) : V(std::move(s)) {}
  OPdfLOggetto(OPdfLNome n) : V(std::move(n)) {}
  OPdfLOggetto(OPdfLParola p) : V(std::move(p)) {}
  OPdfLOggetto(OPdfLRif r) : V(r) {}
  OPdfLOggetto(std::shared_ptr<OPdfLArray> a) : V(std::move(a)) {}
  OPdfLOggetto(std::shared_ptr<OPdfLDiz> d) : V(std::move(d)) {}
  OPdfLOggetto(std::shared_ptr<OPdfLFlusso> f) : V(std::move(f)) {}

  bool Nullo() const { return std::holds_alternative<std::monostate>(V); }
  const bool* Booleano() const { return std::get_if<bool>(&V); }
  const double* Numero() const { return std::get_if<double>(&V); }
  const OPdfLStringa* Stringa() const { return std::get_if<OPdfLStringa>(&V); }
  const OPdfLNome* Nome() const { return std::get_if<OPdfLNome>(&V); }
  const OPdfLParola* Parola() const { return std::get_if<OPdfLParola>(&V); }
  const OPdfLRif* Rif() const { return std::get_if<OPdfLRif>(&V); }
  OPdfLArray* Array() const;
  OPdfLDiz* Diz() const;
  OPdfLFlusso* Flusso() const;
  std::shared_ptr<OPdfLArray> ArrayCondiviso() const;
  std::shared_ptr<OPdfLDiz> DizCondiviso() const;
  std::shared_ptr<OPdfLFlusso> FlussoCondiviso() const;

  bool ENome(std::string_view n) const {
    auto* p = Nome();
    return p && p->Nome == n;
  }
  bool EParola(std::string_view t) const {
    auto* p = Parola();
    return p && p->Testo == t;
  }
  // Text form: "/Name", "12 0 R", keywords as they are, numbers without trailing zeros.
  std::string ToString() const;
};

class OPdfLDiz {
 public:
  std::vector<std::pair<std::string, OPdfLOggetto>> Voci;

  const OPdfLOggetto* Trova(std::string_view chiave) const;
  // The value of the key, or a null object (a reference valid while the dictionary lives).
  const OPdfLOggetto& Valore(std::string_view chiave) const;
  bool Contiene(std::string_view chiave) const { return Trova(chiave) != nullptr; }
  // A later value of the same key replaces the earlier one.
  void Imposta(std::string chiave, OPdfLOggetto valore);

 private:
  // Past a few keys, an index keeps a dictionary of many keys from costing quadratic time.
  static constexpr size_t kSogliaIndice = 16;
  std::unordered_map<std::string, size_t> indice_;
};

// A stream: its dictionary and its raw (decrypted, not decoded) data.
struct OPdfLFlusso {
  std::shared_ptr<OPdfLDiz> Diz = std::make_shared<OPdfLDiz>();
  std::string Dati;
};

namespace pdfl {
// Checked conversion: truncates toward zero, NaN gives 0, out-of-range values saturate.
int32_t Tronca(double d);
int64_t Tronca64(double d);
}  // namespace pdfl

}  // namespace vel
