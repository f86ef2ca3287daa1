#pragma once
// Message ids with a position each (where their frame starts in a log): an array over the id
// space for the ids a counter hands out, and a table for the few far beyond them (a damaged
// frame's), which must not grow the array to their size.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vel {

struct OPosizioniId {
  std::vector<int64_t> denso;  // -1 where none
  std::unordered_map<int32_t, int64_t> lontani;
  size_t n = 0;
  // Ids below this go to the array; it grows with the count.
  size_t limite = size_t(1) << 20;

  std::optional<int64_t> Trova(int32_t id) const;
  void Metti(int32_t id, int64_t pos);
  bool Togli(int32_t id);
  // Whether the id is kept in the array.
  bool Denso(int32_t id) const { return id >= 0 && size_t(id) < denso.size() && denso[size_t(id)] >= 0; }
  // (id, position) ascending by id.
  std::vector<std::pair<int32_t, int64_t>> Ordinati() const;
  void Svuota() { *this = OPosizioniId{}; }
};

}  // namespace vel
