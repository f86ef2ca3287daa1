#pragma once
// A list file of the archive's control folder read through its JSON contract. An unreadable one
// is logged and kept aside as ".bak" (the next save must not overwrite what the user may still
// want back); a missing or unreadable file reads as none.
#include <filesystem>
#include <optional>
#include <string>

#include "core/OLog.h"
#include "core/VelLog.h"
#include "core/records/VelJson.h"

namespace vel {

template <typename T>
std::optional<T> LeggiElenco(const std::string& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return std::nullopt;
  try {
    return VelJson::Leggi<T>(json::LeggiTestoFile(file));
  } catch (const std::exception& e) {
    VelLog::Info(std::filesystem::path(file).filename().string() + " illeggibile: si riparte vuoti (" + NomeTipo(e) +
                 ")");
    std::filesystem::rename(file, file + ".bak", ec);
    return std::nullopt;
  }
}

}  // namespace vel
