/*
 * Writes a whole file beside its destination and only then gives it the final name. Scrivi is the
 * base for replacing: it opens a temporary file, lets the writer fill it through FdBuf, closes it
 * and hands it to Rinomina; ScriviByte and ScriviTesto go through it. Crea fills an unnamed file
 * and links it, falling back on ScriviByte plus a link where unnamed files are not supported.
 * Failures of system calls travel in errno until ErroreSistema turns them into an exception, so
 * cleanup steps save and restore it.
 */
#include "core/OAtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <streambuf>
#include <system_error>
#include <thread>

#include "core/OCartelle.h"
#include "core/OHex.h"
#include "core/OUtf8.h"

namespace fs = std::filesystem;

namespace vel {

namespace {

// Reads errno when called, so whatever runs between the failing system call and this one, such as
// a close or a remove, must be followed by putting errno back.
std::system_error ErroreSistema(const std::string& cosa, const fs::path& p) {
  return std::system_error(errno, std::generic_category(), cosa + " " + p.string());
}

// A 64 KiB buffered output stream over a file descriptor.
class FdBuf : public std::streambuf {
 public:
  explicit FdBuf(int fd) : fd_(fd), buf_(64 * 1024) { setp(buf_.data(), buf_.data() + buf_.size()); }
  bool Svuota() { return sync() == 0; }
  // Holds the errno of the last failed write and is not cleared by a later success, so Scrivi
  // still sees a failure that the writer swallowed.
  int err = 0;

 protected:
  int_type overflow(int_type ch) override {
    if (sync() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }
  // Loops because write may take only part of the data. On failure the buffer pointers stay as
  // they were; they are reset only once everything has gone out.
  int sync() override {
    const char* p = pbase();
    while (p < pptr()) {
      ssize_t n = ::write(fd_, p, size_t(pptr() - p));
      if (n < 0) {
        if (errno == EINTR) continue;
        err = errno;
        return -1;
      }
      p += n;
    }
    setp(buf_.data(), buf_.data() + buf_.size());
    return 0;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    // A piece of 65536 bytes or more skips the buffer. What is already buffered goes out first, or
    // the bytes would land out of order.
    if (n >= std::streamsize(buf_.size())) {
      if (sync() != 0) return 0;
      std::streamsize done = 0;
      while (done < n) {
        ssize_t w = ::write(fd_, s + done, size_t(n - done));
        if (w < 0) {
          if (errno == EINTR) continue;
          err = errno;
          return done;
        }
        done += w;
      }
      return n;
    }
    return std::streambuf::xsputn(s, n);
  }

 private:
  int fd_;
  std::vector<char> buf_;
};

void FsyncCartella(const fs::path& dir) {
  int d = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
  }
}

void Rinomina(const fs::path& tmp, const fs::path& target) {
  for (int tentativo = 1;; ++tentativo) {
    if (::rename(tmp.c_str(), target.c_str()) == 0) return;
    int e = errno;
    bool ritentabile = e == EIO || e == EACCES || e == EBUSY || e == ETXTBSY;
    // The waits after the first four failures are 20, 40, 80 and 160 ms; the fifth failure throws.
    // A temporary file that has vanished ends the retries at once, since no later attempt could
    // succeed.
    if (!ritentabile || tentativo >= 5 || !fs::exists(tmp)) {
      errno = e;
      throw ErroreSistema("impossibile sostituire", target);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10 << tentativo));
  }
}

}  // namespace

// The name stays in the target's own folder, so the rename does not cross file systems.
fs::path OAtomicFile::NomeTemporaneo(const fs::path& target) {
  return fs::path(target.string() + ".tmp-" + OGuid::Nuovo().N().substr(0, 8));
}

bool OAtomicFile::ETemporaneo(std::string_view nome) { return nome.find(".tmp-") != std::string_view::npos; }

