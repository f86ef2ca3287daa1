// The settings window: from its construction to the first paint of its first page, 20 runs,
// median and p95 (goal: under 150 ms), beside a bare QDialog with a 14-row list; the writing
// page with a picture signature of about 700 KB (the page, and its HTML source box opened); the
// rules page with 5,000 rules. Run it under
// Xvfb at 1920×1080 (xvfb-run -s "-screen 0 1920x1080x24") for real painting; offscreen otherwise.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QBuffer>
#include <QDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QListWidget>
#include <QRandomGenerator>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "bench/comune/PrimoDisegno.h"
#include "core/OBase64.h"
#include "core/VelWorker.h"
#include "core/records/VelSettings.h"
#include "core/records/VelStatoUi.h"
#include "engine/VelPosta.h"
#include "platform/VelSegreti.h"
#include "render/view/OHtmlView.h"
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
    auto* w = new ui::SettingsWindow(ui::SettingsWindow::Parti::Di(b.posta), b.worker, &b.imp);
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

// The writing page with a signature that is one 512 KB picture inline (a data URL of about
// 700 KB): from showing the section to the first paint of the signature's preview.
std::string FirmaConImmagine() {
  QImage img(420, 320, QImage::Format_ARGB32);
  auto* g = QRandomGenerator::global();
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, g->generate());
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return "<p>Anna Rossi</p><p><img src=\"data:image/png;base64," +
         base64::Codifica(std::string_view(png.constData(), size_t(png.size()))) + "\"></p>";
}

void BM_ScritturaConFirmaImmagine(benchmark::State& s) {
  auto& b = Dati();
  VelSettings imp;
  imp.FirmaHtml(FirmaConImmagine());
  ui::SettingsWindow w(ui::SettingsWindow::Parti::Di(b.posta), b.worker, &imp);
  w.resize(980, 760);
  w.show();
  std::vector<double> ms;
  for (auto _ : s) {
    auto t0 = Orologio::now();
    w.Mostra("Scrittura");
    auto* v = w.Pagina()->findChild<OHtmlView*>("anteprimaFirma");
    while (!v->Impaginato()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    v->repaint();
    double d = std::chrono::duration<double, std::milli>(Orologio::now() - t0).count();
    s.SetIterationTime(d / 1000);
    ms.push_back(d);
  }
  bench::Riporta(s, ms);
}
BENCHMARK(BM_ScritturaConFirmaImmagine)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Opening that signature's HTML source box ("Modifica HTML"): the data URL is one word of
// about 700 KB; from the click to the box painted.
void BM_SorgenteDellaFirmaImmagine(benchmark::State& s) {
  auto& b = Dati();
  VelSettings imp;
  imp.FirmaHtml(FirmaConImmagine());
  ui::SettingsWindow w(ui::SettingsWindow::Parti::Di(b.posta), b.worker, &imp);
  w.resize(980, 760);
  w.show();
  std::vector<double> ms;
  for (auto _ : s) {
    w.Mostra("Scrittura");
    QApplication::processEvents();
    auto* apri = w.Pagina()->findChild<QAbstractButton*>("modificaFirma");
    auto* box = w.Pagina()->findChild<QWidget*>("sorgenteFirma");
    auto t0 = Orologio::now();
    apri->click();
    box->repaint();
    double d = std::chrono::duration<double, std::milli>(Orologio::now() - t0).count();
    s.SetIterationTime(d / 1000);
    ms.push_back(d);
  }
  bench::Riporta(s, ms);
}
BENCHMARK(BM_SorgenteDellaFirmaImmagine)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The rules page with 5,000 rules: from showing the section to its first paint (goal: under
// 200 ms), with the process's CPU time beside it.
void BM_RegoleCinquemila(benchmark::State& s) {
  auto& b = Dati();
  VelSettings imp;
  std::vector<VelRegola> molte(5000);
  for (size_t i = 0; i < molte.size(); ++i) {
    auto& r = molte[i];
    r.Nome = "Regola " + std::to_string(i);
    r.Condizioni = std::vector<VelCondizioneRegola>{
        {VelCampoRegola::Da, VelConfrontoRegola::Contiene, std::string("newsletter")},
        {VelCampoRegola::Oggetto, VelConfrontoRegola::IniziaCon, std::string("Offerta " + std::to_string(i))}};
    r.Azioni = std::vector<VelAzioneDiRegola>{{VelAzioneRegola::Sposta, std::string("a@esempio.it/Promozioni")},
                                              {VelAzioneRegola::SegnaLetta, std::string()}};
  }
  imp.ImpostaRegole(molte);
  ui::SettingsWindow w(ui::SettingsWindow::Parti::Di(b.posta), b.worker, &imp);
  w.resize(980, 760);
  w.show();
  QApplication::processEvents();
  auto cpu = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
  };
  std::vector<double> ms, msCpu;
  for (auto _ : s) {
    w.Mostra("Generale");
    QApplication::processEvents();
    bench::PrimoDisegno disegno("paginaOspite", true);
    auto t0 = Orologio::now();
    double c0 = cpu();
    w.Mostra("Regole");
    while (!disegno.Fatto()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    double d = std::chrono::duration<double, std::milli>(Orologio::now() - t0).count();
    s.SetIterationTime(d / 1000);
    ms.push_back(d);
    msCpu.push_back(cpu() - c0);
  }
  bench::Riporta(s, ms);
  std::sort(msCpu.begin(), msCpu.end());
  s.counters["cpu_mediana_ms"] = msCpu[msCpu.size() / 2];
}
BENCHMARK(BM_RegoleCinquemila)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vel
