// The main window during a first sync: a fresh profile, the real window and engine, an account of
// a loopback dovecot holding 10,000 real-looking messages added while the window is open; from the
// account's save (the sync's start) to the first paint of the list with rows (goal < 0.5 s) and
// to the paint of all of them (goal < 2.5 s). Every paint of the list on the way is checked: the
// rows newest first, and the row selected after the first batch still selected.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QPointer>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "bench/comune/DovecotSeminato.h"
#include "bench/comune/Obiettivo.h"
#include "bench/comune/PrimoDisegno.h"
#include "core/VelWorker.h"
#include "core/records/VelSettings.h"
#include "core/records/VelStatoUi.h"
#include "engine/VelPosta.h"
#include "ui/kit/VelUi.h"
#include "ui/main/ElencoVista.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ModelloRighe.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using Orologio = std::chrono::steady_clock;

// Watches the list's paints: the first with rows, the first with all of them, and on each one the
// order and the kept selection.
class DisegniElenco : public QObject {
 public:
  DisegniElenco(QWidget* vista, ui::MainWindow* w, int attese) : vista_(vista), w_(w), attese_(attese) {
    vista->installEventFilter(this);
  }
  ~DisegniElenco() override {
    if (vista_) vista_->removeEventFilter(this);
  }
  std::optional<Orologio::time_point> Prime, Tutte;
  int Disegni = 0, FuoriOrdine = 0, SelezionePersa = 0, RigheMassime = 0;
  std::optional<int32_t> Scelta;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Paint || Tutte) return false;
    const auto* righe = w_->Righe();
    const int n = righe->rowCount();
    if (n == 0) return false;
    o->event(e);  // painted now, so that the time is taken after it
    const auto ora = Orologio::now();
    ++Disegni;
    RigheMassime = std::max(RigheMassime, n);
    const auto& r = righe->Righe();
    for (size_t i = 1; i < r.size(); ++i)
      if (r[i - 1].Data.Ticks < r[i].Data.Ticks) {
        ++FuoriOrdine;
        break;
      }
    if (Scelta && Selezionata() != Scelta) ++SelezionePersa;
    if (!Prime) {
      Prime = ora;
      // What a person does as soon as rows show: pick one, which must stay picked as rows come.
      Scelta = r.back().Id;
      QMetaObject::invokeMethod(
          w_,
          [w = QPointer<ui::MainWindow>(w_)] {
            if (w)
              w->Elenco()->selectionModel()->setCurrentIndex(w->Righe()->index(w->Righe()->rowCount() - 1),
                                                             QItemSelectionModel::ClearAndSelect);
          },
          Qt::QueuedConnection);
    }
    if (n >= attese_) Tutte = ora;
    return true;
  }

 private:
  std::optional<int32_t> Selezionata() const {
    const QModelIndex i = w_->Elenco()->selectionModel()->currentIndex();
    const auto* r = w_->Righe()->Riga(i.row());
    if (!r || !w_->Elenco()->selectionModel()->isSelected(i)) return std::nullopt;
    return r->Id;
  }
  QPointer<QWidget> vista_;
  ui::MainWindow* w_;
  int attese_;
};

