// The assistant channel over the real engine, 100,000 messages in one folder, with the built
// bridge as a child: from a line written to the bridge's stdin to its answer read back, for ping
// (the floor), velmaris_list (30 of the folder) and velmaris_read (a 50 KB message). p50 and p99
// are reported as counters, in milliseconds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "assistant/VelMcpCanale.h"
#include "core/OFd.h"
#include "core/VelWorker.h"
#include "engine/VelPosta.h"
#include "platform/OCanaleLocale.h"
#include "platform/VelSegreti.h"

// Sets up the channel once, in the static behind B(), then times single round trips through it.
// Banco fills an archive, starts the serving side in this process and spawns the bridge on two
// pipes; Domanda writes one line and blocks until one line comes back. Misura repeats that with a
// fixed request and reduces the samples to two percentiles. A new question goes out only after the
// previous answer has been read, so requests never overlap.
extern char** environ;

namespace vel {
namespace {

namespace fs = std::filesystem;
constexpr int kMessaggi = 100'000;

struct Banco {
  Banco() {
    char m[] = "/tmp/velmaris-bench-mcp-XXXXXX";
    dir = ::mkdtemp(m);
    ::setenv("VELMARIS_PROFILO", (dir / "profilo").c_str(), 1);
    ::setenv("HOME", (dir / "profilo").c_str(), 1);
    fs::create_directories(dir / "profilo" / "config");
    // The stream is a temporary, closed at the semicolon, so the file is complete before the
    // engine or the child starts.
    std::ofstream(dir / "profilo" / "config" / "settings.json")
        << "{\"AssistentiAi\":true,\"CartellaArchivio\":\"" << (dir / "archivio").string() << "\"}";
    posta = std::make_unique<VelPosta>((dir / "accounts.json").string(), (dir / "archivio").string(),
                                       std::make_shared<VelSegretiDpapi>(dir / "segreti"));
    std::vector<std::string> testi;
    std::vector<OMailStore::DaSalvare> lotto;
    auto scarica = [&] {
      lotto.clear();
      // Numbers run on across lots: the first message of the second lot gets 2000 + 0 + 1 = 2001.
      // The texts in testi are cleared only after the save has returned.
      for (size_t i = 0; i < testi.size(); ++i)
        lotto.push_back({testi[i], uint32_t(salvati + i + 1), OMailFlags::Nessuno, std::nullopt});
      auto r = posta->Archivio().SalvaLotto("bench@prova.test", {"INBOX"}, lotto);
      if (!r.empty()) ultimo = r.back().Id;
      salvati += testi.size();
      testi.clear();
    };
    for (int i = 0; i < kMessaggi; ++i) {
      std::string m = "From: m" + std::to_string(i) + "@example.test\r\nTo: b@example.test\r\nSubject: prova " +
                      std::to_string(i) + "\r\nDate: Mon, 21 Dec 2026 10:00:00 +0000\r\n\r\n";
      // The size counts the headers too; the blank line has already ended them, so the x's are
      // body. Only the last message, i = 99,999, grows to 50,000 bytes, and it is the one
      // BM_Lettura50KB asks for through ultimo.
      m.resize(i == kMessaggi - 1 ? 50'000 : 600, 'x');
      testi.push_back(std::move(m));
      if (testi.size() == 2000) scarica();
    }
    // Saves a remainder below 2000. With 100,000 messages the 50th full lot has just gone, so this
    // one is empty, and ultimo changes only if ids come back.
    scarica();
    VelMcpCanale::Avvia(dir / "archivio", [this] {
      return std::make_unique<VelMcp>(
          VelMcp::Parti::Di(*posta), coda,
          [](const VelBozza&, const std::string&, const std::string&, bool) { return false; },
          [](const std::vector<VelMcp::Definitivo>&, const std::string&) { return false; }, [] { return true; },
          [] { return false; });
    });
    // The bridge, as an assistant starts it.
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // Without this the child would hold a write end of its own stdin, never see end of file, and
    // leave ~Banco stuck in waitpid.
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string programma = VELMARIS_ESEGUIBILE, mcp = "--mcp";
    char* argv[] = {programma.data(), mcp.data(), nullptr};
    if (::posix_spawn(&pid, programma.c_str(), &fa, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    scrivi = OFd(in[1]);
    leggi = OFd(out[0]);
    lettore = std::make_unique<OLettoreRigheFd>(leggi.get());
    scrittore = std::make_unique<OScrittoreRighe>(scrivi.get());
    Domanda(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})");
    Domanda(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"velmaris_folders"}})");  // joins
  }
  // Closing the write end comes first because it gives the child its end of file; waiting before
  // that would block. The channel stops before coda and posta are disposed, since its factory uses
  // both.
  ~Banco() {
    scrivi = OFd();
    ::waitpid(pid, nullptr, 0);
    VelMcpCanale::Ferma();
    coda.Dispose();
    posta->Dispose();
    fs::remove_all(dir);
  }
  // Each line must be a request with an id: JSON-RPC sends no answer to a notification, and the
  // read would block.
  std::string Domanda(const std::string& riga) {
    scrittore->ScriviRiga(riga);
    return lettore->LeggiRiga().value_or("");
  }

  fs::path dir;
  std::unique_ptr<VelPosta> posta;
  VelWorker coda;
  size_t salvati = 0;
  int32_t ultimo = 0;
  pid_t pid = 0;
  OFd scrivi, leggi;
  std::unique_ptr<OLettoreRigheFd> lettore;
  std::unique_ptr<OScrittoreRighe> scrittore;
};

Banco& B() {
  static Banco b;
  return b;
}

void Misura(benchmark::State& state, const std::string& riga) {
  auto& b = B();
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = b.Domanda(riga);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (r.empty()) state.SkipWithError("no answer");
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    // With 200 samples, p50 is the sorted element at index 100 and p99 the one at index 198.
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  }
}

void BM_Ping(benchmark::State& s) { Misura(s, R"({"jsonrpc":"2.0","id":2,"method":"ping"})"); }
void BM_Elenco30Di100000(benchmark::State& s) {
  Misura(
      s,
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"velmaris_list","arguments":{"folder":"bench@prova.test/INBOX"}}})");
}
void BM_Lettura50KB(benchmark::State& s) {
  Misura(s, R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"velmaris_read","arguments":{"id":)" +
                std::to_string(B().ultimo) + "}}}");
}
BENCHMARK(BM_Ping)->Iterations(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Elenco30Di100000)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lettura50KB)->Iterations(500)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vel
