// Mail rules: 20 rules (5 on the message text, which parses each message once) over 1,000 new
// messages, and the new-mail pass over 100,000 records when nothing is new.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "bench/comune/PostaBench.h"
#include "core/tests/TestUtil.h"
#include "engine/VelPosta.h"

using namespace vel;

namespace {

constexpr const char* kRadice = "io@bench.test";

struct Archivio {
  test::CartellaTemporanea dir;
  std::unique_ptr<VelPosta> posta;
  std::vector<int32_t> ids;

  explicit Archivio(int quanti) {
    posta = std::make_unique<VelPosta>((dir / "accounts.json").string(), (dir / "archivio").string(), nullptr);
    OMailStore& a = posta->Archivio();
    a.Cartella(kRadice, {"INBOX"});
    std::vector<std::string> testi;
    bench::GeneraPosta(quanti, [&](int, const std::string& m) { testi.push_back(m); });
    for (size_t i = 0; i < testi.size(); i += 1000) {
      std::vector<OMailStore::DaSalvare> lotto;
      for (size_t j = i; j < std::min(testi.size(), i + 1000); ++j)
        lotto.push_back({testi[j], uint32_t(j + 1), OMailFlags::Nessuno, {}});
      for (const auto& r : a.SalvaLotto(kRadice, {"INBOX"}, lotto)) ids.push_back(r.Id);
    }
  }
};

std::vector<VelRegola> VentiRegole() {
  std::vector<VelRegola> regole;
  const VelCampoRegola altri[] = {VelCampoRegola::Da, VelCampoRegola::A, VelCampoRegola::Oggetto};
  for (int i = 0; i < 20; ++i) {
    VelRegola r;
    r.Nome = "r" + std::to_string(i);
    const VelCampoRegola campo = i < 5 ? VelCampoRegola::Testo : altri[i % 3];
    r.Condizioni =
        std::vector<VelCondizioneRegola>{{campo, VelConfrontoRegola::Contiene, "parola-assente-" + std::to_string(i)}};
    r.Azioni = std::vector<VelAzioneDiRegola>{{VelAzioneRegola::Etichetta, std::string("x")}};
    regole.push_back(r);
  }
  return regole;
}

void BM_VentiRegoleSuMilleNuove(benchmark::State& state) {
  Archivio a(1000);
  const auto regole = VentiRegole();
  for (auto _ : state)
    if (a.posta->Regole().ApplicaRegole(a.ids, regole) != 0) state.SkipWithError("una regola ha cambiato una mail");
  state.SetItemsProcessed(state.iterations() * int64_t(a.ids.size()));
}
BENCHMARK(BM_VentiRegoleSuMilleNuove)->Unit(benchmark::kMillisecond);

void BM_GiroNuoveSenzaNovita100000(benchmark::State& state) {
  Archivio a(100000);
  const auto regole = VentiRegole();
  a.posta->Regole().RegoleSuNuove(regole);  // the first pass only sets the mark
  for (auto _ : state)
    if (a.posta->Regole().RegoleSuNuove(regole) != 0) state.SkipWithError("nuove dove non ce n'erano");
  state.SetItemsProcessed(state.iterations() * int64_t(a.ids.size()));
}
BENCHMARK(BM_GiroNuoveSenzaNovita100000)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
