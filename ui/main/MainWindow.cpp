#include "ui/main/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <algorithm>
#include <cmath>

#include "core/OFormato.h"
#include "core/ONumeri.h"
#include "core/OTranslate.h"
#include "core/OUtf8.h"
#include "core/VelInfo.h"
#include "core/records/VelSettings.h"
#include "core/records/VelStatoUi.h"
#include "engine/account/VelSincronizzazione.h"
#include "engine/contatti/VelInviti.h"
#include "ui/AboutWindow.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelIcone.h"
#include "ui/kit/VelTasti.h"
#include "ui/kit/VelUi.h"
#include "ui/main/OScheda.h"
#include "ui/main/VelLettore.h"
#include "ui/views/AttivitaVista.h"
#include "ui/views/CalendarioVista.h"
#include "ui/views/ChatVista.h"
#include "ui/windows/AccountWindow.h"
#include "ui/windows/SettingsWindow.h"

namespace vel::ui {

using namespace OAva;

namespace {
MainWindow* gCorrente = nullptr;

constexpr std::string_view kMatita =
    "M3 17.25V21h3.75L17.81 9.94l-3.75-3.75L3 17.25zM20.71 7.04a1 1 0 0 0 0-1.41l-2.34-2.34a1 1 0 0 0-1.41 0"
    "l-1.83 1.83 3.75 3.75 1.83-1.83z";
constexpr std::string_view kFrecciaTonda =
    "M17.65 6.35A7.95 7.95 0 0 0 12 4a8 8 0 1 0 7.73 10h-2.08A6 6 0 1 1 12 6c1.66 0 3.14.69 4.22 1.78L13 11h7V4"
    "l-2.35 2.35z";
constexpr std::string_view kLente =
    "M15.5 14h-.79l-.28-.27A6.47 6.47 0 0 0 16 9.5A6.5 6.5 0 1 0 9.5 16c1.61 0 3.09-.59 4.23-1.57l.27.28v.79"
    "l5 4.99L20.49 19l-4.99-5zm-6 0A4.5 4.5 0 1 1 9.5 5a4.5 4.5 0 0 1 0 9z";
constexpr std::string_view kMezzoSole =
    "M12 6a6 6 0 1 0 0 12a6 6 0 1 0 0-12zm0 2v8a4 4 0 0 1 0-8zM11 0h2v4h-2zM11 20h2v4h-2zM0 11h4v2H0zM20 11h4v2h-4z";
constexpr std::string_view kIngranaggio =
    "M10 2h4l.5 2.8a8 8 0 0 1 1.8 1l2.6-1 2 3.4-2.1 1.8a8 8 0 0 1 0 2l2.1 1.8-2 3.4-2.6-1a8 8 0 0 1-1.8 1"
    "L14 22h-4l-.5-2.8a8 8 0 0 1-1.8-1l-2.6 1-2-3.4L5.2 13a8 8 0 0 1 0-2L3.1 9.2l2-3.4 2.6 1a8 8 0 0 1 1.8-1z"
    "M12 8.5a3.5 3.5 0 1 1 0 7a3.5 3.5 0 1 1 0-7z";
constexpr std::string_view kInfo =
    "M12 2a10 10 0 1 0 0 20a10 10 0 1 0 0-20zm0 2a8 8 0 1 1 0 16a8 8 0 1 1 0-16zm-1 3h2v2h-2zm0 4h2v6h-2z";

// The search box: Enter searches at once, Esc empties it; other keys are the box's own.
class OCasellaCerca : public QLineEdit {
 public:
  std::function<void()> Invio;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      if (Invio) Invio();
      e->accept();
      return;
    }
    if (e->key() == Qt::Key_Escape) {
      clear();
      e->accept();
      return;
    }
    QLineEdit::keyPressEvent(e);
  }
};

QPushButton* Piccolo(std::string_view testo, double font = 12) {
  auto* b = Content(new QPushButton, testo);
  FontSize(b, font);
  b->setStyleSheet("padding: 1px 10px;");
  return b;
}

}  // namespace

