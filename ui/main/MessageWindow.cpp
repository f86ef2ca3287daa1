/*
 * Shows one message in a window of its own, built around a reader pane. Apri reads the message in
 * a job and creates the window only when the result is back, while the constructor takes a message
 * already read. The job queue is held by reference throughout, so it has to outlive both the
 * pending read and the window.
 */
#include "ui/main/MessageWindow.h"

#include <QKeyEvent>
#include <QPointer>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "core/VelWorker.h"
#include "engine/messaggi/VelLetture.h"
#include "ui/kit/OAva.h"
#include "ui/kit/OLayout.h"
#include "ui/kit/OTestoMostrabile.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelTasti.h"
#include "ui/kit/VelUi.h"

namespace vel::ui {

using namespace OAva;

MessageWindow::MessageWindow(VelLettore::Messaggio messaggio, VelWorker& coda, QWidget* proprietario,
                             VelLettore::Parti parti, VelSettings* impostazioni)
    : QWidget(proprietario, Qt::Window) {
  VelUi::Finestra(this, S(OTestoMostrabile::Riga(messaggio.Oggetto)) + " · Velmaris");
  resize(860, 640);
  // Placed over the centre of the owner's window: 430 and 320 are half of the 860 by 640 set
  // above.
  if (proprietario) {
    QRect p = proprietario->window()->frameGeometry();
    move(p.center() - QPoint(430, 320));
  }
  lettore_ = new VelLettore(coda);
  lettore_->Collega(std::move(parti), impostazioni);
  lettore_->Mostra(std::move(messaggio));
  // The card fills the window.
  auto* l = new ODockLayout(this);
  l->addWidget(Margin(VelUi::Pannello(OTranslate::T("PannelloAnteprima", "ANTEPRIMA"), lettore_), 12));
  VelUi::Ricorda(this, "lettura");
}

void MessageWindow::keyPressEvent(QKeyEvent* e) {
  if (VelTasti::Premuto(VelTasti::Chiudi, *e)) {
    close();
    return;
  }
  QWidget::keyPressEvent(e);
}

void MessageWindow::Apri(QWidget* proprietario, VelLettore::Parti parti, VelWorker& coda, int32_t id,
                         std::function<void(MessageWindow*)> aperta, VelSettings* impostazioni) {
  if (!parti.Letture) return;
  auto lettura = coda.Run(
      VelPriorita::Utente, [letture = parti.Letture, id] { return letture->Leggi(id); }, {}, "lettura della mail");
  // The owner may be closed while the read runs; the callback then finds null and opens nothing.
  QPointer<QWidget> p(proprietario);
  lettura.Poi(VelPostaUi::Dispatcher(),
              [p, &coda, parti, impostazioni, aperta = std::move(aperta)](VelTask<VelLettore::Messaggio> t) {
                if (!p) return;
                try {
                  // Prendi throws if the read failed, before any window exists, so the user gets
                  // the notice and no empty window. The window deletes itself on closing, so a
                  // caller that keeps the pointer passed to aperta must watch for that.
                  auto* w = new MessageWindow(t.Prendi(), coda, p, parti, impostazioni);
                  w->setAttribute(Qt::WA_DeleteOnClose);
                  w->show();
                  if (aperta) aperta(w);
                } catch (const std::exception& e) {
                  VelLog::Errore("apertura della mail", e);
                  VelConferma::Mostra(p, OTranslate::T("ApriLaMail", "Apri la mail"), e.what());
                }
              });
}

}  // namespace vel::ui
