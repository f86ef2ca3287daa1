/*
 * Starts and stops the helper processes of the notification tests and runs short commands for
 * their output. Sessione reads the bus address from a pipe and exports it together with the
 * display, so it must exist before the process connects to either. Dunst is started on request,
 * inherits both variables and is stopped before the bus.
 */
#pragma once
// A private session bus (dbus-daemon) and display (Xvfb) for the process, and dunst on demand.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/peers/Xvfb.h"

extern char** environ;

namespace vel::test {

// The descriptor uscita becomes the child's standard output; a negative one discards it. Returns
// -1 when the program cannot be started.
inline pid_t Lancia(const std::vector<std::string>& a, int uscita = -1) {
  // The spawn call wants writable strings, so argv points into this copy, which must live until
  // the call returns.
  std::vector<std::string> c = a;
  std::vector<char*> argv;
  for (auto& s : c) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (uscita >= 0) posix_spawn_file_actions_adddup2(&fa, uscita, 1);
  else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

inline void Ferma(pid_t& pid) {
  // Needed because kill() with 0 or -1 would signal a whole group of processes.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  // Makes a second stop do nothing, as when the destructor follows an explicit FermaDunst.
  pid = -1;
}

// Runs a command and returns its standard output.
inline std::string Uscita(const std::vector<std::string>& a) {
  int t[2];
  if (::pipe2(t, O_CLOEXEC) != 0) return {};
  // The parent then closes its own write end, or the read loop would never meet the end of the
  // output.
  pid_t pid = Lancia(a, t[1]);
  ::close(t[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(t[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  ::close(t[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return out;
}

class Sessione {
 public:
  Sessione() {
    int t[2];
    if (::pipe2(t, O_CLOEXEC) != 0) return;
    bus_ = Lancia({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, t[1]);
    ::close(t[1]);
    std::string indirizzo;
    char c;
    while (::read(t[0], &c, 1) == 1 && c != '\n') indirizzo += c;
    ::close(t[0]);
    if (indirizzo.empty()) return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", indirizzo.c_str(), 1);
    if (!xvfb_.Pronto()) return;
    ::setenv("DISPLAY", xvfb_.Display().c_str(), 1);
  }
  ~Sessione() {
    FermaDunst();
    Ferma(bus_);
  }
  bool Pronta() const { return bus_ > 0 && xvfb_.Pronto(); }
  // Starts dunst and waits until it owns its name on the bus.
  bool AvviaDunst() {
    dunst_ = Lancia({"dunst", "-config", "/dev/null"});
    // Up to 200 tries 50 ms apart, so at least 10 s before giving up.
    for (int i = 0; i < 200; ++i) {
      if (Uscita({"dunstctl", "count", "displayed"}).find_first_of("0123456789") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void FermaDunst() { Ferma(dunst_); }

 private:
  pid_t bus_ = -1, dunst_ = -1;
  Xvfb xvfb_;
};

// The one session of the test program (made by its main()).
extern Sessione* gSessione;

}  // namespace vel::test
