#include "ui/main/FinestraStrumento.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "ui/kit/OAva.h"
#include "ui/kit/VelUi.h"

namespace vel::ui {

using namespace OAva;

FinestraStrumento::FinestraStrumento(const std::string& titolo, QSize dimensione, QSize minima, QWidget* proprietario)
    : QWidget(proprietario, Qt::Window), titolo_(titolo) {
  VelUi::Finestra(this, titolo + " · Velmaris");
  resize(dimensione);
  setMinimumSize(minima);
  if (proprietario) move(proprietario->geometry().center() - rect().center());
}

void FinestraStrumento::Contenuto(QWidget* corpo) {
  auto* pannello = Margin(VelUi::Pannello(Q(titolo_).toUpper().toStdString(), Margin(corpo, 16, 4, 16, 16)), 12);
  auto* radice = new QVBoxLayout(this);
  radice->setContentsMargins(0, 0, 0, 0);
  radice->addWidget(pannello);
}

void FinestraStrumento::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (caricata_) return;
  caricata_ = true;
  Carica();
}

QPushButton* FinestraStrumento::Bottone(const std::string& testo, const char* nome) {
  auto* b = Content(new QPushButton, testo);
  b->setStyleSheet("padding: 4px 12px;");
  b->setObjectName(nome);
  return b;
}

}  // namespace vel::ui
