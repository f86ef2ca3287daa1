#include "ui/windows/OEspansore.h"

#include "ui/kit/OAva.h"

namespace vel::ui {

using namespace OAva;

OEspansore::OEspansore(std::string_view titolo, QWidget* contenuto, bool aperto, QWidget* parent)
    : QWidget(parent), intestazione_(new QToolButton), contenuto_(contenuto) {
  intestazione_->setText(Q(titolo));
  intestazione_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  intestazione_->setAutoRaise(true);
  intestazione_->setCheckable(true);
  intestazione_->setAccessibleName(Q(titolo));
  auto* l = new OStackLayout(Qt::Vertical, this);
  l->addWidget(HAlign(intestazione_, OAllinea::Inizio));
  l->addWidget(contenuto_);
  QObject::connect(intestazione_, &QToolButton::toggled, this, [this](bool a) { Apri(a); });
  Apri(aperto);
}

void OEspansore::Apri(bool aperto) {
  if (intestazione_->isChecked() != aperto) intestazione_->setChecked(aperto);
  intestazione_->setArrowType(aperto ? Qt::DownArrow
                                     : (layoutDirection() == Qt::RightToLeft ? Qt::LeftArrow : Qt::RightArrow));
  contenuto_->setVisible(aperto);
  updateGeometry();
}

}  // namespace vel::ui
