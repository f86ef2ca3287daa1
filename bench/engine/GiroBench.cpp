// A receive cycle of one account from a loopback dovecot over TLS: 20 folders of 1,000 messages
// each, first into an empty archive, then with nothing new (CONDSTORE), then with new real-looking
// mail in five of the folders. Beside each, when isync is installed, mbsync doing the same into a
// maildir (measured first); each prints its figure against its goal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "bench/comune/Mbsync.h"
#include "bench/comune/Obiettivo.h"
#include "bench/comune/PostaBench.h"
#include "bench/mailstore/corpus.h"
#include "engine/VelPosta.h"
#include "protocols/imap/OImapClient.h"
#include "protocols/imap/tests/peer/Dovecot.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

constexpr int kCartelle = 20, kPerCartella = 1000;
// The new mail of a cycle: ten messages in each of five folders.
constexpr int kCartelleNuove = 5, kNuovePerCartella = 10;
// A cycle that downloads is at least as fast as mbsync doing the same (the cold one was 1.36x).
constexpr double kObiettivoSenzaNovitaMs = 35, kVelocitaMbsync = 1;

std::string NomeCartella(int k) { return k == 0 ? "INBOX" : "Cartella" + std::to_string(k); }

// The medians of the mbsync runs, for the cycles measured after them.
struct Riferimenti {
  double freddoMs = 0, senzaNovitaMs = 0, conNovitaMs = 0;
};
Riferimenti& Mbsync() {
  static Riferimenti r;
  return r;
}

double Mediana(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

using Orologio = std::chrono::steady_clock;
double MsDa(Orologio::time_point t0) { return std::chrono::duration<double, std::milli>(Orologio::now() - t0).count(); }

// "1.20x the speed of mbsync's 900 ms (goal >= 1x: met)", or that mbsync did not run.
std::string ControMbsync(double ms, double riferimentoMs) {
  if (riferimentoMs <= 0 || ms <= 0) return "mbsync not measured";
  const double r = riferimentoMs / ms;
  char t[160];
  std::snprintf(t, sizeof t, "%.2fx the speed of mbsync's %.0f ms (goal >= %.0fx: %s)", r, riferimentoMs,
                kVelocitaMbsync, bench::Esito(r, kVelocitaMbsync, true));
  return t;
}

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
      if (c.SelezionaAsync(NomeCartella(k), true, {}).Esistenti != kPerCartella) errore = "cartella incompleta";
    c.LogoutAsync({});
    ::setenv("VELMARIS_PROFILO", (fs::path(dovecot.Cartella()) / "profilo").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  // Appends the next new mail, real-looking, to five folders spread over the twenty, untimed.
  void NuovaPosta() {
    static benchcorpus::Generatore g(7);
    static int n = 0;
    OImapClient c;
    c.ConnettiAsync("127.0.0.1", dovecot.Imap, OImapSicurezza::Nessuna, {});
    c.LoginAsync("testuser", "testpass", {});
    for (int k = 0; k < kCartelleNuove; ++k)
      for (int i = 0; i < kNuovePerCartella; ++i) {
        const std::string m = g.Messaggio(1'000'000 + n++);
        c.AggiungiMessaggioAsync(NomeCartella(k * (kCartelle / kCartelleNuove)),
                                 std::vector<uint8_t>(m.begin(), m.end()), OMailFlags::Nessuno, {});
      }
    c.LogoutAsync({});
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
    p->GestioneAccount().Salva(a, std::string("testpass"));
    return p;
  }
};

Ambiente& Env() {
  static Ambiente a;
  return a;
}

int Messaggi(VelPosta& p) { return p.Archivio().Tabella().Conteggio(); }

bool Pronto(benchmark::State& state, bool conMbsync = false) {
  if (conMbsync && !bench::MbsyncDisponibile()) {
    state.SkipWithError("mbsync (isync) non installato");
    return false;
  }
  if (!Env().errore.empty()) {
    state.SkipWithError(Env().errore.c_str());
    return false;
  }
  return true;
}

void BM_Mbsync20CartelleTls(benchmark::State& state) {
  if (!Pronto(state, true)) return;
  auto& env = Env();
  const auto t0 = Orologio::now();
  int64_t fatte = bench::EseguiMbsync(state, fs::path(env.dovecot.Cartella()) / "mbsync", env.dovecot.Imaps,
                                      env.dovecot.Cartella() + "/dovecot/cert.pem", "*");
  if (fatte > 0) Mbsync().freddoMs = MsDa(t0) / double(fatte);
  state.SetBytesProcessed(int64_t(env.byte) * fatte);
  state.counters["messaggi/s"] =
      benchmark::Counter(double(kCartelle * kPerCartella) * double(fatte), benchmark::Counter::kIsRate);
  state.SetLabel("the reference of the cold cycle");
}

void BM_GiroFreddo20Cartelle(benchmark::State& state) {
  if (!Pronto(state)) return;
  auto& env = Env();
  static int giro = 0;
  int64_t fatte = 0;
  std::vector<double> ms;
  for (auto _ : state) {
    state.PauseTiming();
    auto p = env.Motore(fs::path(env.dovecot.Cartella()) / ("freddo-" + std::to_string(++giro)));
    state.ResumeTiming();
    const auto t0 = Orologio::now();
    p->Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);
    ms.push_back(MsDa(t0));
    if (Messaggi(*p) != kCartelle * kPerCartella || p->StatoAccount().Problema(*p->Account()[0].Id)) {
      state.SkipWithError(("giro incompleto: " + p->StatoAccount().Problema(*p->Account()[0].Id).value_or("")).c_str());
      break;
    }
    ++fatte;
  }
  state.SetBytesProcessed(int64_t(env.byte) * fatte);
  state.counters["messaggi/s"] =
      benchmark::Counter(double(kCartelle * kPerCartella) * double(fatte), benchmark::Counter::kIsRate);
  double somma = 0;
  for (double m : ms) somma += m;
  state.SetLabel(ControMbsync(ms.empty() ? 0 : somma / double(ms.size()), Mbsync().freddoMs));
}

