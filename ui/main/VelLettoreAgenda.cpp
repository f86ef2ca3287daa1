// The reader pane's agenda and task actions: an event proposed from the message in the event
// editor (to answer it or to review it), and a task made of the message by the main window.
// Also where the action row's menus open.
#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include "calendar/VelAgendaMail.h"
#include "calendar/VelCalendario.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/main/MainWindow.h"
#include "ui/main/VelLettore.h"
#include "ui/windows/EventoWindow.h"

namespace vel::ui {

using namespace OAva;

// Builds the reader pane's agenda button and turns a chosen menu entry into an event editor filled
// from the message. Both entries pass through one member method, which takes the message on show
// and hands it to a static overload that depends on no pane state. That overload asks for the
// default calendar on the job queue, returns to the UI thread and opens the editor, and its task
// ends when the editor's does. The remaining methods pass the message to the main window as a task
// and place the row's menus on the screen.
QPushButton* VelLettore::MettiInAgenda() {
  auto* b = FontSize(Content(new QPushButton, "📅  " + T("MettiInAgenda", "Metti in agenda")), 12);
  b->setStyleSheet("padding: 3px 10px;");
  b->setObjectName("mettiInAgenda");
  menuAgenda_ = new QMenu(this);
  menuAgenda_->setObjectName("menuAgenda");
  auto* rispondere = menuAgenda_->addAction(Q(T("AgendaRispondereMenu", "Rispondere a questa mail")));
  rispondere->setObjectName("agendaRispondere");
  connect(rispondere, &QAction::triggered, this, [this] { AgendaRispondere(); });
  auto* rivedere = menuAgenda_->addAction(Q(T("AgendaRivedereMenu", "Rivedere questa mail")));
  rivedere->setObjectName("agendaRivedere");
  connect(rivedere, &QAction::triggered, this, [this] { AgendaRivedere(); });
  ConMenu(b, menuAgenda_);
  // Set only when nobody supplied a source before. The main window is looked up at each call, not
  // now, and without one the result is null, which makes the agenda action end without opening
  // anything.
  if (!Calendario) Calendario = [] { return MainWindow::Corrente() ? MainWindow::Corrente()->Calendario() : nullptr; };
  return b;
}

void VelLettore::AgendaRispondere() { MettiInAgendaAsync(0); }

void VelLettore::AgendaRivedere() { MettiInAgendaAsync(1); }

// tipo is 0 to answer and 1 to review. Failures stop here: they are logged, and AzioneFinita is
// raised after success and failure alike, provided the pane still exists.
void VelLettore::MettiInAgendaAsync(int tipo) {
  auto v = vista_;
  if (!v) return;
  auto t = MettiInAgendaAsync(window(), Calendario ? Calendario() : nullptr, coda_, *v, tipo, Adesso());
  t.Poi(VelPostaUi::Dispatcher(), [w = QPointer<VelLettore>(this)](VelTask<void> fine) {
    try {
      fine.Risultato();
    } catch (const std::exception& e) {
      VelLog::Errore("metti in agenda", e);
    }
    if (w) w->AzioneFinita.Solleva();
  });
}

// calendario and coda travel through the continuations as bare pointers, so both must outlive the
// whole chain. The owner window may go away, which is why it is held in a QPointer.
VelTask<void> VelLettore::MettiInAgendaAsync(QWidget* proprietario, VelCalendario* calendario, VelWorker& coda,
                                             const VelMessaggioVista& v, int tipo, ODataOra adesso) {
  auto promessa = std::make_shared<VelPromessa<void>>();
  auto fatto = promessa->Task();
  if (!calendario) {
    promessa->Valore();
    return fatto;
  }
  // The needed fields are copied here, so v is not used after this method returns.
  VelAgendaMail::Messaggio m{v.Oggetto, v.Da, v.Data};
  // The calendar list reads the store: off the UI thread.
  auto lista = coda.Run(
      VelPriorita::Utente, [calendario] { return VelAgendaMail::CalendarioPredefinito(calendario->Calendari()); }, {},
      "metti in agenda");
  lista.Poi(VelPostaUi::Dispatcher(), [promessa, calendario, lavori = &coda, m, tipo, adesso,
                                       p = QPointer<QWidget>(proprietario)](VelTask<std::optional<std::string>> t) {
    std::optional<std::string> id;
    try {
      id = t.Prendi();
    } catch (...) {
      return promessa->Errore(std::current_exception());
    }
    // Having no calendar is not an error: the user is told if the window is still there, and the
    // task completes normally without waiting for the box to close.
    if (!id) {
      if (p)
        (void)VelConferma::Mostra(p, T("MettiInAgenda", "Metti in agenda"),
                                  T("NessunCalendario", "Non c'è un calendario in cui mettere l'evento."));
      return promessa->Valore();
    }
    EventoWindow::ApriAsync(p, *calendario, *lavori,
                            [id = *id, m, tipo, adesso](VelCalendario& c) -> std::optional<VelEventoModifica> {
                              return VelAgendaMail::Evento(c, id, m, tipo == 1, adesso);
                            })
        .Poi(VelPostaUi::Dispatcher(), [promessa](VelTask<void> aperta) {
          try {
            aperta.Risultato();
            promessa->Valore();
          } catch (...) {
            promessa->Errore(std::current_exception());
          }
        });
  });
  return fatto;
}

void VelLettore::InAttivitaClic() {
  if (!vista_ || vista_->Id <= 0) return;
  if (auto* w = MainWindow::Corrente()) w->TrasformaInAttivita(*vista_);
}

// QRect's right() and bottom() are the last pixels inside, hence each + 1. On a screen 1000 high
// starting at 0, a button at top 960 and 30 high gives y = 990; a menu 200 high would end at 1190,
// so it goes up to 960 - 200 = 760. If it fits on neither side it stays below.
QPoint VelLettore::PosizioneMenu(const QRect& bottone, const QSize& menu, const QRect& schermo,
                                 Qt::LayoutDirection direzione) {
  int x = direzione == Qt::RightToLeft ? bottone.right() + 1 - menu.width() : bottone.left();
  int y = bottone.bottom() + 1;
  // Above the button when it does not fit below, as long as it fits there.
  if (y + menu.height() > schermo.bottom() + 1 && bottone.top() - menu.height() >= schermo.top())
    y = bottone.top() - menu.height();
  // The left edge is applied last, so a menu wider than the screen starts at the left edge and
  // loses its right end.
  x = std::max(schermo.left(), std::min(x, schermo.right() + 1 - menu.width()));
  return {x, y};
}

void VelLettore::ApriMenu(QPushButton* bottone, QMenu* menu) {
  const QRect rettangolo(bottone->mapToGlobal(QPoint(0, 0)), bottone->size());
  QScreen* s = bottone->screen() ? bottone->screen() : QGuiApplication::primaryScreen();
  // With no screen known, the huge rectangle keeps PosizioneMenu from moving or flipping the menu.
  const QRect schermo = s ? s->availableGeometry() : QRect(-100000, -100000, 200000, 200000);
  // The menu is filled as it opens (the snooze times count from now): placed once its size is known.
  menu->popup(rettangolo.bottomLeft() + QPoint(0, 1));
  menu->move(PosizioneMenu(rettangolo, menu->size(), schermo, bottone->layoutDirection()));
}

// Connected by hand instead of through QPushButton::setMenu, so that the placing goes through
// ApriMenu.
void VelLettore::ConMenu(QPushButton* bottone, QMenu* menu) {
  connect(bottone, &QPushButton::clicked, this, [this, bottone, menu] { ApriMenu(bottone, menu); });
}

}  // namespace vel::ui