MainWindow::MainWindow(Ambiente ambiente) : amb_(std::move(ambiente)) {
  avanzamento_.store(std::make_shared<const std::optional<VelAvanzamento>>());
  PreparaScrittura();
  // 2. Window.
  VelUi::Finestra(this, "Velmaris " + VelInfo::Leggibile(VelInfo::Versione()));
  setMinimumSize(900, 560);
  resize(1280, 800);

  // 3. Controls of the header and the status line.
  auto* cerca = new OCasellaCerca;
  casellaCerca_ = cerca;
  casellaCerca_->setObjectName("casellaCerca");
  casellaCerca_->setPlaceholderText(
      Q(T("CercaBreve", "Cerca nella posta") + "  (" + VelTasti::Testo(VelTasti::Cerca) + ")"));
  casellaCerca_->setToolTip(
      Q(T("CercaSuggerimento", "Cerca: parole, da:rossi, oggetto:fattura, fatt*, \"frase esatta\"")));
  casellaCerca_->setMinimumWidth(160);
  casellaCerca_->setMaximumWidth(520);
  casellaCerca_->setFixedHeight(32);
  FontSize(casellaCerca_, 13);
  {
    // Painted on a transparent ground: a grabbed widget would bring the palette's window colour
    // of the moment along, a light square once the theme turns dark.
    const qreal dpr = qApp->devicePixelRatio();
    QPixmap lente(QSize(16, 16) * dpr);
    lente.setDevicePixelRatio(dpr);
    lente.fill(Qt::transparent);
    QPainter p(&lente);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(16 / 24.0, 16 / 24.0);
    p.fillPath(VelIcone::Percorso(kLente), QColor(0x80, 0x8A, 0x96));
    p.end();
    casellaCerca_->addAction(QIcon(lente), QLineEdit::LeadingPosition);
  }
  cerca->Invio = [this] {
    timerCerca_.stop();
    Cerca();
  };
  Margin(VAlign(casellaCerca_, OAllinea::Centro), 24, 0, 24, 0);

  pulsanteTema_ = VelIcone::Pulsante(kMezzoSole, TestoTema(), [this] {
    auto& imp = *amb_.Impostazioni;
    imp.Tema(VelTheme::Successivo(imp.Tema()));
    VelIcone::ImpostaNome(pulsanteTema_, TestoTema(), std::nullopt);
  });
  pulsanteTema_->setObjectName("tema");

  testoStato_ = Resource(FontSize(TextBlock(T("Pronto", "Pronto")), 12), OProprieta::Primo, "VelTestoTenue");
  testoStato_->setObjectName("testoStato");
  testoStato_->setMinimumWidth(50);
  testoStato_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  pulsanteAnnulla_ = Margin(VAlign(Piccolo(T("AnnullaComando", "Annulla")), OAllinea::Centro), 12, 0, 0, 0);
  pulsanteAnnulla_->setToolTip("Ctrl+Z");
  PreparaUscita();
  PreparaPromemoria();
  PreparaAggiornamenti();
  pulsanteAnnulla_->hide();
  timerAnnulla_.setInterval(12000);
  connect(&timerAnnulla_, &QTimer::timeout, this, [this] {
    timerAnnulla_.stop();
    pulsanteAnnulla_->hide();
  });
  connect(pulsanteAnnulla_, &QPushButton::clicked, this, [this] { Annulla(); });
  timerAvviso_.setSingleShot(true);
  connect(&timerAvviso_, &QTimer::timeout, this, [this] {
    testoStato_->setToolTip({});
    if (statoInAttesa_) testoStato_->setText(Q(*statoInAttesa_));
    statoInAttesa_.reset();
  });

  barraAvanzamento_ = new QProgressBar;
  barraAvanzamento_->setObjectName("barraAvanzamento");
  barraAvanzamento_->setFixedSize(220, 8);
  barraAvanzamento_->setTextVisible(false);
  barraAvanzamento_->setMinimum(0);
  barraAvanzamento_->setStyleSheet(
      "QProgressBar { border: none; border-radius: 4px; background: rgba(128,128,128,90); }"
      "QProgressBar::chunk { border-radius: 4px; background: #30C0E0; }");
  auto* interrompi = VAlign(Piccolo(T("Interrompi", "Interrompi")), OAllinea::Centro);
  OnClick(interrompi, [this] {
    if (posta_) posta_->Sincronizzazione->InterrompiSincronizzazione();
  });
  pannelloAvanzamento_ = Margin(
      Children(Stack(Qt::Horizontal, 8), {VAlign(barraAvanzamento_, OAllinea::Centro), interrompi}), 12, 0, 0, 0);
  pannelloAvanzamento_->setObjectName("pannelloAvanzamento");
  pannelloAvanzamento_->hide();

  testoElenco_ = Resource(FontSize(TextBlock(), 11), OProprieta::Primo, "VelTestoTenue");
  testoElenco_->setObjectName("testoElenco");
  {
    QFont f = testoElenco_->font();
    f.setItalic(true);
    testoElenco_->setFont(f);
  }
  VAlign(testoElenco_, OAllinea::Centro);

  // 4. Settings' changes (any thread): one post each.
  iscrizioneImpostazioni_ = amb_.Impostazioni->Cambiata.Iscrivi([w = QPointer<MainWindow>(this)](const std::string& p) {
    VelPostaUi::Invia([w, p] {
      if (w) w->Impostazione(p);
    });
  });

  // 5. Search box and timers.
  timerCerca_.setInterval(150);
  timerCerca_.setSingleShot(true);
  connect(&timerCerca_, &QTimer::timeout, this, [this] { Cerca(); });
  connect(casellaCerca_, &QLineEdit::textChanged, this, [this] { timerCerca_.start(); });
  timerRicevi_.setInterval(5 * 60 * 1000);
  connect(&timerRicevi_, &QTimer::timeout, this, [this] { Ricevi(); });
  timerAzioni_.setInterval(2000);
  timerAzioni_.setSingleShot(true);
  connect(&timerAzioni_, &QTimer::timeout, this, [this] {
    timerAzioni_.stop();
    InviaAzioni();
  });

  // 6. Mail body; the mail tab is active.
  schedaPosta_ = new OScheda(T("SchedaPosta", "Posta"));
  schedaCalendario_ = new OScheda(T("SchedaCalendario", "Calendario"));
  schedaAttivita_ = new OScheda(T("SchedaAttivita", "Attività"));
  schedaChat_ = new OScheda(T("SchedaChat", "Chat"));
  schedaPosta_->Premuta = [this] { MostraPosta(); };
  schedaCalendario_->Premuta = [this] { MostraCalendario(); };
  schedaAttivita_->Premuta = [this] { SchedaAttivitaPremuta(); };
  schedaChat_->Premuta = [this] { MostraChat(); };
  corpoSchede_ = new QStackedWidget;
  corpoSchede_->setObjectName("corpoSchede");
  corpoSchede_->addWidget(Corpo());
  auto* corpo = corpoSchede_;
  schedaPosta_->Attiva(true);
  for (auto* s : {schedaCalendario_, schedaAttivita_, schedaChat_}) s->Attiva(false);

  // 7. Root: header, status bar, body.
  auto* radice = new ODockLayout(this);
  radice->addWidget(Dock(Intestazione(), OLato::Top));
  radice->addWidget(Dock(CostruisciBarraStato(), OLato::Bottom));
  radice->addWidget(corpo);

  // 8. Placement; start-up runs when the window is first shown.
  VelUi::Ricorda(this, "principale");
  gCorrente = this;
}

