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
#include "tests/peers/Xvfb.h"

extern char** environ;

namespace fs = std::filesystem;
using Orologio = std::chrono::steady_clock;

namespace {

using namespace vel;

// One Xvfb for the whole run.
test::Xvfb& Schermo() {
  static test::Xvfb x;
  return x;
}

pid_t Avvia(const std::vector<std::string>& a, const std::vector<std::string>& ambiente, int uscita) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("QT_QPA_PLATFORM=", 0) != 0 && std::string_view(*e).rfind("DISPLAY=", 0) != 0)
      env.emplace_back(*e);
  env.insert(env.end(), ambiente.begin(), ambiente.end());
  env.push_back("DISPLAY=" + Schermo().Display());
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
