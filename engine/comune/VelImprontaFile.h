#pragma once
// What a file of the control folder looked like when this process last read or wrote it. A later
// difference means the file was changed or damaged under us (nothing else writes it while the
// archive is open), so what is held in memory must be checked against it again.
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace vel {

struct VelImprontaFile {
  bool Esiste = false;
  uintmax_t Dimensione = 0;
  std::filesystem::file_time_type Tempo{};

  static VelImprontaFile Di(const std::filesystem::path& file) {
    VelImprontaFile f;
    std::error_code ec;
    const auto dimensione = std::filesystem::file_size(file, ec);
    if (ec) return f;
    const auto tempo = std::filesystem::last_write_time(file, ec);
    if (ec) return f;
    f.Esiste = true;
    f.Dimensione = dimensione;
    f.Tempo = tempo;
    return f;
  }
  bool operator==(const VelImprontaFile&) const = default;
};

}  // namespace vel
