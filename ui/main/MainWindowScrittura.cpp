// The main window's side of writing: opening the compose window and taking its outcomes.
#include <QPointer>

#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "ui/main/MainWindow.h"
#include "ui/windows/ComposeWindow.h"
#include "ui/windows/McpConfermaWindow.h"

namespace vel::ui {

// The environment is handed to the compose window class as a whole, so its callbacks may be called
// after this window has gone. They hold a QPointer and look up posta_ at each call, which also
// lets an engine that arrives later be used.
void MainWindow::PreparaScrittura() {
  QPointer<MainWindow> io(this);
  ComposeWindow::Ambiente a;
  a.Worker = amb_.Worker;
  a.Impostazioni = amb_.Impostazioni;
  a.Parti = [io] { return io && io->posta_ ? io->posta_->Composizione : ComposeWindow::Parti{}; };
  a.PartiImpostazioni = [io] { return io && io->posta_ ? io->posta_->Impostazioni : SettingsWindow::Parti{}; };
  a.InvioProgrammato = [io](const RisultatoInvio& r) {
    if (io) io->InvioProgrammato(r);
  };
  ComposeWindow::ImpostaAmbiente(std::move(a));
  McpConfermaWindow::ImpostaPrincipale([io]() -> QWidget* { return io.data(); });
}

namespace {
// Reports a failed opening. The log entry is written even if the window has closed; the status
// line needs it alive.
void Aperta(QPointer<MainWindow> io, VelTask<void> t) {
  t.Poi(VelPostaUi::Dispatcher(), [io](VelTask<void> fine) {
    try {
      fine.Risultato();
    } catch (const std::exception& e) {
      VelLog::Errore("finestra di scrittura", e);
      if (io) io->Stato(e.what());
    }
  });
}
}  // namespace

void MainWindow::Scrivi() {
  if (!posta_) return;
  std::string cartella = cartellaCorrente_;
  Aperta(this, ComposeWindow::ApriAsync(this, [cartella](VelScrittura& s) {
           // With no folder open the draft is created without one.
           return s.NuovaBozza(cartella.empty() ? std::nullopt : std::optional<std::string>(cartella));
         }));
}

void MainWindow::ScriviDa(scrittura::Da tipo, std::optional<int32_t> id) {
  // A given id wins over the selected message; with neither, nothing opens.
  if (!id) id = IdSelezionato();
  if (!posta_ || !id) return;
  Aperta(this, ComposeWindow::ApriAsync(this, scrittura::Costruttore(tipo, *id)));
}

}  // namespace vel::ui
