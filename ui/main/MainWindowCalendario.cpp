// The calendar tab: the calendar service made at start-up, the view made the first time the tab shows.
#include <QStackedWidget>

#include "calendar/VelCalendario.h"
#include "core/OLog.h"
#include "core/VelWorker.h"
#include "engine/VelPosta.h"
#include "ui/kit/OAva.h"
#include "ui/main/MainWindow.h"
#include "ui/main/OScheda.h"
#include "ui/views/CalendarioVista.h"

namespace vel::ui {

using namespace OAva;

void MainWindow::AvviaCalendario() {
  if (amb_.Calendario) {
    // The caller's service, which it keeps alive longer than this window.
    calendario_ = std::shared_ptr<VelCalendario>(amb_.Calendario, [](VelCalendario*) {});
    CalendarioAlMotore();
    return;
  }
  // Never a default folder: a window without its own data folder must not open the user's calendar.
  if (amb_.CartellaDati.empty()) return;
  auto segreti = posta_->Segreti;
  auto lavoro = amb_.Worker->Run(
      VelPriorita::Visibile,
      [segreti, cartella = amb_.CartellaDati / "calendario"] {
        auto c = std::make_shared<VelCalendario>(cartella);
        c->Segreti = segreti;
        return c;
      },
      {}, "apertura del calendario");
  Dopo(lavoro, [this](VelTask<std::shared_ptr<VelCalendario>> t) {
    try {
      calendario_ = t.Prendi();
    } catch (const std::exception& e) {
      OLog::Log(std::string("avvio: calendario non aperto: ") + e.what());
    }
    CalendarioAlMotore();
  });
}

void MainWindow::CalendarioAlMotore() {
  // Invitations received by mail are read against it (the answer given) and go into it.
  if (posta_ && calendario_) posta_->Calendario = calendario_.get();
}

void MainWindow::MostraCalendario() {
  if (!calendario_ || !amb_.Worker) return;
  for (auto* s : {schedaPosta_, schedaAttivita_, schedaChat_}) s->Attiva(false);
  schedaCalendario_->Attiva(true);
  if (!vistaCalendario_) {
    vistaCalendario_ = new CalendarioVista(*calendario_, *amb_.Worker, amb_.Impostazioni);
    vistaCalendario_->setObjectName("vistaCalendario");
    auto* sfondo = Resource(Children(DockPanel(), {vistaCalendario_}), OProprieta::Sfondo, "VelSfondo");
    corpoSchede_->addWidget(sfondo);
    corpoSchede_->setCurrentWidget(sfondo);
    return;
  }
  corpoSchede_->setCurrentWidget(vistaCalendario_->parentWidget());
  vistaCalendario_->Aggiorna();
}

}  // namespace vel::ui
