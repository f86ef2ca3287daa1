#include "ui/main/MessageWindow.h"

#include <QKeyEvent>
#include <QPointer>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "ui/kit/OAva.h"
#include "ui/kit/OLayout.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelTasti.h"
#include "ui/kit/VelUi.h"

namespace vel::ui {

using namespace OAva;

MessageWindow::MessageWindow(VelLettore::Messaggio messaggio, VelWorker& coda, QWidget* proprietario,
                             std::shared_ptr<VelPosta> posta, VelSettings* impostazioni)
    : QWidget(proprietario, Qt::Window) {
  VelUi::Finestra(this, messaggio.Oggetto + " · Velmaris");
  resize(860, 640);
  if (proprietario) {
    QRect p = proprietario->window()->frameGeometry();
    move(p.center() - QPoint(430, 320));
  }
  lettore_ = new VelLettore(coda);
  lettore_->Collega(std::move(posta), impostazioni);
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

}  // namespace vel::ui
