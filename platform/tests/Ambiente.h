/*
 * Supports tests that change the environment, write a log or need a second process. Ambiente saves
 * the variables before it overwrites them and puts them back in TearDown, so a derived fixture
 * that overrides these methods has to call the base ones: SetUp before its own changes, TearDown
 * after its own clean-up. The variables belong to the whole process, not to one thread. ComeNobody
 * and Processo run code outside the test process and report how it ended as an exit code, or -1
 * when it did not exit normally.
 */
#pragma once
// Each test gets private folders and an environment pointing at them (no session bus, no real
// home), restored at the end; plus a small child-process handle and a log capture.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/OLog.h"
#include "core/VelLog.h"
#include "core/tests/TestUtil.h"

extern char** environ;

namespace vel::test {

class Ambiente : public ::testing::Test {
 protected:
  void SetUp() override {
    // TMPDIR is saved but not changed here, so a test may set it freely and still have it
    // restored.
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR",
                          "VELMARIS_PROFILO", "DBUS_SESSION_BUS_ADDRESS", "TMPDIR"}) {
      const char* x = std::getenv(v);
      // An empty optional means the variable was not set, which differs from set but empty:
      // TearDown unsets the first and restores the second.
      salvate_[v] = x ? std::optional<std::string>(x) : std::nullopt;
    }
    Imposta("HOME", (t_ / "home").string());
    Imposta("XDG_CONFIG_HOME", (t_ / "config").string());
    Imposta("XDG_DATA_HOME", (t_ / "data").string());
    Imposta("XDG_STATE_HOME", (t_ / "state").string());
    // The mode given by create_directories depends on the umask, hence the explicit 0700 after it:
    // a runtime folder that others can enter is refused by the socket code.
    std::filesystem::create_directories(t_ / "run");
    ::chmod((t_ / "run").c_str(), 0700);
    Imposta("XDG_RUNTIME_DIR", (t_ / "run").string());
    ::unsetenv("VELMARIS_PROFILO");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  void TearDown() override {
    // The log file lives under t_, so the log has to stop before that folder goes away with the
    // fixture.
    OLog::Quit();
    for (auto& [k, v] : salvate_) {
      if (v) ::setenv(k.c_str(), v->c_str(), 1);
      else ::unsetenv(k.c_str());
    }
  }
  static void Imposta(const char* k, const std::string& v) { ::setenv(k, v.c_str(), 1); }

  void AvviaLog() { VelLog::Avvia((t_ / "log" / "velmaris.log").string()); }
  // Stops the log and returns everything it wrote.
  std::string TestoLog() {
    OLog::Quit();
    return LeggiFile(t_ / "log" / "velmaris.log");
  }

  CartellaTemporanea t_;

 private:
  std::map<std::string, std::optional<std::string>> salvate_;
};

inline bool Root() { return ::geteuid() == 0; }

// Runs `f` in a forked child as the user nobody; the child's exit code (0..255), or -1.
template <class F>
int ComeNobody(F f) {
  pid_t p = ::fork();
  if (p == 0) {
    // Groups and gid go first, because after setuid the process no longer has the right to change
    // them. Code 100 means the switch failed, so `f` should not use it. _exit leaves the child
    // without running the test program's exit handlers.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    ::_exit(f());
  }
  int st = 0;
  ::waitpid(p, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A child process with pipes on its standard input and output.
class Processo {
 public:
  explicit Processo(const std::vector<std::string>& argv) {
    int in[2], out[2];
    // With O_CLOEXEC the child keeps only the copies made by dup2. If it inherited the write end
    // of its own input, it would not see end of file after ChiudiIngresso.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    // posix_spawn does not search PATH, so the first argument has to be a path to the program.
    int r = ::posix_spawn(&pid_, a[0], &fa, nullptr, a.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    ingresso_ = in[1];
    uscita_ = out[0];
    if (r != 0) throw std::runtime_error("posix_spawn");
  }
  ~Processo() {
    ChiudiIngresso();
    // After Attendi the pid has been collected and may belong to another process, so it must not
    // be signalled again.
    if (pid_ > 0 && !finito_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(uscita_);
  }
  pid_t Pid() const { return pid_; }
  // The next line of its output, or none after `attesa`.
  std::optional<std::string> Riga(std::chrono::milliseconds attesa = std::chrono::seconds(20)) {
    auto fine = std::chrono::steady_clock::now() + attesa;
    for (;;) {
      // The buffer is looked at before the clock, so a line already received is returned even with
      // no time left. After reading "ab\ncd", this call gives "ab" and "cd" waits for the next
      // one.
      if (auto p = buf_.find('\n'); p != std::string::npos) {
        std::string r = buf_.substr(0, p);
        buf_.erase(0, p + 1);
        return r;
      }
      auto resto = std::chrono::duration_cast<std::chrono::milliseconds>(fine - std::chrono::steady_clock::now());
      if (resto.count() <= 0) return std::nullopt;
      pollfd pf{uscita_, POLLIN, 0};
      // A time-out or an interrupted poll goes back to the top, where the deadline decides.
      if (::poll(&pf, 1, int(resto.count())) <= 0) continue;
      char b[256];
      ssize_t n = ::read(uscita_, b, sizeof b);
      // At end of output an unfinished last line is not returned.
      if (n <= 0) return std::nullopt;
      buf_.append(b, size_t(n));
    }
  }
  void ChiudiIngresso() {
    // The guard lets the destructor call this again after a test has already closed the input.
    if (ingresso_ >= 0) ::close(ingresso_);
    ingresso_ = -1;
  }
  // Only sends the signal; Attendi or the destructor still has to collect the child. Attendi then
  // gives -1.
  void Uccidi() { ::kill(pid_, SIGKILL); }
  int Attendi() {
    int st = 0;
    ::waitpid(pid_, &st, 0);
    finito_ = true;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

 private:
  pid_t pid_ = -1;
  int ingresso_ = -1, uscita_ = -1;
  bool finito_ = false;
  std::string buf_;
};

}  // namespace vel::test
