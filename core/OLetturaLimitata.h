#pragma once
// Whole-file reads of files that outside programs write (profiles, databases): only regular
// files are opened, without blocking on a FIFO or device, and never more than a given size.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vel {

struct OLetturaLimitata {
  // None when the file (or a folder on its path) does not exist. Throws
  // std::filesystem::filesystem_error for every other failure: errc::invalid_argument for an
  // entry that is no regular file (or, without `seguiLink`, a symbolic link),
  // errc::file_too_large beyond `massimo` bytes, the errno of a failed open or read.
  static std::optional<std::string> Leggi(const std::filesystem::path& percorso, uint64_t massimo,
                                          bool seguiLink = true);
};

}  // namespace vel
