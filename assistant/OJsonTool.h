#pragma once
// Reads one JSON text of the assistant server into a tree of nodes with a tolerant scanner (bare
// tokens, loose white space, escapes). Never throws: unbalanced or unreadable text gives none.
// Nesting deeper than MassimaProfondita and more than MassimiNodi nodes count as unreadable, so
// outside input can exhaust neither the stack nor the memory.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

class OJsonTool {
 public:
  static constexpr int kMassimaProfondita = 64;
  static constexpr size_t kMassimiNodi = 200'000;

  struct Jnode {
    std::string name;
    std::string value;
    int kind = 0;  // 0 no value, 1 text, 2 number, 3 boolean
    double number = 0;
    bool boolean = false;
    bool isNull = false;
    bool isArrayElement = false;
    std::unique_ptr<std::vector<Jnode>> array;
    std::unique_ptr<Jnode> child;  // the member chain, last member written first
    std::unique_ptr<Jnode> next;   // the member written before this one

    Jnode() = default;
    Jnode(Jnode&&) noexcept = default;
    Jnode& operator=(Jnode&&) noexcept = default;
    ~Jnode();  // unlinks long member chains without recursion

    std::string getValueString() const;
  };

  OJsonTool() = default;

  std::unique_ptr<Jnode> Parse(std::optional<std::string_view> testo);
  static bool is_formattato(std::optional<std::string_view> testo);
  std::unique_ptr<Jnode> ParseRange(std::string_view testo, size_t inizio, size_t fine);
  void Setval(Jnode& n);
  static void end_block(std::string_view testo, size_t inizio, size_t& fine);
  static void end_array(std::string_view testo, size_t inizio, size_t& fine);
  static void next_array_element(std::string_view testo, size_t inizio, size_t& fine);

  // A number in the invariant syntax: blanks around, a sign, a decimal point, an exponent, the
  // names Infinity and NaN, and with `separatori` digit-grouping commas in the whole part.
  static std::optional<double> LeggiNumero(std::string_view testo, bool separatori);

 private:
  std::unique_ptr<Jnode> Scandisci(std::string_view testo, size_t inizio, size_t fine, int profondita);
  void AggiungiUnita(char16_t u);
  void ChiudiSurrogato();

  std::string token_;
  bool inStringa_ = false;
  bool quotato_ = false;
  char16_t alto_ = 0;  // a high surrogate from a \u escape waiting for its low half
  size_t nodi_ = 0;
};

}  // namespace vel
