#include "ui/windows/SettingsWindow.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/records/VelSettings.h"
#include "ui/kit/OAva.h"
#include "ui/kit/OControlli.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelUi.h"
#include "ui/windows/RubricheMotore.h"

namespace vel::ui {

using namespace OAva;

namespace {

const std::vector<std::string>& Chiavi() {
  static const std::vector<std::string> chiavi = {
      "Generale",      "Account", "Rubrica",          "Aspetto",          "Lettura",    "Scrittura",
      "Etichette",     "Regole",  "Ricerca e indice", "Sincronizzazione", "Calendario", "Sicurezza e riservatezza",
      "Assistenti AI", "Avanzate"};
  return chiavi;
}

// One line, cut with a trailing ellipsis to the width it gets.
class LineaTagliata : public QLabel {
 public:
  explicit LineaTagliata(const std::string& testo) : testo_(Q(testo)) {
    setTextFormat(Qt::PlainText);
    setMinimumWidth(40);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setText(testo_);
    setToolTip(testo_);
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    setText(fontMetrics().elidedText(testo_, Qt::ElideRight, width()));
  }

 private:
  QString testo_;
};

int Posizione(const std::optional<std::string>& sezione) {
  if (!sezione) return -1;
  const auto& k = Chiavi();
  auto it = std::find(k.begin(), k.end(), *sezione);
  return it == k.end() ? -1 : int(it - k.begin());
}
}  // namespace

SettingsWindow::SettingsWindow(Parti parti, VelWorker& worker, VelSettings* impostazioni,
                               const std::optional<std::string>& sezione, QWidget* parent)
    : QDialog(parent),
      posta_(parti.Nucleo ? std::make_shared<const Parti>(std::move(parti)) : nullptr),
      worker_(worker) {
  if (posta_) rubriche_ = RubricheMotore(posta_->Rubriche);
  if (!impostazioni) proprie_ = std::make_unique<VelSettings>();
  imp_ = impostazioni ? impostazioni : proprie_.get();
  scorrimento_ = new QScrollArea;
  scorrimento_->setWidgetResizable(true);
  scorrimento_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scorrimento_->setFrameShape(QFrame::NoFrame);
  scorrimento_->setObjectName("paginaOspite");

  VelUi::Finestra(this, "Velmaris · " + T("Impostazioni", "Impostazioni"));
  resize(980, 760);
  setMinimumSize(760, 560);

  elenco_ = new QListWidget;
  elenco_->setObjectName("sezioni");
  elenco_->setFrameShape(QFrame::NoFrame);
  elenco_->viewport()->setAutoFillBackground(false);
  elenco_->setAutoFillBackground(false);
  for (const auto& voce : Testi::SezioniImpostazioni()) elenco_->addItem(Q(voce));
  Margin(elenco_, 4, 0, 4, 8);
  auto* griglia = Margin(Grid("*", "230,12,*"), 12);
  Children(griglia, {Column(VelUi::Pannello(S(Q(T("Impostazioni", "Impostazioni")).toUpper()), elenco_), 0, 1),
                     Column(scorrimento_, 2, 1)});
  auto* radice = new QVBoxLayout(this);
  radice->setContentsMargins(0, 0, 0, 0);
  radice->addWidget(griglia);

  connect(elenco_, &QListWidget::currentRowChanged, this, [this](int riga) {
    if (riga >= 0 && riga < int(Chiavi().size())) Mostra(Chiavi()[size_t(riga)]);
  });
  int pos = Posizione(sezione);
  elenco_->setCurrentRow(pos < 0 ? 0 : pos);

  iscrizione_ = imp_->Cambiata.Iscrivi([w = QPointer<SettingsWindow>(this)](const std::string&) {
    VelPostaUi::Invia([w] {
      if (w) w->AggiornaRipristina();
    });
  });
}

SettingsWindow::~SettingsWindow() {
  iscrizione_.Annulla();
  *vivo_ = false;
}

void SettingsWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (adattata_) return;
  adattata_ = true;
  if (parentWidget()) move(parentWidget()->window()->geometry().center() - rect().center());
  DentroLoSchermo();
}

QSize SettingsWindow::Adattata(QSize finestra, QRect area) {
  // The working area is in logical pixels already: no division by the scale.
  if (finestra.height() > area.height() - 40) finestra.setHeight(area.height() - 40);
  if (finestra.width() > area.width() - 40) finestra.setWidth(area.width() - 40);
  return finestra;
}

void SettingsWindow::DentroLoSchermo() {
  QScreen* schermo = screen();
  if (!schermo) return;
  QSize s = Adattata(size(), schermo->availableGeometry());
  if (s != size()) resize(s);
}

