#pragma once
// The outcome of following a new feed.
#include <cstdint>
#include <optional>
#include <string>

namespace vel {

struct VelEsitoFeed {
  std::optional<std::string> Nome;      // the new feed's folder name; none on failure
  std::optional<std::string> Problema;  // the text for the user; none on success
  int32_t Articoli = 0;                 // items stored as messages

  std::string ToString() const {
    return Problema ? "problema: " + *Problema : (Nome.value_or("") + ": " + std::to_string(Articoli) + " articoli");
  }
  friend bool operator==(const VelEsitoFeed&, const VelEsitoFeed&) = default;
};

}  // namespace vel
