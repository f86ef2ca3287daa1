// Archive benchmarks: opening a large record table, saving and indexing messages, and query
// latency over a large index.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "archive_corpus.h"
#include "mailstore/archive/OMailStore.h"

using namespace vel;

namespace {

// (a) Opening an archive of 100,000 records.
void BM_ApriArchivio100k(benchmark::State& st) {
  velbench::CartellaTemporanea c;
  {
    OMailTable t(c.p + "/.omail/tabella.log");
    for (int i = 1; i <= 100000; ++i) {
      OMailRecord r;
      r.Id = i;
      r.Uid = uint32_t(i);
      r.Cartella = "Account/Posta in arrivo";
      r.Da = "Persona " + std::to_string(i % 300) + " <utente@dominio.it>";
      r.Oggetto = "Oggetto del messaggio numero " + std::to_string(i);
      r.MessageId = std::to_string(i) + "@bench";
      r.A = "destinatario@esempio.it";
      r.Data = ODataOraOffset{ODataOra::Da(2024, 3, 1)->Ticks + int64_t(i) * TicksPerMinuto, 60};
      r.Dimensione = 4000;
      r.ModificaTick = 638000000000000000 + i;
      t.Scrivi(r);
    }
  }
  for (auto _ : st) {
    OMailStore s(c.p);
    benchmark::DoNotOptimize(s.Tabella().Conteggio());
  }
  st.counters["record"] = 100000;
}
BENCHMARK(BM_ApriArchivio100k)->Unit(benchmark::kMillisecond)->Iterations(5);

// (b) Saving and indexing messages on one thread: file, parse, record, index frame.
void BM_IndicizzaMessaggi(benchmark::State& st) {
  const size_t n = size_t(st.range(0));
  auto messaggi = velbench::CorpusEsterno(n);
  if (messaggi.empty()) {
    velbench::Generatore g;
    for (size_t i = 0; i < n; ++i) messaggi.push_back(g.Messaggio(int(i)));
  }
  for (auto _ : st) {
    st.PauseTiming();
    auto c = std::make_unique<velbench::CartellaTemporanea>();
    auto s = std::make_unique<OMailStore>(c->p);
    st.ResumeTiming();
    for (size_t i = 0; i < messaggi.size(); ++i)
      s->Salva("Account", {i % 2 ? "Posta in arrivo" : "Archivio"}, messaggi[i], 0, OMailFlags::Nessuno, false, std::nullopt);
    s->Indice().Salva();
    st.PauseTiming();
    s.reset();
    c.reset();
    st.ResumeTiming();
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(messaggi.size()));
}
BENCHMARK(BM_IndicizzaMessaggi)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// (c) Query latency over 100,000 indexed messages.
struct IndiceGrande {
  velbench::CartellaTemporanea c;
  std::unique_ptr<OMailIndex> indice;
  std::vector<std::string> voc;
  IndiceGrande() {
    indice = std::make_unique<OMailIndex>(c.p + "/indice");
    velbench::Generatore g(3);
    voc = g.Voc();
    for (int i = 1; i <= 100000; ++i) {
      OMessaggioArchivio m;
      m.Da = OIndirizzoArchivio{"Persona " + std::to_string(i % 300), "utente" + std::to_string(i % 300) + "@dominio.it"};
      m.A = {OIndirizzoArchivio{"", "destinatario" + std::to_string(i % 50) + "@esempio.it"}};
      m.Oggetto = g.Testo(6);
      m.TestoPerIndice = g.Testo(180);
      indice->Aggiungi(i, indice->Vettore(m));
    }
  }
  static IndiceGrande& Uno() {
    static IndiceGrande i;
    return i;
  }
};

void Latenza(benchmark::State& st, const std::function<std::string(size_t)>& query) {
  auto& ig = IndiceGrande::Uno();
  std::vector<double> ms;
  size_t k = 0;
  int64_t risultati = 0;
  for (auto _ : st) {
    auto q = OMailQuery::Analizza(query(k++));
    auto t0 = std::chrono::steady_clock::now();
    auto r = ig.indice->Cerca(q, 50000);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    risultati += int64_t(r.size());
  }
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return;
  st.counters["p50_ms"] = ms[ms.size() / 2];
  st.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  st.counters["risultati_medi"] = double(risultati) / double(ms.size());
}

// Words of every frequency: rank k picked over the whole vocabulary.
const std::string& Parola(size_t k) {
  auto& v = IndiceGrande::Uno().voc;
  return v[(k * 7919) % v.size()];
}

void BM_QueryTermine(benchmark::State& st) { Latenza(st, [](size_t k) { return Parola(k); }); }
void BM_QueryTermineFrequente(benchmark::State& st) { Latenza(st, [](size_t k) { return IndiceGrande::Uno().voc[k % 10]; }); }
void BM_QueryCongiunzione(benchmark::State& st) {
  Latenza(st, [](size_t k) { return IndiceGrande::Uno().voc[k % 20] + " " + Parola(k); });
}
void BM_QueryFrase(benchmark::State& st) {
  Latenza(st, [](size_t k) { return "\"" + IndiceGrande::Uno().voc[k % 30] + " " + IndiceGrande::Uno().voc[(k + 1) % 30] + "\""; });
}
void BM_QueryPrefisso(benchmark::State& st) { Latenza(st, [](size_t k) { return Parola(k).substr(0, 3) + "*"; }); }

BENCHMARK(BM_QueryTermine)->Iterations(2000);
BENCHMARK(BM_QueryTermineFrequente)->Iterations(500);
BENCHMARK(BM_QueryCongiunzione)->Iterations(1000);
BENCHMARK(BM_QueryFrase)->Iterations(500);
BENCHMARK(BM_QueryPrefisso)->Iterations(500);

}  // namespace
