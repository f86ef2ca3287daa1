#pragma once
// The reminder sounds: a fixed table from the sound's name to a file of the freedesktop sound
// theme (a setting never becomes a path), played by pw-play or paplay when one is installed.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vel {

struct VelSuono {
  static constexpr std::array<std::string_view, 4> kNomi = {"Campanello", "Trillo", "Allarme", "Nessuno"};
  // False for none or "Nessuno", and when no file or no player is there.
  static bool Suona(const std::optional<std::string>& nome);
  // The file that would play for the name, or none.
  static std::optional<std::string> File(std::string_view nome, std::string_view cartella = kCartella);
  static constexpr std::string_view kCartella = "/usr/share/sounds/freedesktop/stereo";
};

}  // namespace vel
