#pragma once
// Replaces a file so that no reader and no crash ever sees it half written: the content goes to
// "<target>.tmp-xxxxxxxx" beside it and is renamed over the target. On any failure the temporary
// file is removed, the target keeps its old content, and the failure reaches the caller.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string_view>

namespace vel {

struct OAtomicFile {
  // The writer receives the open stream; `flush` forces data and directory entry to the disk.
  // `permessi` are the new file's mode bits.
  static void Scrivi(const std::filesystem::path& target, const std::function<void(std::ostream&)>& writer, bool flush,
                     std::filesystem::perms permessi = kDefaultPerms);
  static void ScriviByte(const std::filesystem::path& target, std::string_view byte, bool flush,
                         std::filesystem::perms permessi = kDefaultPerms);
  // Creates a file that must not exist yet, whole or not at all: it is written unnamed and linked
  // into place once complete (no temporary name, and the folder is locked only for the link).
  // Missing folders are made.
  // Throws std::system_error with EEXIST when the target is there already. With `flush` the data
  // reaches the disk, and the new name too unless `cartellaDopo`: then the caller makes several
  // new names durable at once with SincronizzaCartella.
  static void Crea(const std::filesystem::path& target, std::string_view byte, bool flush,
                   std::filesystem::perms permessi = kDefaultPerms, bool cartellaDopo = false);
  // Forces a folder's entries to the disk; throws std::system_error when it cannot.
  static void SincronizzaCartella(const std::filesystem::path& cartella);
  // UTF-8 without byte-order mark; invalid sequences become U+FFFD.
  static void ScriviTesto(const std::filesystem::path& target, std::string_view testo, bool flush,
                          std::filesystem::perms permessi = kDefaultPerms);

  // The temporary name for a target (exposed for tests and for the archive watcher's filter).
  static std::filesystem::path NomeTemporaneo(const std::filesystem::path& target);
  static bool ETemporaneo(std::string_view nomeFile);

  // User-only: what the program writes is the person's own, whatever the umask.
  static constexpr std::filesystem::perms kDefaultPerms =
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
};

}  // namespace vel
