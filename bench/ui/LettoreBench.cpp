// The reader pane on very large messages: a row selected in the main window until its text is on
// screen, then the pane painted and scrolled to the end. Text bodies of 1, 10 and 50 MB, each
// wrappable ("x y x y …"), unbroken ("xxxx…") and of NUL bytes, a message of 10,000 parts, and
// hostile headers: a 5 MB Subject, a From of NUL bytes, a To of 100,000 addresses, a 5 MB
// attachment name. Reported: the longest time the UI thread spent in one go (goal under 100 ms),
// the time until the text shows, the scroll to its end, the switch back to a short message, the
// resident memory when the text shows (and its peak above what was resident before) and after
// the switch back, and the height of the body on screen. A stall longer than $VELMARIS_BENCH_LIMITE_S
// (120 s unless set) ends the program with what was measured so far.
#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "bench/comune/MemoriaPicco.h"
#include "bench/comune/PrimoDisegno.h"
#include "core/VelWorker.h"
#include "core/records/VelSettings.h"
#include "core/records/VelStatoUi.h"
#include "engine/VelPosta.h"
#include "engine/account/VelAccounts.h"
#include "mailstore/archive/OFolderName.h"
#include "mailstore/archive/OMailStore.h"
#include "ui/kit/VelUi.h"
#include "ui/main/ElencoVista.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ModelloRighe.h"
#include "ui/main/VelLettore.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using Orologio = std::chrono::steady_clock;

enum class Genere { Spezzabile, Continuo, Nul };
constexpr size_t kMb = 1024 * 1024;

std::string Corpo(Genere g, size_t byte) {
  if (g == Genere::Nul) return std::string(byte, '\0');
  if (g == Genere::Continuo) return std::string(byte, 'x');
  std::string s;
  s.reserve(byte);
  while (s.size() + 2 <= byte) s += (s.size() / 2) % 2 ? "y " : "x ";
  return s;
}

std::string Oggetto(Genere g, size_t mb) {
  static const char* const nomi[] = {"spezzabile", "continuo", "nul"};
  return std::string(nomi[int(g)]) + " " + std::to_string(mb);
}

std::string Intestazione(const std::string& oggetto, int n) {
  return "From: Mittente <m@prova.test>\r\nTo: io@prova.test\r\nSubject: " + oggetto +
         "\r\nDate: 1 Mar 2024 10:" + std::to_string(10 + n) + ":00 +0000\r\nMessage-ID: <grande" + std::to_string(n) +
         "@prova.test>\r\nMIME-Version: 1.0\r\n";
}

// The messages whose weight is in their headers, by the key their subject starts with.
const char* const kLunghi[] = {"oggetto-5MB", "mittente-nul", "destinatari-100000", "nome-allegato-5MB"};

