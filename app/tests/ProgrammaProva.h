#pragma once
// The built program started as a user starts it, each run in a private profile, on the
// offscreen platform: a run to its end, or one in the background ended by a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VelPercorsiProva.h"
#include "core/tests/TestUtil.h"

extern char** environ;

namespace prova_app {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Profilo {
  std::string Ambiente(bool schermo) const {
    return "VELMARIS_PROFILO='" + dir.string() + "' HOME='" + dir.string() +
           "' XDG_RUNTIME_DIR= DBUS_SESSION_BUS_ADDRESS= " +
           (schermo ? "QT_QPA_PLATFORM=offscreen " : "QT_QPA_PLATFORM= DISPLAY= WAYLAND_DISPLAY= ");
  }
  // Runs to the end (for runs that end by themselves).
  int Avvia(const std::string& argomenti = "", bool schermo = true) const {
    std::string cmd = "env " + Ambiente(schermo) + "'" VELMARIS_ESEGUIBILE "' " + argomenti + " > '" +
                      (dir / "out.txt").string() + "' 2>&1";
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  std::string Leggi(const fs::path& p) const {
    std::ifstream in(dir / p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string Log() const { return Leggi("dati/log/velmaris.log"); }
  // Waits until the log holds `testo` `volte` times.
  bool AttendiLog(const std::string& testo, int volte = 1, std::chrono::seconds limite = 20s) const {
    return Attendi("dati/log/velmaris.log", testo, volte, limite);
  }
  // Waits until the file `p` holds `testo` `volte` times.
  bool Attendi(const fs::path& p, const std::string& testo, int volte = 1, std::chrono::seconds limite = 20s) const {
    auto fine = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fine) {
      std::string l = Leggi(p);
      int n = 0;
      for (size_t p = l.find(testo); p != std::string::npos; p = l.find(testo, p + 1)) ++n;
      if (n >= volte) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  const vel::test::CartellaTemporanea cartella;
  // Another profile's folder in its place when a test points it there.
  fs::path dir = cartella.Percorso();
};

// The program running in the background.
class InEsecuzione {
 public:
  // `ambiente`: further NAME=value entries.
  InEsecuzione(const Profilo& p, std::vector<std::string> argomenti = {}, std::vector<std::string> ambiente = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const char* v :
         {"VELMARIS_PROFILO=", "HOME=", "XDG_RUNTIME_DIR=", "DBUS_SESSION_BUS_ADDRESS=", "QT_QPA_PLATFORM="})
      std::erase_if(env, [v](const std::string& s) { return s.rfind(v, 0) == 0; });
    env.push_back("VELMARIS_PROFILO=" + p.dir.string());
    env.push_back("HOME=" + p.dir.string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.insert(env.end(), ambiente.begin(), ambiente.end());
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    argomenti.insert(argomenti.begin(), VELMARIS_ESEGUIBILE);
    std::vector<char*> argv;
    for (auto& s : argomenti) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, (p.dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    EXPECT_EQ(::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
  }
  ~InEsecuzione() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t Pid() const { return pid_; }
  // Sends the signal and returns the exit code (-1 when killed or not ended within 20 s).
  int Termina(int segnale = SIGTERM) {
    ::kill(pid_, segnale);
    return Fine();
  }
  // The exit code once it ends by itself (-1 when killed or not ended within 20 s).
  int Fine() { return FineDi(pid_); }
  // The exit code of the child once it ends (-1 when killed or not ended within 20 s); -1 in `pid`
  // once reaped.
  static int FineDi(pid_t& pid) {
    for (int i = 0; i < 400; ++i) {
      int st = 0;
      if (::waitpid(pid, &st, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      }
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace prova_app
