// Page painting speed at 150 dpi of each file beside mutool draw on the same file, measured the
// same way on both sides: each round starts a fresh process for each side that paints every page
// of the file once, and takes that child's CPU time; beside it, the same process on a blank
// one-page file (process start, opening a file, one blank page: for us the application and its
// font database, which the program has before it shows a file) is taken away. What is left is
// the painting, the first pages' font loading and glyph rasterisation included. CPU time, not the
// clock: the machine is shared. Both sides run once before the rounds (the files and programs
// then in the page cache), the same number of rounds, the side that goes first alternating from
// round to round; each side's figure is its median round less its median blank run, and the
// ratio of the two is `rapporto`, the lowest and highest of the rounds' own ratios beside it.
// The goal: at least 1.5 times mutool's pages per second on every file.
// Each process also times its own pages by the clock (mutool's -st gives whole milliseconds, on
// its standard error): their percentiles show whether a few pages or all of them are slow, and
// rapporto_orologio is the ratio of those sums.
// Input: the PDFs in $VELMARIS_BENCH_CORPUS, else a generated 20-page text document in two
// producers' versions. $VELMARIS_BENCH_GIRI sets the rounds per file (5).
// With VELBENCH_PAGINE=<folder>, a child started by hand (VELBENCH_FIGLIO=<file>) also writes each
// page there as a PNG (1.png, 2.png…), to compare two builds' pages pixel by pixel.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "bench/comune/CorpusPdf.h"
#include "bench/comune/Obiettivo.h"
#include "pdf/reader/paint/OPdfSkia.h"
#include "pdf/reader/tests/Strumenti.h"

namespace fs = std::filesystem;
using namespace vel;

namespace {

constexpr double kObiettivo = 1.5;

double CpuFigli() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The child: paints every page of the file once and writes each page's milliseconds.
int Figlio(const char* file) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char nome[] = "bench_pdfpaint";
  char* argv[] = {nome, nullptr};
  QGuiApplication app(argc, argv);
  // The program has its font database before it shows any file: its windows' own text needs it.
  (void)QFontDatabase::families();
  const char* cartella = std::getenv("VELBENCH_PAGINE");
  int numero = 0;
  auto t0 = std::chrono::steady_clock::now();
  OPdfLDocumento doc(provapdf::Leggi(file));
  for (auto& p : doc.Pagine()) {
    int w = static_cast<int>(p.Larghezza() / 72 * 150 + 0.5), h = static_cast<int>(p.Altezza() / 72 * 150 + 0.5);
    QImage pagina = OPdfAnteprima::Raster(doc, p, w, h);
    benchmark::DoNotOptimize(pagina);
    if (cartella)
      pagina.save(QString::fromStdString(std::string(cartella) + "/" + std::to_string(++numero) + ".png"), "PNG", 80);
    auto t1 = std::chrono::steady_clock::now();
    std::printf("%.3f\n", std::chrono::duration<double, std::milli>(t1 - t0).count());
    t0 = t1;
  }
  return 0;
}

// Runs the command, returns the CPU seconds it took and appends the page times its lines give
// (the last number of each line that starts with `prefisso`).
double Esegui(const std::string& comando, const std::string& prefisso, std::vector<double>& pagine) {
  double c0 = CpuFigli();
  FILE* f = popen(comando.c_str(), "r");
  if (!f) return 0;
  char riga[4096];
  while (std::fgets(riga, sizeof riga, f)) {
    std::string s(riga);
    if (s.compare(0, prefisso.size(), prefisso) != 0) continue;
    std::istringstream in(s.substr(prefisso.size()));
    std::string parola, ultima;
    while (in >> parola) ultima = parola;
    pagine.push_back(std::atof(ultima.c_str()));
  }
  pclose(f);
  return CpuFigli() - c0;
}

std::string Virgolette(const std::string& s) { return "'" + s + "'"; }

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

