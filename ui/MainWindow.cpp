#include "ui/MainWindow.h"

#include "core/OTranslate.h"
#include "core/VelInfo.h"
#include "ui/AboutWindow.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelIcone.h"
#include "ui/kit/VelUi.h"

namespace vel::ui {

using namespace OAva;

namespace {
MainWindow* gCorrente = nullptr;
// "i" in a circle.
constexpr std::string_view kIconaInfo =
    "M12 2a10 10 0 1 0 0 20a10 10 0 1 0 0-20zm0 2a8 8 0 1 1 0 16a8 8 0 1 1 0-16zm-1 3h2v2h-2zm0 4h2v6h-2z";
}  // namespace

MainWindow::MainWindow() {
  gCorrente = this;
  VelUi::Finestra(this, "Velmaris " + VelInfo::Leggibile(VelInfo::Versione()));
  setMinimumSize(720, 480);
  resize(1280, 820);

  auto* logo = new QLabel;
  logo->setPixmap(
      VelUi::Immagine("velmaris-icon-64.png").scaled(26, 26, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  auto* marchio = new OTestoSfumato("VELMARIS", VelTheme::SfumaturaLogo());
  ImpostaFont(marchio, 17, 300);
  marchio->ImpostaSpaziatura(4);
  auto* info = VelIcone::Pulsante(kIconaInfo, OTranslate::T("Informazioni", "Informazioni"), [this] {
    auto* a = new AboutWindow(this);
    a->setAttribute(Qt::WA_DeleteOnClose);
    a->setWindowModality(Qt::WindowModal);
    a->show();
  });
  info->setObjectName("informazioni");
  auto* testa = new OBordo;
  testa->ImpostaSfondo(VelTheme::Notte);
  testa->ImpostaImbottitura({14, 8, 10, 8});
  testa->ImpostaFiglio(Children(
      DockPanel(), {Dock(info, OLato::Right), VAlign(Dock(Margin(logo, 0, 0, 10, 0), OLato::Left), OAllinea::Centro),
                    VAlign(HAlign(marchio, OAllinea::Inizio), OAllinea::Centro)}));
  auto* riga = new OBordo;
  riga->setFixedHeight(1);
  riga->ImpostaSfondo(VelTheme::SfumaturaLogo());

  stato_ = Resource(FontSize(TextBlock(OTranslate::T("Pronto", "Pronto")), 12), OProprieta::Primo, "VelTestoTenue");
  auto* barra = Resource(new OBordo, OProprieta::Sfondo, "VelBarraStato");
  barra->ImpostaImbottitura({12, 4, 12, 4});
  barra->ImpostaFiglio(stato_);

  auto* area = Resource(new QWidget, OProprieta::Sfondo, "VelSfondo");
  area->setObjectName("areaLavoro");
  auto* radice = new ODockLayout(this);
  radice->addWidget(Dock(testa, OLato::Top));
  radice->addWidget(Dock(riga, OLato::Top));
  radice->addWidget(Dock(barra, OLato::Bottom));
  radice->addWidget(area);
  VelUi::Ricorda(this, "principale");
}

MainWindow::~MainWindow() {
  if (gCorrente == this) gCorrente = nullptr;
}

MainWindow* MainWindow::Corrente() { return gCorrente; }

void MainWindow::Stato(const std::string& testo) { stato_->setText(Q(testo)); }

}  // namespace vel::ui