void OAtomicFile::Scrivi(const fs::path& target, const std::function<void(std::ostream&)>& writer, bool flush,
                         fs::perms permessi) {
  fs::path dir = target.parent_path();
  if (!dir.empty()) OCartelle::CreaPrivate(dir);
  fs::path tmp = NomeTemporaneo(target);
  // O_EXCL makes a name clash fail instead of writing into another file. The throw below stands
  // outside the try, so the handler does not remove that other file.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(permessi));
  if (fd < 0) throw ErroreSistema("impossibile creare", tmp);
  try {
    {
      FdBuf buf(fd);
      std::ostream out(&buf);
      out.exceptions(std::ios::badbit);
      writer(out);
      out.flush();
      if (!buf.Svuota() || buf.err) {
        errno = buf.err ? buf.err : EIO;
        throw ErroreSistema("scrittura non riuscita", tmp);
      }
    }
    if (flush && ::fsync(fd) != 0) throw ErroreSistema("scrittura su disco non riuscita", tmp);
    if (::close(fd) != 0) {
      // Linux releases the descriptor even when close fails; a second close in the handler could
      // hit a number already reused.
      fd = -1;
      throw ErroreSistema("chiusura non riuscita", tmp);
    }
    fd = -1;
    Rinomina(tmp, target);
    if (flush) FsyncCartella(dir);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    std::error_code ec;
    fs::remove(tmp, ec);
    throw;
  }
}

void OAtomicFile::ScriviByte(const fs::path& target, std::string_view byte, bool flush, fs::perms permessi) {
  Scrivi(
      target, [&](std::ostream& o) { o.write(byte.data(), std::streamsize(byte.size())); }, flush, permessi);
}

void OAtomicFile::SincronizzaCartella(const fs::path& cartella) {
  int d = ::open(cartella.empty() ? "." : cartella.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) throw ErroreSistema("impossibile aprire la cartella", cartella);
  int esito = ::fsync(d);
  int e = errno;
  ::close(d);
  errno = e;
  if (esito != 0) throw ErroreSistema("scrittura su disco non riuscita", cartella);
}

void OAtomicFile::Crea(const fs::path& target, std::string_view byte, bool flush, fs::perms permessi,
                       bool cartellaDopo) {
  fs::path dir = target.parent_path();
  auto apri = [&] {
    return ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(permessi));
  };
  int fd = apri();
  if (fd < 0 && errno == ENOENT && !dir.empty()) {  // as Scrivi does, a missing folder is made
    OCartelle::CreaPrivate(dir);
    if (flush && dir.has_parent_path()) FsyncCartella(dir.parent_path());
    fd = apri();
  }
  if (fd < 0) {
    // These codes can mean that O_TMPFILE is not supported here; any other one is reported as a
    // real failure.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) throw ErroreSistema("impossibile creare", target);
    // No unnamed files on this file system: a temporary name, linked (never renamed, which
    // would replace a file that appeared meanwhile) and then removed.
    fs::path tmp = NomeTemporaneo(target);
    ScriviByte(tmp, byte, flush, permessi);
    // link fails with EEXIST when the target exists, which keeps this path from replacing a file.
    int esito = ::link(tmp.c_str(), target.c_str());
    int e = errno;
    std::error_code ec;
    fs::remove(tmp, ec);
    errno = e;
    if (esito != 0) throw ErroreSistema("impossibile creare", target);
    if (flush && !cartellaDopo) FsyncCartella(dir);
    return;
  }
  try {
    for (size_t fatti = 0; fatti < byte.size();) {
      ssize_t w = ::write(fd, byte.data() + fatti, byte.size() - fatti);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) throw ErroreSistema("scrittura non riuscita", target);
      fatti += size_t(w);
    }
    if (flush && ::fsync(fd) != 0) throw ErroreSistema("scrittura su disco non riuscita", target);
    // An unnamed file gets its name through its /proc link (AT_EMPTY_PATH would need privileges).
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    // Without AT_SYMLINK_FOLLOW the call would try to link the /proc entry itself, not the file it
    // leads to.
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0)
      throw ErroreSistema("impossibile creare", target);
  } catch (...) {
    ::close(fd);  // an unnamed file goes with its last descriptor
    throw;
  }
  // The target already has its name by now, so a failed close has to take it away again.
  if (::close(fd) != 0) {
    int e = errno;
    std::error_code ec;
    fs::remove(target, ec);
    errno = e;
    throw ErroreSistema("chiusura non riuscita", target);
  }
  if (flush && !cartellaDopo) FsyncCartella(dir);
}

void OAtomicFile::ScriviTesto(const fs::path& target, std::string_view testo, bool flush, fs::perms permessi) {
  // Valid text is written as it stands; Ripara runs only when the check fails.
  if (utf8::Valido(testo)) return ScriviByte(target, testo, flush, permessi);
  ScriviByte(target, utf8::Ripara(testo), flush, permessi);
}

}  // namespace vel
