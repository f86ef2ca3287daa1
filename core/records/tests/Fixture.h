#pragma once
// Shared helpers of the records' tests: whole-file reads and writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/OHex.h"
#include "core/tests/TestUtil.h"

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

}  // namespace vel::prova
