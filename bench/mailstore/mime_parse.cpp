// MIME parse throughput over a corpus of mixed messages, by the wall clock: MB/s and messages/s,
// part tree built, texts decoded, attachments decoded. The messages come a batch at a time,
// generated outside the timing, so that 100,000 of them need not sit in memory.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/mailstore/corpus.h"
#include "mailstore/mime/OHtmlText.h"
#include "mailstore/mime/OMailMessage.h"
#include "mailstore/mime/OMimeParser.h"

namespace {

// GMime 3.2's full parse of the same kind of mail on this machine; the goal is 2.5 times its best.
constexpr const char* kRiferimento = "GMime 3.2 6.4k-11.0k msgs/s";
constexpr double kObiettivo = 2.5 * 11000;

// `giudica`: whether the rate is the one held to the goal (the full parse).
void Esegui(benchmark::State& state, auto&& una, bool giudica = false) {
  const size_t n = size_t(state.range(0));
  size_t messaggi = 0, byte = 0;
  double secondi = 0;
  std::vector<std::string> lotto;
  for (auto _ : state) {
    state.PauseTiming();
    vel::benchcorpus::Lotti lotti(n);
    while (lotti.Prossimo(lotto)) {
      messaggi += lotto.size();
      for (const std::string& m : lotto) byte += m.size();
      state.ResumeTiming();
      const auto t0 = std::chrono::steady_clock::now();
      for (std::string& m : lotto) benchmark::DoNotOptimize(una(m));
      secondi += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(messaggi));
  state.SetBytesProcessed(int64_t(byte));
  state.counters["messaggi"] = double(n);
  if (giudica && secondi > 0)
    state.SetLabel(vel::benchcorpus::Esito(kRiferimento, double(messaggi) / secondi, kObiettivo, "msgs/s"));
}

#define MIME(nome) BENCHMARK(nome)->Arg(10000)->Arg(100000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond)

void BM_MimeAnalizzaMessaggio(benchmark::State& state) {
  Esegui(
      state,
      // The bytes handed over, as the archive's reads do (the message is not needed after).
      [](std::string& m) {
        auto msg = vel::OMailMessage::Analizza(std::move(m));
        return msg.Testo.value_or("").size() + msg.Html.value_or("").size() + msg.Allegati.size();
      },
      true);
}
MIME(BM_MimeAnalizzaMessaggio);

void BM_MimeAlberoSenzaDecodifica(benchmark::State& state) {
  Esegui(state, [](const std::string& m) {
    std::vector<std::string> avvisi;
    return vel::OMimeParser::Analizza(m, avvisi).Parti.size();
  });
}
MIME(BM_MimeAlberoSenzaDecodifica);

void BM_MimeSoloIntestazioni(benchmark::State& state) {
  Esegui(state, [](const std::string& m) { return vel::OMailMessage::AnalizzaIntestazioni(m).Oggetto.size(); });
}
MIME(BM_MimeSoloIntestazioni);

void BM_MimeTestoPerIndice(benchmark::State& state) {
  Esegui(state, [](const std::string& m) { return vel::OMailMessage::Analizza(m).TestoPerIndice().size(); });
}
MIME(BM_MimeTestoPerIndice);

}  // namespace