std::string Lungo(std::string_view chiave, int n) {
  const std::string mega5(5 * kMb, 'x');
  std::string da = "Mittente <m@prova.test>", a = "io@prova.test", oggetto(chiave), nome = "a.bin";
  if (chiave == kLunghi[0]) oggetto += " " + mega5;
  if (chiave == kLunghi[1]) da = std::string(kMb, '\0') + " <m@prova.test>";
  if (chiave == kLunghi[2])
    for (int i = 0; i < 100'000; ++i) a += ", p" + std::to_string(i) + "@prova.test";
  if (chiave == kLunghi[3]) nome = mega5 + ".bin";
  return "From: " + da + "\r\nTo: " + a + "\r\nSubject: " + oggetto +
         "\r\nDate: 1 Mar 2024 11:" + std::to_string(10 + n) + ":00 +0000\r\nMessage-ID: <lungo" + std::to_string(n) +
         "@prova.test>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
         "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nIntestazioni lunghe.\r\n"
         "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"" +
         nome + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\nAAECAwQFBgcICQ==\r\n--b--\r\n";
}

std::string Parti(int n) {
  std::string s = Intestazione("parti 10000", 59) +
                  "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                  "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nMolti allegati.\r\n";
  for (int i = 0; i < n; ++i)
    s += "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"parte" +
         std::to_string(i) + ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\nAAECAwQFBgcICQ==\r\n";
  return s + "--b--\r\n";
}

// One profile whose inbox holds a short message and the large ones; built once per run.
struct Archivio {
  fs::path dir = fs::temp_directory_path() / ("velmaris-bench-lettore-" + std::to_string(::getpid()));
  std::string radice = OFolderName::ToFs("io@prova.test");
  Archivio() {
    ::setenv("VELMARIS_PROFILO", (dir / "profilo").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    fs::create_directories(dir / "config");
    VelAccount a;
    a.Indirizzo = "io@prova.test";
    a.ServerImap = std::string("127.0.0.1");
    a.PortaImap = 1;
    a.Attivo = false;
    VelAccounts::Salva((dir / "config" / "accounts.json").string(), {a});
    OMailStore s((dir / "archivio").string());
    uint32_t uid = 1;
    auto salva = [&](std::string eml) {
      s.SalvaLotto(radice, {"INBOX"}, {{std::move(eml), uid++, OMailFlags::Letto, std::nullopt}});
    };
    salva(Intestazione("breve", 0) + "Content-Type: text/plain; charset=utf-8\r\n\r\nCiao.\r\n");
    int n = 1;
    for (size_t mb : {1, 10, 50})
      for (Genere g : {Genere::Spezzabile, Genere::Continuo, Genere::Nul})
        salva(Intestazione(Oggetto(g, mb), n++) +
              "Content-Type: text/plain; charset=utf-8\r\n"
              "Content-Transfer-Encoding: 8bit\r\n\r\n" +
              Corpo(g, mb * kMb));
    salva(Parti(10'000));
    for (const char* k : kLunghi) salva(Lungo(k, n++));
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

// Ends the program when one stretch on the UI thread outlasts the limit: what froze is printed.
class Guardiano {
 public:
  Guardiano() {
    const char* l = std::getenv("VELMARIS_BENCH_LIMITE_S");
    limite_ = std::chrono::seconds(l ? std::atoi(l) : 120);
    filo_ = std::jthread([this](std::stop_token t) {
      while (!t.stop_requested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto da = inizio_.load();
        if (da != 0 && Orologio::now().time_since_epoch().count() - da > limite_.count() * 1'000'000'000LL) {
          std::fprintf(stderr, "%s: il filo dell'interfaccia fermo da oltre %lld s, RSS %.0f MB\n", caso_.load(),
                       static_cast<long long>(limite_.count()), double(bench::KibDiStato("VmRSS")) / 1024.0);
          std::fflush(stderr);
          std::error_code ec;
          fs::remove_all(Dati().dir, ec);  // no destructor runs after _Exit
          std::_Exit(3);
        }
      }
    });
  }
  // Runs one stretch of UI work under watch; its duration in ms.
  template <class F>
  double Misura(const char* caso, F&& f) {
    caso_ = caso;
    const auto t0 = Orologio::now();
    inizio_ = t0.time_since_epoch().count();
    f();
    inizio_ = 0;
    return std::chrono::duration<double, std::milli>(Orologio::now() - t0).count();
  }

 private:
  std::chrono::seconds limite_;
  std::atomic<long long> inizio_{0};
  std::atomic<const char*> caso_{""};
  std::jthread filo_;
};

struct Finestra {
  VelSettings imp{VelSettings::Predefinite()};
  VelStatoUi stato;
  VelWorker worker;
  std::shared_ptr<VelPosta> posta;
  std::unique_ptr<ui::MainWindow> w;
  Finestra() {
    ui::VelUi::ImpostaStato(&stato);
    ui::MainWindow::Ambiente a;
    a.Impostazioni = &imp;
    a.StatoUi = &stato;
    a.Worker = &worker;
    a.CartellaConfig = Dati().dir / "config";
    a.CartellaArchivio = (Dati().dir / "archivio").string();
    a.ImpostaMotore(
        [](std::string file, const std::string& archivio, std::shared_ptr<IVelSegreti> segreti) {
          return std::make_shared<VelPosta>(std::move(file), archivio, std::move(segreti));
        },
        [this](std::shared_ptr<VelPosta> p) { posta = std::move(p); });
    w = std::make_unique<ui::MainWindow>(std::move(a));
    w->resize(1280, 800);
    w->show();
    Quieta();
    const auto* nodo = ui::MainWindow::Trova(w->Nodi(), Dati().radice + "/INBOX");
    bool aperta = false;
    if (nodo) w->ApriCartella(VelCartellaVista(*nodo), [&] { aperta = true; });
    while (nodo && !aperta) QApplication::processEvents(QEventLoop::AllEvents, 5);
    Quieta();
  }
  ~Finestra() {
    w.reset();
    if (posta) posta->Dispose();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void Quieta() {
    while (!w->Avviato() || w->InCorso() > 0 || worker.Occupati() > 0) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  // The row whose subject is `oggetto`, or starts with it and a blank.
  int Riga(const std::string& oggetto) {
    for (int i = 0; i < w->Righe()->rowCount(); ++i) {
      const std::string& o = w->Righe()->Riga(i)->Oggetto;
      if (o == oggetto ||
          (o.size() > oggetto.size() && o.compare(0, oggetto.size(), oggetto) == 0 && o[oggetto.size()] == ' '))
        return i;
    }
    return -1;
  }
};

// The widget that shows the plain text, once it shows the text of the message selected.
QWidget* CorpoMostrato(ui::VelLettore* l) {
  if (auto* e = l->findChild<QPlainTextEdit*>("testoLungo"); e && e->isVisible() && e->document()->characterCount() > 1)
    return e;
  if (auto* t = l->findChild<QLabel*>("testoSemplice"); t && t->isVisible() && !t->text().isEmpty()) return t;
  return nullptr;
}

QScrollBar* BarraDelCorpo(ui::VelLettore* l, QWidget* corpo) {
  if (auto* e = qobject_cast<QAbstractScrollArea*>(corpo)) return e->verticalScrollBar();
  auto* s = l->findChild<QScrollArea*>();
  return s ? s->verticalScrollBar() : nullptr;
}

void Lettura(benchmark::State& st, const std::string& oggetto) {
  bench::Applicazione();
  static Guardiano guardiano;
  Finestra f;
  const int riga = f.Riga(oggetto), breve = f.Riga("breve");
  if (riga < 0 || breve < 0) {
    st.SkipWithError("messaggio assente");
    return;
  }
  auto* l = f.w->Lettore();
  auto* sm = f.w->Elenco()->selectionModel();
  const int32_t id = f.w->Righe()->Riga(riga)->Id;
  double stallo = 0, pronto = 0, fine = 0, via = 0, rss = 0, picco = 0, rssVia = 0, corpoPx = 0;
  // One turn of the event loop, deferred deletions included (the program's loop runs them).
  auto giro = [] {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  auto seleziona = [&](int r) { sm->setCurrentIndex(f.w->Righe()->index(r), QItemSelectionModel::ClearAndSelect); };
  const int32_t idBreve = f.w->Righe()->Riga(breve)->Id;
  seleziona(breve);
  f.Quieta();
  for (auto _ : st) {
    bench::MemoriaPicco memoria;
    const auto t0 = Orologio::now();
    double massimo = guardiano.Misura(oggetto.c_str(), [&] { seleziona(riga); });
    QWidget* corpo = nullptr;
    while (!(l->Vista() && l->Vista()->Id == id && (corpo = CorpoMostrato(l)))) {
      massimo = std::max(massimo, guardiano.Misura(oggetto.c_str(), giro));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    massimo = std::max(massimo, guardiano.Misura(oggetto.c_str(), [&] { l->repaint(); }));
    pronto = std::chrono::duration<double, std::milli>(Orologio::now() - t0).count();
    corpoPx = corpo->visibleRegion().boundingRect().height();
    st.SetIterationTime(pronto / 1000);
    if (auto* b = BarraDelCorpo(l, corpo))
      fine = guardiano.Misura(oggetto.c_str(), [&] {
        b->setValue(b->maximum());
        l->repaint();
      });
    massimo = std::max(massimo, fine);
    for (int k = 0; k < 20; ++k) {
      massimo = std::max(massimo, guardiano.Misura(oggetto.c_str(), giro));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    rss = double(bench::KibDiStato("VmRSS")) / 1024.0;
    picco = std::max(picco, memoria.MiB());
    // Leaving the message for a short one lets its text go: timed too.
    double lascia = guardiano.Misura(oggetto.c_str(), [&] { seleziona(breve); });
    while (!(l->Vista() && l->Vista()->Id == idBreve && CorpoMostrato(l))) {
      lascia = std::max(lascia, guardiano.Misura(oggetto.c_str(), giro));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (int k = 0; k < 20; ++k) {
      lascia = std::max(lascia, guardiano.Misura(oggetto.c_str(), giro));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    via = std::max(via, lascia);
    rssVia = double(bench::KibDiStato("VmRSS")) / 1024.0;
    stallo = std::max({stallo, massimo, lascia});
    f.Quieta();
  }
  st.counters["stallo_max_ms"] = stallo;
  st.counters["pronto_ms"] = pronto;
  st.counters["fine_ms"] = fine;
  st.counters["via_ms"] = via;
  st.counters["rss_mb"] = rss;
  st.counters["picco_mb"] = picco;
  st.counters["rss_via_mb"] = rssVia;
  st.counters["corpo_px"] = corpoPx;
}

const bool registrati = [] {
  for (size_t mb : {1, 10, 50})
    for (Genere g : {Genere::Spezzabile, Genere::Continuo, Genere::Nul}) {
      const std::string o = Oggetto(g, mb);
      benchmark::RegisterBenchmark(("Lettore/" + o.substr(0, o.find(' ')) + "/" + std::to_string(mb) + "MB").c_str(),
                                   Lettura, o)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->Iterations(2);
    }
  benchmark::RegisterBenchmark("Lettore/parti/10000", Lettura, std::string("parti 10000"))
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(2);
  for (const char* k : kLunghi)
    benchmark::RegisterBenchmark((std::string("Lettore/intestazioni/") + k).c_str(), Lettura, std::string(k))
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(2);
  return true;
}();

}  // namespace
}  // namespace vel
