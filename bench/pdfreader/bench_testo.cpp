// Text extraction speed (bytes of PDF per second), beside pdftotext on the same files.
// Input: the PDFs in $VELMARIS_BENCH_CORPUS, else a generated 20-page text document.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "bench/comune/CorpusPdf.h"
#include "pdf/reader/OPdfLDocumento.h"
#include "pdf/reader/OPdfLTesto.h"
#include "pdf/reader/tests/Strumenti.h"

namespace fs = std::filesystem;
using namespace vel;

namespace {
using bench::Corpus;
}  // namespace

static void BM_EstraiTesto(benchmark::State& state) {
  std::vector<std::string> dati;
  for (auto& f : Corpus()) dati.push_back(provapdf::Leggi(f));
  int64_t byte = 0, pagine = 0;
  for (auto _ : state) {
    for (auto& d : dati) {
      OPdfLDocumento doc(d);
      for (auto& p : doc.Pagine()) {
        benchmark::DoNotOptimize(OPdfLTesto::Estrai(doc, p));
        ++pagine;
      }
      byte += static_cast<int64_t>(d.size());
    }
  }
  state.SetBytesProcessed(byte);
  state.counters["pagine/s"] = benchmark::Counter(static_cast<double>(pagine), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EstraiTesto)->Unit(benchmark::kMillisecond);

// The same files through poppler's pdftotext (process start included).
static void BM_Pdftotext(benchmark::State& state) {
  int64_t byte = 0;
  for (auto _ : state) {
    for (auto& f : Corpus()) {
      provapdf::Esegui("pdftotext " + f.string() + " /dev/null");
      byte += static_cast<int64_t>(fs::file_size(f));
    }
  }
  state.SetBytesProcessed(byte);
}
BENCHMARK(BM_Pdftotext)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_ApriDocumento(benchmark::State& state) {
  std::vector<std::string> dati;
  for (auto& f : Corpus()) dati.push_back(provapdf::Leggi(f));
  for (auto _ : state)
    for (auto& d : dati) {
      OPdfLDocumento doc(d);
      benchmark::DoNotOptimize(doc.PrimaPagina());
    }
}
BENCHMARK(BM_ApriDocumento)->Unit(benchmark::kMicrosecond);
