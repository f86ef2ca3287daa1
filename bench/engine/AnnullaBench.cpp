// Undo of a 10,000-message move: each message goes back under the uid its still-queued move
// carries, and the queue loses those moves in one rewrite. Beside it, the archive's own 10,000
// moves, which the undo cannot beat.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "bench/comune/PostaBench.h"
#include "core/tests/TestUtil.h"
#include "engine/VelPosta.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

constexpr const char* kRadice = "io@bench.test";

struct Archivio {
  test::CartellaTemporanea dir;
  std::unique_ptr<VelPosta> posta;
  std::vector<int32_t> ids;
  std::string inbox, archivio;

  Archivio() {
    posta = std::make_unique<VelPosta>((dir / "accounts.json").string(), (dir / "archivio").string(), nullptr);
    OMailStore& a = posta->Archivio();
    inbox = a.Cartella(kRadice, {"INBOX"});
    archivio = a.Cartella(kRadice, {"Archivio"});
    std::vector<std::string> testi;
    bench::GeneraPosta(bench::kMessaggi, [&](int, const std::string& m) { testi.push_back(m.substr(0, 600)); });
    std::vector<OMailStore::DaSalvare> lotto;
    for (size_t i = 0; i < testi.size(); ++i) lotto.push_back({testi[i], uint32_t(i + 1), OMailFlags::Nessuno, {}});
    for (const auto& r : a.SalvaLotto(kRadice, {"INBOX"}, lotto)) ids.push_back(r.Id);
  }
};

void BM_AnnullaSpostamento10000(benchmark::State& state) {
  Archivio a;
  for (auto _ : state) {
    state.PauseTiming();
    if (a.posta->Operazioni().Sposta(a.ids, a.archivio) != int32_t(a.ids.size()))
      state.SkipWithError("spostamento mancato");
    state.ResumeTiming();
    if (!a.posta->Operazioni().AnnullaAsync({})) state.SkipWithError("niente da annullare");
  }
  if (a.posta->Archivio().Azioni().Conteggio() != 0) state.SkipWithError("mosse rimaste in coda");
  state.SetItemsProcessed(state.iterations() * int64_t(a.ids.size()));
}
BENCHMARK(BM_AnnullaSpostamento10000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same 10,000 moves made by the archive alone, with no queue and no matching.
void BM_ArchivioSposta10000(benchmark::State& state) {
  Archivio a;
  bool avanti = true;
  for (auto _ : state) {
    const std::string& verso = avanti ? a.archivio : a.inbox;
    for (int32_t id : a.ids) a.posta->Archivio().Sposta(id, verso, 0);
    avanti = !avanti;
  }
  state.SetItemsProcessed(state.iterations() * int64_t(a.ids.size()));
}
BENCHMARK(BM_ArchivioSposta10000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
