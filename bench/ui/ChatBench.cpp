// The chat view with one conversation of 100,000 messages at 1280x800: opening it (load, model,
// first paint), then one scroll step and its repaint per iteration, with the p99 of the steps and
// the memory the conversation took; beside it a QPlainTextEdit holding the same text, scrolled
// and painted the same way.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/comune/MemoriaPicco.h"
#include "bench/comune/PrimoDisegno.h"
#include "chat/IVelFonteChat.h"
#include "chat/VelFontiChat.h"
#include "core/VelWorker.h"
#include "ui/views/ChatVista.h"

namespace {

using namespace vel;
using Orologio = std::chrono::steady_clock;

constexpr int kMessaggi = 100000;

// Resident memory of the process, in MB.
double MemoriaMb() { return double(bench::KibDiStato("VmRSS")) / 1024.0; }

std::string Testo(int k) {
  static const char* frasi[] = {"ok", "ci vediamo alle dieci in sala riunioni",
                                "ho mandato il documento aggiornato, dimmi se le tabelle tornano con i numeri di "
                                "marzo e se serve rifare il grafico delle vendite per regione",
                                "👍", "domani lavoro da casa\nma sono raggiungibile al solito numero"};
  return std::to_string(k) + " " + frasi[k % 5];
}

// One group conversation of `n` messages over the last days.
class FonteBench : public IVelFonteChat {
 public:
  explicit FonteBench(int n) {
    const ODataOra inizio = ODataOra::Adesso().Aggiungi(ODurata::Secondi(-int64_t(n) * 30));
    for (int k = 0; k < n; ++k) {
      VelMessaggioChat m;
      m.Id = k + 1;
      m.Mio = k % 3 == 0;
      m.Da = m.Mio ? "Io" : (k % 2 ? "Anna" : "Bruno");
      m.Data = inizio.Aggiungi(ODurata::Secondi(int64_t(k) * 30));
      m.Testo = Testo(k);
      m.Letto = true;
      messaggi_.push_back(std::move(m));
    }
    chat_.Chiave = "bench|a|progetto";
    chat_.Nome = "Progetto";
    chat_.AccountId = "a";
    chat_.Gruppo = "progetto";
    chat_.Partecipanti = {"Anna", "Bruno"};
    chat_.Ultima = messaggi_.back().Data;
    chat_.Anteprima = messaggi_.back().Testo;
  }
  const std::string& Prefisso() const override { return prefisso_; }
  std::vector<VelChat> ComeChat() const override { return {chat_}; }
  std::vector<VelMessaggioChat> Messaggi(std::string_view) const override { return messaggi_; }
  void SegnaLetta(std::string_view) override {}
  std::optional<std::string> ScriviAsync(std::string_view, std::string_view, std::stop_token) override {
    return std::nullopt;
  }
  const std::vector<VelMessaggioChat>& Tutti() const { return messaggi_; }
  const std::string& Chiave() const { return chat_.Chiave; }

 private:
  std::string prefisso_ = "bench|";
  VelChat chat_;
  std::vector<VelMessaggioChat> messaggi_;
};

void Attendi(const std::function<bool()>& fatto) {
  while (!fatto()) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The step times' percentiles into the counters.
void Percentili(benchmark::State& st, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  auto p = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
  st.counters["p50_ms"] = p(0.50);
  st.counters["p99_ms"] = p(0.99);
  st.counters["max_ms"] = ms.back();
}

// One scroll step of the bar (wrapping at the end) and the repaint of the widget.
double Passo(QScrollBar* barra, QWidget* w, QPixmap& tela) {
  const auto t0 = Orologio::now();
  const int dopo = barra->value() + barra->singleStep() * 3;
  barra->setValue(dopo > barra->maximum() ? 0 : dopo);
  QApplication::processEvents();
  w->render(&tela);
  return std::chrono::duration<double, std::milli>(Orologio::now() - t0).count();
}

void ChatCentomilaMessaggi(benchmark::State& st) {
  bench::Applicazione();
  const double primaDellaFonte = MemoriaMb();
  auto fonte = std::make_shared<FonteBench>(kMessaggi);
  const double conLaFonte = MemoriaMb();
  VelFontiChat fonti;
  fonti.Registra(fonte);
  VelWorker worker(2);
  ui::ChatVista v(nullptr, worker, &fonti);
  v.resize(1280, 800);
  v.show();
  Attendi([&] { return !v.Mostrate().empty(); });
  QPixmap tela(1280, 800);

  // Opening: the load on the job queue, the model, and the first paint at the bottom.
  const auto t0 = Orologio::now();
  v.Scegli(fonte->Chiave());
  Attendi([&] { return v.VociMostrate().size() >= size_t(kMessaggi); });
  QApplication::processEvents();
  v.render(&tela);
  const double apertura = std::chrono::duration<double, std::milli>(Orologio::now() - t0).count();
  // The list lays its rows out in batches after that: done once the scroll range stays put.
  QScrollBar* barra = v.Messaggi()->verticalScrollBar();
  for (int fermo = 0, prima = -1; fermo < 20; prima = barra->maximum()) {
    QApplication::processEvents();
    fermo = barra->maximum() == prima ? fermo + 1 : 0;
  }
  const double impaginata = std::chrono::duration<double, std::milli>(Orologio::now() - t0).count();
  const double aperta = MemoriaMb();

  barra->setValue(0);
  std::vector<double> passi;
  for (auto _ : st) passi.push_back(Passo(barra, &v, tela));
  Percentili(st, std::move(passi));
  st.counters["apertura_ms"] = apertura;
  st.counters["impaginata_ms"] = impaginata;
  st.counters["messaggi_mb"] = conLaFonte - primaDellaFonte;  // the source's own copy
  st.counters["vista_mb"] = aperta - conLaFonte;              // what the view added for them
  st.counters["scorsa_mb"] = MemoriaMb() - aperta;            // growth while scrolling
  worker.Dispose();
}
BENCHMARK(ChatCentomilaMessaggi)->Unit(benchmark::kMillisecond)->Iterations(2000);

void TestoSempliceDelToolkit(benchmark::State& st) {
  bench::Applicazione();
  FonteBench fonte(kMessaggi);
  QString tutto;
  for (const auto& m : fonte.Tutti()) tutto += QString::fromStdString(m.Da + ": " + m.Testo + "\n");
  QPlainTextEdit e;
  e.setReadOnly(true);
  e.resize(1280, 800);
  e.show();
  QPixmap tela(1280, 800);
  const auto t0 = Orologio::now();
  e.setPlainText(tutto);
  QApplication::processEvents();
  e.render(&tela);
  st.counters["apertura_ms"] = std::chrono::duration<double, std::milli>(Orologio::now() - t0).count();
  std::vector<double> passi;
  for (auto _ : st) passi.push_back(Passo(e.verticalScrollBar(), &e, tela));
  Percentili(st, std::move(passi));
}
BENCHMARK(TestoSempliceDelToolkit)->Unit(benchmark::kMillisecond)->Iterations(2000);

}  // namespace