MainWindow::~MainWindow() {
  {
    std::lock_guard g(raggiungibile_->Blocco);
    raggiungibile_->Finestra = nullptr;
  }
  fermaCalendari_.request_stop();
  giriCalendari_.clear();
  iscrizioneImpostazioni_.Annulla();
  iscrizioneNotifiche_.Annulla();
  iscrizioneAggiornamenti_.Annulla();
  for (auto& i : iscrizioni_) i.Annulla();
  if (gCorrente == this) gCorrente = nullptr;
  // The engine may outlive the window; the calendar service goes with it.
  if (posta_ && calendario_) posta_->Inviti->TogliCalendario(calendario_.get());
  // The calendar and task views go before the service they read.
  delete vistaCalendario_;
  delete paginaAttivita_;
}

MainWindow* MainWindow::Corrente() { return gCorrente; }

void MainWindow::Stato(const std::string& testo) {
  if (timerAvviso_.isActive()) {
    statoInAttesa_ = testo;
    return;
  }
  testoStato_->setText(Q(testo));
}

std::chrono::milliseconds MainWindow::DurataAvviso(const std::string& testo) {
  // About fifteen characters a second, never shorter than a glance needs nor longer than half a minute.
  const auto ms = std::chrono::milliseconds(int64_t(utf8::LunghezzaUtf16(testo)) * 70);
  return std::clamp(ms, std::chrono::milliseconds(6000), std::chrono::milliseconds(30000));
}

void MainWindow::Avviso(const std::string& testo) {
  statoInAttesa_.reset();
  testoStato_->setText(Q(testo));
  testoStato_->setToolTip(Q(testo));
  timerAvviso_.start(DurataAvviso(testo));
}

