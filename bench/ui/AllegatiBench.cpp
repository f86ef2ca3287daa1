// The attachments window's filter over 50,000 catalogue entries: from a change of the text to the
// list repainted, per change of a table of typed texts (goal 30 ms).
#include <benchmark/benchmark.h>

#include <QLineEdit>
#include <QListView>
#include <chrono>
#include <string>
#include <vector>

#include "bench/comune/PrimoDisegno.h"
#include "core/VelWorker.h"
#include "ui/main/AllegatiWindow.h"

namespace vel {
namespace {

// Each field cycles at its own modulus, so the entries are the same on every run and texts recur
// through the list: i = 7 gives "preventivo 7.docx" from "Mittente 7".
std::vector<VelVoceAllegato> Catalogo() {
  static const char* const nomi[] = {"fattura", "preventivo", "foto", "contratto", "relazione", "verbale"};
  static const char* const estensioni[] = {".pdf", ".jpg", ".docx", ".xlsx", ".zip"};
  std::vector<VelVoceAllegato> c;
  for (int i = 0; i < 50'000; ++i) {
    VelVoceAllegato v;
    v.Id = i + 1;
    v.Nome = std::string(nomi[i % 6]) + " " + std::to_string(i % 997) + estensioni[i % 5];
    v.Byte = 1000 + (int64_t(i) * 7919) % 5'000'000;
    v.Da = "Mittente " + std::to_string(i % 613) + " <m" + std::to_string(i % 613) + "@prova.test>";
    v.Oggetto = "Pratica numero " + std::to_string(i % 1201) + (i % 4 ? " già chiusa" : " perché aperta");
    v.Cartella = "INBOX";
    c.push_back(std::move(v));
  }
  return c;
}

void FiltroAllegati(benchmark::State& st) {
  bench::Applicazione();
  VelWorker worker{1};
  {
    // The inner block destroys the window before worker.Dispose() runs, since the window was built
    // with that worker.
    ui::AllegatiWindow w(nullptr, nullptr, worker, {});
    w.resize(980, 640);
    w.show();
    w.Mostra(Catalogo());
    static const char* const testi[] = {"f",          "fa",     "fat", "fattura",   "fattura 1",
                                        "fattura 12", "perche", "",    "mittente 5"};
    size_t k = 0;
    for (auto _ : st) {
      // The text is set before the clock starts, so the measured time holds just Filtra and the
      // repaint.
      w.Filtro()->setText(testi[k++ % std::size(testi)]);
      auto t0 = std::chrono::steady_clock::now();
      w.Filtra();
      // repaint() paints before it returns; update() would only queue the paint, and no event loop
      // runs here to deliver it.
      w.Elenco()->viewport()->repaint();
      st.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    // Read after the loop, so it belongs to the last text: 90 iterations go through the nine texts
    // ten times and end on "mittente 5".
    st.counters["voci"] = double(w.Mostrate().size());
  }
  worker.Dispose();
}
BENCHMARK(FiltroAllegati)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(90);

}  // namespace
}  // namespace vel
