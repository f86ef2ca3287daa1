#pragma once
// Hash combining for the records of the MIME library.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace vel::mimehash {

inline void Unisci(size_t& h, size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); }

template <typename... T>
size_t Di(const T&... campi) {
  size_t h = 0;
  (Unisci(h, std::hash<T>{}(campi)), ...);
  return h;
}

}  // namespace vel::mimehash