QWidget* MainWindow::Intestazione() {
  auto* logo = new QLabel;
  logo->setPixmap(
      VelUi::Immagine("velmaris-icon-64.png").scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  logo->setFixedSize(24, 24);
  auto* marchio = new OTestoSfumato("VELMARIS", VelTheme::SfumaturaLogo());
  ImpostaFont(marchio, 15, 400);
  marchio->ImpostaSpaziatura(2.5);
  auto* c0 = Column(
      VAlign(Children(Stack(Qt::Horizontal, 8), {VAlign(logo, OAllinea::Centro), VAlign(marchio, OAllinea::Centro)}),
             OAllinea::Centro),
      0, 1);
  auto* c1 = Column(
      Margin(Children(Stack(Qt::Horizontal, 22), {schedaPosta_, schedaCalendario_, schedaAttivita_, schedaChat_}), 28,
             0, 0, 0),
      1, 1);
  auto* scrivi = VelIcone::Principale(
      kMatita, T("Scrivi", "Scrivi"), [this] { Scrivi(); }, VelTasti::Testo(VelTasti::Nuovo));
  scrivi->setObjectName("scrivi");
  auto* ricevi = VelIcone::Secondario(
      kFrecciaTonda, T("Ricevi", "Ricevi"), [this] { Ricevi(); }, VelTasti::Testo(VelTasti::Ricevi));
  ricevi->setObjectName("ricevi");
  auto* c2 = Column(
      Margin(VAlign(Children(Stack(Qt::Horizontal, 4),
                             {VAlign(scrivi, OAllinea::Centro), Margin(VAlign(ricevi, OAllinea::Centro), 6, 0, 0, 0)}),
                    OAllinea::Centro),
             28, 0, 0, 0),
      2, 1);
  auto* c3 = Column(casellaCerca_, 3, 1);
  auto* impostazioni = VelIcone::Pulsante(
      kIngranaggio, T("Impostazioni", "Impostazioni"), [this] { ApriImpostazioni(); },
      VelTasti::Testo(VelTasti::Impostazioni));
  auto* info = VelIcone::Pulsante(kInfo, T("Informazioni", "Informazioni"), [this] {
    auto* a = new AboutWindow(this);
    a->setAttribute(Qt::WA_DeleteOnClose);
    a->setWindowModality(Qt::WindowModal);
    a->show();
  });
  impostazioni->setObjectName("impostazioni");
  info->setObjectName("informazioni");
  auto* c4 = Column(
      VAlign(Children(Stack(Qt::Horizontal, 2), {pulsanteTema_, Strumenti(), impostazioni, info}), OAllinea::Centro), 4,
      1);
  auto* griglia = Children(Grid("Auto", "Auto,Auto,Auto,*,Auto"), {c0, c1, c2, c3, c4});

  auto* testa = new OBordo;
  testa->ImpostaSfondo(VelTheme::Notte);
  testa->ImpostaImbottitura({16, 7, 16, 7});
  testa->ImpostaFiglio(griglia);
  auto* riga = new OBordo;
  riga->setFixedHeight(1);
  riga->ImpostaSfondo(VelTheme::SfumaturaLogo());
  auto* tutto = Children(Stack(Qt::Vertical, 0), {testa, riga});
  // The header looks the same in both themes.
  QPalette pal = tutto->palette();
  pal.setColor(QPalette::WindowText, Qt::white);
  tutto->setPalette(pal);
  return tutto;
}

QWidget* MainWindow::CostruisciBarraStato() {
  auto* punto = new OBordo;
  punto->setFixedSize(8, 8);
  punto->ImpostaRaggio(4);
  punto->ImpostaSfondo(VelTheme::Verde);
  auto* versione = Resource(FontSize(TextBlock("Velmaris " + VelInfo::Leggibile(VelInfo::Versione())), 12),
                            OProprieta::Primo, "VelTestoTenue");
  auto* pannello =
      Children(DockPanel(), {Dock(Margin(VAlign(punto, OAllinea::Centro), 0, 0, 8, 0), OLato::Left),
                             Dock(Margin(VAlign(versione, OAllinea::Centro), 12, 0, 0, 0), OLato::Right),
                             Dock(Margin(VAlign(pulsanteAggiornamento_, OAllinea::Centro), 12, 0, 0, 0), OLato::Right),
                             Dock(pulsanteAnnulla_, OLato::Right),
                             Dock(Margin(VAlign(pulsanteAnnullaInvio_, OAllinea::Centro), 12, 0, 0, 0), OLato::Right),
                             Dock(Margin(VAlign(pulsanteInUscita_, OAllinea::Centro), 12, 0, 0, 0), OLato::Right),
                             Dock(VAlign(pannelloAvanzamento_, OAllinea::Centro), OLato::Right),
                             VAlign(testoStato_, OAllinea::Centro)});
  auto* barra = Resource(new OBordo, OProprieta::Sfondo, "VelBarraStato");
  barra->ImpostaImbottitura({16, 6, 16, 6});
  barra->ImpostaFiglio(pannello);
  auto* linea = Resource(new OBordo, OProprieta::Sfondo, "VelBordo");
  linea->setFixedHeight(1);
  return Children(Stack(Qt::Vertical, 0), {linea, barra});
}

QLabel* MainWindow::IntestazioneColonna(int tipo, const std::string& etichetta) {
  auto* t = Resource(FontSize(TextBlock(etichetta), 12), OProprieta::Primo, "VelTestoTenue");
  t->setCursor(Qt::PointingHandCursor);
  t->setProperty("velBase", Q(etichetta));
  t->setObjectName(Q("colonna" + std::to_string(tipo)));
  intestazioniColonne_[tipo] = t;
  return t;
}

void MainWindow::AggiornaIntestazioni() {
  const auto& st = *amb_.StatoUi;
  for (auto& [tipo, t] : intestazioniColonne_) {
    QString base = t->property("velBase").toString();
    bool attiva = tipo == int(st.Ordina);
    t->setText(attiva ? base + (st.Discendente ? "  ▼" : "  ▲") : base);
    FontWeight(t, attiva ? 600 : 400);
  }
}

std::string MainWindow::TestoTema() const {
  return T("Tema", "Tema") + ": " + VelTheme::Nome(amb_.Impostazioni->Tema());
}

QWidget* MainWindow::StatoVuoto() {
  auto* spiega = Resource(Wrap(FontSize(TextBlock(T("NessunAccountSpiegazione",
                                                    "Aggiungi il tuo account di posta: Velmaris riconosce da solo "
                                                    "i fornitori più diffusi.")),
                                        13)),
                          OProprieta::Primo, "VelTestoTenue");
  auto* aggiungi = VelUi::PulsantePrincipale(T("AggiungiAccount", "Aggiungi account"), [this] {
    if (!posta_ || !amb_.Worker) return;
    auto* w = new AccountWindow(posta_->FinestraAccount, *amb_.Worker, std::nullopt, this);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->open();
  });
  aggiungi->setObjectName("aggiungiAccount");
  auto* tb = OnClick(Content(new QPushButton, T("ImportaThunderbird", "Importa da Thunderbird…")),
                     [this] { ImportaThunderbird(); });
  auto* ol =
      OnClick(Content(new QPushButton, T("ImportaOutlook", "Importa da Outlook…")), [this] { ImportaOutlook(); });
  auto* pila = Margin(
      Children(Stack(Qt::Vertical, 12), {spiega, aggiungi, HAlign(tb, OAllinea::Inizio), HAlign(ol, OAllinea::Inizio)}),
      14, 4, 14, 14);
  pila->setObjectName("statoVuoto");
  return pila;
}

std::string MainWindow::RigheDestra(double p) { return numeri::Testo(p) + "*,6," + numeri::Testo(1 - p) + "*"; }

std::string MainWindow::ColonneCorpo(double larghezza) { return numeri::Testo(larghezza) + ",6,*"; }

void MainWindow::ApplicaDisposizione() {
  bool separata = amb_.Impostazioni->Disposizione() == VelDisposizione::FinestraSeparata;
  pannelloAnteprima_->setVisible(!separata);
  if (separata) return;
  double p = amb_.StatoUi->ProporzioneElenco;
  grigliaDestra_->setSizes({int(std::lround(p * 10000)), int(std::lround((1 - p) * 10000))});
}

void MainWindow::RicordaPannelli() {
  auto& st = *amb_.StatoUi;
  auto larghezze = grigliaCorpo_->sizes();
  if (!larghezze.isEmpty() && larghezze[0] > 0) st.LarghezzaCartelle = std::nearbyint(double(larghezze[0]));
  if (amb_.Impostazioni->Disposizione() != VelDisposizione::TrePannelli) return;
  auto altezze = grigliaDestra_->sizes();
  if (altezze.size() != 2) return;
  double a = altezze[0], b = a + altezze[1];
  if (b > 0) st.ProporzioneElenco = std::clamp(a / b, 0.15, 0.85);
}

void MainWindow::MostraPosta() {
  schedaPosta_->Attiva(true);
  for (auto* s : {schedaCalendario_, schedaAttivita_, schedaChat_}) s->Attiva(false);
  corpoSchede_->setCurrentIndex(0);
  Cerca();
}

void MainWindow::MostraChat() {
  if (!posta_ || !amb_.Worker) return;
  for (auto* s : {schedaPosta_, schedaCalendario_, schedaAttivita_}) s->Attiva(false);
  schedaChat_->Attiva(true);
  if (!chat_) {
    chat_ = new ChatVista(posta_->VistaChat, *amb_.Worker, amb_.FontiChat);
    auto* sfondo = Resource(Children(DockPanel(), {chat_}), OProprieta::Sfondo, "VelSfondo");
    corpoSchede_->addWidget(sfondo);
    corpoSchede_->setCurrentWidget(sfondo);
    return;
  }
  corpoSchede_->setCurrentWidget(chat_->parentWidget());
  chat_->Aggiorna();
}

QMenu* MainWindow::Segui(QMenu* menu) {
  connect(menu, &QMenu::aboutToShow, this, [this] { ++menuAperti_; });
  connect(menu, &QMenu::aboutToHide, this, [this] { MenuChiuso(); });
  return menu;
}

void MainWindow::MenuChiuso() {
  menuAperti_ = std::max(0, menuAperti_ - 1);
  if (menuAperti_ == 0 && cartelleRinviate_) {
    cartelleRinviate_ = false;
    AggiornaCartelle(cartelleRinviateArg_);
  }
}

void MainWindow::Impostazione(const std::string& proprieta) {
  if (proprieta == "Disposizione") ApplicaDisposizione();
  if (proprieta == "Etichette" && posta_) AggiornaCartelle(true);
  if (proprieta == "Tema") VelIcone::ImpostaNome(pulsanteTema_, TestoTema(), std::nullopt);
  ApplicaImpostazioni();
}

void MainWindow::keyPressEvent(QKeyEvent* e) {
  if (VelTasti::Premuto(VelTasti::Ricevi, *e)) Ricevi();
  else if (VelTasti::Premuto(VelTasti::DaLeggere, *e)) interruttoreDaLeggere_->toggle();
  else if (VelTasti::Premuto(VelTasti::Cerca, *e)) {
    casellaCerca_->setFocus(Qt::ShortcutFocusReason);
    casellaCerca_->selectAll();
  } else if (VelTasti::Premuto(VelTasti::Nuovo, *e)) Scrivi();
  else if (VelTasti::Premuto(VelTasti::RispondiTutti, *e)) ScriviDa(scrittura::Da::RispostaATutti);
  else if (VelTasti::Premuto(VelTasti::Rispondi, *e)) ScriviDa(scrittura::Da::Risposta);
  else if (VelTasti::Premuto(VelTasti::Inoltra, *e)) ScriviDa(scrittura::Da::Inoltro);
  else if (VelTasti::Premuto(VelTasti::Impostazioni, *e)) ApriImpostazioni();
  else if (VelTasti::Premuto(VelTasti::Annulla, *e) && !qobject_cast<QLineEdit*>(focusWidget())) Annulla();
  else {
    QWidget::keyPressEvent(e);
    return;
  }
  e->accept();
}

void MainWindow::ApriImpostazioni(const std::optional<std::string>& sezione) {
  SettingsWindow::InterruttoreHtml = [w = QPointer<MainWindow>(this)](bool html) {
    VelLettore::ModoHtml = html;
    if (w && w->lettore_) w->lettore_->Aggiorna();
  };
  auto* s = new SettingsWindow(posta_ ? posta_->Impostazioni : SettingsWindow::Parti{}, *amb_.Worker, amb_.Impostazioni,
                               sezione, this);
  s->setAttribute(Qt::WA_DeleteOnClose);
  s->open();
}

void MainWindow::closeEvent(QCloseEvent* e) {
  QWidget::closeEvent(e);
  if (e->isAccepted()) RicordaPannelli();
}

void MainWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (avvioChiesto_) return;
  avvioChiesto_ = true;
  Avvia();
}

}  // namespace vel::ui
