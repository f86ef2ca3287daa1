// The calendar view: the day column arranging 200 overlapping chips; the month view with 5,000
// events read, built and painted at 1280x800, beside an empty month calendar control painted at
// that size; a week of 1,000 events.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QPixmap>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "calendar/VelCalendario.h"
#include "calendar/ical/OICal.h"
#include "core/VelWorker.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelTheme.h"
#include "ui/views/CalendarioVista.h"
#include "ui/views/PannelloGiorno.h"

namespace {

using namespace vel;
namespace fs = std::filesystem;

// Returns the process's one QApplication, reusing an instance that already exists because Qt
// allows just one at a time. argc and argv are static since QApplication keeps referring to them
// for its whole life.
QApplication& AppCalendario() {
  static int argc = 1;
  static char nome[] = "bench_ui";
  static char* argv[] = {nome, nullptr};
  static QApplication* app = [] {
    if (auto* gia = qobject_cast<QApplication*>(QCoreApplication::instance())) return gia;
    // The platform is picked in the QApplication constructor, so the variable must be set before
    // it; a value already in the environment wins.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    auto* a = new QApplication(argc, argv);
    ui::VelPostaUi::Prepara();
    ui::VelTheme::Registra(a);
    return a;
  }();
  return *app;
}

void PannelloConDuecentoEventi(benchmark::State& st) {
  AppCalendario();
  std::vector<ui::PannelloGiorno::Voce> voci;
  // Starts move on by 7 minutes and wrap after 600, each entry lasting 90: k = 100 runs from
  // minute 580 to 670.
  for (int k = 0; k < 200; ++k)
    voci.push_back({double(8 * 60 + (k * 7) % 600), double(8 * 60 + (k * 7) % 600 + 90), false, 0});
  ui::PannelloGiorno p;
  for (const auto& v : voci) p.AggiungiEvento(new QLabel("x"), v.Minuti, v.Fine);
  p.resize(180, ui::PannelloGiorno::kAltezza);
  p.show();  // a hidden panel gets its resize only when shown
  int w = 180;
  for (auto _ : st) {
    // The width alternates between 181 and 180 because a resize to the current size would change
    // nothing and leave no layout work to time.
    p.resize(w = (w == 180 ? 181 : 180), ui::PannelloGiorno::kAltezza);
    QApplication::sendPostedEvents(&p);
    benchmark::DoNotOptimize(ui::PannelloGiorno::Disponi(voci, w));
  }
}
BENCHMARK(PannelloConDuecentoEventi)->Unit(benchmark::kMillisecond);

// One root with `n` timed events spread over March 2026, removed at exit.
struct Radice {
  fs::path p;
  std::unique_ptr<VelCalendario> cal;
  // Days run from 2 to giorni + 1, so giorni must lie between 1 and 30 to stay inside March.
  explicit Radice(int n, int giorni) {
    p = fs::temp_directory_path() / ("velmaris-bench-vista-" + std::to_string(n) + "-" + std::to_string(getpid()));
    fs::remove_all(p);
    cal = std::make_unique<VelCalendario>(p);
    const std::string id = cal->Calendari()[0].Id;
    for (int k = 0; k < n; ++k) {
      char inizio[32], fine[32];
      // Start and end share day and minute and lie one hour apart, the end at 19:59 at the latest,
      // so no event crosses midnight. k = 5 gives 20260307T120500 to 20260307T130500.
      std::snprintf(inizio, sizeof inizio, "202603%02dT%02d%02d00", 2 + k % giorni, 7 + k % 12, (k * 13) % 60);
      std::snprintf(fine, sizeof fine, "202603%02dT%02d%02d00", 2 + k % giorni, 8 + k % 12, (k * 13) % 60);
      const auto c = OICal::Analizza("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:" + std::to_string(k) +
                                     "@bench\r\nSUMMARY:Evento " + std::to_string(k) + "\r\nDTSTART:" + inizio +
                                     "\r\nDTEND:" + fine + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
      cal->Store.SalvaSerie(id, OCalendarStore::EventiConUid(c.at(0)));
    }
    cal->Precarica();
  }
  // The calendar goes before the directory it was opened on. The error_code overload keeps a
  // failed removal from throwing out of the destructor.
  ~Radice() {
    cal.reset();
    std::error_code ec;
    fs::remove_all(p, ec);
  }
};

// Each iteration asks for a refresh, then pumps events until the drawn generation equals the
// requested one, so the render shows the new data and the wait counts in the time.
void Disegna(benchmark::State& st, Radice& r, ui::VelVistaCalendario vista) {
  VelWorker worker(2);
  ui::CalendarioVista v(*r.cal, worker, nullptr);
  v.resize(1280, 800);
  v.ImpostaVista(vista);
  v.ImpostaData(*ODataOra::Da(2026, 3, 10, 0, 0, 0, 0, ODataOraTipo::Locale));
  QPixmap tela(1280, 800);
  for (auto _ : st) {
    v.Aggiorna();
    while (v.Disegnata() != v.Generazione()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    v.render(&tela);
  }
  worker.Dispose();
}

// The library may call this function several times to settle the iteration count; the static root
// is filled once, outside the timed loop.
void MeseConCinquemilaEventi(benchmark::State& st) {
  AppCalendario();
  static Radice r(5000, 28);
  Disegna(st, r, ui::VelVistaCalendario::Mese);
}
BENCHMARK(MeseConCinquemilaEventi)->Unit(benchmark::kMillisecond);

void SettimanaConMilleEventi(benchmark::State& st) {
  AppCalendario();
  static Radice r(1000, 7);
  Disegna(st, r, ui::VelVistaCalendario::Settimana);
}
BENCHMARK(SettimanaConMilleEventi)->Unit(benchmark::kMillisecond);

void CalendarioVuotoDelToolkit(benchmark::State& st) {
  AppCalendario();
  QCalendarWidget c;
  c.resize(1280, 800);
  QPixmap tela(1280, 800);
  for (auto _ : st) c.render(&tela);
}
BENCHMARK(CalendarioVuotoDelToolkit)->Unit(benchmark::kMillisecond);

}  // namespace
