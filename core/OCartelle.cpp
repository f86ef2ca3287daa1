/*
 * Makes missing folders one level at a time, and takes group and others permissions off an
 * existing tree. The throwing CreaPrivate wraps the one with an error code, which climbs to the
 * nearest existing ancestor and then creates downwards. RendiPrivate applies one check-and-change
 * step to the root first and then to the entries its walk reaches.
 */
#include "core/OCartelle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vel {

namespace fs = std::filesystem;

bool OCartelle::CreaPrivate(const fs::path& cartella) {
  std::error_code ec;
  bool fatta = CreaPrivate(cartella, ec);
  if (ec) throw fs::filesystem_error("create_directories", cartella, ec);
  return fatta;
}

bool OCartelle::CreaPrivate(const fs::path& cartella, std::error_code& ec) noexcept {
  ec.clear();
  try {
    std::vector<fs::path> mancanti;
    // With only "a" present, "a/b/c" collects "a/b/c" and then "a/b"; the reverse loop below makes
    // "a/b" first. An empty path collects nothing and gives false without an error.
    for (fs::path p = cartella; !p.empty(); p = p.parent_path()) {
      if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();  // "a/b/" is "a/b"
      struct stat st {};
      if (::stat(p.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) ec = std::make_error_code(std::errc::not_a_directory);
        break;
      }
      if (errno != ENOENT) {
        ec = std::error_code(errno, std::system_category());
        break;
      }
      mancanti.push_back(p);
      // The root is its own parent, so the climb would not end without this.
      if (p == p.parent_path()) break;
    }
    if (ec) return false;
    bool fatta = false;
    for (auto it = mancanti.rbegin(); it != mancanti.rend(); ++it) {
      if (::mkdir(it->c_str(), 0700) == 0) {
        // The umask can only take bits away; this puts back any owner bit it took.
        ::chmod(it->c_str(), 0700);
        fatta = true;
        continue;
      }
      struct stat st {};
      if (errno == EEXIST && ::stat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;  // made meanwhile
      ec = std::error_code(errno, std::system_category());
      return false;
    }
    return fatta;
  } catch (const std::bad_alloc&) {
    ec = std::make_error_code(std::errc::not_enough_memory);
    return false;
  }
}

size_t OCartelle::RendiPrivate(const fs::path& radice, std::stop_token fermo) {
  size_t cambiate = 0;
  auto restringi = [&](const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) || (st.st_mode & 077) == 0)
      return;
    // Changed through a descriptor opened without following links: a file swapped for a link
    // meanwhile never lends its mode change to the link's target.
    int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    // Type and mode are read again from the descriptor, as the name may lead to something else
    // since lstat. The mask turns 0644 into 0600 and 0755 into 0700.
    if (::fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) && ::fchmod(fd, st.st_mode & 0700) == 0)
      ++cambiate;
    ::close(fd);
  };
  std::error_code ec;
  // symlink_status does not follow links, so a root that is itself a link gives 0 and stays
  // untouched.
  if (!fs::is_directory(fs::symlink_status(radice, ec))) return 0;
  restringi(radice);
  for (fs::recursive_directory_iterator it(radice, fs::directory_options::skip_permission_denied, ec), fine;
       !ec && it != fine && !fermo.stop_requested(); it.increment(ec))
    restringi(it->path());
  return cambiate;
}

}  // namespace vel
