// The first POP3 download of 10,000 messages from a loopback dovecot into an empty archive, each
// stored durably and its unique id appended to the account's file (to set beside the archive's
// own durable one-by-one store of bench_mailstore).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "bench/comune/PostaBench.h"
#include "engine/VelPosta.h"
#include "protocols/imap/tests/peer/Dovecot.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

// Serves a prepared maildir from a local dovecot and times an engine fetching all of it. Env()
// builds the server side once, on first use, and leaves a failure in errore, which the benchmark
// turns into a skip. Each pass then opens an engine in a new folder, downloads, and checks the
// message count and the account's problem before the pass enters the totals.
constexpr int kMessaggi = 10'000;

struct AmbientePop {
  prova::Dovecot dovecot;
  uint64_t byte = 0;
  std::string errore;

  AmbientePop() {
    if (!dovecot.Pronto) {
      errore = "dovecot non parte: " + dovecot.Log();
      return;
    }
    fs::path md = fs::path(dovecot.Cartella()) / "dovecot/mail/u1/Maildir";
    for (auto d : {"cur", "new", "tmp"}) fs::create_directories(md / d);
    bench::GeneraPosta(kMessaggi, [&](int i, const std::string& m) {
      // Message 5 of 1,234 bytes becomes "1700000005.M5P1.bench,S=1234:2,": the index keeps names
      // unique, S= gives the size, and no flags after ":2," means unread.
      std::string nome =
          std::to_string(1700000000 + i) + ".M" + std::to_string(i) + "P1.bench,S=" + std::to_string(m.size()) + ":2,";
      std::ofstream(md / "cur" / nome, std::ios::binary) << m;
      byte += m.size();
    });
    // Changes the owner only after the last file is written; files added later would still belong
    // to the benchmark's own user.
    std::string cmd = "chown -R 65534:65534 '" + (fs::path(dovecot.Cartella()) / "dovecot/mail").string() + "'";
    if (std::system(cmd.c_str()) != 0) errore = "chown non riuscito";
    // dovecot indexes the maildir on the first session: done here, before anything is measured.
    OPop3Client c;
    c.ConnettiAsync("127.0.0.1", dovecot.Pop3, OImapSicurezza::Nessuna);
    c.LoginAsync("testuser", "testpass");
    if (c.StatoAsync().first != kMessaggi) errore = "casella incompleta";
    c.QuitAsync();
    ::setenv("VELMARIS_PROFILO", (fs::path(dovecot.Cartella()) / "profilo").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  VelAccount Account() const {
    VelAccount a;
    // Must match the id given to Problema() in the benchmark, which passes this account straight
    // to the download without saving it.
    a.Id = std::string("pop");
    a.Indirizzo = std::string("testuser@example.test");
    a.ServerImap = std::string("127.0.0.1");
    a.PortaImap = dovecot.Pop3;
    a.Sicurezza = OImapSicurezza::Nessuna;
    a.Utente = std::string("testuser");
    a.Protocollo = VelProtocollo::Pop3;
    // The mailbox stays full after a download, so another pass finds the same 10,000 messages.
    a.LasciaSulServer = true;
    return a;
  }
};

AmbientePop& Env() {
  static AmbientePop a;
  return a;
}

void BM_PrimoScaricoPop10000(benchmark::State& state) {
  auto& env = Env();
  if (!env.errore.empty()) {
    state.SkipWithError(env.errore.c_str());
    return;
  }
  // Static, so repeated runs of this function go on to pop-2, pop-3 and so on instead of reopening
  // an archive already filled.
  static int giro = 0;
  int64_t fatte = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::path base = fs::path(env.dovecot.Cartella()) / ("pop-" + std::to_string(++giro));
    auto segreti = std::make_shared<VelSegretiDpapi>(base / "segreti");
    auto p = std::make_unique<VelPosta>((base / "accounts.json").string(), (base / "archivio").string(), segreti);
    VelAccount a = env.Account();
    state.ResumeTiming();
    p->Pop().SincronizzaPopAsync(a, "testpass", {});
    // The count can fall short with no problem recorded, hence the value_or in the message.
    if (p->Archivio().Tabella().Conteggio() != kMessaggi || p->StatoAccount().Problema("pop")) {
      state.SkipWithError(("scarico incompleto: " + p->StatoAccount().Problema("pop").value_or("")).c_str());
      break;
    }
    ++fatte;
  }
  state.SetBytesProcessed(int64_t(env.byte) * fatte);
  state.counters["messaggi/s"] = benchmark::Counter(double(kMessaggi) * double(fatte), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_PrimoScaricoPop10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
