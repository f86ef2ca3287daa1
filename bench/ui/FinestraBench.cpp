// The main window on a large archive of real-looking mail (cached between runs): (a) a fresh
// window and engine opening the inbox of 100,000 messages until its first screen of rows is
// painted, in date and in sender order; (b) page-by-page scrolling of the list at 1280x800, the
// viewport's repaint per step (p99 goal 16.7 ms); (c) search as typed; (d) a row's message painted
// in the reader.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "VelPercorsiProva.h"
#include "bench/comune/ArchivioRealistico.h"
#include "core/OAtomicFile.h"
#include "core/VelWorker.h"
#include "core/records/VelSettings.h"
#include "core/records/VelStatoUi.h"
#include "engine/VelPosta.h"
#include "engine/account/VelAccounts.h"
#include "mailstore/archive/OFolderName.h"
#include "mailstore/archive/OMailStore.h"
#include "render/view/OHtmlView.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelTheme.h"
#include "ui/kit/VelUi.h"
#include "ui/main/ElencoVista.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ModelloRighe.h"
#include "ui/main/VelLettore.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
constexpr int kCopieGalleria = 40;

QApplication& Qt() {
  static int argc = 1;
  static char nome[] = "bench_ui";
  static char* argv[] = {nome, nullptr};
  static QApplication* app = [] {
    // Another benchmark of this program may have made it first.
    if (auto* gia = qobject_cast<QApplication*>(QCoreApplication::instance())) return gia;
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    auto* a = new QApplication(argc, argv);
    ui::VelPostaUi::Prepara();
    ui::VelTheme::Registra(a);
    return a;
  }();
  return *app;
}

double Quantile(const std::vector<double>& v, double q) {
  std::vector<double> s = v;
  std::sort(s.begin(), s.end());
  return s.empty() ? 0 : s[std::min(s.size() - 1, static_cast<size_t>(q * double(s.size())))];
}
double P99(const std::vector<double>& v) { return Quantile(v, 0.99); }

// The real-looking profile of 100,000 inbox messages, cached between runs, and in it the renderer
// gallery's messages, forty of each, for the reader (added once).
struct Archivio {
  const bench::ProfiloRealistico& p = bench::Realistico();
  fs::path dir = p.Profilo;
  std::string radice = p.Radice();
  Archivio() {
    ::setenv("VELMARIS_PROFILO", dir.c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const fs::path segno = dir / ("galleria-" + std::to_string(kCopieGalleria));
    if (!p.errore.empty() || fs::exists(segno)) return;
    OMailStore s(p.Archivio());
    std::vector<std::string> galleria;
    for (const auto& e : fs::directory_iterator(fs::path(VELMARIS_SOURCE_DIR) / "render/tests/data/galleria")) {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream html;
      html << in.rdbuf();
      for (int k = 0; k < kCopieGalleria; ++k)
        galleria.push_back(
            "From: Acme News <news@acme.example>\r\nTo: io@prova.test\r\nSubject: " + e.path().stem().string() + " " +
            std::to_string(k) + "\r\nDate: 1 Mar 2024 10:00:00 +0000\r\nMessage-ID: <g" +
            std::to_string(galleria.size()) +
            "@acme.example>\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html.str());
    }
    s.Cartella(radice, {"Galleria"});
    std::vector<OMailStore::DaSalvare> lotto;
    for (size_t i = 0; i < galleria.size(); ++i)
      lotto.push_back({galleria[i], uint32_t(i + 1), OMailFlags::Letto, std::nullopt});
    if (!lotto.empty()) s.SalvaLotto(radice, {"Galleria"}, lotto);
    OAtomicFile::ScriviTesto(segno.string(), "1", true);
  }
};

Archivio& Dati() {
  static Archivio a;
  return a;
}

// The end of the first paint of the list that shows rows.
class PrimeRighe : public QObject {
 public:
  PrimeRighe(QWidget* vista, const ui::ModelloRighe* righe) : vista_(vista), righe_(righe) {
    vista->installEventFilter(this);
  }
  ~PrimeRighe() override {
    if (vista_) vista_->removeEventFilter(this);
  }
  std::optional<std::chrono::steady_clock::time_point> Fatto;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Paint || Fatto || righe_->rowCount() == 0) return false;
    o->event(e);  // painted now, so that the time is taken after it
    Fatto = std::chrono::steady_clock::now();
    return true;
  }

