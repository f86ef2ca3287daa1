/*
 * Provides Unix-domain stream sockets that only the current user can reach, for the listening side
 * and the connecting side. CartellaSocket gives a private folder for the socket files,
 * SocketInAscolto owns one such file from bind to unlink, and Connetti retries until a listener
 * appears or time runs out. Both ends compare the peer's user id with their own, so file
 * permissions are not the only barrier. Failures while setting up or listening throw, whereas
 * Connetti returns none.
 */
#include "platform/OSocketLocale.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/VelLog.h"

namespace fs = std::filesystem;

namespace vel::piattaforma {

namespace {

std::string Errno(int e) { return std::strerror(e); }

bool IndirizzoDi(const fs::path& p, sockaddr_un& a) {
  std::memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  const std::string& s = p.native();
  // The path must leave room for the zero that memset put at the end: sun_path holds 108 bytes on
  // Linux, so 107 is the longest accepted.
  if (s.empty() || s.size() >= sizeof a.sun_path) return false;
  std::memcpy(a.sun_path, s.data(), s.size());
  return true;
}

// 0: connected; otherwise the errno of the attempt.
int ProvaConnessione(const sockaddr_un& a, OFd& out) {
  // Non-blocking, so a listener with a full queue answers EAGAIN at once instead of holding the
  // caller.
  OFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.Valido()) return errno;
  if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return errno;
  out = std::move(s);
  return 0;
}

}  // namespace

void VerificaCartellaPrivata(const fs::path& cartella) {
  struct stat st {};
  if (::lstat(cartella.c_str(), &st) != 0)
    throw OPiattaformaException("cartella dei canali non accessibile: " + cartella.string() + " (" + Errno(errno) +
                                ")");
  // lstat does not follow links, so a symbolic link fails the folder test. Mode 0700 passes; 0755
  // leaves 055 under the mask and is refused.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    throw OPiattaformaException("cartella dei canali non sicura: " + cartella.string());
}

fs::path CartellaSocket() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  fs::path c;
  if (xdg && xdg[0] == '/') {
    c = fs::path(xdg);
  } else {
    c = fs::temp_directory_path() / ("velmaris-" + std::to_string(::geteuid()));
    // An existing folder is accepted here because the check below still verifies its owner and
    // mode; in a shared temporary folder anyone could have made it.
    if (::mkdir(c.c_str(), 0700) != 0 && errno != EEXIST)
      throw OPiattaformaException("cartella dei canali non creata: " + c.string() + " (" + Errno(errno) + ")");
  }
  VerificaCartellaPrivata(c);
  return c;
}

bool PeerStessoUtente(int fd) {
  ucred c{};
  socklen_t n = sizeof c;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c, &n) != 0) return false;
  return c.uid == ::geteuid();
}

bool ScriviTutto(int fd, const char* p, size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL turns a vanished reader into an EPIPE error instead of a SIGPIPE that would end
    // the process. Descriptors that are not sockets fall back to write.
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == ENOTSOCK) w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd pf{fd, POLLOUT, 0};
        ::poll(&pf, 1, -1);
        continue;
      }
      return false;
    }
    // A call may take only part of the data: with 10 bytes to send and 4 taken, the loop goes on
    // with the remaining 6.
    p += w;
    n -= size_t(w);
  }
  return true;
}

