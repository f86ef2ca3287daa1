/*
 * Keeps each id in the array or in the table, not in both; lookups try the array first and n
 * counts the two together. The limit between them rises with the count, so an id put in the table
 * early may later belong to the array, and it moves there when it is next put.
 */
#include "mailstore/archive/OPosizioniId.h"

#include <algorithm>

namespace vel {

std::optional<int64_t> OPosizioniId::Trova(int32_t id) const {
  if (id >= 0 && size_t(id) < denso.size() && denso[size_t(id)] >= 0) return denso[size_t(id)];
  if (lontani.empty()) return std::nullopt;
  auto it = lontani.find(id);
  if (it == lontani.end()) return std::nullopt;
  return it->second;
}

void OPosizioniId::Metti(int32_t id, int64_t pos) {
  if (id >= 0 && size_t(id) < limite) {
    const size_t i = size_t(id);
    if (i >= denso.size()) denso.resize(std::min(limite, std::max(i + 1, denso.size() * 2)), -1);
    if (denso[i] < 0) {
      // An id moved over from the table is already counted, so only a new one adds to n.
      if (lontani.empty() || !lontani.erase(id)) ++n;
    }
    denso[i] = pos;
  } else if (lontani.insert_or_assign(id, pos).second) {
    ++n;
  }
  limite = std::max(limite, 4 * n);
}

bool OPosizioniId::Togli(int32_t id) {
  if (id >= 0 && size_t(id) < denso.size() && denso[size_t(id)] >= 0) {
    denso[size_t(id)] = -1;
    --n;
    return true;
  }
  if (!lontani.empty() && lontani.erase(id)) {
    --n;
    return true;
  }
  return false;
}

std::vector<std::pair<int32_t, int64_t>> OPosizioniId::Ordinati() const {
  std::vector<std::pair<int32_t, int64_t>> r;
  r.reserve(n);
  for (size_t i = 0; i < denso.size(); ++i)
    if (denso[i] >= 0) r.emplace_back(int32_t(i), denso[i]);
  if (!lontani.empty()) {
    for (const auto& v : lontani) r.push_back(v);
    std::sort(r.begin(), r.end());
  }
  return r;
}

}  // namespace vel
