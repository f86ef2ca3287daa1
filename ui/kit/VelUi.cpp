#include "ui/kit/VelUi.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QTranslator>
#include <QWindow>

#include "core/records/VelStatoUi.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelTheme.h"

namespace vel::ui {

namespace {
VelStatoUi*& StatoApp() {
  static VelStatoUi* s = nullptr;
  return s;
}

// Records the placement when the window closes, unless the close was refused.
class Memoria : public QObject {
 public:
  Memoria(QWidget* w, std::string chiave) : QObject(w), w_(w), chiave_(std::move(chiave)) {
    w->installEventFilter(this);
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == w_ && e->type() == QEvent::Close && e->isAccepted()) Registra();
    return false;
  }
  void Registra() {
    auto* stato = VelUi::Stato();
    if (!stato) return;
    if (!stato->Finestre) stato->Finestre.emplace();
    auto& finestre = *stato->Finestre;
    VelFinestra f;
    const auto st = w_->windowState();
    if (!(st & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))) {
      f = {w_->x(), w_->y(), double(w_->width()), double(w_->height()), false};
    } else {
      if (const VelFinestra* prima = finestre.Trova(chiave_)) f = *prima;
      else f = {w_->x(), w_->y(), double(w_->width()), double(w_->height()), false};
      f.Massimizzata = bool(st & Qt::WindowMaximized);
    }
    finestre.Imposta(chiave_, f);
  }

 private:
  QWidget* w_;
  std::string chiave_;
};
}  // namespace

void VelUi::ImpostaStato(VelStatoUi* stato) { StatoApp() = stato; }
VelStatoUi* VelUi::Stato() { return StatoApp(); }

QIcon VelUi::Icona() {
  QIcon i(":/Assets/velmaris.ico");
  i.addFile(":/Assets/velmaris-icon-128.png");
  return i;
}

QPixmap VelUi::Immagine(std::string_view file) { return QPixmap(":/Assets/" + Q(file)); }

OBordo* VelUi::Pannello(std::string_view titolo, QWidget* contenuto, QWidget* destra) {
  auto* testa = OAva::Margin(OAva::DockPanel(), 12, 10, 12, 6);
  if (destra) OAva::Children(testa, {OAva::Dock(OAva::HAlign(destra, OAllinea::Fine), OLato::Right)});
  auto* barra = new OBordo;
  barra->setFixedSize(3, 14);
  barra->ImpostaSfondo(VelTheme::Accento);
  barra->ImpostaRaggio(1);
  auto* titoloTb = OAva::TextBlock(titolo);
  OAva::Children(
      testa,
      {OAva::VAlign(OAva::Dock(barra, OLato::Left), OAllinea::Centro),
       OAva::Resource(OAva::FontWeight(
                          OAva::FontSize(OAva::VAlign(OAva::Margin(titoloTb, 8, 0, 0, 0), OAllinea::Centro), 12), 600),
                      OProprieta::Primo, "VelTesto")});
  titoloTb->setObjectName("titoloPannello");
  // A Latin title ("Matrix") would follow its own direction and sit left in a right-to-left window.
  titoloTb->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter |
                         (titoloTb->isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft));
  auto* corpo = OAva::DockPanel();
  OAva::Children(corpo, {OAva::Dock(testa, OLato::Top), contenuto});
  auto* carta = new OBordo;
  carta->ImpostaRaggio(8);
  carta->ImpostaSpessore(1);
  carta->ImpostaFiglio(corpo);
  OAva::Resource(carta, OProprieta::Sfondo, "VelPannello");
  OAva::Resource(carta, OProprieta::Bordo, "VelBordo");
  return carta;
}

OBottone* VelUi::PulsantePrincipale(std::string_view testo, std::function<void()> azione) {
  auto* b = OAva::OnClick(OAva::Content(new OBottone, testo), std::move(azione));
  b->ImpostaPrimo(Qt::white);
  b->ImpostaSfondo(VelTheme::SfumaturaPulsante());
  b->ImpostaRaggio(6);
  b->ImpostaImbottitura({16, 7, 16, 7});
  OAva::HAlign(b, OAllinea::Inizio);
  return b;
}

void VelUi::Ricorda(QWidget* finestra, const std::string& chiave) {
  auto* stato = Stato();
  if (stato && stato->Finestre) {
    const VelFinestra* salvata = stato->Finestre->Trova(chiave);
    const auto schermi = QGuiApplication::screens();
    if (salvata && !schermi.isEmpty()) {
      std::vector<VelAreaSchermo> aree;
      for (auto* s : schermi) {
        QRect g = s->availableGeometry();
        aree.push_back({g.x(), g.y(), g.width(), g.height()});
      }
      auto* primario = QGuiApplication::primaryScreen();
      VelFinestra f = VelStatoUi::DentroGliSchermi(*salvata, aree, primario ? primario->devicePixelRatio() : 1.0);
      finestra->move(f.X, f.Y);
      finestra->resize(std::max(finestra->minimumWidth(), int(f.L)), std::max(finestra->minimumHeight(), int(f.A)));
      if (f.Massimizzata) finestra->setWindowState(finestra->windowState() | Qt::WindowMaximized);
    }
  }
  new Memoria(finestra, chiave);
}

void VelUi::AdattaAltezza(QWidget* finestra, int larghezza) {
  int h = finestra->layout() ? finestra->layout()->heightForWidth(larghezza) : finestra->sizeHint().height();
  finestra->setFixedSize(larghezza, std::max(h, 40));
}

void VelUi::Finestra(QWidget* finestra, std::string_view titolo, std::string_view sfondo) {
  finestra->setWindowTitle(Q(titolo));
  finestra->setWindowIcon(Icona());
  OAva::Resource(finestra, OProprieta::Sfondo, sfondo);
}

bool VelUi::LinguaQt(std::string_view lingua) {
  static QPointer<QTranslator> attuale;
  if (attuale) {
    QCoreApplication::removeTranslator(attuale);
    delete attuale;
  }
  auto* app = QCoreApplication::instance();
  if (!app || lingua.empty()) return false;
  auto* t = new QTranslator(app);
  // The locale's UI languages, so "zh-Hans" finds the zh_CN file.
  if (!t->load(QLocale(Q(lingua)), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete t;
    return false;
  }
  QCoreApplication::installTranslator(t);
  attuale = t;
  return true;
}

}  // namespace vel::ui
