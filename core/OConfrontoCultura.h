#pragma once
// Text order of a culture ignoring case (ICU collation at secondary strength: accents count, case
// does not). A comparer is not safe for use from two threads at once: make one per sort.
#include <memory>
#include <string_view>

namespace vel {

class OConfrontoCultura {
 public:
  // The interface culture when none is named; the root order for an unknown or empty name.
  OConfrontoCultura();
  explicit OConfrontoCultura(std::string_view cultura);
  // Negative, zero or positive; falls back to ASCII lower-case order when ICU cannot compare.
  int Confronta(std::string_view a, std::string_view b) const;
  // Bytes whose plain order is Confronta's order: made once per text, compared many times.
  std::string Chiave(std::string_view t) const;

 private:
  std::shared_ptr<void> collatore_;
};

}  // namespace vel
