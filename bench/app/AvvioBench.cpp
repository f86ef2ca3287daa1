// Start of the real program in a fresh profile under Xvfb: from spawn to its first-window log line,
// then SIGTERM; beside the smallest Qt program showing an empty window. Reports median and p95.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/OFile.h"

extern char** environ;

namespace fs = std::filesystem;
using Orologio = std::chrono::steady_clock;

namespace {

// One Xvfb for the whole run, on a display number nobody uses.
class Xvfb {
 public:
  static Xvfb& Uno() {
    static Xvfb x;
    return x;
  }
  const std::string& Display() const { return display_; }
  ~Xvfb() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

 private:
  Xvfb() {
    for (int n = 180; n < 260 && pid_ <= 0; ++n) {
      if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
        continue;
      std::string d = ":" + std::to_string(n);
      std::vector<std::string> a = {"/usr/bin/Xvfb", d, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"};
      std::vector<char*> argv;
      for (auto& s : a) argv.push_back(s.data());
      argv.push_back(nullptr);
      posix_spawn_file_actions_t fa;
      posix_spawn_file_actions_init(&fa);
      posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
      pid_t pid = 0;
      if (::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) break;
      posix_spawn_file_actions_destroy(&fa);
      for (int i = 0; i < 100 && !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      pid_ = pid;
      display_ = d;
    }
  }
  pid_t pid_ = -1;
  std::string display_;
};

pid_t Avvia(const std::vector<std::string>& a, const std::vector<std::string>& ambiente, int uscita) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("QT_QPA_PLATFORM=", 0) != 0 && std::string_view(*e).rfind("DISPLAY=", 0) != 0)
      env.emplace_back(*e);
  env.insert(env.end(), ambiente.begin(), ambiente.end());
  env.push_back("DISPLAY=" + Xvfb::Uno().Display());
  std::vector<char*> envp, argv;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> copia = a;
  for (auto& s : copia) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (uscita >= 0) posix_spawn_file_actions_adddup2(&fa, uscita, 1);
  else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

void Chiudi(pid_t pid) {
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

void Riporta(benchmark::State& st, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return;
  st.counters["mediana_ms"] = ms[ms.size() / 2];
  st.counters["p95_ms"] = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95))];
}

void BM_AvvioVelmaris(benchmark::State& st) {
  std::vector<double> ms;
  for (auto _ : st) {
    char m[] = "/tmp/velbench-XXXXXX";
    fs::path profilo = ::mkdtemp(m);
    fs::path log = profilo / "dati" / "log" / "velmaris.log";
    auto t0 = Orologio::now();
    pid_t pid = Avvia({VELMARIS_ESEGUIBILE}, {"VELMARIS_PROFILO=" + profilo.string()}, -1);
    bool aperta = false;
    while (!aperta && Orologio::now() - t0 < std::chrono::seconds(20)) {
      std::error_code ec;
      aperta = vel::OFile::Leggi(log, ec).value_or("").find("finestra principale aperta") != std::string::npos;
      if (!aperta) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Orologio::now() - t0).count());
    Chiudi(pid);
    fs::remove_all(profilo);
    if (!aperta) st.SkipWithError("la finestra non si è aperta");
  }
  Riporta(st, ms);
}
BENCHMARK(BM_AvvioVelmaris)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AvvioQtMinimo(benchmark::State& st) {
  std::vector<double> ms;
  for (auto _ : st) {
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0) break;
    auto t0 = Orologio::now();
    pid_t pid = Avvia({VELMARIS_QT_MINIMO}, {}, tubo[1]);
    ::close(tubo[1]);
    pollfd p{tubo[0], POLLIN, 0};
    ::poll(&p, 1, 20000);
    ms.push_back(std::chrono::duration<double, std::milli>(Orologio::now() - t0).count());
    ::close(tubo[0]);
    Chiudi(pid);
  }
  Riporta(st, ms);
}
BENCHMARK(BM_AvvioQtMinimo)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
