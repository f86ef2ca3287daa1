#pragma once
// Finds the local HTML manual in the interface language (else the English one).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vel {

struct VelManuale {
  // The folders searched by default: the executable's folder, then its ../Resources/manuale.
  static std::vector<std::filesystem::path> Cartelle();
  static std::optional<std::filesystem::path> Percorso(const std::string& lingua);
  static std::optional<std::filesystem::path> Percorso(const std::string& lingua,
                                                       const std::vector<std::filesystem::path>& cartelle);
  // The code of `<html lang="...">` within the file's first 1024 bytes.
  static std::optional<std::string> LinguaDi(const std::filesystem::path& file);
};

// Numbers as text whatever the culture.
struct OTools {
  // "Inf", "NaN", "MaxValue", "MinValue", else the shortest text that reads back, with a point.
  static std::string Double_to_string(double v);
};

}  // namespace vel
