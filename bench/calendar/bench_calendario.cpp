// The calendar service over a generated store of 50,000 events in 10 calendars (a tenth of them
// recurring, with overrides and exclusions): occurrences of a month and of a week with warm caches,
// the first month view after preloading, preloading from ".testi.cache" and without it, and the
// event search.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "calendar/VelCalendario.h"
#include "calendar/tests/EventiGenerati.h"

namespace {

using namespace vel;
namespace fs = std::filesystem;

// One generated root per process, written directly (no flush per file), removed at exit.
struct RadiceGenerata {
  fs::path p;
  ~RadiceGenerata() {
    std::error_code ec;
    fs::remove_all(p, ec);
  }
};

const fs::path& Radice() {
  static const RadiceGenerata r{[] {
    fs::path p = fs::temp_directory_path() / ("velmaris-bench-calendario-" + std::to_string(getpid()));
    fs::remove_all(p);
    prova::ScriviEventiGenerati(p, 50000);
    return p;
  }()};
  return r.p;
}

VelCalendario& Servizio() {
  static VelCalendario cal(Radice());
  // Warm: the texts read, the series parsed and laid out for the views.
  static const bool caldo =
      (cal.Precarica(), cal.Occorrenze(*ODataOra::Da(2024, 5, 1), *ODataOra::Da(2024, 6, 1), true), true);
  (void)caldo;
  return cal;
}

void OccorrenzeDiUnMese(benchmark::State& st) {
  auto& cal = Servizio();
  size_t n = 0;
  for (auto _ : st) n = cal.Occorrenze(*ODataOra::Da(2024, 5, 1), *ODataOra::Da(2024, 6, 1), true).size();
  st.counters["occorrenze"] = double(n);
}
BENCHMARK(OccorrenzeDiUnMese)->Unit(benchmark::kMillisecond);

void OccorrenzeDiUnaSettimana(benchmark::State& st) {
  auto& cal = Servizio();
  size_t n = 0;
  for (auto _ : st) n = cal.Occorrenze(*ODataOra::Da(2024, 5, 6), *ODataOra::Da(2024, 5, 13), true).size();
  st.counters["occorrenze"] = double(n);
}
BENCHMARK(OccorrenzeDiUnaSettimana)->Unit(benchmark::kMillisecond);

// The first view of a service just preloaded: the lists laid out for the views once.
void PrimaVistaDiUnMese(benchmark::State& st) {
  Servizio();
  for (auto _ : st) {
    st.PauseTiming();
    auto cal = std::make_unique<VelCalendario>(Radice());
    cal->Precarica();
    st.ResumeTiming();
    benchmark::DoNotOptimize(cal->Occorrenze(*ODataOra::Da(2024, 5, 1), *ODataOra::Da(2024, 6, 1), true));
    st.PauseTiming();
    cal.reset();
    st.ResumeTiming();
  }
}
BENCHMARK(PrimaVistaDiUnMese)->Unit(benchmark::kMillisecond)->Iterations(3);

void PrecaricaDallaCache(benchmark::State& st) {
  Servizio();  // the cache file exists
  for (auto _ : st) {
    auto cal = std::make_unique<VelCalendario>(Radice());
    cal->Precarica();
    // Freeing the service is not part of preloading.
    st.PauseTiming();
    cal.reset();
    st.ResumeTiming();
  }
}
BENCHMARK(PrecaricaDallaCache)->Unit(benchmark::kMillisecond)->Iterations(3);

void PrecaricaSenzaCache(benchmark::State& st) {
  Servizio();
  for (auto _ : st) {
    st.PauseTiming();
    fs::remove(Radice() / ".testi.cache");
    st.ResumeTiming();
    auto cal = std::make_unique<VelCalendario>(Radice());
    cal->Precarica();
    st.PauseTiming();
    cal.reset();
    st.ResumeTiming();
  }
}
BENCHMARK(PrecaricaSenzaCache)->Unit(benchmark::kMillisecond)->Iterations(2);

void Cerca(benchmark::State& st) {
  auto& cal = Servizio();
  for (auto _ : st) benchmark::DoNotOptimize(cal.Cerca("progetto 4711", 50));
}
BENCHMARK(Cerca)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
