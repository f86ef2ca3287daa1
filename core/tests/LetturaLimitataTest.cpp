/*
 * Checks OLetturaLimitata::Leggi against real files in a temporary folder: an absent path gives an
 * empty result, while a file over the limit or a path that is no regular file throws
 * filesystem_error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/OLetturaLimitata.h"
#include "core/tests/TestUtil.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

TEST(LetturaLimitata, RegularFilesUpToTheLimit) {
  test::CartellaTemporanea t;
  const fs::path d = t.Percorso();
  std::ofstream(d / "f", std::ios::binary) << std::string(1000, 'x');
  // The limit is inclusive: 1000 bytes pass at 1000, and the first case below fails at 999.
  EXPECT_EQ(OLetturaLimitata::Leggi(d / "f", 1000)->size(), 1000u);
  EXPECT_FALSE(OLetturaLimitata::Leggi(d / "manca", 10));
  // Going through a regular file gives ENOTDIR, not ENOENT, and counts as absent too.
  EXPECT_FALSE(OLetturaLimitata::Leggi(d / "f" / "sotto", 10));
  fs::create_symlink(d / "f", d / "link");
  EXPECT_EQ(OLetturaLimitata::Leggi(d / "link", 1000)->size(), 1000u);
  ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
  const struct {
    fs::path p;
    uint64_t massimo;
    bool seguiLink;
    std::errc errore;
  } casi[] = {
      {d / "f", 999, true, std::errc::file_too_large},       {d / "link", 1000, false, std::errc::invalid_argument},
      {d / "fifo", 1000, true, std::errc::invalid_argument},  // never blocks on a FIFO
      {d, 1000, true, std::errc::invalid_argument},          {"/dev/zero", 1u << 30, true, std::errc::invalid_argument},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.p.string());
    try {
      (void)OLetturaLimitata::Leggi(c.p, c.massimo, c.seguiLink);
      // Reached only when Leggi returns, which would otherwise pass unnoticed.
      ADD_FAILURE();
    } catch (const fs::filesystem_error& e) {
      EXPECT_EQ(e.code(), c.errore);
    }
  }
}

}  // namespace
}  // namespace vel
