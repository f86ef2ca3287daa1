#pragma once
// Shared helpers of the records' tests: a private temporary folder and whole-file reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/OHex.h"

namespace vel::prova {

inline std::string LeggiTutto(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void ScriviTutto(const std::filesystem::path& p, std::string_view testo) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << testo;
}

struct CartellaTemporanea {
  std::filesystem::path p;
  CartellaTemporanea() {
    p = std::filesystem::temp_directory_path() / ("vel-records-" + OGuid::Nuovo().N());
    std::filesystem::create_directories(p);
  }
  ~CartellaTemporanea() {
    std::error_code ec;
    std::filesystem::remove_all(p, ec);
  }
  std::filesystem::path operator/(const std::string& n) const { return p / n; }
};

}  // namespace vel::prova
