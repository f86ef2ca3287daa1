// The message list of a 100,000-message folder: with its rows ready (the main window's repaint),
// after one message changed (new mail, a flag), and the first list after start; beside them the
// copy of the whole record table that a list built from scratch starts with.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>

#include "bench/engine/MotoreBench.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

constexpr int kMessaggi = 100'000;

struct Archivio : bench::MotoreBench {
  Archivio() {
    // Records straight into the table: the list reads nothing else.
    std::mt19937 rng(7);
    const char* nomi[] = {"Anna Rossi", "Bruno Bianchi", "Carla Verdi", "Dario Neri", "Elena Gallo"};
    for (int i = 1; i <= kMessaggi; ++i) {
      OMailRecord r;
      r.Id = i;
      r.Cartella = cartella;
      r.Data = ODataOraOffset::DaUnixMs(1'600'000'000'000LL + int64_t(rng() % 100'000'000) * 1000);
      std::string n = nomi[rng() % 5];
      r.Da = "\"" + n + "\" <" + std::to_string(i) + "@prova.test>";
      r.A = "io@prova.test";
      r.Oggetto = "Resoconto mensile del progetto numero " + std::to_string(i);
      r.Flag = i % 3 ? OMailFlags::Letto : OMailFlags::Nessuno;
      posta->Archivio().Tabella().Scrivi(r);
    }
  }
};

Archivio& A() {
  static Archivio a;
  return a;
}

void BM_MessaggiPronti(benchmark::State& s) {
  auto& a = A();
  a.posta->Elenchi().Messaggi(a.cartella);
  for (auto _ : s) benchmark::DoNotOptimize(a.posta->Elenchi().Messaggi(a.cartella));
  s.SetItemsProcessed(s.iterations() * kMessaggi);
}
BENCHMARK(BM_MessaggiPronti)->Unit(benchmark::kMillisecond);

void BM_MessaggiDopoUnaModifica(benchmark::State& s) {
  auto& a = A();
  int i = 0;
  for (auto _ : s) {
    s.PauseTiming();
    a.posta->Archivio().ImpostaFlag(1 + (i++ % kMessaggi), OMailFlags::Letto | OMailFlags::Contrassegnato);
    s.ResumeTiming();
    benchmark::DoNotOptimize(a.posta->Elenchi().Messaggi(a.cartella));
  }
}
BENCHMARK(BM_MessaggiDopoUnaModifica)->Unit(benchmark::kMillisecond);

void BM_PrimoElencoDopoAvvio(benchmark::State& s) {
  auto& a = A();
  for (auto _ : s) {
    s.PauseTiming();
    a.posta.reset();
    a.posta = a.Motore();
    s.ResumeTiming();
    benchmark::DoNotOptimize(a.posta->Elenchi().Messaggi(a.cartella));
  }
}
BENCHMARK(BM_PrimoElencoDopoAvvio)->Unit(benchmark::kMillisecond)->Iterations(3);

// For comparison: the copy of the table alone.
void BM_CopiaDellaTabella(benchmark::State& s) {
  auto& a = A();
  for (auto _ : s) benchmark::DoNotOptimize(a.posta->Archivio().Tabella().Tutti());
}
BENCHMARK(BM_CopiaDellaTabella)->Unit(benchmark::kMillisecond);

}  // namespace
