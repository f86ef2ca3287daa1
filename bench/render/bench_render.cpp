// Parse + style + layout time of realistic mails at 800 px (median and p99 over repetitions),
// and HTML parse throughput beside Debian's gumbo parser on the same inputs.
// Input: the HTML files of $VELMARIS_BENCH_CORPUS when set, else the renderer's gallery mails.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "VelPercorsiProva.h"
#include "render/OCss.h"
#include "render/OHtmlLayout.h"
#include "render/OHtmlParser.h"
#include "render/OMisuratoreQt.h"

#ifdef VELMARIS_GUMBO
#include <gumbo.h>
#endif

namespace {

namespace fs = std::filesystem;

struct Posta {
  std::string nome, html;
};

const std::vector<Posta>& Corpus() {
  static const std::vector<Posta> c = [] {
    std::vector<Posta> r;
    fs::path cartella = std::getenv("VELMARIS_BENCH_CORPUS") ? fs::path(std::getenv("VELMARIS_BENCH_CORPUS"))
                                                             : fs::path(VELMARIS_SOURCE_DIR) / "render/tests/data/galleria";
    std::vector<fs::path> file;
    for (const auto& e : fs::directory_iterator(cartella))
      if (e.path().extension() == ".html" || e.path().extension() == ".htm") file.push_back(e.path());
    std::sort(file.begin(), file.end());
    for (const auto& f : file) {
      std::ifstream in(f, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      r.push_back({f.stem().string(), ss.str()});
    }
    return r;
  }();
  return c;
}

void Qt() {
  static int argc = 1;
  static char nome[] = "bench_render";
  static char* argv[] = {nome, nullptr};
  static QGuiApplication* app = [] {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}

double P99(const std::vector<double>& v) {
  std::vector<double> s = v;
  std::sort(s.begin(), s.end());
  return s.empty() ? 0 : s[std::min(s.size() - 1, static_cast<size_t>(0.99 * double(s.size())))];
}

void Impagina(benchmark::State& st, const Posta* p) {
  Qt();
  vel::OMisuratoreQt m;
  for (auto _ : st) {
    m.Svuota();  // a new mail in the view starts with empty caches
    auto doc = vel::OHtmlParser::Analizza(p->html);
    auto base = std::make_shared<vel::OStile>();
    base->Display = vel::OTipoBox::Blocco;
    auto stili = vel::OCss::Calcola(doc, base, false);
    auto imp = vel::OHtmlLayout::Impagina(doc, stili, m, true, 800, 12);
    benchmark::DoNotOptimize(imp.Altezza);
  }
}

void Analizza(benchmark::State& st) {
  size_t byte = 0;
  for (const auto& p : Corpus()) byte += p.html.size();
  for (auto _ : st)
    for (const auto& p : Corpus()) {
      auto d = vel::OHtmlParser::Analizza(p.html);
      benchmark::DoNotOptimize(d.Radice.get());
    }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * byte));
}
BENCHMARK(Analizza);

#ifdef VELMARIS_GUMBO
void AnalizzaGumbo(benchmark::State& st) {
  size_t byte = 0;
  for (const auto& p : Corpus()) byte += p.html.size();
  for (auto _ : st)
    for (const auto& p : Corpus()) {
      GumboOutput* o = gumbo_parse_with_options(&kGumboDefaultOptions, p.html.data(), p.html.size());
      benchmark::DoNotOptimize(o->root);
      gumbo_destroy_output(&kGumboDefaultOptions, o);
    }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * byte));
}
BENCHMARK(AnalizzaGumbo);
#endif

const bool registrati = [] {
  for (const auto& p : Corpus())
    benchmark::RegisterBenchmark(("Impagina800/" + p.nome).c_str(), Impagina, &p)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(20)
        ->ComputeStatistics("p99", P99)
        ->ReportAggregatesOnly(true);
  return true;
}();

}  // namespace
