// Saving the IMAP benchmarks' 10,000 messages into an empty archive (file, record and index entry
// each): durably one at a time and in the sync's batches of 50, without waiting for the disk, and
// beside them the bare durable file writes of eight writers, the floor set by the disk.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>

#include "archive_corpus.h"
#include "bench/comune/PostaBench.h"
#include "core/OAtomicFile.h"
#include "mailstore/archive/OMailStore.h"

using namespace vel;

namespace {

const std::vector<std::string>& Posta() {
  static const std::vector<std::string> posta = [] {
    std::vector<std::string> v;
    bench::GeneraPosta(bench::kMessaggi, [&](int, const std::string& m) { v.push_back(m); });
    return v;
  }();
  return posta;
}

int64_t Byte() {
  int64_t n = 0;
  for (const auto& m : Posta()) n += int64_t(m.size());
  return n;
}

// The folders of every iteration stay until the end: files created just after thousands were
// deleted cost far more on a file system without journal, which is not the case measured.
void Misura(benchmark::State& st, const std::function<void(const std::string&)>& salva) {
  const auto& posta = Posta();
  std::vector<std::unique_ptr<velbench::CartellaTemporanea>> cartelle;
  for (auto _ : st) {
    st.PauseTiming();
    cartelle.push_back(std::make_unique<velbench::CartellaTemporanea>());
    st.ResumeTiming();
    salva(cartelle.back()->p);
  }
  st.SetBytesProcessed(Byte() * int64_t(st.iterations()));
  st.counters["messaggi/s"] =
      benchmark::Counter(double(posta.size()) * double(st.iterations()), benchmark::Counter::kIsRate);
}

void BM_SalvaDurevole10000(benchmark::State& st) {
  Misura(st, [](const std::string& radice) {
    OMailStore s(radice);
    uint32_t uid = 0;
    for (const auto& m : Posta()) s.Salva("Account", {"INBOX"}, m, ++uid, OMailFlags::Nessuno, true, std::nullopt);
    s.Indice().Salva();
  });
}

void BM_SalvaLotto10000(benchmark::State& st) {
  Misura(st, [](const std::string& radice) {
    OMailStore s(radice);
    const auto& posta = Posta();
    std::vector<OMailStore::DaSalvare> lotto;
    for (size_t i = 0; i < posta.size(); ++i) {
      lotto.push_back({posta[i], uint32_t(i + 1), OMailFlags::Nessuno, std::nullopt});
      if (lotto.size() == 50 || i + 1 == posta.size()) {
        s.SalvaLotto("Account", {"INBOX"}, lotto);
        lotto.clear();
      }
    }
    s.Indice().Salva();
  });
}

// The same without waiting for the disk: what parsing and indexing cost on one thread.
void BM_SalvaNonDurevole10000(benchmark::State& st) {
  Misura(st, [](const std::string& radice) {
    OMailStore s(radice);
    uint32_t uid = 0;
    for (const auto& m : Posta()) s.Salva("Account", {"INBOX"}, m, ++uid, OMailFlags::Nessuno, false, std::nullopt);
    s.Indice().Salva();
  });
}

void BM_SoloFileDurevoli10000(benchmark::State& st) {
  Misura(st, [](const std::string& radice) {
    const auto& posta = Posta();
    std::atomic<size_t> prossimo{0};
    auto scrivi = [&] {
      for (size_t i; (i = prossimo++) < posta.size();)
        OAtomicFile::Crea(radice + "/" + std::to_string(i + 1) + ".eml", posta[i], true);
    };
    std::vector<std::thread> fili;
    for (int i = 1; i < 8; ++i) fili.emplace_back(scrivi);
    scrivi();
    for (auto& f : fili) f.join();
  });
}

}  // namespace

BENCHMARK(BM_SalvaDurevole10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SalvaLotto10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_SalvaNonDurevole10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SoloFileDurevoli10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
