#include "ui/AboutWindow.h"

#include <QKeyEvent>
#include <QPushButton>

#include "core/OTranslate.h"
#include "core/VelInfo.h"
#include "core/VelManuale.h"
#include "platform/VelApri.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelTasti.h"
#include "ui/kit/VelUi.h"

namespace vel::ui {

using namespace OAva;

namespace {
// Closes on the closing gesture (Esc).
class FinestraTasti : public QDialog {
 public:
  using QDialog::QDialog;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (VelTasti::Premuto(VelTasti::Chiudi, *e)) {
      close();
      return;
    }
    QDialog::keyPressEvent(e);
  }
};

void Centra(QWidget* w, QWidget* proprietario) {
  if (!proprietario) return;
  QRect p = proprietario->window()->frameGeometry();
  w->move(p.center() - QPoint(w->width() / 2, w->height() / 2));
}
}  // namespace

AboutWindow::AboutWindow(QWidget* proprietario) : QDialog(proprietario) {
  VelUi::Finestra(this, OTranslate::T("Informazioni", "Informazioni"), "VelPannello");
  setFixedSize(420, 400);
  auto* logo = new QLabel;
  logo->setPixmap(
      VelUi::Immagine("velmaris-icon-128.png").scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  logo->setFixedSize(96, 96);
  auto* nome = new OTestoSfumato("VELMARIS", VelTheme::SfumaturaLogo());
  ImpostaFont(nome, 28, 300);
  nome->ImpostaSpaziatura(6);
  auto* versione = TextBlock(OTranslate::T("ImpVersione", "Versione") + " " + VelInfo::Leggibile(VelInfo::Versione()));
  versione->setAlignment(Qt::AlignHCenter);
  auto* nota = TextBlock(OTranslate::T("AboutNota", "Posta, calendari, contatti e chat sul tuo computer."));
  nota->setAlignment(Qt::AlignHCenter);
  nota->setWordWrap(true);
  auto* manuale = OnClick(Content(new QPushButton, OTranslate::T("ManualePulsante", "Manuale")), [] { ApriManuale(); });
  auto* tasti = OnClick(Content(new QPushButton, OTranslate::T("TastiRapidi", "Tasti rapidi") + "…"),
                        [this] { MostraTasti(this); });
  auto* chiudi = OnClick(Content(new QPushButton, OTranslate::T("Chiudi", "Chiudi")), [this] { close(); });
  auto* riga =
      Margin(HAlign(Children(Stack(Qt::Horizontal, 8), {manuale, tasti, chiudi}), OAllinea::Centro), 0, 18, 0, 0);
  auto* pila = Margin(HAlign(Stack(Qt::Vertical, 4), OAllinea::Centro), 24, 28, 24, 20);
  Children(pila, {Margin(HAlign(logo, OAllinea::Centro), 0, 0, 0, 10), HAlign(nome, OAllinea::Centro),
                  Resource(Margin(HAlign(FontSize(versione, 13), OAllinea::Centro), 0, 10, 0, 22), OProprieta::Primo,
                           "VelTesto"),
                  Resource(FontSize(nota, 10.5), OProprieta::Primo, "VelTestoTenue"), riga});
  auto* radice = new OStackLayout(Qt::Vertical, this);
  radice->addWidget(pila);
  Centra(this, proprietario);
}

bool AboutWindow::ApriManuale() {
  if (auto pagina = VelManuale::Percorso(OTranslate::Lingua())) return VelApri::File(pagina->string());
  return VelApri::Url(kPaginaProdotto);
}

QDialog* AboutWindow::MostraTasti(QWidget* proprietario) {
  auto* w = new FinestraTasti(proprietario);
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->setWindowModality(Qt::WindowModal);
  VelUi::Finestra(w, OTranslate::T("TastiRapidi", "Tasti rapidi"));
  auto* griglia = Margin(Grid("", "Auto,16,*,16,Auto"), 18, 4, 18, 8);
  const auto& elenco = VelTasti::Elenco();
  std::vector<OTraccia> righe(elenco.size(), OTraccia{OTraccia::Auto, 1});
  static_cast<OGridLayout*>(griglia->layout())->ImpostaRighe(righe);
  int r = 0;
  for (const auto& t : elenco) {
    auto cella = [&](const std::string& testo, double dimensione, int colonna, const char* chiave) {
      auto* tb = Resource(Margin(FontSize(TextBlock(testo), dimensione), 0, 3, 0, 3), OProprieta::Primo, chiave);
      return Row(Column(tb, colonna, 1), r, 1);
    };
    Children(griglia, {FontWeight(cella(VelTasti::Testo(t.Gesto), 13, 0, "VelTesto"), 600),
                       cella(t.Azione, 13, 2, "VelTesto"), cella(t.Dove, 12, 4, "VelTestoTenue")});
    ++r;
  }
  auto* chiudi = Margin(
      HAlign(OnClick(Content(new QPushButton, OTranslate::T("Chiudi", "Chiudi")), [w] { w->close(); }), OAllinea::Fine),
      18, 4, 18, 18);
  auto* pila = Children(Stack(), {griglia, chiudi});
  auto* carta = Margin(VelUi::Pannello(S(Q(OTranslate::T("TastiRapidi", "Tasti rapidi")).toUpper()), pila), 12);
  auto* radice = new OStackLayout(Qt::Vertical, w);
  radice->addWidget(carta);
  VelUi::AdattaAltezza(w, 520);
  Centra(w, proprietario);
  w->show();
  return w;
}

}  // namespace vel::ui