SocketInAscolto::SocketInAscolto(const fs::path& percorso, int coda) : percorso_(percorso) {
  sockaddr_un a{};
  if (!IndirizzoDi(percorso, a)) throw OPiattaformaException("percorso del canale troppo lungo: " + percorso.string());
  struct stat st {};
  if (::lstat(percorso.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
      throw OPiattaformaException("canale occupato da un file non nostro: " + percorso.string());
    OFd prova;
    int e = ProvaConnessione(a, prova);
    // EAGAIN also proves that someone is listening, only with a full queue, so the file must not
    // be removed.
    if (e == 0 || e == EAGAIN) throw OPiattaformaException("canale già in ascolto: " + percorso.string());
    // A socket of ours that nobody serves: left by a process that ended without cleaning up.
    if (::unlink(percorso.c_str()) != 0 && errno != ENOENT)
      throw OPiattaformaException("canale non sostituibile: " + percorso.string() + " (" + Errno(errno) + ")");
  }
  fd_ = OFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd_.Valido()) throw OPiattaformaException("socket non creato: " + Errno(errno));
  if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
    throw OPiattaformaException("canale non creato: " + percorso.string() + " (" + Errno(errno) + ")");
  struct stat mio {};
  // Done before listen: until then connections are refused, so nobody gets in while the file still
  // has the mode that bind gave it.
  if (::chmod(percorso.c_str(), 0600) != 0 || ::lstat(percorso.c_str(), &mio) != 0) {
    int e = errno;
    ::unlink(percorso.c_str());
    throw OPiattaformaException("canale non protetto: " + percorso.string() + " (" + Errno(e) + ")");
  }
  // Identify the file made here, so that the destructor leaves alone a socket that another process
  // has since put at the same path.
  dev_ = mio.st_dev;
  ino_ = mio.st_ino;
  if (::listen(fd_.get(), coda) != 0) {
    int e = errno;
    ::unlink(percorso.c_str());
    throw OPiattaformaException("canale non in ascolto: " + percorso.string() + " (" + Errno(e) + ")");
  }
}

SocketInAscolto::~SocketInAscolto() {
  fd_.Chiudi();
  struct stat st {};
  if (::lstat(percorso_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) ::unlink(percorso_.c_str());
}

std::optional<OFd> SocketInAscolto::Accetta(const OSvegliaFd& sveglia) {
  for (;;) {
    pollfd pf[2] = {{fd_.get(), POLLIN, 0}, {sveglia.fd(), POLLIN, 0}};
    int r = ::poll(pf, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw OPiattaformaException("attesa sul canale fallita: " + Errno(errno));
    }
    // Tested before the listening socket, so a wake-up wins over pending connections and a busy
    // channel cannot delay the stop.
    if (pf[1].revents) return std::nullopt;
    if (!(pf[0].revents & POLLIN)) {
      if (pf[0].revents & (POLLERR | POLLHUP | POLLNVAL)) throw OPiattaformaException("canale chiuso");
      continue;
    }
    OFd c(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!c.Valido()) {
      // The client may have gone between poll and accept; that concerns one connection only, so
      // the wait resumes.
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      throw OPiattaformaException("connessione al canale non accettata: " + Errno(errno));
    }
    if (!PeerStessoUtente(c.get())) {
      VelLog::Errore("canale " + percorso_.filename().string() + ": connessione di un altro utente rifiutata");
      continue;
    }
    return c;
  }
}

std::optional<OFd> Connetti(const fs::path& percorso, std::chrono::milliseconds attesa) {
  sockaddr_un a{};
  if (!IndirizzoDi(percorso, a)) return std::nullopt;
  auto scadenza = std::chrono::steady_clock::now() + attesa;
  for (;;) {
    struct stat st {};
    bool presente = ::lstat(percorso.c_str(), &st) == 0;
    if (presente && (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())) return std::nullopt;
    if (!presente && errno != ENOENT) return std::nullopt;
    if (presente) {
      OFd s;
      int e = ProvaConnessione(a, s);
      if (e == 0) {
        if (!PeerStessoUtente(s.get())) return std::nullopt;
        // The socket was opened non-blocking for the attempt only; the caller receives it in
        // blocking mode.
        int fl = ::fcntl(s.get(), F_GETFL);
        if (fl < 0 || ::fcntl(s.get(), F_SETFL, fl & ~O_NONBLOCK) != 0) return std::nullopt;
        return s;
      }
      // These errors can pass while the server starts, restarts or empties its queue, so they are
      // retried like a missing file. Any other ends the attempt at once.
      if (e != ECONNREFUSED && e != EAGAIN && e != ENOENT) return std::nullopt;
    }
    auto ora = std::chrono::steady_clock::now();
    // Checked after the attempt, so a zero `attesa` still tries once. The sleep is cut to the time
    // left: with 5 ms remaining it lasts 5, not 20.
    if (ora >= scadenza) return std::nullopt;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(20), scadenza - ora));
  }
}

}  // namespace vel::piattaforma