void RigheDuranteSync(benchmark::State& st) {
  bench::Applicazione();
  auto& env = bench::Env();
  if (!env.errore.empty()) {
    st.SkipWithError(env.errore.c_str());
    return;
  }
  const QByteArray profiloPrima = qgetenv("VELMARIS_PROFILO");
  const fs::path base = fs::path(env.dovecot.Cartella()) / "finestre";
  std::vector<double> prime, tutte;
  int giro = 0, disegni = 0, fuoriOrdine = 0, selezionePersa = 0;
  for (auto _ : st) {
    const fs::path dir = base / std::to_string(giro++);
    fs::create_directories(dir / "config");
    ::setenv("VELMARIS_PROFILO", (dir / "profilo").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    VelSettings imp{VelSettings::Predefinite()};
    VelStatoUi stato;
    stato.Ordina = VelColonna::Data;
    stato.Discendente = true;
    ui::VelUi::ImpostaStato(&stato);
    VelWorker worker;
    std::shared_ptr<VelPosta> posta;
    ui::MainWindow::Ambiente a;
    a.Impostazioni = &imp;
    a.StatoUi = &stato;
    a.Worker = &worker;
    a.CartellaConfig = dir / "config";
    a.CartellaArchivio = (dir / "archivio").string();
    a.CartellaDati = dir / "profilo" / "dati";
    a.ImpostaMotore(
        [](std::string file, const std::string& archivio, std::shared_ptr<IVelSegreti> segreti) {
          return std::make_shared<VelPosta>(std::move(file), archivio, std::move(segreti));
        },
        [&](std::shared_ptr<VelPosta> p) { posta = std::move(p); });
    auto w = std::make_unique<ui::MainWindow>(std::move(a));
    w->resize(1280, 800);
    w->show();
    while (!w->Avviato() || !posta) QApplication::processEvents(QEventLoop::AllEvents, 5);
    DisegniElenco d(w->Elenco()->viewport(), w.get(), env.messaggi);
    VelAccount conto;
    conto.Indirizzo = "testuser@example.test";
    conto.Nome = "Prova";
    conto.ServerImap = std::string("127.0.0.1");
    conto.PortaImap = env.dovecot.Imap;
    conto.Utente = std::string("testuser");
    conto.Sicurezza = OImapSicurezza::Nessuna;
    const auto t0 = Orologio::now();
    posta->GestioneAccount().Salva(conto, std::string("testpass"));
    const auto limite = t0 + std::chrono::seconds(120);
    while (!d.Tutte && Orologio::now() < limite) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!d.Prime || !d.Tutte) {
      st.SkipWithError(
          ("righe disegnate " + std::to_string(d.RigheMassime) + " di " + std::to_string(env.messaggi)).c_str());
      break;
    }
    auto ms = [&](Orologio::time_point t) { return std::chrono::duration<double, std::milli>(t - t0).count(); };
    prime.push_back(ms(*d.Prime));
    tutte.push_back(ms(*d.Tutte));
    st.SetIterationTime(tutte.back() / 1000);
    disegni += d.Disegni;
    fuoriOrdine += d.FuoriOrdine;
    selezionePersa += d.SelezionePersa;
    // The sync's end (durable and indexed) before the engine goes.
    while (w->InCorso() > 0 || worker.Occupati() > 0) QApplication::processEvents(QEventLoop::AllEvents, 5);
    w.reset();
    if (posta) posta->Dispose();
    QApplication::processEvents();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  if (profiloPrima.isEmpty()) ::unsetenv("VELMARIS_PROFILO");
  else ::setenv("VELMARIS_PROFILO", profiloPrima.constData(), 1);
  if (prime.empty()) return;
  auto mediana = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double p = mediana(prime), t = mediana(tutte);
  st.counters["prime_ms"] = p;
  st.counters["tutte_ms"] = t;
  st.counters["disegni"] = double(disegni) / double(prime.size());
  st.counters["fuori_ordine"] = fuoriOrdine;
  st.counters["selezione_persa"] = selezionePersa;
  st.SetLabel("first rows " + std::to_string(int(p)) + " ms (goal < 500: " + bench::Esito(p, 500) + "), all " +
              std::to_string(env.messaggi) + " " + std::to_string(int(t)) +
              " ms (goal < 2500: " + bench::Esito(t, 2500) + "); out of order " + std::to_string(fuoriOrdine) +
              ", selection lost " + std::to_string(selezionePersa) + "; no outside reference");
}

const bool registrati = [] {
  benchmark::RegisterBenchmark("RigheDuranteSync", RigheDuranteSync)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(3);
  return true;
}();

}  // namespace
}  // namespace vel
