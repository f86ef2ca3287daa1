// A receive cycle of one account from a loopback dovecot over TLS: 20 folders of 1,000 messages
// each, first into an empty archive, then with nothing new (CONDSTORE). Beside it, when isync is
// installed, mbsync pulling the same 20 folders into a maildir.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "bench/comune/Mbsync.h"
#include "bench/comune/PostaBench.h"
#include "engine/VelPosta.h"
#include "protocols/imap/OImapClient.h"
#include "protocols/imap/tests/peer/Dovecot.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

constexpr int kCartelle = 20, kPerCartella = 1000;

struct Ambiente {
  prova::Dovecot dovecot;
  uint64_t byte = 0;
  std::string errore;

  Ambiente() {
    if (!dovecot.Pronto) {
      errore = "dovecot non parte: " + dovecot.Log();
      return;
    }
    // Seeded straight into the maildir folders ("INBOX" and ".Cartella01" ...), indexed on first use.
    fs::path md = fs::path(dovecot.Cartella()) / "dovecot/mail/u1/Maildir";
    auto cartella = [&](int c) { return c == 0 ? md : md / (".Cartella" + std::to_string(c)); };
    for (int c = 0; c < kCartelle; ++c)
      for (auto d : {"cur", "new", "tmp"}) fs::create_directories(cartella(c) / d);
    bench::GeneraPosta(kCartelle * kPerCartella, [&](int i, const std::string& m) {
      std::string nome = std::to_string(1700000000 + i) + ".M" + std::to_string(i) +
                         "P1.bench,S=" + std::to_string(m.size()) + ":2," + (i % 3 ? "S" : "");
      std::ofstream(cartella(i % kCartelle) / "cur" / nome, std::ios::binary) << m;
      byte += m.size();
    });
    std::string cmd = "chown -R 65534:65534 '" + (fs::path(dovecot.Cartella()) / "dovecot/mail").string() + "'";
    if (std::system(cmd.c_str()) != 0) errore = "chown non riuscito";
    // dovecot indexes each folder on its first SELECT: done here, before anything is measured.
    OImapClient c;
    c.ConnettiAsync("127.0.0.1", dovecot.Imap, OImapSicurezza::Nessuna, {});
    c.LoginAsync("testuser", "testpass", {});
    for (int k = 0; k < kCartelle; ++k)
      if (c.SelezionaAsync(k == 0 ? "INBOX" : "Cartella" + std::to_string(k), true, {}).Esistenti != kPerCartella)
        errore = "cartella incompleta";
    c.LogoutAsync({});
    ::setenv("VELMARIS_PROFILO", (fs::path(dovecot.Cartella()) / "profilo").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  // An engine over a profile of its own with the account, its certificate accepted.
  std::unique_ptr<VelPosta> Motore(const fs::path& base) {
    auto segreti = std::make_shared<VelSegretiDpapi>(base / "segreti");
    auto p = std::make_unique<VelPosta>((base / "accounts.json").string(), (base / "archivio").string(), segreti);
    VelAccount a;
    a.Indirizzo = std::string("testuser@example.test");
    a.ServerImap = std::string("127.0.0.1");
    a.PortaImap = dovecot.Imaps;
    a.Utente = std::string("testuser");
    a.CertificatiAccettati->Imposta("127.0.0.1", net::OCertificato::DaPem(dovecot.CertificatoPem).ImprontaSha256());
    p->Salva(a, std::string("testpass"));
    return p;
  }
};

Ambiente& Env() {
  static Ambiente a;
  return a;
}

int Messaggi(VelPosta& p) { return p.Archivio().Tabella().Conteggio(); }

void BM_GiroFreddo20Cartelle(benchmark::State& state) {
  auto& env = Env();
  if (!env.errore.empty()) {
    state.SkipWithError(env.errore.c_str());
    return;
  }
  static int giro = 0;
  int64_t fatte = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto p = env.Motore(fs::path(env.dovecot.Cartella()) / ("freddo-" + std::to_string(++giro)));
    state.ResumeTiming();
    p->GiroAsync(std::nullopt, std::nullopt, {}, false);
    if (Messaggi(*p) != kCartelle * kPerCartella || p->Problema(*p->Account()[0].Id)) {
      state.SkipWithError(("giro incompleto: " + p->Problema(*p->Account()[0].Id).value_or("")).c_str());
      break;
    }
    ++fatte;
  }
  state.SetBytesProcessed(int64_t(env.byte) * fatte);
  state.counters["messaggi/s"] =
      benchmark::Counter(double(kCartelle * kPerCartella) * double(fatte), benchmark::Counter::kIsRate);
}

void BM_GiroSenzaNovita20Cartelle(benchmark::State& state) {
  auto& env = Env();
  if (!env.errore.empty()) {
    state.SkipWithError(env.errore.c_str());
    return;
  }
  auto p = env.Motore(fs::path(env.dovecot.Cartella()) / "incrementale");
  p->GiroAsync(std::nullopt, std::nullopt, {}, false);
  if (Messaggi(*p) != kCartelle * kPerCartella) {
    state.SkipWithError("primo giro incompleto");
    return;
  }
  for (auto _ : state) p->GiroAsync(std::nullopt, std::nullopt, {}, false);
  if (Messaggi(*p) != kCartelle * kPerCartella) state.SkipWithError("un giro senza novità ha cambiato l'archivio");
}

void BM_Mbsync20CartelleTls(benchmark::State& state) {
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
                                      env.dovecot.Cartella() + "/dovecot/cert.pem", "*");
  state.SetBytesProcessed(int64_t(env.byte) * fatte);
  state.counters["messaggi/s"] =
      benchmark::Counter(double(kCartelle * kPerCartella) * double(fatte), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_GiroFreddo20Cartelle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_GiroSenzaNovita20Cartelle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_Mbsync20CartelleTls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
