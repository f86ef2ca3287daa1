#pragma once
// A private X display for tests and benchmarks: Xvfb picks a free display itself and names it once it
// is ready (-displayfd), so programs started at the same time never race for one.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace vel::test {

class Xvfb {
 public:
  Xvfb() {
    int d[2];
    if (::pipe2(d, O_CLOEXEC) != 0) return;
    char fd[] = "3", xvfb[] = "Xvfb", opzione[] = "-displayfd", schermo[] = "-screen", zero[] = "0",
         misura[] = "1600x1000x24", rete[] = "-nolisten", tcp[] = "tcp";
    char* argv[] = {xvfb, opzione, fd, schermo, zero, misura, rete, tcp, nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, d[1], 3);
    if (::posix_spawnp(&pid_, argv[0], &fa, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(d[1]);
    std::string numero;
    char c;
    pollfd pf{d[0], POLLIN, 0};
    while (pid_ > 0 && ::poll(&pf, 1, 20000) > 0 && ::read(d[0], &c, 1) == 1 && c != '\n') numero += c;
    ::close(d[0]);
    if (numero.empty()) Ferma();
    else display_ = ":" + numero;
  }
  ~Xvfb() { Ferma(); }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  bool Pronto() const { return !display_.empty(); }
  // ":N", empty when Xvfb did not start.
  const std::string& Display() const { return display_; }

 private:
  void Ferma() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace vel::test
