// Calendar reminders in the main window: every 30 s what fell due since the last look, one sound
// for the lot, a system notification each when wanted, one pop-up each; snoozed ones come back when
// their time has come. Each reminder is shown once per run.
#include <QPointer>

#include "calendar/VelCalendario.h"
#include "core/VelLog.h"
#include "core/VelWorker.h"
#include "core/records/VelSettings.h"
#include "platform/VelSuono.h"
#include "ui/kit/VelNotifiche.h"
#include "ui/main/MainWindow.h"
#include "ui/windows/EventoWindow.h"
#include "ui/windows/PromemoriaWindow.h"

namespace vel::ui {

void MainWindow::PreparaPromemoria() {
  ultimoControlloPromemoria_ = Orologio();
  timerPromemoria_.setInterval(30000);
  connect(&timerPromemoria_, &QTimer::timeout, this, [this] { ControllaPromemoria(); });
  timerPromemoria_.start();
}

void MainWindow::ControllaPromemoria() {
  VelCalendario* cal = calendario_.get();
  if (!cal || !amb_.Worker) return;
  const ODataOraOffset da = ultimoControlloPromemoria_, adesso = Orologio();
  ultimoControlloPromemoria_ = adesso;
  auto lavoro = amb_.Worker->Run(
      VelPriorita::Sfondo, [cal, da, adesso] { return cal->Promemoria(da, adesso, true); }, {}, "promemoria");
  Dopo(lavoro, [this, adesso](VelTask<std::vector<VelPromemoria>> t) {
    std::vector<VelPromemoria> trovati;
    try {
      trovati = t.Prendi();
    } catch (const std::exception& e) {
      // This window's reminders are not asked for again; the next check goes on from here.
      VelLog::Errore("promemoria", e);
      return;
    }
    std::vector<VelPromemoria> dovuti;
    for (auto& p : trovati)
      if (promemoriaMostrati_.insert(p.Chiave()).second) dovuti.push_back(std::move(p));
    std::erase_if(promemoriaRinviati_, [&](const auto& r) {
      if (r.second > adesso) return false;
      dovuti.push_back(r.first);
      return true;
    });
    if (std::any_of(dovuti.begin(), dovuti.end(), [](const VelPromemoria& p) { return p.Suono; })) {
      ++suoniPromemoria_;
      VelSuono::Suona(amb_.Impostazioni->SuonoPromemoria());
    }
    QPointer<MainWindow> w(this);
    for (const auto& p : dovuti) {
      if (amb_.Impostazioni->NotificheSistema()) {
        promemoriaNotificati_.insert_or_assign(p.Chiave(), p.Occorrenza);
        VelNotifiche::Mostra(p.Occorrenza.Titolo, PromemoriaWindow::Quando(p.Occorrenza), p.Chiave());
      }
      auto* f = new PromemoriaWindow(
          p,
          [w, o = p.Occorrenza] {
            if (w) w->ApriEvento(o);
          },
          [w, p](ODurata d) {
            if (!w) return;
            ODataOraOffset ora = w->Orologio();
            w->promemoriaRinviati_.emplace_back(p, ODataOraOffset{ora.Ticks + d.Ticks, ora.OffsetMinuti});
          });
      f->setAttribute(Qt::WA_DeleteOnClose);
      f->show();
    }
  });
}

void MainWindow::ApriEvento(const VelOccorrenza& o) {
  VelCalendario* cal = calendario_.get();
  if (!cal || !amb_.Worker) return;
  // The event opens over the calendar tab, where its change shows.
  MostraCalendario();
  std::optional<ODataOra> originale = o.Ricorrente ? std::optional(o.Originale) : std::nullopt;
  EventoWindow::ApriAsync(this, *cal, *amb_.Worker, [o, originale](VelCalendario& c) {
    return c.PerModifica(o.Calendario, o.Uid, originale);
  }).Poi(VelPostaUi::Dispatcher(), [](VelTask<void> t) {
    try {
      t.Risultato();
    } catch (const std::exception& e) {
      VelLog::Errore("apertura dell'evento", e);
    }
  });
}

}  // namespace vel::ui
