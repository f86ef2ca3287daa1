// The main window on a large archive: (a) opening a folder of 100,000 messages until its first
// screen of rows is painted, in date and in sender order; (b) page-by-page scrolling of the list
// at 1280x800, the viewport's repaint per step (p99 goal 16.7 ms); (c) search as typed. The archive is generated once
// (or read from the .eml files of $VELMARIS_BENCH_CORPUS); (d) a row's message painted in the reader.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "VelPercorsiProva.h"
#include "core/VelWorker.h"
#include "core/records/VelSettings.h"
#include "core/records/VelStatoUi.h"
#include "engine/VelAccounts.h"
#include "engine/VelPosta.h"
#include "mailstore/archive/OFolderName.h"
#include "mailstore/archive/OMailStore.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelTheme.h"
#include "ui/kit/VelUi.h"
#include "ui/main/ElencoVista.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ModelloRighe.h"
#include "ui/main/VelLettore.h"
#include "render/view/OHtmlView.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
constexpr int kMessaggi = 100'000;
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

// One profile with one account whose inbox holds the messages; built once per run.
struct Archivio {
  fs::path dir = fs::temp_directory_path() / ("velmaris-bench-ui-" + std::to_string(::getpid()));
  std::string radice = OFolderName::ToFs("io@prova.test");
  Archivio() {
    ::setenv("VELMARIS_PROFILO", (dir / "profilo").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    fs::create_directories(dir / "config");
    VelAccount a;
    a.Indirizzo = "io@prova.test";
    a.ServerImap = std::string("127.0.0.1");
    a.PortaImap = 1;
    a.Attivo = false;  // no receive during the measurements
    VelAccounts::Salva((dir / "config" / "accounts.json").string(), {a});
    OMailStore s((dir / "archivio").string());
    std::vector<std::string> testi;
    if (const char* c = std::getenv("VELMARIS_BENCH_CORPUS")) {
      for (const auto& e : fs::recursive_directory_iterator(c))
        if (e.is_regular_file() && e.path().extension() == ".eml") {
          std::ifstream in(e.path(), std::ios::binary);
          std::stringstream ss;
          ss << in.rdbuf();
          testi.push_back(ss.str());
        }
    }
    if (testi.empty())
      for (int i = 0; i < kMessaggi; ++i) {
        int giorno = 1 + i % 28, mese = 1 + (i / 28) % 12, anno = 2010 + i / 336 % 15;
        static const char* mesi[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        testi.push_back("From: Mittente " + std::to_string(i % 977) + " <m" + std::to_string(i % 977) +
                        "@prova.test>\r\nTo: io@prova.test\r\nSubject: Messaggio numero " + std::to_string(i) +
                        " sul progetto " + std::to_string(i % 131) + "\r\nDate: " + std::to_string(giorno) + " " +
                        mesi[mese - 1] + " " + std::to_string(anno) + " 10:" + std::to_string(10 + i % 50) +
                        ":00 +0000\r\nMessage-ID: <" + std::to_string(i) + "@prova.test>\r\n\r\nTesto " +
                        std::to_string(i) + "\r\n");
      }
    for (size_t da = 0; da < testi.size(); da += 5000) {
      std::vector<OMailStore::DaSalvare> lotto;
      for (size_t i = da; i < std::min(testi.size(), da + 5000); ++i)
        lotto.push_back({testi[i], uint32_t(i + 1), i % 3 ? OMailFlags::Letto : OMailFlags::Nessuno, std::nullopt});
      s.SalvaLotto(radice, {"INBOX"}, lotto);
    }
    // The renderer gallery's messages, forty of each, for the reader.
    std::vector<std::string> galleria;
    for (const auto& e : fs::directory_iterator(fs::path(VELMARIS_SOURCE_DIR) / "render/tests/data/galleria")) {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream html;
      html << in.rdbuf();
      for (int k = 0; k < kCopieGalleria; ++k)
        galleria.push_back("From: Acme News <news@acme.example>\r\nTo: io@prova.test\r\nSubject: " +
                           e.path().stem().string() + " " + std::to_string(k) +
                           "\r\nDate: 1 Mar 2024 10:00:00 +0000\r\nMessage-ID: <g" + std::to_string(galleria.size()) +
                           "@acme.example>\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
                           html.str());
    }
    s.Cartella(radice, {"Galleria"});
    std::vector<OMailStore::DaSalvare> lotto;
    for (size_t i = 0; i < galleria.size(); ++i) lotto.push_back({galleria[i], uint32_t(i + 1), OMailFlags::Letto, std::nullopt});
    if (!lotto.empty()) s.SalvaLotto(radice, {"Galleria"}, lotto);
  }
  ~Archivio() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Archivio& Dati() {
  static Archivio a;
  return a;
}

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
    a.CartellaConfig = Dati().dir / "config";
    a.CartellaArchivio = (Dati().dir / "archivio").string();
    a.PostaPronta = [this](std::shared_ptr<VelPosta> p) { posta = std::move(p); };
    w = std::make_unique<ui::MainWindow>(std::move(a));
    w->resize(1280, 800);
    w->show();
    Quieta();
  }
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

void Apertura(benchmark::State& st, VelColonna ordina) {
  Qt();
  Finestra f(ordina);
  const auto* nodo = ui::MainWindow::Trova(f.w->Nodi(), Dati().radice + "/INBOX");
  if (!nodo) {
    st.SkipWithError("INBOX assente");
    return;
  }
  VelCartellaVista inbox = *nodo;
  for (auto _ : st) {
    // Another folder key first, so that every open is a real open rather than a refresh.
    f.w->CasellaCerca()->clear();
    auto t0 = Orologio::now();
    bool fatto = false;
    f.w->ApriCartella(inbox, [&] { fatto = true; });
    while (!fatto) QApplication::processEvents(QEventLoop::AllEvents, 5);
    f.w->Elenco()->viewport()->repaint();
    st.SetIterationTime(Ms(t0) / 1000);
    st.counters["righe"] = f.w->Righe()->rowCount();
    VelCartellaVista altro = inbox;
    altro.Chiave += "-x";
    f.w->ApriCartella(altro);
    f.Quieta();
  }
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
}

// (c) Search as typed: from the debounce firing (`Cerca`) to the result rows painted, p99 per query
// of a table (goal 50 ms).
void RicercaDigitata(benchmark::State& st) {
  static const char* const domande[] = {
      "progetto", "proget*", "da:m17@prova.test", "messaggio 4242", "\"sul progetto 7\"", "cartella:INBOX numero"};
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
    auto t0 = Orologio::now();
    f.w->Cerca();
    f.Quieta();
    f.w->Elenco()->viewport()->repaint();
    double ms = Ms(t0);
    tempi.push_back(ms);
    questa.push_back(ms);
    st.SetIterationTime(ms / 1000);
  }
  st.counters["p99_ms"] = P99(tempi);
  // The slowest time of each query of the table, by its place in it.
  for (size_t k = 0; k < perDomanda.size(); ++k) st.counters["max_ms_" + std::to_string(k)] = P99(perDomanda[k]);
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
  for (auto _ : st) {
    auto t0 = Orologio::now();
    f.w->CambiaSubito(ids, ui::MainWindow::CambioLetto(true));
    f.w->Elenco()->viewport()->repaint();
    st.SetIterationTime(Ms(t0) / 1000);
    f.w->CambiaSubito(ids, ui::MainWindow::CambioLetto(false));
  }
  st.counters["righe"] = double(ids.size());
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
      ->Iterations(60);
  benchmark::RegisterBenchmark("ScorrimentoPagine", Scorrimento)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(300);
  return true;
}();

}  // namespace
}  // namespace vel
