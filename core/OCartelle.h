#pragma once
// Folders of the profile: made user-only whatever the umask, and an old profile's modes brought
// down to user-only. Never follows a link out of the tree it is given.
#include <cstddef>
#include <filesystem>
#include <stop_token>
#include <system_error>

namespace vel {

struct OCartelle {
  // As std::filesystem::create_directories, but every level it makes is 0700. True when it made one.
  static bool CreaPrivate(const std::filesystem::path& cartella);
  static bool CreaPrivate(const std::filesystem::path& cartella, std::error_code& ec) noexcept;
  // Takes the group and others bits off the folder and everything under it (links are skipped,
  // never followed); what cannot be changed is left as it is. Returns how many entries changed.
  // A stop asked for ends the walk at the next entry: `fermo.stop_requested()` then tells that
  // it did not finish.
  static size_t RendiPrivate(const std::filesystem::path& radice, std::stop_token fermo = {});
};

}  // namespace vel
