// Page painting speed at 150 dpi (pages per second) of each file, beside mutool draw on the same
// file, and whether it is met (no slower than mutool). Input: the PDFs in $VELMARIS_BENCH_CORPUS,
// else a generated 20-page text document in two producers' versions.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QGuiApplication>
#include <ctime>
#include <filesystem>

#include "bench/comune/CorpusPdf.h"
#include "pdf/reader/paint/OPdfSkia.h"
#include "pdf/reader/tests/Strumenti.h"

namespace fs = std::filesystem;
using namespace vel;

namespace {
void App() {
  static QGuiApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char nome[] = "bench_pdfpaint";
    static char* argv[] = {nome, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}

double CpuPropria() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double CpuFigli() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Somma {
  double Noi = 0, Mutool = 0;
  int64_t Pagine = 0;
} totale;

void Riporta(benchmark::State& state, const Somma& s) {
  double noi = static_cast<double>(s.Pagine) / s.Noi, loro = static_cast<double>(s.Pagine) / s.Mutool;
  state.counters["pagine/s"] = noi;
  if (s.Mutool > 0) {
    state.counters["mutool_pagine/s"] = loro;
    state.counters["rapporto"] = noi / loro;
    state.SetLabel(noi >= loro ? "met" : "MISSED");
  }
}

// Each round opens the file afresh and paints every page, then mutool draws the same file (to a
// null device, process start included). Both are CPU time, ours of this process and mutool's of
// its child, taken in alternation: the two stay comparable on a machine that other work shares.
void Pagine150dpi(benchmark::State& state, const fs::path& f) {
  App();
  const std::string dati = provapdf::Leggi(f);
  const bool mutool = provapdf::Ha("mutool");
  const std::string comando = "mutool draw -q -r 150 -F pnm -o /dev/null '" + f.string() + "'";
  Somma s;
  for (auto _ : state) {
    double t0 = CpuPropria();
    OPdfLDocumento doc(dati);
    for (auto& p : doc.Pagine()) {
      int w = static_cast<int>(p.Larghezza() / 72 * 150 + 0.5), h = static_cast<int>(p.Altezza() / 72 * 150 + 0.5);
      benchmark::DoNotOptimize(OPdfAnteprima::Raster(doc, p, w, h));
      ++s.Pagine;
    }
    double t = CpuPropria() - t0;
    s.Noi += t;
    state.SetIterationTime(t);
    if (mutool) {
      double c0 = CpuFigli();
      provapdf::Esegui(comando);
      s.Mutool += CpuFigli() - c0;
    }
  }
  totale.Noi += s.Noi;
  totale.Mutool += s.Mutool;
  totale.Pagine += s.Pagine;
  Riporta(state, s);
}

// The files above together (run after them; it paints nothing itself).
void Tutti(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(totale.Noi);
  if (totale.Pagine > 0) Riporta(state, totale);
}

const int registrati = [] {
  for (auto& f : bench::Corpus())
    benchmark::RegisterBenchmark(("BM_Pagine150dpi/" + f.filename().string()).c_str(),
                                 [f](benchmark::State& s) { Pagine150dpi(s, f); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->MinTime(2);
  benchmark::RegisterBenchmark("BM_Pagine150dpi/tutti", Tutti)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(1);
  return 0;
}();
}  // namespace

static void BM_Miniatura(benchmark::State& state) {
  App();
  std::string dati = provapdf::Leggi(bench::Corpus().front());
  for (auto _ : state) benchmark::DoNotOptimize(OPdfAnteprima::Png(dati, 720, 1022));
}
BENCHMARK(BM_Miniatura)->Unit(benchmark::kMillisecond);
