#pragma once
// The special folders of one account: special use ("\Sent", compared without regard to ASCII
// case) -> folder key, keeping each use where it was first entered (the order decides which use
// a folder mapped twice shows).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/OTesto.h"

namespace vel {

class VelMappaSpeciali {
 public:
  const std::string* Trova(std::string_view uso) const {
    for (const auto& [u, k] : voci_)
      if (testo::UgualeIgnoraCase(u, uso)) return &k;
    return nullptr;
  }
  bool Contiene(std::string_view uso) const { return Trova(uso) != nullptr; }
  // Replaces the key of a use already entered, in its place.
  void Imposta(const std::string& uso, const std::string& chiave) {
    for (auto& [u, k] : voci_)
      if (testo::UgualeIgnoraCase(u, uso)) {
        k = chiave;
        return;
      }
    voci_.emplace_back(uso, chiave);
  }
  // The first use entered that maps to the key.
  std::optional<std::string> UsoDi(std::string_view chiave) const {
    for (const auto& [u, k] : voci_)
      if (k == chiave) return u;
    return std::nullopt;
  }
  const std::vector<std::pair<std::string, std::string>>& Voci() const { return voci_; }
  size_t size() const { return voci_.size(); }
  bool empty() const { return voci_.empty(); }
  bool operator==(const VelMappaSpeciali&) const = default;

 private:
  std::vector<std::pair<std::string, std::string>> voci_;
};

}  // namespace vel