 private:
  QPointer<QWidget> vista_;
  const ui::ModelloRighe* righe_;
};

struct Finestra {
  VelSettings imp{VelSettings::Predefinite()};
  VelStatoUi stato;
  VelWorker worker;
  std::shared_ptr<VelPosta> posta;
  std::unique_ptr<ui::MainWindow> w;
  explicit Finestra(VelColonna ordina) {
    stato.Ordina = ordina;
    stato.Discendente = ordina == VelColonna::Data;
    ui::VelUi::ImpostaStato(&stato);
    ui::MainWindow::Ambiente a;
    a.Impostazioni = &imp;
    a.StatoUi = &stato;
    a.Worker = &worker;
    a.CartellaConfig = Dati().p.Config();
    a.CartellaArchivio = Dati().p.Archivio();
    a.ImpostaMotore(
        [](std::string file, const std::string& archivio, std::shared_ptr<IVelSegreti> segreti) {
          return std::make_shared<VelPosta>(std::move(file), archivio, std::move(segreti));
        },
        [this](std::shared_ptr<VelPosta> p) {
          pronta = std::chrono::steady_clock::now();
          posta = std::move(p);
        });
    w = std::make_unique<ui::MainWindow>(std::move(a));
    // Before any event: the start's open of the inbox is the first one this engine makes.
    primeRighe = std::make_unique<PrimeRighe>(w->Elenco()->viewport(), w->Righe());
    w->resize(1280, 800);
    w->show();
    Quieta();
  }
  std::unique_ptr<PrimeRighe> primeRighe;
  std::optional<std::chrono::steady_clock::time_point> pronta;
  ~Finestra() {
    w.reset();
    if (posta) posta->Dispose();
  }
  // Opens a folder of the account and waits for its rows; false when there is no such folder.
  bool Apri(const std::string& cartella) {
    const auto* nodo = ui::MainWindow::Trova(w->Nodi(), Dati().radice + "/" + cartella);
    if (!nodo) return false;
    bool aperta = false;
    w->ApriCartella(VelCartellaVista(*nodo), [&] { aperta = true; });
    while (!aperta) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return true;
  }
  void Quieta() {
    while (!w->Avviato() || w->InCorso() > 0 || worker.Occupati() > 0) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
};

using Orologio = std::chrono::steady_clock;
double Ms(Orologio::time_point da) { return std::chrono::duration<double, std::milli>(Orologio::now() - da).count(); }

// (a) Every round a fresh engine and window, so that nothing is cached from the round before:
// from the engine ready to the first paint of the inbox's rows (the tree, the list read and
// sorted, the first screen); beside it from the window's construction (the engine's open too).
void Apertura(benchmark::State& st, VelColonna ordina) {
  Qt();
  if (!Dati().p.errore.empty()) {
    st.SkipWithError(Dati().p.errore.c_str());
    return;
  }
  std::vector<double> dalMotore, dallaFinestra;
  int righe = 0;
  for (auto _ : st) {
    auto t0 = Orologio::now();
    Finestra f(ordina);
    if (!f.primeRighe->Fatto || !f.pronta) {
      st.SkipWithError("nessuna riga disegnata");
      break;
    }
    const double ms = std::chrono::duration<double, std::milli>(*f.primeRighe->Fatto - *f.pronta).count();
    dalMotore.push_back(ms);
    dallaFinestra.push_back(std::chrono::duration<double, std::milli>(*f.primeRighe->Fatto - t0).count());
    st.SetIterationTime(ms / 1000);
    righe = f.w->Righe()->rowCount();
  }
  st.counters["righe"] = righe;
  st.counters["mediana_ms"] = Quantile(dalMotore, 0.5);
  st.counters["dalla_finestra_ms"] = Quantile(dallaFinestra, 0.5);
  // The goal is the start's: the first rows of a 100,000-message inbox painted within 500 ms.
  const double m = Quantile(dalMotore, 0.5), w = Quantile(dallaFinestra, 0.5);
  st.SetLabel("first rows " + std::to_string(int(w)) + " ms from the window (goal < 500: " + bench::Esito(w, 500) +
              "), " + std::to_string(int(m)) + " ms of them after the engine's open; no outside reference");
}

void Scorrimento(benchmark::State& st) {
  Qt();
  Finestra f(VelColonna::Data);
  auto* elenco = f.w->Elenco();
  auto* barra = elenco->verticalScrollBar();
  std::vector<double> passi;
  for (auto _ : st) {
    int pagina = std::max(1, elenco->viewport()->height());
    int v = barra->value() + pagina;
    if (v > barra->maximum()) v = 0;
    auto t0 = Orologio::now();
    barra->setValue(v);
    elenco->viewport()->repaint();
    double ms = Ms(t0);
    passi.push_back(ms);
    st.SetIterationTime(ms / 1000);
  }
  st.counters["p99_ms"] = P99(passi);
  st.SetLabel("p99 " + std::to_string(P99(passi)).substr(0, 5) + " ms (goal < 16.7: " + bench::Esito(P99(passi), 16.7) +
              ")");
}

// (c) Search as typed: from the debounce firing (`Cerca`) to the result rows painted, p99 per query
// of a table (goal 50 ms); the status line's count that may follow them is not waited for.
void RicercaDigitata(benchmark::State& st) {
  // Words, a prefix, a sender, a phrase and a folder of the real-looking mail.
  static const char* const domande[] = {
      "fattura", "fatt*", "da:utente17@example.org", "riunione domani", "\"grazie per\"", "cartella:INBOX contratto",
      "città"};
  Qt();
  Finestra f(VelColonna::Data);
  if (!f.Apri("INBOX")) {
    st.SkipWithError("INBOX assente");
    return;
  }
  std::vector<double> tempi;
  std::vector<std::vector<double>> perDomanda(std::size(domande));
  size_t i = 0;
  for (auto _ : st) {
    auto& questa = perDomanda[i % std::size(domande)];
    f.w->CasellaCerca()->blockSignals(true);
    f.w->CasellaCerca()->setText(QString::fromUtf8(domande[i++ % std::size(domande)]));
    f.w->CasellaCerca()->blockSignals(false);
    bool mostrate = false;
    auto c = QObject::connect(f.w->Righe(), &QAbstractItemModel::modelReset, [&] { mostrate = true; });
    auto t0 = Orologio::now();
    f.w->Cerca();
    while (!mostrate && (f.w->InCorso() > 0 || f.worker.Occupati() > 0))
      QApplication::processEvents(QEventLoop::AllEvents, 1);
    f.w->Elenco()->viewport()->repaint();
    double ms = Ms(t0);
    QObject::disconnect(c);
    tempi.push_back(ms);
    questa.push_back(ms);
    st.SetIterationTime(ms / 1000);
    f.Quieta();  // what follows the rows (a phrase's count) before the next query
  }
  st.counters["p99_ms"] = P99(tempi);
  st.SetLabel("p99 " + std::to_string(int(P99(tempi))) + " ms (goal < 50: " + bench::Esito(P99(tempi), 50) +
              "); no outside reference");
  // The slowest time of each query of the table, by its place in it, and its first round's (the
  // only one that finds nothing of it cached).
  for (size_t k = 0; k < perDomanda.size(); ++k) {
    st.counters["max_ms_" + std::to_string(k)] = P99(perDomanda[k]);
    if (!perDomanda[k].empty()) st.counters["primo_ms_" + std::to_string(k)] = perDomanda[k].front();
  }
  st.counters["righe"] = f.w->Righe()->rowCount();
}

// 10,000 selected rows of the 100,000-message folder marked read, from the command to the list
// repainted (goal 50 ms); each round marks them unread again untimed.
void SegnaLetteDiecimila(benchmark::State& st) {
  Qt();
  Finestra f(VelColonna::Data);
  std::vector<int32_t> ids;
  for (int i = 0; i < std::min(10'000, f.w->Righe()->rowCount()); ++i) ids.push_back(f.w->Righe()->Riga(i)->Id);
  auto* sm = f.w->Elenco()->selectionModel();
  sm->select(QItemSelection(f.w->Righe()->index(0), f.w->Righe()->index(int(ids.size()) - 1)),
             QItemSelectionModel::ClearAndSelect);
  std::vector<double> tempi;
  for (auto _ : st) {
    auto t0 = Orologio::now();
    f.w->CambiaSubito(ids, ui::MainWindow::CambioLetto(true));
    f.w->Elenco()->viewport()->repaint();
    tempi.push_back(Ms(t0));
    st.SetIterationTime(tempi.back() / 1000);
    f.w->CambiaSubito(ids, ui::MainWindow::CambioLetto(false));
  }
  st.counters["righe"] = double(ids.size());
  const double m = Quantile(tempi, 0.5);
  st.SetLabel("median " + std::to_string(int(m)) + " ms (goal < 50: " + bench::Esito(m, 50) + ")");
}

// (d) A row selected until its message is painted in the reader, never from the read cache: the
// renderer gallery's messages (newsletters, tables, right to left, ...), every fourth row, beyond
// what the neighbours' prefetch reads (p99 goal 100 ms); p50 and p99 overall and per message.
void AnteprimaDallaRiga(benchmark::State& st) {
  Qt();
  Finestra f(VelColonna::Data);
  if (!f.Apri("Galleria")) {
    st.SkipWithError("Galleria assente");
    return;
  }
  f.Quieta();
  auto* l = f.w->Lettore();
  auto* sm = f.w->Elenco()->selectionModel();
  std::vector<double> tempi;
  std::map<std::string, std::vector<double>> perMessaggio;
  int riga = 0;
  for (auto _ : st) {
    if (riga >= f.w->Righe()->rowCount()) {
      st.SkipWithError("righe finite");
      break;
    }
    const auto* r = f.w->Righe()->Riga(riga);
    const int32_t id = r->Id;
    // The subject is the gallery file's name and the copy's number.
    const std::string nome = r->Oggetto.substr(0, r->Oggetto.find(' '));
    bool pronta = false;
    auto iscrizione = l->VistaHtml()->Pronta.Iscrivi([&] { pronta = true; });
    auto t0 = Orologio::now();
    sm->setCurrentIndex(f.w->Righe()->index(riga), QItemSelectionModel::ClearAndSelect);
    while (!(l->Vista() && l->Vista()->Id == id && (pronta || !l->Vista()->Html)))
      QApplication::processEvents(QEventLoop::AllEvents, 1);
    l->repaint();
    const double ms = Ms(t0);
    tempi.push_back(ms);
    perMessaggio[nome].push_back(ms);
    st.SetIterationTime(ms / 1000);
    riga += 4;
    f.Quieta();
  }
  st.counters["p50_ms"] = Quantile(tempi, 0.5);
  st.counters["p99_ms"] = P99(tempi);
  st.SetLabel("p99 " + std::to_string(int(P99(tempi))) + " ms (goal < 100: " + bench::Esito(P99(tempi), 100) + ")");
  for (const auto& [nome, t] : perMessaggio) {
    st.counters[nome + "_p50"] = Quantile(t, 0.5);
    st.counters[nome + "_p99"] = P99(t);
  }
}

const bool registrati = [] {
  benchmark::RegisterBenchmark("AnteprimaDallaRiga", AnteprimaDallaRiga)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(10 * kCopieGalleria / 4);
  benchmark::RegisterBenchmark("SegnaLetteDiecimila", SegnaLetteDiecimila)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(20);
  benchmark::RegisterBenchmark("AperturaCartella/data", Apertura, VelColonna::Data)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(5);
  benchmark::RegisterBenchmark("AperturaCartella/mittente", Apertura, VelColonna::Da)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(3);
  benchmark::RegisterBenchmark("RicercaDigitata", RicercaDigitata)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(70);
  benchmark::RegisterBenchmark("ScorrimentoPagine", Scorrimento)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(300);
  return true;
}();

}  // namespace
}  // namespace vel
