#pragma once
// Hyphenation points by the rules of Italian syllable division, the only hyphenation the
// layout has. Indexes are code-point positions: the hyphen goes before the character there.
#include <string_view>
#include <vector>

namespace vel {

class OSillabe {
 public:
  static std::vector<int> Tagli(std::u32string_view parola);
  static bool Attacco(std::u32string_view w, size_t inizio, size_t fine);
  static bool AttaccoSemplice(std::u32string_view gruppo);
};

}  // namespace vel
