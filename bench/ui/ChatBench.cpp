// The chat view with one conversation of 100,000 messages at 1280x800: opening it (load, model,
// first paint), then one scroll step and its repaint per iteration, with the p50/p99 of the steps
// and the memory: what the view added for the conversation, and how much the process grew from a
// conversation of 10,000 messages to this one beyond the engine's own list of them; beside it a
// QPlainTextEdit holding the same text, scrolled and painted the same way.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QListView>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <ctime>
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
constexpr int kPochi = 10000;

// Resident memory of the process, in MB.
double MemoriaMb() { return double(bench::KibDiStato("VmRSS")) / 1024.0; }

// Memory the process holds allocated at this moment, in MB: unlike the resident size it falls
// when something is freed, so it shows what stays.
double InUsoMb() {
  const struct mallinfo2 m = mallinfo2();
  return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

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
  explicit FonteBench(int n, std::string nome = "progetto") : prefisso_("bench" + nome + "|") {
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
    chat_.Chiave = prefisso_ + "a|" + nome;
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
  std::string prefisso_;
  VelChat chat_;
  std::vector<VelMessaggioChat> messaggi_;
};

void Attendi(const std::function<bool()>& fatto) {
  while (!fatto()) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// CPU time of this thread, in ms: fairer than the wall clock on a loaded machine.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Tempo {
  double Parete = 0, Cpu = 0;
};

// The step times' percentiles into the counters, wall clock and CPU.
void Percentili(benchmark::State& st, std::vector<Tempo> passi) {
  if (passi.empty()) return;
  auto metti = [&](const std::string& nome, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto p = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    st.counters[nome + "p50_ms"] = p(0.50);
    st.counters[nome + "p99_ms"] = p(0.99);
    st.counters[nome + "max_ms"] = ms.back();
  };
  std::vector<double> parete, cpu;
  for (const Tempo& t : passi) {
    parete.push_back(t.Parete);
    cpu.push_back(t.Cpu);
  }
  metti("", std::move(parete));
  metti("cpu_", std::move(cpu));
}

// One scroll step of the bar (wrapping at the end) and the repaint of the widget.
Tempo Passo(QScrollBar* barra, QWidget* w, QPixmap& tela) {
  const auto t0 = Orologio::now();
  const double c0 = CpuMs();
  const int dopo = barra->value() + barra->singleStep() * 3;
  barra->setValue(dopo > barra->maximum() ? 0 : dopo);
  QApplication::processEvents();
  w->render(&tela);
  return {std::chrono::duration<double, std::milli>(Orologio::now() - t0).count(), CpuMs() - c0};
}

// The rows the message panel holds.
int Righe(const ui::ChatVista& v) { return v.Messaggi()->model()->rowCount(); }

void ChatCentomilaMessaggi(benchmark::State& st) {
  bench::Applicazione();
  const double primaDellaPiccola = MemoriaMb(), usoPrimaDellaPiccola = InUsoMb();
  auto piccola = std::make_shared<FonteBench>(kPochi, "piccola");
  const double primaDellaFonte = MemoriaMb(), usoPrimaDellaFonte = InUsoMb();
  auto fonte = std::make_shared<FonteBench>(kMessaggi);
  const double conLaFonte = MemoriaMb(), usoConLaFonte = InUsoMb();
  // The small conversation's engine alone first (the view shows the newest conversation on its
  // own), the large one's registered later.
  VelFontiChat fonti;
  fonti.Registra(piccola);
  VelWorker worker(2);
  ui::ChatVista v({}, worker, &fonti);
  v.resize(1280, 800);
  v.show();
  Attendi([&] { return !v.Mostrate().empty(); });
  QPixmap tela(1280, 800);

  // The small conversation first, laid out and painted: the process's size with it.
  v.Scegli(piccola->Chiave());
  Attendi([&] { return Righe(v) >= kPochi; });
  QApplication::processEvents();
  v.render(&tela);
  const double conLaPiccola = MemoriaMb(), usoConLaPiccola = InUsoMb();
  fonti.Registra(fonte);
  Attendi([&] { return v.Mostrate().size() == 2; });

  // Opening: the load on the job queue, the model, and the first paint at the bottom.
  const auto t0 = Orologio::now();
  const double c0 = CpuMs();
  v.Scegli(fonte->Chiave());
  Attendi([&] { return Righe(v) >= kMessaggi; });
  QApplication::processEvents();
  v.render(&tela);
  const double apertura = std::chrono::duration<double, std::milli>(Orologio::now() - t0).count();
  const double aperturaCpu = CpuMs() - c0;  // this thread's share: the load runs on the job queue
  // The list lays its rows out in batches after that: done once the scroll range stays put.
  QScrollBar* barra = v.Messaggi()->verticalScrollBar();
  for (int fermo = 0, prima = -1; fermo < 20; prima = barra->maximum()) {
    QApplication::processEvents();
    fermo = barra->maximum() == prima ? fermo + 1 : 0;
  }
  const double impaginata = std::chrono::duration<double, std::milli>(Orologio::now() - t0).count();
  const double aperta = MemoriaMb(), usoAperta = InUsoMb();

  barra->setValue(0);
  std::vector<Tempo> passi;
  for (auto _ : st) passi.push_back(Passo(barra, &v, tela));
  Percentili(st, std::move(passi));
  st.counters["apertura_ms"] = apertura;
  st.counters["apertura_cpu_ms"] = aperturaCpu;
  st.counters["impaginata_ms"] = impaginata;
  st.counters["messaggi_mb"] = conLaFonte - primaDellaFonte;  // the source's own copy
  st.counters["vista_mb"] = aperta - conLaFonte;              // what the view added for them
  // From 10,000 messages to 100,000, beyond the engine's list of the 90,000 more: the view's own.
  st.counters["crescita_mb"] =
      (aperta - conLaPiccola) - ((conLaFonte - primaDellaFonte) - (primaDellaFonte - primaDellaPiccola));
  // The same in memory allocated rather than resident, and what the view holds for the messages.
  const double listaInUso = (usoConLaFonte - usoPrimaDellaFonte) - (usoPrimaDellaFonte - usoPrimaDellaPiccola);
  st.counters["crescita_in_uso_mb"] = (usoAperta - usoConLaPiccola) - listaInUso;
  st.counters["vista_in_uso_mb"] = usoAperta - usoConLaFonte;
  st.counters["scorsa_mb"] = MemoriaMb() - aperta;  // growth while scrolling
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
  std::vector<Tempo> passi;
  for (auto _ : st) passi.push_back(Passo(e.verticalScrollBar(), &e, tela));
  Percentili(st, std::move(passi));
}
BENCHMARK(TestoSempliceDelToolkit)->Unit(benchmark::kMillisecond)->Iterations(2000);

}  // namespace
