#pragma once
// Logical folder names <-> directory names that every file system accepts.
#include <optional>
#include <string>
#include <string_view>

namespace vel {

struct OFolderName {
  // Throws OArchivioException("nome di cartella vuoto") for an empty name.
  static std::string ToFs(std::string_view nome);
  static std::string FromFs(std::string_view nomeDirectory);
  // The ".omailfolder" content of a directory, trailing CR/LF removed; none when unreadable.
  static std::optional<std::string> LeggiOriginale(const std::string& percorsoDirectory);

  // The directory name the archive uses for a logical name: ToFs, with a leading full stop
  // escaped (names beginning with "." belong to control files) and, when longer than the file
  // system allows, cut and given a stable hash suffix. Room is kept for a clash suffix.
  static std::string NomeDirectory(std::string_view nome);
  // A ToFs name cut to `massimo` bytes with a stable hash of the logical name, when longer; never
  // inside a UTF-8 sequence or an escape.
  static std::string Accorcia(std::string nomeFs, std::string_view nome, size_t massimo);
  static constexpr size_t kLunghezzaMassima = 255;

  // Compares two names without regard to letter case (simple Unicode case folding).
  static bool UgualeSenzaCase(std::string_view a, std::string_view b);
};

}  // namespace vel
