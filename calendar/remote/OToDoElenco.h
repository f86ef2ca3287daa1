#pragma once
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

namespace vel {

// A task list of Microsoft To Do as the service lists it.
struct OToDoElenco {
  std::string Id;
  std::string Nome;

  friend bool operator==(const OToDoElenco&, const OToDoElenco&) = default;
  std::string Testo() const { return "OToDoElenco { Id = " + Id + ", Nome = " + Nome + " }"; }
  friend std::ostream& operator<<(std::ostream& o, const OToDoElenco& e) { return o << e.Testo(); }
};

}  // namespace vel

template <>
struct std::hash<vel::OToDoElenco> {
  size_t operator()(const vel::OToDoElenco& e) const noexcept {
    const size_t a = std::hash<std::string>{}(e.Id);
    return a ^ (std::hash<std::string>{}(e.Nome) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};