void SettingsWindow::Mostra(const std::optional<std::string>& sezione) {
  if (!sezione) return;
  QWidget* pagina = nullptr;
  const std::string& k = *sezione;
  if (k == "Generale") pagina = Generale();
  if (k == "Account") pagina = SezioneAccount();
  if (k == "Rubrica") pagina = SezioneRubrica();
  if (k == "Aspetto") pagina = Aspetto();
  if (k == "Lettura") pagina = Lettura();
  if (k == "Ricerca e indice") pagina = Ricerca();
  if (k == "Sincronizzazione") pagina = Sincronizzazione();
  if (k == "Calendario") pagina = Calendario();
  if (k == "Etichette") pagina = Etichette();
  if (k == "Regole") pagina = Regole();
  if (k == "Sicurezza e riservatezza") pagina = Sicurezza();
  if (k == "Scrittura") pagina = Scrittura();
  if (k == "Assistenti AI") pagina = AssistentiAi();
  if (k == "Avanzate") pagina = Avanzate();
  if (!pagina) return;
  corrente_ = sezione;
  QWidget* contenuto = pagina;
  ripristina_ = nullptr;
  sezioneRipristina_.reset();
  if (VelSettings::HaPredefiniti(k)) {
    auto* b = OnClick(Content(new QPushButton, T("RipristinaPredefiniti", "Ripristina i valori predefiniti")),
                      [this, k] { Ripristina(k); });
    b->setObjectName("ripristinaPredefiniti");
    b->setEnabled(!imp_->Predefinita(k));
    contenuto =
        Children(DockPanel(), {Dock(HAlign(Margin(b, 18, 0, 18, 18), OAllinea::Inizio), OLato::Bottom), pagina});
    ripristina_ = b;
    sezioneRipristina_ = k;
  }
  int pos = std::max(0, Posizione(sezione));
  auto titoli = Testi::SezioniImpostazioni();
  auto* scheda = Margin(VelUi::Pannello(S(Q(titoli[size_t(pos)]).toUpper()), contenuto), 0);
  auto* ospite = new QWidget;
  auto* l = new OStackLayout(Qt::Vertical, ospite);
  l->addWidget(scheda);
  ospite->setAutoFillBackground(false);
  // The old page may be the sender of the click that asked for this one: it goes later.
  if (QWidget* vecchia = scorrimento_->takeWidget()) {
    vecchia->hide();
    vecchia->deleteLater();
  }
  scorrimento_->setWidget(ospite);
  scorrimento_->viewport()->setAutoFillBackground(false);
  pagina_ = pagina;
  ++costruite_;
}

void SettingsWindow::MostraPoi(const std::string& sezione) {
  QTimer::singleShot(0, this, [this, sezione] { Mostra(sezione); });
}

void SettingsWindow::AggiornaRipristina() {
  if (ripristina_ && sezioneRipristina_) ripristina_->setEnabled(!imp_->Predefinita(*sezioneRipristina_));
}

void SettingsWindow::Ripristina(const std::string& sezione) {
  std::string titolo = T("RipristinaPredefiniti", "Ripristina i valori predefiniti");
  int pos = Posizione(sezione);
  // The question names the section as the list shows it.
  std::string nome = pos < 0 ? sezione : Testi::SezioniImpostazioni()[size_t(pos)];
  std::string testo = formato::Componi(
      OTranslate::Cultura(),
      T("RipristinaDomanda", "Rimettere ai valori predefiniti le impostazioni della sezione «{0}»?"), {nome});
  QPointer<SettingsWindow> w(this);
  VelConferma::Mostra(this, titolo, testo, T("Ripristina", "Ripristina"))
      .Poi(VelPostaUi::Dispatcher(), [w, sezione](VelTask<bool> r) {
        if (!w || r.Annullato() || r.Fallito() || !r.Risultato()) return;
        w->imp_->Ripristina(sezione);
        if (InterruttoreHtml) InterruttoreHtml(w->imp_->MostraHtml());
        w->Mostra(sezione);
      });
}

QWidget* SettingsWindow::Sezione() { return Margin(Stack(Qt::Vertical, 8), 18, 6, 18, 18); }

QLabel* SettingsWindow::Titolo(std::string_view testo) {
  return Margin(Resource(FontWeight(FontSize(TextBlock(testo), 14), 600), OProprieta::Primo, "VelTesto"), 0, 8, 0, 0);
}

QLabel* SettingsWindow::Nota(std::string_view testo) {
  return Resource(Wrap(FontSize(TextBlock(testo), 12.5)), OProprieta::Primo, "VelTestoTenue");
}

QCheckBox* SettingsWindow::Scelta(std::string_view testo, bool iniziale, std::function<void(bool)> cambio) {
  auto* c = new QCheckBox(Q(testo));
  Resource(c, OProprieta::Primo, "VelTesto");
  c->setChecked(iniziale);
  QObject::connect(c, &QCheckBox::toggled, c, [cambio = std::move(cambio)](bool stato) { cambio(stato); });
  return c;
}

QWidget* SettingsWindow::Scheda(QWidget* contenuto) {
  auto* bordo = new OBordo;
  bordo->ImpostaImbottitura(QMargins(8, 4, 8, 4));
  bordo->ImpostaRaggio(4);
  bordo->ImpostaSpessore(1);
  VelTheme::Lega(bordo, OProprieta::Bordo, "VelBordo");
  bordo->ImpostaFiglio(contenuto);
  return bordo;
}

QWidget* SettingsWindow::NomeEDettaglio(const std::string& nome, const std::string& dettaglio) {
  auto* n = Resource(FontWeight(FontSize(TextBlock(nome), 13.5), 600), OProprieta::Primo, "VelTesto");
  n->setObjectName("nome");
  auto* d = Resource(FontSize(new LineaTagliata(dettaglio), 12), OProprieta::Primo, "VelTestoTenue");
  d->setObjectName("dettaglio");
  return VAlign(Children(Stack(Qt::Vertical, 2), {n, d}), OAllinea::Centro);
}

QWidget* SettingsWindow::Testo(std::string_view testo) {
  return Margin(Resource(Wrap(FontSize(TextBlock(testo), 13)), OProprieta::Primo, "VelTestoTenue"), 18, 6, 18, 18);
}

}  // namespace vel::ui
