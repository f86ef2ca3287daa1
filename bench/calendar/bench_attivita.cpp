// The task lists over 10,000 tasks: the display order of them all (the culture's collator for equal
// due dates), saving one task (the whole file written and flushed), and loading "attivita.json".
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "calendar/VelCalendario.h"

namespace {

using namespace vel;
namespace fs = std::filesystem;

// Each benchmark makes its own folder, named after the process id, fills a service in it through
// Riempi and times one operation. The folder object is declared before the service, so it is
// destroyed after it and the files outlive their user. Removal takes an error code because a
// destructor must not throw.
struct Radice {
  fs::path p = fs::temp_directory_path() / ("velmaris-bench-attivita-" + std::to_string(getpid()));
  Radice() { fs::create_directories(p); }
  ~Radice() {
    std::error_code ec;
    fs::remove_all(p, ec);
  }
};

void Riempi(VelCalendario& c, int quante) {
  std::lock_guard g(c.BloccoAttivita);
  auto& d = c.Dati();
  const ODataOra oggi = ODataOra::Adesso().Data();
  for (int i = 0; i < quante; ++i) {
    VelAttivita t;
    t.Elenco = "locale";
    t.Titolo = "Attività numero " + std::to_string(quante - i);
    // Multiples of 3 get no due date. The others share 20 dates, since i % 30 then takes 20
    // values, so about 333 tasks tie on each; i = 31 is due tomorrow.
    if (i % 3) t.Scadenza = ODataOra{oggi.Ticks + (i % 30) * kTicksPerGiorno, ODataOraTipo::Locale};
    t.Fatta = i % 7 == 0;
    if (t.Fatta) t.FattaIl = ODataOraOffset{ODataOraOffset::AdessoUtc().Ticks - i * kTicksPerMinuto, 0};
    t.Note = "Nota " + std::to_string(i);
    d.Attivita->push_back(std::move(t));
  }
  c.ScriviAttivita();
}

void BM_OrdineDiDiecimila(benchmark::State& s) {
  Radice r;
  VelCalendario c(r.p);
  Riempi(c, 10000);
  for (auto _ : s) benchmark::DoNotOptimize(c.Attivita("locale"));
}
BENCHMARK(BM_OrdineDiDiecimila)->Unit(benchmark::kMillisecond);

void BM_SalvaUnaTraDiecimila(benchmark::State& s) {
  Radice r;
  VelCalendario c(r.p);
  Riempi(c, 10000);
  VelAttivita t = c.Attivita("locale").front();
  for (auto _ : s) {
    t.Titolo = "Cambiata " + std::to_string(s.iterations());
    c.SalvaAttivita(t);
  }
}
BENCHMARK(BM_SalvaUnaTraDiecimila)->Unit(benchmark::kMillisecond);

void BM_CaricaDiecimila(benchmark::State& s) {
  Radice r;
  {
    // This service lives only in the inner block: it leaves the file behind, and each timed pass
    // builds a new service on it.
    VelCalendario c(r.p);
    Riempi(c, 10000);
  }
  for (auto _ : s) {
    VelCalendario c(r.p);
    benchmark::DoNotOptimize(c.ElenchiAttivita());
  }
}
BENCHMARK(BM_CaricaDiecimila)->Unit(benchmark::kMillisecond);

}  // namespace
