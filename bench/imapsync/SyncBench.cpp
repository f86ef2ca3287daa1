// Initial synchronisation of 10,000 messages from a loopback dovecot into an empty archive:
// download, message files, records and search index. Beside it, when isync is installed, mbsync
// pulling the same folder into a maildir with its fsync of every message and without, in plain text
// and over TLS; each of our runs prints the figures of the reference that speaks as it does, its
// ratio to mbsync without fsync and whether it reaches it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "bench/comune/DovecotSeminato.h"
#include "bench/comune/Mbsync.h"
#include "protocols/imap/sync/OImapSync.h"
#include "protocols/imap/tests/peer/Dovecot.h"
#include "protocols/net/ONet.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

using bench::Ambiente;
using bench::Env;

// Messages per second of mbsync's fastest run, with and without fsync, plain [0] and TLS [1] (0
// until measured): its benchmarks are registered first.
double mbsyncFsync[2] = {}, mbsyncSenzaFsync[2] = {};

std::string Confronto(double nostri, bool tls) {
  char riga[220];
  const double senza = mbsyncSenzaFsync[tls], con = mbsyncFsync[tls];
  const char* come = tls ? "TLS" : "in chiaro";
  if (senza <= 0) {
    std::snprintf(riga, sizeof riga, "%.0f/s; mbsync %s non misurato", nostri, come);
    return riga;
  }
  double r = nostri / senza;
  std::snprintf(riga, sizeof riga, "%.0f/s; mbsync %s senza fsync %.0f/s, con fsync %.0f/s: %.2fx, obiettivo >= 1x %s",
                nostri, come, senza, con, r, r >= 1 ? "met" : "MISSED");
  return riga;
}

std::unique_ptr<OImapClient> Connetti(Ambiente& env, OImapSicurezza sicurezza) {
  auto atteso = net::OCertificato::DaPem(env.dovecot.CertificatoPem).Der;
  auto c = std::make_unique<OImapClient>();
  c->ConvalidaCertificato = [atteso](const net::OCertificato& k, auto&, unsigned) { return k.Der == atteso; };
  c->ConnettiAsync("localhost", sicurezza == OImapSicurezza::Tls ? env.dovecot.Imaps : env.dovecot.Imap, sicurezza, {});
  c->LoginAsync("testuser", "testpass", {});
  return c;
}

void Sincronizza(benchmark::State& state, OImapSicurezza sicurezza, int connessioni) {
  auto& env = Env();
  if (!env.errore.empty()) {
    state.SkipWithError(env.errore.c_str());
    return;
  }
  // Every iteration gets an archive of its own, removed with the whole test folder at exit: on a
  // file system without journal, creating files just after deleting thousands of others is far
  // slower than the first sync into an empty archive that this measures.
  static int giro = 0;
  fs::path base = fs::path(env.dovecot.Cartella()) / ("archivi-" + std::to_string(++giro));
  int64_t iterazioni = 0;
  double migliore = 0;
  std::vector<double> giri;
  for (auto _ : state) {
    auto inizio = std::chrono::steady_clock::now();
    OMailStore archivio((base / std::to_string(iterazioni)).string());
    std::vector<std::unique_ptr<OImapClient>> client;
    std::vector<std::unique_ptr<OImapSync>> sync;
    for (int i = 0; i < connessioni; ++i) {
      client.push_back(Connetti(env, sicurezza));
      sync.push_back(std::make_unique<OImapSync>(*client.back(), archivio, "testuser@example.test"));
    }
    auto piano = sync[0]->PreparaCartellaAsync(OImapCartella{"INBOX", "/", {}}, {});
    // Each connection takes the next few batches at a time, as the engine's do, and keeps their
    // fetches in flight.
    constexpr size_t kPresi = 16;
    std::atomic<size_t> prossimo{0};
    auto lavora = [&](OImapSync* s) {
      const auto& lotti = piano->Lotti;
      for (size_t i; (i = prossimo.fetch_add(kPresi)) < lotti.size();)
        s->ScaricaLottiAsync(
            *piano, {lotti.begin() + ptrdiff_t(i), lotti.begin() + ptrdiff_t(std::min(i + kPresi, lotti.size()))}, {});
    };
    std::vector<std::thread> fili;
    for (int i = 1; i < connessioni; ++i) fili.emplace_back(lavora, sync[size_t(i)].get());
    lavora(sync[0].get());
    for (auto& f : fili) f.join();
    auto esito = sync[0]->ConcludiCartellaAsync(*piano, {});
    for (auto& c : client) c->LogoutAsync({});
    archivio.Indice().Salva();
    if (esito.Nuovi != Env().messaggi) {
      state.SkipWithError("messaggi salvati diversi da quelli seminati");
      break;
    }
    double secondi = std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
    migliore = iterazioni == 0 ? secondi : std::min(migliore, secondi);
    giri.push_back(secondi);
    ++iterazioni;
  }
  if (iterazioni > 0)
    state.SetLabel("migliore " + Confronto(double(env.messaggi) / migliore, sicurezza == OImapSicurezza::Tls) + "; " +
                   bench::Giri(giri));
  state.SetBytesProcessed(int64_t(env.byte) * iterazioni);
  state.counters["messaggi/s"] =
      benchmark::Counter(double(Env().messaggi) * double(iterazioni), benchmark::Counter::kIsRate);
}

void BM_ImapSync10000(benchmark::State& s) { Sincronizza(s, OImapSicurezza::Nessuna, 1); }
void BM_ImapSync10000Tls(benchmark::State& s) { Sincronizza(s, OImapSicurezza::Tls, 1); }
void BM_ImapSync10000Tls4Connessioni(benchmark::State& s) { Sincronizza(s, OImapSicurezza::Tls, 4); }

void BM_Mbsync10000(benchmark::State& state) { mbsyncFsync[0] = bench::MisuraMbsync(state, true, false); }
void BM_Mbsync10000SenzaFsync(benchmark::State& state) {
  mbsyncSenzaFsync[0] = bench::MisuraMbsync(state, false, false);
}
void BM_Mbsync10000Tls(benchmark::State& state) { mbsyncFsync[1] = bench::MisuraMbsync(state, true); }
void BM_Mbsync10000TlsSenzaFsync(benchmark::State& state) { mbsyncSenzaFsync[1] = bench::MisuraMbsync(state, false); }

}  // namespace

BENCHMARK(BM_Mbsync10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Mbsync10000SenzaFsync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Mbsync10000Tls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Mbsync10000TlsSenzaFsync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ImapSync10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ImapSync10000Tls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ImapSync10000Tls4Connessioni)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
