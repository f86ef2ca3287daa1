// Parse time of hostile nesting: elements whose content the parser skips (<svg>, <object>,
// <iframe>) opened inside one another up to 1 MB, unclosed or closed only at the end. The time
// must grow with the size of the input, not with its square.
#include <benchmark/benchmark.h>

#include <string>

#include "render/OHtmlParser.h"

namespace {

// `tag` opened again and again until `byte`; with `chiusi` every one is closed at the end.
std::string Html(const std::string& tag, size_t byte, bool chiusi) {
  const std::string apre = "<" + tag + " class=x>", chiude = "</" + tag + ">";
  std::string h = "<p>prima</p>";
  size_t n = (byte - h.size()) / (apre.size() + (chiusi ? chiude.size() : 0));
  h.reserve(byte + 64);
  for (size_t i = 0; i < n; ++i) h += apre;
  if (chiusi)
    for (size_t i = 0; i < n; ++i) h += chiude;
  h += "<p>dopo</p>";
  return h;
}

void Annidati(benchmark::State& st, const char* tag, bool chiusi) {
  const std::string html = Html(tag, static_cast<size_t>(st.range(0)), chiusi);
  for (auto _ : st) {
    auto d = vel::OHtmlParser::Analizza(html);
    benchmark::DoNotOptimize(d.Radice.get());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * html.size()));
  st.SetComplexityN(st.range(0));
}

BENCHMARK_CAPTURE(Annidati, svg_aperti, "svg", false)
    ->RangeMultiplier(4)
    ->Range(16 << 10, 1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK_CAPTURE(Annidati, svg_chiusi, "svg", true)
    ->RangeMultiplier(4)
    ->Range(16 << 10, 1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK_CAPTURE(Annidati, object_chiusi, "object", true)
    ->RangeMultiplier(4)
    ->Range(16 << 10, 1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK_CAPTURE(Annidati, iframe_chiusi, "iframe", true)
    ->RangeMultiplier(4)
    ->Range(16 << 10, 1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
