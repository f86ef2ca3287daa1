// The compose window on a reply to a 1 MB HTML message: from ApriAsync to the body's first paint,
// 20 runs, median and p95 (goal: under 150 ms), beside a bare QPlainTextEdit showing the same
// quoted text. Run it under Xvfb (xvfb-run) for real painting; offscreen otherwise.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "bench/comune/PrimoDisegno.h"
#include "core/VelWorker.h"
#include "core/records/VelStatoUi.h"
#include "engine/VelPosta.h"
#include "engine/account/VelAccounts.h"
#include "mailstore/archive/OFolderName.h"
#include "mailstore/archive/OMailStore.h"
#include "platform/VelSegreti.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelTheme.h"
#include "ui/kit/VelUi.h"
#include "ui/windows/ComposeWindow.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using Orologio = std::chrono::steady_clock;
using bench::Applicazione;
using bench::PrimoDisegno;
using bench::Riporta;

// Paragraphs are added until the text reaches 1,000,000 bytes, so the last one and the closing
// tags go slightly past it. The running number makes each paragraph and link differ.
std::string HtmlDaUnMega() {
  std::string h = "<html><body>";
  for (int i = 0; h.size() < 1'000'000; ++i)
    h += "<p>Paragrafo <b>" + std::to_string(i) + "</b> del messaggio, con <a href=\"https://esempio.it/" +
         std::to_string(i) + "\">un collegamento</a> e un po' di testo che si ripete.</p>\n";
  return h + "</body></html>";
}

// The data both benchmarks run on: a temporary profile named after the process id, holding one
// account and one large message, and the mail service opened on it. The worker and the state are
// declared before the service, so they outlive it.
struct Banco {
  fs::path dir = fs::temp_directory_path() / ("velmaris-bench-scrittura-" + std::to_string(::getpid()));
  VelWorker worker;
  VelStatoUi stato;
  std::shared_ptr<VelPosta> posta;
  int32_t id = 0;
  Banco() {
    Applicazione();
    ::setenv("VELMARIS_PROFILO", (dir / "profilo").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ui::VelUi::ImpostaStato(&stato);
    VelAccount a;
    a.Indirizzo = "io@prova.test";
    // The account is active, but its server is the loopback address on port 1, so its IMAP
    // connections stay on this machine.
    a.ServerImap = std::string("127.0.0.1");
    a.PortaImap = 1;
    a.Attivo = true;
    VelAccounts::Salva((dir / "accounts.json").string(), {a});
    {
      // This store lives just for the block: it is closed before VelPosta opens the same folder
      // below.
      OMailStore s((dir / "archivio").string());
      std::string eml =
          "From: Bruno <bruno@prova.test>\r\nTo: io@prova.test\r\nSubject: Grande\r\nDate: Mon, 1 Jan 2024 10:00:00 "
          "+0000\r\nMessage-ID: <grande@prova.test>\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
          HtmlDaUnMega();
      s.SalvaLotto(OFolderName::ToFs("io@prova.test"), {"INBOX"}, {{eml, 1, OMailFlags::Letto, std::nullopt}});
    }
    posta = std::make_shared<VelPosta>((dir / "accounts.json").string(), (dir / "archivio").string(),
                                       std::make_shared<VelSegretiDpapi>(dir / "segreti"));
    // at() throws on an empty table, so a message that failed to import stops the bench here.
    id = posta->Archivio().Tabella().Tutti().at(0).Id;
    ui::ComposeWindow::Ambiente amb;
    amb.Worker = &worker;
    // The lambda holds this object's address, so the environment must be cleared before the object
    // goes; the destructor does that first.
    amb.Parti = [this] { return ui::ComposeWindow::Parti::Di(posta); };
    ui::ComposeWindow::ImpostaAmbiente(amb);
  }
  // The order matters: the window environment lets go of the worker and the service, then the
  // service is closed, and its folder is deleted last. The error code keeps remove_all from
  // throwing out of a destructor.
  ~Banco() {
    ui::ComposeWindow::ImpostaAmbiente({});
    posta->Dispose();
    posta.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::function<VelBozza(VelScrittura&)> Risposta() const {
    return ui::scrittura::Costruttore(ui::scrittura::Da::Risposta, id);
  }
};

// Built at the first call and then shared by both benchmarks, so the import is paid once, outside
// the timed loops.
Banco& Dati() {
  static Banco b;
  return b;
}

void BM_RispostaFinoAlPrimoDisegno(benchmark::State& s) {
  auto& b = Dati();
  auto costruisci = b.Risposta();
  std::vector<double> ms;
  for (auto _ : s) {
    // Created before the clock starts, so its own set-up is not counted.
    PrimoDisegno disegno("corpo");
    auto t0 = Orologio::now();
    auto aperta = ui::ComposeWindow::ApriAsync(nullptr, costruisci);
    while (!disegno.Fatto()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    double d = std::chrono::duration<double, std::milli>(Orologio::now() - t0).count();
    // The library wants seconds and the list keeps milliseconds: 120 ms is passed as 0.12.
    s.SetIterationTime(d / 1000);
    ms.push_back(d);
    // The windows are gathered first, because deleting one changes the list being walked. A
    // QPointer turns null if its window dies along with another, and deleting null does nothing.
    std::vector<QPointer<ui::ComposeWindow>> aperte;
    for (auto* w : QApplication::topLevelWidgets())
      if (auto* c = dynamic_cast<ui::ComposeWindow*>(w)) aperte.emplace_back(c);
    for (auto& c : aperte) delete c.data();
    // Events left behind by the closed windows run here, outside the timed part.
    QApplication::processEvents();
  }
  Riporta(s, ms);
}
BENCHMARK(BM_RispostaFinoAlPrimoDisegno)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor: the same quoted text in a bare box, from setPlainText to its first paint.
void BM_CasellaNudaConLaStessaCitazione(benchmark::State& s) {
  auto& b = Dati();
  // The draft is built once, before the loop: the runs time the text box alone.
  VelBozza r = b.Risposta()(b.posta->Scrittura());
  QString testo = QString::fromStdString(r.Testo.value_or(""));
  std::vector<double> ms;
  for (auto _ : s) {
    PrimoDisegno disegno("nuda");
    auto t0 = Orologio::now();
    // The frame owns the text box and, being declared after the paint watcher, is destroyed before
    // it at the end of each run.
    QWidget cornice;
    auto* e = new QPlainTextEdit(&cornice);
    e->setObjectName("nuda");
    e->setPlainText(testo);
    cornice.resize(860, 680);
    e->resize(830, 400);
    cornice.show();
    while (!disegno.Fatto()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    double d = std::chrono::duration<double, std::milli>(Orologio::now() - t0).count();
    s.SetIterationTime(d / 1000);
    ms.push_back(d);
  }
  Riporta(s, ms);
}
BENCHMARK(BM_CasellaNudaConLaStessaCitazione)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vel
