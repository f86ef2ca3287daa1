#include "ui/windows/SchedaScorrevole.h"

#include <QScrollArea>

#include "ui/kit/OAva.h"
#include "ui/kit/OLayout.h"
#include "ui/kit/VelUi.h"

namespace vel::ui {

QScrollArea* SchedaScorrevole(QWidget* finestra, std::string_view titolo, QWidget* colonna) {
  auto* scorrimento = new QScrollArea;
  scorrimento->setWidgetResizable(true);
  scorrimento->setFrameShape(QFrame::NoFrame);
  scorrimento->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The column's own margin holds only inside one of the kit's panels.
  auto* dentro = OAva::Children(OAva::DockPanel(), {colonna});
  scorrimento->setWidget(dentro);
  scorrimento->viewport()->setAutoFillBackground(false);
  dentro->setAutoFillBackground(false);
  colonna->setAutoFillBackground(false);
  // A dock's last child fills it: a stack would leave the card at its natural height.
  auto* radice = new ODockLayout(finestra);
  radice->addWidget(OAva::Margin(VelUi::Pannello(titolo, scorrimento), 12));
  return scorrimento;
}

}  // namespace vel::ui
