// Initial synchronisation of 10,000 messages from a loopback dovecot into an empty archive:
// download, message files, records and search index. Beside it, when isync is installed, mbsync
// pulling the same folder into a maildir.
#include <benchmark/benchmark.h>

#include <atomic>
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
  for (auto _ : state) {
    OMailStore archivio((base / std::to_string(iterazioni)).string());
    std::vector<std::unique_ptr<OImapClient>> client;
    std::vector<std::unique_ptr<OImapSync>> sync;
    for (int i = 0; i < connessioni; ++i) {
      client.push_back(Connetti(env, sicurezza));
      sync.push_back(std::make_unique<OImapSync>(*client.back(), archivio, "testuser@example.test"));
    }
    auto piano = sync[0]->PreparaCartellaAsync(OImapCartella{"INBOX", "/", {}}, {});
    std::atomic<size_t> prossimo{0};
    auto lavora = [&](OImapSync* s) {
      for (size_t i; (i = prossimo++) < piano->Lotti.size();) s->ScaricaLottoAsync(*piano, piano->Lotti[i], {});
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
    ++iterazioni;
  }
  state.SetBytesProcessed(int64_t(env.byte) * iterazioni);
  state.counters["messaggi/s"] =
      benchmark::Counter(double(Env().messaggi) * double(iterazioni), benchmark::Counter::kIsRate);
}

void BM_ImapSync10000(benchmark::State& s) { Sincronizza(s, OImapSicurezza::Nessuna, 1); }
void BM_ImapSync10000Tls(benchmark::State& s) { Sincronizza(s, OImapSicurezza::Tls, 1); }
void BM_ImapSync10000Tls4Connessioni(benchmark::State& s) { Sincronizza(s, OImapSicurezza::Tls, 4); }

void BM_Mbsync10000Tls(benchmark::State& state) { bench::MisuraMbsync(state); }

}  // namespace

BENCHMARK(BM_ImapSync10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ImapSync10000Tls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ImapSync10000Tls4Connessioni)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Mbsync10000Tls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
