#pragma once
// The header fields of a message or a part, in order, with lookup by name, RFC 2047 encoded words
// and RFC 2045/2231 parameters. Reads outside data: never throws on malformed input.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/OTesto.h"

namespace vel {

// Parameters of a structured value, by lower-case name.
using OMimeParametri = std::map<std::string, std::string, std::less<>>;

struct OMimeHeaders {
  // Every field as written: name trimmed, value unfolded and trimmed, encoded words left alone.
  std::vector<std::pair<std::string, std::string>> Voci;

  // `avvisi`, when given, receives one text per rejected line.
  static OMimeHeaders Analizza(std::string_view blocco, std::vector<std::string>* avvisi = nullptr);

  // The first field of that name (ASCII case ignored).
  std::optional<std::string_view> Valore(std::string_view nome) const;
  // Every field of that name in block order, read lazily (each enumeration walks Voci afresh).
  class Valori_ {
   public:
    using Voce = std::pair<std::string, std::string>;
    class iterator {
     public:
      using value_type = std::string;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      iterator(const std::vector<Voce>* v, size_t i, std::string_view n) : v_(v), i_(i), n_(n) { Avanza(); }
      const std::string& operator*() const { return (*v_)[i_].second; }
      iterator& operator++() {
        ++i_;
        Avanza();
        return *this;
      }
      iterator operator++(int) {
        iterator t = *this;
        ++*this;
        return t;
      }
      bool operator==(const iterator& o) const { return i_ == o.i_; }

     private:
      void Avanza() {
        while (v_ && i_ < v_->size() && !testo::UgualeIgnoraCase((*v_)[i_].first, n_)) ++i_;
      }
      const std::vector<Voce>* v_ = nullptr;
      size_t i_ = 0;
      std::string_view n_;
    };
    Valori_(const std::vector<Voce>& v, std::string nome) : v_(&v), nome_(std::move(nome)) {}
    iterator begin() const { return iterator(v_, 0, nome_); }
    iterator end() const { return iterator(v_, v_->size(), nome_); }

   private:
    const std::vector<Voce>* v_;
    std::string nome_;
  };
  Valori_ Valori(std::string_view nome) const { return Valori_(Voci, std::string(nome)); }

  static std::string DecodificaParole(std::optional<std::string_view> testo);
  // Just past the "?=" of the encoded word that starts at `p`, in its strict form (printable ASCII
  // without "?" or blanks in its encoded text); npos when none starts there. Structured fields
  // take such a word as one atom, whatever punctuation its encoded text holds.
  static size_t FineParola(std::string_view testo, size_t p);
  static std::string Parametri(std::optional<std::string_view> valore, OMimeParametri& tabella);
  static std::string TogliVirgolette(std::string_view testo);
  // Longer than 60 characters: the first 60 and "...".
  static std::string Taglia(std::string_view testo);

  friend bool operator==(const OMimeHeaders&, const OMimeHeaders&) = default;
};

}  // namespace vel
