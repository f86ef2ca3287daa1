// FETCH throughput from a loopback dovecot: 10,000 messages of mixed sizes, whole bodies, in
// batches as the synchronisation asks for them. Beside it, when isync is installed, mbsync
// pulling the same folder into a maildir.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "bench/comune/DovecotSeminato.h"
#include "bench/comune/Mbsync.h"
#include "protocols/imap/OImap.h"
#include "protocols/imap/tests/peer/Dovecot.h"
#include "protocols/net/ONet.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

constexpr size_t kLotto = 500;

using bench::Ambiente;
using bench::Env;

void Scarica(benchmark::State& state, OImapSicurezza sicurezza) {
  auto& env = Env();
  if (!env.errore.empty()) {
    state.SkipWithError(env.errore.c_str());
    return;
  }
  auto atteso = net::OCertificato::DaPem(env.dovecot.CertificatoPem).Der;
  uint64_t totale = 0;
  for (auto _ : state) {
    OImapClient c;
    c.ConvalidaCertificato = [&](const net::OCertificato& k, auto&, unsigned) { return k.Der == atteso; };
    c.ConnettiAsync("localhost", sicurezza == OImapSicurezza::Tls ? env.dovecot.Imaps : env.dovecot.Imap, sicurezza,
                    {});
    c.LoginAsync("testuser", "testpass", {});
    c.SelezionaAsync("INBOX", true, {});
    auto uid = c.CercaUidAsync("ALL", {});
    uint64_t byte = 0;
    for (size_t i = 0; i < uid.size(); i += kLotto) {
      std::vector<uint32_t> lotto(uid.begin() + long(i), uid.begin() + long(std::min(uid.size(), i + kLotto)));
      for (auto& m : c.ScaricaAsync(lotto, true, {})) byte += m.Dati ? m.Dati->size() : 0;
    }
    c.LogoutAsync({});
    if (byte != env.byte) state.SkipWithError("byte scaricati diversi da quelli seminati");
    totale += byte;
  }
  state.SetBytesProcessed(int64_t(totale));
  state.counters["messaggi"] = Env().messaggi;
}

void BM_ImapFetch10000(benchmark::State& state) { Scarica(state, OImapSicurezza::Nessuna); }
void BM_ImapFetch10000Tls(benchmark::State& state) { Scarica(state, OImapSicurezza::Tls); }

void BM_Mbsync10000Tls(benchmark::State& state) { bench::MisuraMbsync(state); }

}  // namespace

BENCHMARK(BM_ImapFetch10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImapFetch10000Tls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Mbsync10000Tls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
