// Initial synchronisation of 10,000 messages from a loopback dovecot into an empty archive:
// download, message files, records and search index. Beside it, when isync is installed, mbsync
// pulling the same folder into a maildir.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "protocols/imap/sync/OImapSync.h"
#include "bench/comune/Mbsync.h"
#include "protocols/imap/tests/peer/Dovecot.h"
#include "protocols/net/ONet.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

constexpr int kMessaggi = 10000;

struct Ambiente {
  prova::Dovecot dovecot;
  uint64_t byte = 0;
  std::string errore;

  Ambiente() {
    if (!dovecot.Pronto) {
      errore = "dovecot non parte: " + dovecot.Log();
      return;
    }
    // Seeded straight into the maildir (far faster than APPEND); dovecot indexes it on SELECT.
    fs::path md = fs::path(dovecot.Cartella()) / "dovecot/mail/u1/Maildir";
    for (auto d : {"cur", "new", "tmp"}) fs::create_directories(md / d);
    std::mt19937 rng(42);
    // Mail text draws on a vocabulary, skewed towards its common words (random letters would give
    // an index of tens of millions of one-off terms, which no mailbox has).
    std::vector<std::string> parole(20000);
    for (auto& p : parole)
      for (int c = 0, n = 3 + int(rng() % 8); c < n; ++c) p += char('a' + (rng() % 26));
    auto parola = [&]() -> const std::string& {
      double x = double(rng()) / double(rng.max());
      return parole[size_t(x * x * x * double(parole.size() - 1))];
    };
    for (int i = 0; i < kMessaggi; ++i) {
      int classe = int(rng() % 100);
      size_t dim = classe < 70 ? 2000 + rng() % 6000 : classe < 95 ? 20000 + rng() % 40000 : 100000 + rng() % 200000;
      std::string m = "From: mittente" + std::to_string(i) + "@example.test\r\nTo: b@example.test\r\nSubject: prova " +
                      std::to_string(i) + "\r\nMessage-ID: <" + std::to_string(i) +
                      "@bench.test>\r\nDate: Mon, 21 Dec 2026 10:00:00 +0000\r\n\r\n";
      while (m.size() < dim) {
        for (int k = 0; k < 10; ++k) m += parola() + ' ';
        m += "\r\n";
      }
      std::string nome = std::to_string(1700000000 + i) + ".M" + std::to_string(i) + "P1.bench,S=" +
                         std::to_string(m.size()) + ":2," + (i % 3 ? "S" : "");
      std::ofstream(md / "cur" / nome, std::ios::binary) << m;
      byte += m.size();
    }
    std::string cmd = "chown -R 65534:65534 '" + (fs::path(dovecot.Cartella()) / "dovecot/mail").string() + "'";
    if (std::system(cmd.c_str()) != 0) errore = "chown non riuscito";
    OImapClient c;
    c.ConnettiAsync("127.0.0.1", dovecot.Imap, OImapSicurezza::Nessuna, {});
    c.LoginAsync("testuser", "testpass", {});
    if (c.SelezionaAsync("INBOX", true, {}).Esistenti != kMessaggi) errore = "INBOX incompleta";
    c.LogoutAsync({});
  }
};

Ambiente& Env() {
  static Ambiente a;
  return a;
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
  fs::path radice = fs::path(env.dovecot.Cartella()) / "archivio";
  int64_t iterazioni = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(radice);
    state.ResumeTiming();
    OMailStore archivio(radice.string());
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
    if (esito.Nuovi != kMessaggi) {
      state.SkipWithError("messaggi salvati diversi da quelli seminati");
      break;
    }
    ++iterazioni;
  }
  state.SetBytesProcessed(int64_t(env.byte) * iterazioni);
  state.counters["messaggi/s"] = benchmark::Counter(double(kMessaggi) * double(iterazioni), benchmark::Counter::kIsRate);
}

void BM_ImapSync10000(benchmark::State& s) { Sincronizza(s, OImapSicurezza::Nessuna, 1); }
void BM_ImapSync10000Tls(benchmark::State& s) { Sincronizza(s, OImapSicurezza::Tls, 1); }
void BM_ImapSync10000Tls4Connessioni(benchmark::State& s) { Sincronizza(s, OImapSicurezza::Tls, 4); }

void BM_Mbsync10000Tls(benchmark::State& state) {
  auto& env = Env();
  if (!bench::MbsyncDisponibile()) {
    state.SkipWithError("mbsync (isync) non installato");
    return;
  }
  if (!env.errore.empty()) {
    state.SkipWithError(env.errore.c_str());
    return;
  }
  int64_t iterazioni = bench::EseguiMbsync(state, fs::path(env.dovecot.Cartella()) / "mbsync", env.dovecot.Imaps,
                                           env.dovecot.Cartella() + "/dovecot/cert.pem");
  state.SetBytesProcessed(int64_t(env.byte) * iterazioni);
  state.counters["messaggi/s"] = benchmark::Counter(double(kMessaggi) * double(iterazioni), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ImapSync10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ImapSync10000Tls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ImapSync10000Tls4Connessioni)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Mbsync10000Tls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
