// The settings window: from its construction to the first paint of its first page, 20 runs,
// median and p95 (goal: under 150 ms), beside a bare QDialog with a 14-row list. Run it under
// Xvfb at 1920×1080 (xvfb-run -s "-screen 0 1920x1080x24") for real painting; offscreen otherwise.
#include <benchmark/benchmark.h>

#include <QDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <chrono>
#include <filesystem>

#include "bench/comune/PrimoDisegno.h"
#include "core/VelWorker.h"
#include "core/records/VelSettings.h"
#include "core/records/VelStatoUi.h"
#include "engine/VelPosta.h"
#include "platform/VelSegreti.h"
#include "ui/kit/VelUi.h"
#include "ui/windows/SettingsWindow.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using Orologio = std::chrono::steady_clock;

struct BancoImpostazioni {
  fs::path dir = fs::temp_directory_path() / ("velmaris-bench-impostazioni-" + std::to_string(::getpid()));
  VelWorker worker;
  VelStatoUi stato;
  VelSettings imp;
  std::shared_ptr<VelPosta> posta;
  BancoImpostazioni() {
    bench::Applicazione();
    ::setenv("VELMARIS_PROFILO", (dir / "profilo").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ui::VelUi::ImpostaStato(&stato);
    // No account: the first page ("Generale") does not list them.
    fs::create_directories(dir);
    posta = std::make_shared<VelPosta>((dir / "accounts.json").string(), (dir / "archivio").string(),
                                       std::make_shared<VelSegretiDpapi>(dir / "segreti"));
  }
  ~BancoImpostazioni() {
    posta->Dispose();
    posta.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

BancoImpostazioni& Dati() {
  static BancoImpostazioni b;
  return b;
}

void BM_ImpostazioniFinoAllaPrimaPagina(benchmark::State& s) {
  auto& b = Dati();
  std::vector<double> ms;
  for (auto _ : s) {
    bench::PrimoDisegno disegno("paginaOspite", true);
    auto t0 = Orologio::now();
    auto* w = new ui::SettingsWindow(b.posta, b.worker, &b.imp);
    w->show();
    while (!disegno.Fatto()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    double d = std::chrono::duration<double, std::milli>(Orologio::now() - t0).count();
    s.SetIterationTime(d / 1000);
    ms.push_back(d);
    delete w;
    QApplication::processEvents();
  }
  bench::Riporta(s, ms);
}
BENCHMARK(BM_ImpostazioniFinoAllaPrimaPagina)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor: a bare dialog of the same size with a list of the fourteen sections.
void BM_DialogoNudoConQuattordiciRighe(benchmark::State& s) {
  Dati();
  std::vector<double> ms;
  for (auto _ : s) {
    bench::PrimoDisegno disegno("nudo", true);
    auto t0 = Orologio::now();
    QDialog d;
    auto* l = new QHBoxLayout(&d);
    auto* elenco = new QListWidget;
    elenco->setObjectName("nudo");
    for (int i = 0; i < 14; ++i) elenco->addItem(QString("Sezione %1").arg(i));
    l->addWidget(elenco);
    d.resize(980, 760);
    d.show();
    while (!disegno.Fatto()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    double t = std::chrono::duration<double, std::milli>(Orologio::now() - t0).count();
    s.SetIterationTime(t / 1000);
    ms.push_back(t);
  }
  bench::Riporta(s, ms);
}
BENCHMARK(BM_DialogoNudoConQuattordiciRighe)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vel
