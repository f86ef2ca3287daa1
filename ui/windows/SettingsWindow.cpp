#include "ui/windows/SettingsWindow.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/OTranslate.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelUi.h"
#include "ui/windows/RubricheMotore.h"

namespace vel::ui {

using namespace OAva;

SettingsWindow::SettingsWindow(std::shared_ptr<VelPosta> posta, VelWorker& worker, QWidget* parent)
    : QWidget(parent), posta_(std::move(posta)), worker_(worker) {
  rubriche_ = RubricheMotore(posta_);
  VelUi::Finestra(this, "Velmaris · " + OTranslate::T("Impostazioni", "Impostazioni"));
  scorrimento_ = new QScrollArea;
  scorrimento_->setWidgetResizable(true);
  scorrimento_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scorrimento_->setFrameShape(QFrame::NoFrame);
  auto* radice = new QVBoxLayout(this);
  radice->setContentsMargins(0, 0, 0, 0);
  radice->addWidget(scorrimento_);
}

void SettingsWindow::Mostra(const std::optional<std::string>& sezione) {
  if (!sezione) return;
  QWidget* pagina = nullptr;
  if (*sezione == "Account") pagina = SezioneAccount();
  if (*sezione == "Rubrica") pagina = SezioneRubrica();
  if (!pagina) return;
  corrente_ = sezione;
  std::string titolo = OTranslate::T("Sezione" + *sezione, *sezione);
  auto* scheda = Margin(VelUi::Pannello(S(Q(titolo).toUpper()), pagina), 12);
  auto* contenuto = new QWidget;
  auto* l = new OStackLayout(Qt::Vertical, contenuto);
  l->addWidget(scheda);
  contenuto->setAutoFillBackground(false);
  delete scorrimento_->takeWidget();
  scorrimento_->setWidget(contenuto);
  scorrimento_->viewport()->setAutoFillBackground(false);
  pagina_ = pagina;
  ++costruite_;
}

QWidget* SettingsWindow::Sezione() { return Margin(Stack(Qt::Vertical, 8), 18, 6, 18, 18); }

QLabel* SettingsWindow::Nota(std::string_view testo) {
  return Resource(Wrap(FontSize(TextBlock(testo), 12.5)), OProprieta::Primo, "VelTestoTenue");
}

QWidget* SettingsWindow::Testo(std::string_view testo) {
  return Margin(Resource(Wrap(FontSize(TextBlock(testo), 13)), OProprieta::Primo, "VelTestoTenue"), 18, 6, 18, 18);
}

}  // namespace vel::ui
