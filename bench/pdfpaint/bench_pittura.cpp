// Page painting speed at 150 dpi (pages per second), beside mutool draw on the same files.
// Input: the PDFs in $VELMARIS_BENCH_CORPUS, else a generated 20-page text document.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QGuiApplication>
#include <cstdlib>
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

using bench::Corpus;
size_t PagineDi(const fs::path& f) {
  static std::map<fs::path, size_t> conta;
  auto it = conta.find(f);
  if (it != conta.end()) return it->second;
  OPdfLDocumento d(provapdf::Leggi(f));
  return conta[f] = d.Pagine().size();
}
}  // namespace

static void BM_Pagine150dpi(benchmark::State& state) {
  App();
  std::vector<std::unique_ptr<OPdfLDocumento>> docs;
  std::vector<std::vector<OPdfLPagina>> pagine;
  for (auto& f : Corpus()) {
    docs.push_back(std::make_unique<OPdfLDocumento>(provapdf::Leggi(f)));
    pagine.push_back(docs.back()->Pagine());
  }
  int64_t n = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < docs.size(); ++i)
      for (auto& p : pagine[i]) {
        int w = static_cast<int>(p.Larghezza() / 72 * 150 + 0.5), h = static_cast<int>(p.Altezza() / 72 * 150 + 0.5);
        benchmark::DoNotOptimize(OPdfAnteprima::Raster(*docs[i], p, w, h));
        ++n;
      }
  }
  state.counters["pagine/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Pagine150dpi)->Unit(benchmark::kMillisecond);

static void BM_Miniatura(benchmark::State& state) {
  App();
  std::string dati = provapdf::Leggi(Corpus().front());
  for (auto _ : state) benchmark::DoNotOptimize(OPdfAnteprima::Png(dati, 720, 1022));
}
BENCHMARK(BM_Miniatura)->Unit(benchmark::kMillisecond);

// mupdf on the same files at 150 dpi, to an in-memory null device (process start included). Its
// time is the CPU time of the mutool processes, as ours is the CPU time of this one: the two stay
// comparable on a machine that other work shares.
static void BM_MutoolDraw(benchmark::State& state) {
  auto cpu = [] {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  int64_t n = 0;
  for (auto _ : state) {
    double t0 = cpu();
    for (auto& f : Corpus()) {
      provapdf::Esegui("mutool draw -q -r 150 -F pnm -o /dev/null " + f.string());
      n += static_cast<int64_t>(PagineDi(f));
    }
    state.SetIterationTime(cpu() - t0);
  }
  state.counters["pagine/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MutoolDraw)->Unit(benchmark::kMillisecond)->UseManualTime();
