// The update offer in the status bar: hidden until a check finds a version for the site or an
// update becomes ready; then it stays for the run, a ready update replacing a site offer.
#include <QApplication>
#include <QPointer>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/VelInfo.h"
#include "core/VelLog.h"
#include "core/records/VelSettings.h"
#include "platform/VelApri.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelUi.h"
#include "ui/main/MainWindow.h"
#include "ui/windows/ComposeWindow.h"

namespace vel::ui {

namespace {
// Two sources feed one status-bar button: an update the updater reports as ready, and a check that
// can merely announce a newer version. PreparaAggiornamenti has to run first, because it creates
// the button the other methods write to. The flag aggiornamentoDalSito_ records which offer the
// button carries, and Aggiorna reads it to choose between opening the site and starting the
// installation. Two timers ask for automatic checks, which ControllaAggiornamenti may decline; a
// manual check skips those conditions.
constexpr int64_t kAttesaControllo = 20 * kTicksPerOra;
}  // namespace

void MainWindow::PreparaAggiornamenti() {
  pulsanteAggiornamento_ = VelUi::PulsantePrincipale("", [this] { Aggiorna(); });
  pulsanteAggiornamento_->setObjectName("aggiornamento");
  pulsanteAggiornamento_->hide();
  // Without an updater the button still exists, hidden, so a manual check can write a site offer
  // on it; the timers are not started.
  if (!amb_.Aggiornamenti) return;
  // Raised on the checking thread: the window is reached through the UI thread only.
  iscrizioneAggiornamenti_ =
      amb_.Aggiornamenti->DiventatoPronto.Iscrivi([w = QPointer<MainWindow>(this)](const VelAggiornamentoPronto&) {
        QMetaObject::invokeMethod(
            qApp,
            [w] {
              if (w) w->MostraAggiornamentoPronto();
            },
            Qt::QueuedConnection);
      });
  // An hourly tick is not an hourly check: ControllaAggiornamenti declines until kAttesaControllo
  // has passed since the recorded one.
  timerAggiornamenti_.setInterval(3600 * 1000);
  connect(&timerAggiornamenti_, &QTimer::timeout, this, [this] { ControllaAggiornamenti(false); });
  timerAggiornamenti_.start();
  primoControlloAggiornamenti_.setSingleShot(true);
  primoControlloAggiornamenti_.setInterval(60 * 1000);
  connect(&primoControlloAggiornamenti_, &QTimer::timeout, this, [this] { ControllaAggiornamenti(false); });
  primoControlloAggiornamenti_.start();
  // An update made ready before this window existed is offered at once.
  MostraAggiornamentoPronto();
}

// Returns the running check so that a caller can follow it; nullopt means none was started.
std::optional<VelTask<VelControlloAggiornamenti>> MainWindow::ControllaAggiornamenti(bool manuale) {
  if (!amb_.ControllaAggiornamenti || !amb_.Impostazioni) return std::nullopt;
  if (!manuale) {
    // A build without an update feed has nothing to look at.
    if (amb_.Aggiornamenti && !amb_.Aggiornamenti->HaElenco()) return std::nullopt;
    if (!amb_.Impostazioni->AggiornamentiAutomatici()) return std::nullopt;
    auto ultimo = amb_.Impostazioni->UltimoControlloAggiornamenti();
    // Last check at 08:00: at 03:00 the next day 19 hours have passed and nothing runs, at 04:00
    // exactly 20 have and the check goes ahead. With no recorded check it runs at once.
    if (ultimo && ODataOraOffset::Adesso().Ticks - ultimo->Ticks < kAttesaControllo) return std::nullopt;
  }
  auto lavoro = amb_.ControllaAggiornamenti();
  Dopo(lavoro, [this](VelTask<VelControlloAggiornamenti> t) {
    VelControlloAggiornamenti e;
    try {
      e = t.Prendi();
    } catch (const std::exception& x) {
      VelLog::Errore("controllo degli aggiornamenti", x);
      return;
    }
    // Pronto is asked here, after the check, so an update that became ready meanwhile is not
    // covered by a site offer.
    if (e.Esito != VelEsitoAggiornamento::SoloAvviso || (amb_.Aggiornamenti && amb_.Aggiornamenti->Pronto())) return;
    aggiornamentoDalSito_ = true;
    pulsanteAggiornamento_->setText(Q(formato::Componi(
        OTranslate::Cultura(), T("AggiornamentoDalSito", "Disponibile la versione {0}: scaricala dal sito"),
        {VelInfo::Leggibile(e.Versione)})));
    pulsanteAggiornamento_->setToolTip(Q(!e.Note.empty() ? e.Note : amb_.Sito));
    pulsanteAggiornamento_->show();
  });
  return lavoro;
}

void MainWindow::MostraAggiornamentoPronto() {
  // The updater is asked again instead of passing the event's data along, so the same method
  // serves the event and the call at start-up.
  auto pronto = amb_.Aggiornamenti ? amb_.Aggiornamenti->Pronto() : std::nullopt;
  if (!pronto) return;
  // Left set by an earlier site offer, it would make the click open the site instead of
  // installing.
  aggiornamentoDalSito_ = false;
  pulsanteAggiornamento_->setText(
      Q(formato::Componi(OTranslate::Cultura(), T("AggiornamentoPronto", "Aggiornamento pronto: {0} · Riavvia"),
                         {VelInfo::Leggibile(pronto->Versione)})));
  pulsanteAggiornamento_->setToolTip(Q(pronto->Note));
  pulsanteAggiornamento_->show();
}

void MainWindow::Aggiorna() {
  if (aggiornamentoDalSito_) {
    if (!amb_.Sito.empty()) VelApri::Url(amb_.Sito);
    return;
  }
  if (!amb_.Aggiornamenti) return;
  // Nothing is installed while a message is being written.
  for (auto* f : QApplication::topLevelWidgets()) {
    // A hidden compose window does not hold the update back; the first visible one does.
    auto* scrittura = dynamic_cast<ComposeWindow*>(f);
    if (!scrittura || !scrittura->isVisible()) continue;
    VelConferma::Mostra(
        this, T("AggiornamentoTitolo", "Aggiornamento"),
        T("ChiudiScritturaPrimaDiAggiornare",
          "Prima di aggiornare chiudi i messaggi che stai scrivendo (invia o salva la bozza): poi premi "
          "di nuovo il pulsante."))
        .Poi(VelPostaUi::Dispatcher(), [s = QPointer<ComposeWindow>(scrittura)](VelTask<bool>) {
          // The compose window may have been closed while the dialog was up.
          if (!s) return;
          s->raise();
          s->activateWindow();
        });
    return;
  }
  if (amb_.Aggiornamenti->AvviaInstallazione()) {
    VelLog::Info("installazione dell'aggiornamento avviata: chiusura");
    QCoreApplication::quit();
    return;
  }
  Stato(T("AggiornamentoNonAvviato", "L'aggiornamento non è partito: i dettagli sono nel registro."));
}

}  // namespace vel::ui
