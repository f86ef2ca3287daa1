// A 100,000-message folder grouped by conversation: with every thread root cached (the list's
// repaint), and the roots read from the message headers the first time (roots per second).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "bench/engine/MotoreBench.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

constexpr int kMessaggi = 100'000;
constexpr int kPerFilo = 4;  // a thread of four messages, 25,000 threads

struct ArchivioFili : bench::MotoreBench {
  ArchivioFili() {
    std::string dir = posta->Archivio().PercorsoAssoluto(cartella);
    // Files and records written straight: the grouping reads headers and the table only.
    for (int i = 1; i <= kMessaggi; ++i) {
      int filo = (i - 1) / kPerFilo, primo = filo * kPerFilo + 1;
      std::string t = "From: Anna <anna@prova.test>\r\nTo: io@prova.test\r\nSubject: Re: Argomento " +
                      std::to_string(filo) + "\r\nMessage-ID: <m" + std::to_string(i) + "@prova.test>\r\n";
      if (i != primo)
        t += "In-Reply-To: <m" + std::to_string(i - 1) + "@prova.test>\r\nReferences: <m" + std::to_string(primo) +
             "@prova.test> <m" + std::to_string(i - 1) + "@prova.test>\r\n";
      t += "\r\nTesto del messaggio.\r\n";
      std::ofstream(fs::path(dir) / (std::to_string(i) + ".eml"), std::ios::binary) << t;
      OMailRecord r;
      r.Id = i;
      r.Cartella = cartella;
      r.Data = ODataOraOffset::DaUnixMs(1'600'000'000'000LL + int64_t(i) * 60'000);
      r.Da = "Anna <anna@prova.test>";
      r.Oggetto = "Re: Argomento " + std::to_string(filo);
      r.MessageId = "m" + std::to_string(i) + "@prova.test";
      r.Flag = OMailFlags::Letto;
      posta->Archivio().Tabella().Scrivi(r);
    }
  }
};

ArchivioFili& F() {
  static ArchivioFili f;
  return f;
}

void BM_ConversazioniRadiciInCache(benchmark::State& s) {
  auto& f = F();
  f.posta->Elenchi().MessaggiPerConversazione(f.cartella);
  for (auto _ : s) benchmark::DoNotOptimize(f.posta->Elenchi().MessaggiPerConversazione(f.cartella));
  s.SetItemsProcessed(s.iterations() * kMessaggi);
}
BENCHMARK(BM_ConversazioniRadiciInCache)->Unit(benchmark::kMillisecond);

// Every root from its message's headers: a new engine without "fili.cache", its list made first.
void BM_ConversazioniRadiciDalleIntestazioni(benchmark::State& s) {
  auto& f = F();
  for (auto _ : s) {
    s.PauseTiming();
    f.posta.reset();
    fs::remove(f.temp.Percorso() / "archivio" / ".omail" / "fili.cache");
    f.posta = f.Motore();
    f.posta->Elenchi().Messaggi(f.cartella);
    s.ResumeTiming();
    benchmark::DoNotOptimize(f.posta->Elenchi().MessaggiPerConversazione(f.cartella));
  }
  s.counters["radici/s"] = benchmark::Counter(double(kMessaggi) * double(s.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConversazioniRadiciDalleIntestazioni)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
