// Reading and writing the largest persisted lists through the JSON contract.
#include <benchmark/benchmark.h>

#include "core/records/VelAccount.h"
#include "core/records/VelServerNews.h"
#include "core/records/VelSettings.h"

namespace {

vel::ListVelContattoRubrica Contatti(int n) {
  vel::ListVelContattoRubrica l;
  for (int k = 0; k < n; ++k) {
    vel::VelContattoRubrica c;
    c.Nome = "Contatto numero " + std::to_string(k) + " è";
    c.Email = std::vector<std::string>{"c" + std::to_string(k) + "@example.org"};
    c.Telefoni = std::vector<std::string>{"+39 02 1234567"};
    c.Origine = "Raccolto";
    l.push_back(std::move(c));
  }
  return l;
}

void ScriviContatti(benchmark::State& st) {
  auto l = Contatti(int(st.range(0)));
  size_t byte = 0;
  for (auto _ : st) {
    auto t = vel::VelJson::Scrivi(l);
    byte += t.size();
    benchmark::DoNotOptimize(t);
  }
  st.SetBytesProcessed(int64_t(byte));
}
BENCHMARK(ScriviContatti)->Arg(100)->Arg(10000);

void LeggiContatti(benchmark::State& st) {
  auto t = vel::VelJson::Scrivi(Contatti(int(st.range(0))));
  for (auto _ : st) {
    auto l = vel::VelJson::Leggi<vel::ListVelContattoRubrica>(t);
    benchmark::DoNotOptimize(l);
  }
  st.SetBytesProcessed(int64_t(t.size() * st.iterations()));
}
BENCHMARK(LeggiContatti)->Arg(100)->Arg(10000);

void ImpostazioniAndataERitorno(benchmark::State& st) {
  vel::VelSettings s;
  for (auto _ : st) {
    auto l = vel::VelJson::Leggi<vel::VelSettings>(vel::VelJson::Scrivi(s));
    benchmark::DoNotOptimize(l);
  }
}
BENCHMARK(ImpostazioniAndataERitorno);

}  // namespace
