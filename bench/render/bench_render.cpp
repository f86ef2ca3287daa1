// HTML parse throughput of realistic mails beside Debian's gumbo parser on the same inputs.
// Input: the HTML files of $VELMARIS_BENCH_CORPUS when set, else the renderer's gallery mails.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/comune/CorpusHtml.h"
#include "render/OHtmlParser.h"

#ifdef VELMARIS_GUMBO
#include <gumbo.h>
#endif

namespace vel {
namespace {

using bench::PostaHtml;

const std::vector<PostaHtml>& Corpus() { return bench::CorpusHtml(); }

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

}  // namespace
}  // namespace vel
