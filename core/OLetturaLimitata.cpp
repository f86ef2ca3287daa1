/*
 * Reads a whole file into a string through one descriptor: it opens the path, checks on the open
 * descriptor that it is a regular file within the limit, then reads to the end while enforcing the
 * limit again.
 */
#include "core/OLetturaLimitata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/OFd.h"

namespace vel {

std::optional<std::string> OLetturaLimitata::Leggi(const std::filesystem::path& p, uint64_t massimo, bool seguiLink) {
  auto errore = [&](std::errc e) {
    return std::filesystem::filesystem_error("lettura non riuscita", p, std::make_error_code(e));
  };
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before its type could be checked.
  const int flag = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (seguiLink ? 0 : O_NOFOLLOW);
  OFd fd(::open(p.c_str(), flag));
  if (!fd.Valido()) {
    const int e = errno;
    if (e == ENOENT || e == ENOTDIR) return std::nullopt;
    // ELOOP is what O_NOFOLLOW gives for a symbolic link, and also what a circle of links gives.
    if (e == ELOOP) throw errore(std::errc::invalid_argument);
    throw std::filesystem::filesystem_error("lettura non riuscita", p, std::error_code(e, std::generic_category()));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0)
    throw std::filesystem::filesystem_error("lettura non riuscita", p, std::error_code(errno, std::generic_category()));
  if (!S_ISREG(st.st_mode)) throw errore(std::errc::invalid_argument);
  if (uint64_t(st.st_size) > massimo) throw errore(std::errc::file_too_large);
  // The size is a hint: the file may grow while it is read, never past the limit.
  std::string out(size_t(st.st_size) + 1, '\0');
  size_t letti = 0;
  for (;;) {
    // The spare byte lets an unchanged file reach its end without growing the buffer. Growth stops
    // at `massimo` + 1, enough to notice an excess: with a limit of 100 and 10 bytes at first, the
    // sizes are 11, 22, 44, 88, 101, and a full 101 throws.
    if (letti == out.size()) {
      if (out.size() > massimo) throw errore(std::errc::file_too_large);
      out.resize(std::min<uint64_t>(uint64_t(out.size()) * 2, massimo + 1));
    }
    const ssize_t n = ::read(fd.get(), out.data() + letti, out.size() - letti);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw std::filesystem::filesystem_error("lettura non riuscita", p,
                                              std::error_code(errno, std::generic_category()));
    }
    if (n == 0) break;
    letti += size_t(n);
  }
  if (letti > massimo) throw errore(std::errc::file_too_large);
  out.resize(letti);
  return out;
}

}  // namespace vel