// One maildir pulled once, then synchronised again by each run: nothing new, or the new mail.
struct MbsyncIncrementale {
  std::string comando, errore;
  MbsyncIncrementale() {
    auto& env = Env();
    comando = bench::PreparaMbsync(fs::path(env.dovecot.Cartella()) / "mbsync-incrementale", env.dovecot.Imaps,
                                   env.dovecot.Cartella() + "/dovecot/cert.pem", "*");
    if (std::system(comando.c_str()) != 0) errore = "mbsync non riuscito";
  }
};
MbsyncIncrementale& MbsyncInc() {
  static MbsyncIncrementale m;
  return m;
}

// The engine's profile synchronised once, then by each cycle.
VelPosta& Incrementale() {
  static std::unique_ptr<VelPosta> p = [] {
    auto m = Env().Motore(fs::path(Env().dovecot.Cartella()) / "incrementale");
    m->Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);
    return m;
  }();
  return *p;
}

// Runs mbsync again over its maildir, `prima` untimed before each run; the median in ms.
template <class F>
double MisuraMbsyncIncrementale(benchmark::State& state, F prima) {
  std::vector<double> ms;
  if (!MbsyncInc().errore.empty()) {
    state.SkipWithError(MbsyncInc().errore.c_str());
    return 0;
  }
  for (auto _ : state) {
    state.PauseTiming();
    prima();
    state.ResumeTiming();
    const auto t0 = Orologio::now();
    if (std::system(MbsyncInc().comando.c_str()) != 0) {
      state.SkipWithError("mbsync non riuscito");
      return 0;
    }
    ms.push_back(MsDa(t0));
  }
  return Mediana(ms);
}

void BM_MbsyncSenzaNovita20Cartelle(benchmark::State& state) {
  if (!Pronto(state, true)) return;
  Mbsync().senzaNovitaMs = MisuraMbsyncIncrementale(state, [] {});
  state.SetLabel("the reference of the cycle with nothing new");
}

void BM_GiroSenzaNovita20Cartelle(benchmark::State& state) {
  if (!Pronto(state)) return;
  auto& p = Incrementale();
  if (Messaggi(p) != kCartelle * kPerCartella) {
    state.SkipWithError("primo giro incompleto");
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Orologio::now();
    p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);
    ms.push_back(MsDa(t0));
  }
  if (Messaggi(p) != kCartelle * kPerCartella) state.SkipWithError("un giro senza novità ha cambiato l'archivio");
  const double m = Mediana(ms);
  char t[200];
  std::snprintf(t, sizeof t, "median %.1f ms (goal <= %.0f: %s); mbsync %.0f ms", m, kObiettivoSenzaNovitaMs,
                bench::Esito(m, kObiettivoSenzaNovitaMs), Mbsync().senzaNovitaMs);
  state.SetLabel(t);
}

void BM_MbsyncConNovita5Cartelle(benchmark::State& state) {
  if (!Pronto(state, true)) return;
  Mbsync().conNovitaMs = MisuraMbsyncIncrementale(state, [] { Env().NuovaPosta(); });
  state.SetLabel("the reference of the cycle with new mail");
}

// The same cycle over the twenty folders after fifty new messages came to five of them: the
// engine's profile has all that the server had before.
void BM_GiroConNovita5Cartelle(benchmark::State& state) {
  if (!Pronto(state)) return;
  auto& p = Incrementale();
  const int prima = Messaggi(p);
  if (prima < kCartelle * kPerCartella) {
    state.SkipWithError("primo giro incompleto");
    return;
  }
  // What mbsync's runs appended too.
  p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);
  std::vector<double> ms;
  for (auto _ : state) {
    state.PauseTiming();
    const int attese = Messaggi(p) + kCartelleNuove * kNuovePerCartella;
    Env().NuovaPosta();
    state.ResumeTiming();
    const auto t0 = Orologio::now();
    p.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);
    ms.push_back(MsDa(t0));
    if (Messaggi(p) != attese) {
      state.SkipWithError("la posta nuova non è arrivata tutta");
      return;
    }
  }
  state.counters["nuove"] = kCartelleNuove * kNuovePerCartella;
  state.SetLabel("median " + std::to_string(int(Mediana(ms))) + " ms, " +
                 ControMbsync(Mediana(ms), Mbsync().conNovitaMs));
}

}  // namespace

// The mbsync reference of each cycle runs first; the cold cycles before the server gets new mail.
BENCHMARK(BM_Mbsync20CartelleTls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_GiroFreddo20Cartelle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_MbsyncSenzaNovita20Cartelle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_GiroSenzaNovita20Cartelle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_MbsyncConNovita5Cartelle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_GiroConNovita5Cartelle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
