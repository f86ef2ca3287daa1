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

#include "protocols/imap/OImap.h"
#include "bench/comune/Mbsync.h"
#include "protocols/imap/tests/peer/Dovecot.h"
#include "protocols/net/ONet.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

constexpr int kMessaggi = 10000;
constexpr size_t kLotto = 500;

struct Ambiente {
  prova::Dovecot dovecot;
  uint64_t byte = 0;
  std::string errore;

  Ambiente() {
    if (!dovecot.Pronto) {
      errore = "dovecot non parte: " + dovecot.Log();
      return;
    }
    // Seed the maildir directly: far faster than 10,000 APPENDs, and dovecot indexes it on SELECT.
    fs::path md = fs::path(dovecot.Cartella()) / "dovecot/mail/u1/Maildir";
    for (auto d : {"cur", "new", "tmp"}) fs::create_directories(md / d);
    std::mt19937 rng(42);
    for (int i = 0; i < kMessaggi; ++i) {
      int classe = int(rng() % 100);
      size_t dim = classe < 70 ? 2000 + rng() % 6000 : classe < 95 ? 20000 + rng() % 40000 : 100000 + rng() % 200000;
      std::string m = "From: mittente" + std::to_string(i) + "@example.test\r\nTo: b@example.test\r\nSubject: prova " +
                      std::to_string(i) + "\r\nMessage-ID: <" + std::to_string(i) +
                      "@bench.test>\r\nDate: Mon, 21 Dec 2026 10:00:00 +0000\r\n\r\n";
      while (m.size() < dim) {
        for (int k = 0; k < 75; ++k) m += char('a' + (rng() % 26));
        m += "\r\n";
      }
      std::string nome = std::to_string(1700000000 + i) + ".M" + std::to_string(i) + "P1.bench,S=" +
                         std::to_string(m.size()) + ":2,S";
      std::ofstream(md / "cur" / nome, std::ios::binary) << m;
      byte += m.size();
    }
    std::string cmd = "chown -R 65534:65534 '" + (fs::path(dovecot.Cartella()) / "dovecot/mail").string() + "'";
    if (std::system(cmd.c_str()) != 0) errore = "chown non riuscito";
    // First SELECT builds dovecot's index; keep it out of the measurement.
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
    c.ConnettiAsync("localhost", sicurezza == OImapSicurezza::Tls ? env.dovecot.Imaps : env.dovecot.Imap, sicurezza, {});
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
  state.counters["messaggi"] = kMessaggi;
}

void BM_ImapFetch10000(benchmark::State& state) { Scarica(state, OImapSicurezza::Nessuna); }
void BM_ImapFetch10000Tls(benchmark::State& state) { Scarica(state, OImapSicurezza::Tls); }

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
  int64_t fatte = bench::EseguiMbsync(state, fs::path(env.dovecot.Cartella()) / "mbsync", env.dovecot.Imaps,
                                      env.dovecot.Cartella() + "/dovecot/cert.pem");
  state.SetBytesProcessed(int64_t(env.byte) * fatte);
}

}  // namespace

BENCHMARK(BM_ImapFetch10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImapFetch10000Tls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Mbsync10000Tls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
