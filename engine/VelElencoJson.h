#pragma once
// A list file of the control folder read once: missing gives an empty list, unreadable is copied
// to ".bak" (overwriting) and gives an empty list that the next save writes over it.
#include <filesystem>
#include <string>

#include "core/records/VelJson.h"

namespace vel {

template <class L>
L LeggiElencoJson(const std::string& file, bool* illeggibile = nullptr) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return L{};
  try {
    return VelJson::Leggi<L>(json::LeggiTestoFile(file)).value_or(L{});
  } catch (const std::exception&) {
    std::filesystem::copy_file(file, file + ".bak", std::filesystem::copy_options::overwrite_existing, ec);
    if (illeggibile) *illeggibile = true;
    return L{};
  }
}

}  // namespace vel