double Mediana(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One side's CPU seconds in each round, on the file and on the blank one.
struct Lato {
  std::vector<double> File, Bianca;
  // The painting: the median round less the median blank run.
  double Pittura() const { return Mediana(File) - Mediana(Bianca); }
  // The painting of each round (its blank run the median one).
  std::vector<double> Giri() const {
    std::vector<double> v;
    const double b = Mediana(Bianca);
    for (double f : File) v.push_back(f - b);
    return v;
  }
};

// Seconds of painting: CPU (start taken away) and clock (the pages' times summed), with the pages
// of one round.
struct Somma {
  double Noi = 0, Mutool = 0, OrologioNoi = 0, OrologioMutool = 0;
  int64_t Pagine = 0, PagineMutool = 0;
  void operator+=(const Somma& o) {
    Noi += o.Noi;
    Mutool += o.Mutool;
    OrologioNoi += o.OrologioNoi;
    OrologioMutool += o.OrologioMutool;
    Pagine += o.Pagine;
    PagineMutool += o.PagineMutool;
  }
} totale;

void Riporta(benchmark::State& state, const Somma& s) {
  auto al = [](int64_t pagine, double t) { return static_cast<double>(pagine) / t; };
  double noi = al(s.Pagine, s.Noi);
  state.counters["pagine/s"] = noi;
  if (s.Mutool > 0 && s.PagineMutool > 0) {
    double loro = al(s.PagineMutool, s.Mutool);
    state.counters["mutool_pagine/s"] = loro;
    state.counters["rapporto"] = noi / loro;
    state.counters["rapporto_orologio"] = al(s.Pagine, s.OrologioNoi) / al(s.PagineMutool, s.OrologioMutool);
    state.SetLabel(bench::Esito(noi / loro, kObiettivo, true));
  }
}

double Secondi(const std::vector<double>& ms, size_t da) {
  double t = 0;
  for (size_t i = da; i < ms.size(); ++i) t += ms[i];
  return t / 1000;
}

std::string Programma;

const fs::path& Bianca() {
  static struct File {
    test::CartellaTemporanea d;
    fs::path f = d / "bianca.pdf";
    File() { provapdf::Scrivi(f, provapdf::Pagina("")); }
  } file;
  return file.f;
}

std::string ComandoNoi(const fs::path& f) {
  return "VELBENCH_FIGLIO=" + Virgolette(f.string()) + " " + Virgolette(Programma) + " 2>/dev/null";
}
std::string ComandoMutool(const fs::path& f) {
  return "mutool draw -q -st -r 150 -F ppm -o /dev/null " + Virgolette(f.string()) + " 2>&1";
}

void Pagine150dpi(benchmark::State& state, const fs::path& f) {
  const bool mutool = provapdf::Ha("mutool");
  std::vector<double> nostre, sue, scarto;
  Lato noi, loro;
  auto giroNostro = [&](bool conta) {
    const size_t n = nostre.size();
    const double file = Esegui(ComandoNoi(f), "", nostre), bianca = Esegui(ComandoNoi(Bianca()), "", scarto);
    if (!conta) return nostre.resize(n);
    noi.File.push_back(file);
    noi.Bianca.push_back(bianca);
  };
  auto giroSuo = [&](bool conta) {
    if (!mutool) return;
    const size_t n = sue.size();
    const double file = Esegui(ComandoMutool(f), "page ", sue),
                 bianca = Esegui(ComandoMutool(Bianca()), "page ", scarto);
    if (!conta) return sue.resize(n);
    loro.File.push_back(file);
    loro.Bianca.push_back(bianca);
  };
  giroNostro(false);
  giroSuo(false);
  size_t giro = 0;
  for (auto _ : state) {
    if (giro++ % 2 == 0) {
      giroNostro(true);
      giroSuo(true);
    } else {
      giroSuo(true);
      giroNostro(true);
    }
    state.SetIterationTime(std::max(noi.File.back() - noi.Bianca.back(), 1e-9));
  }
  const auto giri = static_cast<double>(std::max<size_t>(giro, 1));
  Somma s;
  s.Noi = noi.Pittura();
  s.OrologioNoi = Secondi(nostre, 0) / giri;
  s.Pagine = static_cast<int64_t>(static_cast<double>(nostre.size()) / giri);
  if (s.Pagine == 0 || s.Noi <= 0) {
    state.SkipWithError("nessuna pagina dipinta");
    return;
  }
  for (auto [nome, p] : {std::pair{"ms_p50", 0.5}, {"ms_p90", 0.9}, {"ms_p99", 0.99}}) {
    state.counters[nome] = Percentile(nostre, p);
    if (!sue.empty()) state.counters[std::string("mutool_") + nome] = Percentile(sue, p);
  }
  // Each side's painting per round in milliseconds, lowest, median and highest.
  auto estremi = [&](const std::string& nome, const std::vector<double>& v) {
    state.counters[nome + "_min"] = *std::min_element(v.begin(), v.end()) * 1000;
    state.counters[nome + "_med"] = Mediana(v) * 1000;
    state.counters[nome + "_max"] = *std::max_element(v.begin(), v.end()) * 1000;
  };
  estremi("noi_ms", noi.Giri());
  if (mutool && !sue.empty()) {
    s.Mutool = loro.Pittura();
    s.OrologioMutool = Secondi(sue, 0) / giri;
    s.PagineMutool = static_cast<int64_t>(static_cast<double>(sue.size()) / giri);
    estremi("mutool_ms", loro.Giri());
    std::vector<double> rapporti;
    const std::vector<double> a = noi.Giri(), b = loro.Giri();
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (a[i] > 0) rapporti.push_back(b[i] / a[i]);
    if (!rapporti.empty()) {
      state.counters["rapporto_min"] = *std::min_element(rapporti.begin(), rapporti.end());
      state.counters["rapporto_max"] = *std::max_element(rapporti.begin(), rapporti.end());
    }
  }
  totale += s;
  Riporta(state, s);
}

// The files above together (run after them; it paints nothing itself).
void Tutti(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(totale.Noi);
  if (totale.Pagine > 0) Riporta(state, totale);
}

void Registra() {
  int giri = 5;
  if (const char* g = std::getenv("VELMARIS_BENCH_GIRI")) giri = std::max(1, std::atoi(g));
  for (auto& f : bench::Corpus())
    benchmark::RegisterBenchmark(("BM_Pagine150dpi/" + f.filename().string()).c_str(),
                                 [f](benchmark::State& s) { Pagine150dpi(s, f); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(giri);
  benchmark::RegisterBenchmark("BM_Pagine150dpi/tutti", Tutti)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(1);
}

}  // namespace

static void BM_Miniatura(benchmark::State& state) {
  static QGuiApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char nome[] = "bench_pdfpaint";
    static char* argv[] = {nome, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
  std::string dati = provapdf::Leggi(bench::Corpus().front());
  for (auto _ : state) benchmark::DoNotOptimize(OPdfAnteprima::Png(dati, 720, 1022));
}
BENCHMARK(BM_Miniatura)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (const char* f = std::getenv("VELBENCH_FIGLIO")) {
    std::string file = f;
    unsetenv("VELBENCH_FIGLIO");
    return Figlio(file.c_str());
  }
  Programma = fs::canonical("/proc/self/exe").string();
  Registra();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
