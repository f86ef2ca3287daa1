/*
 * Starts child processes with posix_spawn and settles who waits for each of them. The three
 * launching calls share Avvia, which resolves argv[0] through Trova and fixes the child's
 * descriptors, session and signals. From there the paths part: AvviaStaccato hands the pid to
 * Mietitore at once, AvviaEVerifica does so only when the child outlives the wait, and Esegui
 * collects its child itself. A pid must have one collector only, since the system may reuse the
 * number once waitpid has returned it.
 */
#include "platform/OProcesso.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

extern char** environ;

namespace vel {

namespace {

using namespace std::chrono_literals;

// One thread that waits for the detached children, so that none stays a zombie.
class Mietitore {
 public:
  static Mietitore& Uno() {
    static Mietitore m;
    return m;
  }
  void Aggiungi(pid_t pid) {
    std::lock_guard lk(m_);
    figli_.push_back(pid);
    // Set under the mutex that Ciclo's wait predicate is read under, so a pid added while the
    // thread sleeps on an empty list ends the 3600 s wait at once.
    nuovo_ = true;
    if (!filo_.joinable()) filo_ = std::jthread([this](std::stop_token t) { Ciclo(t); });
    cv_.notify_all();
  }

 private:
  void Ciclo(std::stop_token token) {
    std::unique_lock lk(m_);
    while (!token.stop_requested()) {
      for (size_t i = 0; i < figli_.size();) {
        // Non-zero covers both a collected child and an error such as ECHILD, so a pid that cannot
        // be waited for leaves the list too. The last entry fills the gap and i stays put, so that
        // entry is looked at next.
        if (::waitpid(figli_[i], nullptr, WNOHANG) != 0) {
          figli_[i] = figli_.back();
          figli_.pop_back();
        } else {
          ++i;
        }
      }
      // Children are few and short-lived (xdg-open, a sound player): a quarter-second look is enough.
      cv_.wait_for(lk, token, figli_.empty() ? 3600s : 250ms, [this] { return nuovo_; });
      nuovo_ = false;
    }
  }
  std::mutex m_;
  std::condition_variable_any cv_;
  std::vector<pid_t> figli_;
  bool nuovo_ = false;
  // Declared last, hence destroyed first: its destructor requests the stop and joins while the
  // mutex, the list and the condition variable still exist.
  std::jthread filo_;
};

// Null-terminated pointer array in the form posix_spawn wants. It borrows the characters, so the
// source vector must outlive it unchanged.
struct Argv {
  explicit Argv(const std::vector<std::string>& a) {
    for (const auto& s : a) p.push_back(const_cast<char*>(s.c_str()));
    p.push_back(nullptr);
  }
  std::vector<char*> p;
};

std::optional<pid_t> Avvia(const std::vector<std::string>& argv, int out) {
  if (argv.empty()) return std::nullopt;
  auto programma = OProcesso::Trova(argv[0]);
  if (!programma) return std::nullopt;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // The copy on descriptor 1 loses close-on-exec, so the child keeps it while the pipe's own
  // O_CLOEXEC ends close at exec.
  if (out >= 0) posix_spawn_file_actions_adddup2(&fa, out, 1);
  else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  // A new session: closing the program never takes the opened browser or player with it.
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t vuoto, tutti;
  // Blocked and ignored signals would otherwise be inherited across exec; the child starts with
  // none blocked and all at their default action.
  sigemptyset(&vuoto);
  sigfillset(&tutti);
  posix_spawnattr_setsigmask(&at, &vuoto);
  posix_spawnattr_setsigdefault(&at, &tutti);
  Argv a(argv);
  pid_t pid = 0;
  int r = ::posix_spawn(&pid, programma->c_str(), &fa, &at, a.p.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&at);
  if (r != 0) return std::nullopt;
  return pid;
}

}  // namespace

std::optional<std::string> OProcesso::Trova(const std::string& programma) {
  auto eseguibile = [](const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  if (programma.empty()) return std::nullopt;
  if (programma.find('/') != std::string::npos) {
    if (programma[0] != '/') return std::nullopt;  // relative paths would depend on the current folder
    return eseguibile(programma) ? std::optional(programma) : std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string_view resto = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!resto.empty()) {
    size_t d = resto.find(':');
    std::string_view dir = resto.substr(0, d);
    resto = d == std::string_view::npos ? std::string_view{} : resto.substr(d + 1);
    // An empty or relative entry would mean the current folder: with PATH "/usr/bin::bin" only
    // /usr/bin is searched.
    if (dir.empty() || dir[0] != '/') continue;
    std::string p = std::string(dir) + "/" + programma;
    if (eseguibile(p)) return p;
  }
  return std::nullopt;
}

bool OProcesso::AvviaStaccato(const std::vector<std::string>& argv) {
  auto pid = Avvia(argv, -1);
  if (!pid) return false;
  Mietitore::Uno().Aggiungi(*pid);
  return true;
}

bool OProcesso::AvviaEVerifica(const std::vector<std::string>& argv, std::chrono::milliseconds attesa) {
  auto pid = Avvia(argv, -1);
  if (!pid) return false;
  // The descriptor becomes readable when the child ends, so poll can wait for exactly that. If it
  // cannot be opened, the loop below looks every 20 ms instead.
  const int pfd = int(::syscall(SYS_pidfd_open, *pid, 0));
  const auto fine = std::chrono::steady_clock::now() + attesa;
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(*pid, &st, WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    if (r != 0) {
      if (pfd >= 0) ::close(pfd);
      return r == *pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
    }
    auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fine - std::chrono::steady_clock::now());
    // Checked after waitpid, so even a zero `attesa` looks at the child once. The cast drops
    // fractions: 0.9 ms left counts as expired.
    if (resta <= 0ms) break;
    if (pfd >= 0) {
      pollfd p{pfd, POLLIN, 0};
      ::poll(&p, 1, int(resta.count()));
    } else {
      std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(resta, 20ms));
    }
  }
  if (pfd >= 0) ::close(pfd);
  Mietitore::Uno().Aggiungi(*pid);
  return true;
}

std::optional<std::string> OProcesso::Esegui(const std::vector<std::string>& argv, std::chrono::milliseconds limite) {
  int tubo[2];
  if (::pipe2(tubo, O_CLOEXEC) != 0) return std::nullopt;
  auto pid = Avvia(argv, tubo[1]);
  ::close(tubo[1]);
  if (!pid) {
    ::close(tubo[0]);
    return std::nullopt;
  }
  std::string out;
  const auto fine = std::chrono::steady_clock::now() + limite;
  bool scaduto = false;
  for (;;) {
    auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fine - std::chrono::steady_clock::now());
    if (resta <= 0ms) {
      scaduto = true;
      break;
    }
    pollfd p{tubo[0], POLLIN, 0};
    int r = ::poll(&p, 1, int(resta.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      scaduto = r == 0;
      break;
    }
    char buf[4096];
    ssize_t n = ::read(tubo[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Past 64 KiB the output is still read but dropped, or the child would block on a full pipe.
    // With 65530 bytes held and 4096 read, only 6 are appended.
    if (out.size() < 65536) out.append(buf, size_t(std::min<ssize_t>(n, ssize_t(65536 - out.size()))));
  }
  ::close(tubo[0]);
  // SIGKILL cannot be caught, so the blocking waitpid below can collect the child without leaving
  // a zombie.
  if (scaduto) ::kill(*pid, SIGKILL);
  int st = 0;
  while (::waitpid(*pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (scaduto || !WIFEXITED(st) || WEXITSTATUS(st) != 0) return std::nullopt;
  return out;
}

}  // namespace vel
