// MIME parse throughput over a corpus of mixed messages: MB/s and messages/s, part tree built,
// texts decoded, attachments decoded (what the archive does for every message it stores).
#include <benchmark/benchmark.h>

#include "bench/mailstore/corpus.h"
#include "mailstore/mime/OHtmlText.h"
#include "mailstore/mime/OMailMessage.h"
#include "mailstore/mime/OMimeParser.h"

namespace {

const vel::benchcorpus::Corpus& Dati() {
  static const vel::benchcorpus::Corpus c = vel::benchcorpus::Carica(10000);
  return c;
}

void Esegui(benchmark::State& state, auto&& una) {
  const auto& c = Dati();
  size_t messaggi = 0, byte = 0;
  for (auto _ : state) {
    for (const std::string& m : c.Messaggi) benchmark::DoNotOptimize(una(m));
    messaggi += c.Messaggi.size();
    byte += c.Byte;
  }
  state.SetItemsProcessed(int64_t(messaggi));
  state.SetBytesProcessed(int64_t(byte));
  state.counters["messaggi"] = double(c.Messaggi.size());
}

void BM_MimeAnalizzaMessaggio(benchmark::State& state) {
  Esegui(state, [](const std::string& m) {
    auto msg = vel::OMailMessage::Analizza(m);
    return msg.Testo.value_or("").size() + msg.Html.value_or("").size() + msg.Allegati.size();
  });
}
BENCHMARK(BM_MimeAnalizzaMessaggio)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MimeAlberoSenzaDecodifica(benchmark::State& state) {
  Esegui(state, [](const std::string& m) {
    std::vector<std::string> avvisi;
    return vel::OMimeParser::Analizza(m, avvisi).Parti.size();
  });
}
BENCHMARK(BM_MimeAlberoSenzaDecodifica)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MimeSoloIntestazioni(benchmark::State& state) {
  Esegui(state, [](const std::string& m) { return vel::OMailMessage::AnalizzaIntestazioni(m).Oggetto.size(); });
}
BENCHMARK(BM_MimeSoloIntestazioni)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MimeTestoPerIndice(benchmark::State& state) {
  Esegui(state, [](const std::string& m) { return vel::OMailMessage::Analizza(m).TestoPerIndice().size(); });
}
BENCHMARK(BM_MimeTestoPerIndice)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
