/*
 * Builds the dialog that adds or edits a mail account and keeps its form consistent. Edits to the
 * address lead to recognition, whose results fill in the fields the person has not touched, and
 * AggiornaModo shows the password or the browser sign-in to match. Saving reads the form into a
 * VelAccount, asks about doubtful servers if needed, and runs the check on the worker. Results
 * return to the interface thread, where callbacks first test that the window is still alive, then
 * close it or show the error.
 */
#include "ui/windows/AccountWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "core/OFormato.h"
#include "core/ONumeri.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/VelWorker.h"
#include "engine/account/VelConnessioni.h"
#include "engine/account/VelGestioneAccount.h"
#include "engine/comune/VelNucleoPosta.h"
#include "import/VelSceltaTb.h"
#include "platform/VelApri.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelUi.h"
#include "ui/windows/EsitoLavoro.h"
#include "ui/windows/HostLocale.h"
#include "ui/windows/OEspansore.h"

namespace vel::ui {

using namespace OAva;

namespace {

// The copy is made before the temporary string that is being trimmed goes away.
std::string Tr(const QLineEdit* c) { return std::string(testo::Trim(S(c->text()))); }

QLabel* Etichetta(std::string_view testo) {
  return Resource(FontSize(TextBlock(testo), 12), OProprieta::Primo, "VelTestoTenue");
}

// Text that wraps within the 520 pixel window and can be selected, so that errors and certificate
// details can be copied.
QLabel* Nota(std::string_view testo = {}) {
  auto* n = Resource(Wrap(FontSize(TextBlock(testo), 12.5)), OProprieta::Primo, "VelTesto");
  n->setMaximumWidth(460);
  n->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return n;
}

QLineEdit* Campo(int larghezza = 380) {
  auto* c = new QLineEdit;
  c->setFixedWidth(larghezza);
  return HAlign(c, OAllinea::Inizio);
}

QLineEdit* CampoSegreto() {
  auto* c = Campo();
  c->setEchoMode(QLineEdit::Password);
  return c;
}

// The position of an entry carries meaning: the form converts the current index straight to an
// enum, so the order of voci must not change on its own.
QComboBox* Scelta(const std::vector<std::string>& voci) {
  auto* c = new QComboBox;
  for (const auto& v : voci) c->addItem(Q(v));
  c->setFixedWidth(200);
  c->setCurrentIndex(0);
  return HAlign(c, OAllinea::Inizio);
}

// Index 0, 1 or 2 is cast to OImapSicurezza, and AvvisoSicurezza takes 2 as no encryption.
QComboBox* SceltaCifratura() {
  return Scelta({"SSL/TLS", "STARTTLS", T("SicurezzaNessuna", "Nessuna (sconsigliata)")});
}

QWidget* Coppia(QWidget* a, QWidget* b) { return Children(Stack(Qt::Vertical, 4), {a, b}); }

// bordo is either a colour that starts with "#", used as it is, or the name of a theme resource,
// which is bound and so follows the theme.
OBordo* Scheda(QWidget* contenuto, std::string_view bordo) {
  auto* s = new OBordo;
  s->ImpostaImbottitura(QMargins(12, 10, 12, 10));
  s->ImpostaRaggio(6);
  s->ImpostaSpessore(1);
  VelTheme::Lega(s, OProprieta::Sfondo, "VelPannello");
  if (bordo.starts_with("#")) s->ImpostaBordo(QColor(Q(bordo)));
  else VelTheme::Lega(s, OProprieta::Bordo, bordo);
  s->ImpostaFiglio(contenuto);
  return s;
}

std::string Dominio(const std::string& indirizzo) {
  auto at = indirizzo.rfind('@');
  return at == std::string::npos ? std::string() : indirizzo.substr(at + 1);
}

}  // namespace

// The widgets must exist before the subscription and before the form is filled, since both end up
// using them.
AccountWindow::AccountWindow(Parti parti, VelWorker& worker, std::optional<VelAccount> account, QWidget* proprietario)
    : QDialog(proprietario), parti_(std::move(parti)), worker_(worker), modificato_(std::move(account)) {
  // Shared with the function and not tied to the window, so a search still running when the window
  // goes keeps its object.
  auto ac = std::make_shared<VelAutoConfig>();
  ricerca_ = [ac](const std::string& indirizzo, std::stop_token t) {
    return ac->CercaAsync(indirizzo, std::nullopt, {}, {}, std::move(t));
  };
  // Chosen once per window: a new account that fails the check and is tried again keeps the same
  // id.
  nuovoId_ = modificato_ ? modificato_->Id.value_or("") : json::IdNuovo(32);
  Costruisci();
  std::weak_ptr<bool> vivo = vivo_;
  // The address of the sign-in page may be announced from another thread, so it is passed on to
  // the interface thread. vivo is tested there, at delivery, because the window can be destroyed
  // in between.
  iscrizionePagina_ = parti_.Nucleo->PaginaAccesso.Iscrivi([this, vivo](const std::string& url) {
    VelPostaUi::Invia([this, vivo, url] {
      if (!vivo.expired()) PaginaAccesso(url);
    });
  });
  if (modificato_) Prefill(*modificato_);
  else Riconosci();
}

// The delegated constructor has already built an empty form, so this body only writes the imported
// values over it.
AccountWindow::AccountWindow(Parti parti, VelWorker& worker, const VelAccountTb& a, QWidget* proprietario)
    : AccountWindow(std::move(parti), worker, std::nullopt, proprietario) {
  importato_ = true;
  const bool server = !a.Server.empty();
  const bool smtp = !a.ServerSmtp.value_or("").empty();
  if (server) {
    VelParametriServer p;
    p.ServerImap = a.Server;
    p.Porta = a.Porta;
    // Keeps an imported index within the three choices: -1 becomes 0 and 7 becomes 2.
    p.Sicurezza = OImapSicurezza(std::clamp(a.IndiceSicurezza, 0, 2));
    if (smtp) {
      p.ServerSmtp = *a.ServerSmtp;
      p.PortaSmtp = a.PortaSmtp;
      p.SicurezzaSmtp = OImapSicurezza(std::clamp(a.IndiceSicurezzaSmtp, 0, 2));
    }
    // The lookup is replaced by one that answers with the imported servers. This has to come
    // before the address is set, because that fires textChanged and with it Riconosci.
    ImpostaRicerca([p](const std::string&, std::stop_token) { return std::optional<VelParametriServer>(p); });
  }
  indirizzo_->setText(Q(a.Indirizzo));
  nome_->setText(Q(a.Nome));
  // Comes before the port is written: the change runs CambiaProtocollo, which swaps default ports
  // and could otherwise alter the imported one.
  if (a.Tipo == "pop3") protocollo_->setCurrentIndex(1);
  if (server) {
    // setText does not count as typing, so these fields stay out of digitati_ and Compila may
    // still write them; the replaced lookup carries the same values.
    server_->setText(Q(a.Server));
    porta_->setText(QString::number(a.Porta));
    sicurezza_->setCurrentIndex(std::clamp(a.IndiceSicurezza, 0, 2));
  }
  if (smtp) {
    smtp_->setText(Q(*a.ServerSmtp));
    portaSmtp_->setText(QString::number(a.PortaSmtp));
    sicurezzaSmtp_->setCurrentIndex(std::clamp(a.IndiceSicurezzaSmtp, 0, 2));
  }
}

// Asks the running check and the running search to stop. Their late results are dropped through
// vivo, which expires with the window.
AccountWindow::~AccountWindow() {
  annulla_.request_stop();
  ricercaInCorso_.request_stop();
}

// Creates the widgets first and connects them last, so that the starting values set here trigger
// none of the handlers.
void AccountWindow::Costruisci() {
  bool modifica = modificato_.has_value();
  std::string titolo =
      modifica ? T("TitoloModificaAccount", "Modifica account") : T("TitoloAccount", "Aggiungi account");
  VelUi::Finestra(this, titolo);
  setModal(true);

  indirizzo_ = Campo();
  indirizzo_->setObjectName("indirizzo");
  nome_ = Campo();
  nome_->setObjectName("nome");
  notaRilevamento_ = Nota();
  notaRilevamento_->setObjectName("notaRilevamento");
  notaRilevamento_->hide();

  accedi_ = VelUi::PulsantePrincipale("", [this] { AccediConOAuth(); });
  accedi_->setObjectName("accedi");
  passwordApp_ =
      VelUi::PulsantePrincipale(T("UsaPasswordApp", "Usa una password per le app"), [this] { ScegliPassword(); });
  passwordApp_->setObjectName("passwordApp");
  rigaAccesso_ = WrapPanel();
  auto* rigaAccesso = rigaAccesso_;
  Children(rigaAccesso, {Margin(accedi_, 0, 0, 8, 6), Margin(passwordApp_, 0, 0, 0, 6)});
  notaNonAttivo_ = Nota();
  notaNonAttivo_->setObjectName("notaNonAttivo");

  // The guide to Google's app passwords.
  auto* guidaTitolo = FontWeight(
      Nota(T("GuidaPasswordAppTitolo", "Come ottenere la password per Velmaris (una volta sola, 2 minuti):")), 600);
  auto* passi = Nota(T("GuidaPasswordAppPassi",
                       "1. La verifica in due passaggi del tuo account Google deve essere attiva.\n"
                       "2. Premi \"Apri la pagina di Google\" qui sotto e accedi.\n"
                       "3. Come nome dell'app scrivi Velmaris e premi Crea.\n"
                       "4. Google mostra un codice di 16 lettere: copialo e incollalo nel campo Password. Gli spazi "
                       "non contano."));
  // The page address goes through the translation table as well, so a language can name its own
  // page.
  auto* apriGoogle = OnClick(Content(new QPushButton, T("ApriPaginaGoogle", "Apri la pagina di Google")), [] {
    VelApri::Url(T("UrlPasswordAppGoogle", "https://myaccount.google.com/apppasswords"));
  });
  guida_ =
      Scheda(Children(Stack(Qt::Vertical, 8), {guidaTitolo, passi, HAlign(apriGoogle, OAllinea::Inizio)}), "VelBordo");
  guida_->setObjectName("guida");
  etichettaPassword_ = Etichetta("");
  password_ = CampoSegreto();
  password_->setObjectName("password");
  bloccoPassword_ = Children(Stack(Qt::Vertical, 4), {guida_, etichettaPassword_, password_});

  // The server settings.
  protocollo_ = Scelta({"IMAP", "POP3", "Microsoft Graph", "JMAP"});
  protocollo_->setObjectName("protocollo");
  server_ = Campo();
  server_->setObjectName("server");
  porta_ = Campo(90);
  porta_->setObjectName("porta");
  sicurezza_ = SceltaCifratura();
  sicurezza_->setObjectName("sicurezza");
  utente_ = Campo();
  utente_->setObjectName("utente");
  lascia_ = new QCheckBox(Q(T("LasciaSulServer", "Lascia una copia dei messaggi sul server")));
  lascia_->setChecked(true);
  giorni_ = new QSpinBox;
  // 0 means that the copy is never removed.
  giorni_->setRange(0, 3650);
  giorni_->setValue(0);
  giorni_->setFixedWidth(140);
  bloccoPop3_ =
      Children(Stack(Qt::Vertical, 4),
               {lascia_, Etichetta(T("GiorniSulServer", "Togli la copia dal server dopo questi giorni (0 = mai)")),
                HAlign(giorni_, OAllinea::Inizio)});
  // Shown when the protocol is POP3, by CambiaProtocollo or, for a stored account, by Prefill.
  bloccoPop3_->hide();
  smtp_ = Campo();
  smtp_->setObjectName("smtp");
  portaSmtp_ = Campo(90);
  portaSmtp_->setObjectName("portaSmtp");
  sicurezzaSmtp_ = SceltaCifratura();
  sicurezzaSmtp_->setObjectName("sicurezzaSmtp");
  utenteSmtp_ = Campo();
  utenteSmtp_->setObjectName("utenteSmtp");
  utenteSmtp_->setPlaceholderText(Q(T("UtenteSmtpSegnaposto", "Vuoto: lo stesso della ricezione")));
  passwordSmtp_ = CampoSegreto();
  passwordSmtp_->setObjectName("passwordSmtp");
  passwordSmtp_->setPlaceholderText(Q(T("PasswordSmtpSegnaposto", "Vuota: la stessa della ricezione")));
  // Kept apart from stato_, so that the warning about encryption stays on screen while status
  // messages come and go. Salva also reuses its text as a question.
  avviso_ = Nota();
  avviso_->setObjectName("avviso");
  avviso_->hide();
  VelTheme::Dipingi(avviso_, OProprieta::Primo, QColor("#F08C00"));
  auto* server =
      Children(Margin(Stack(Qt::Vertical, 4), 0, 4, 0, 4),
               {Etichetta(T("Ricezione", "Ricezione")), protocollo_, Etichetta(T("ServerImap", "Server IMAP")), server_,
                Children(Stack(Qt::Horizontal, 16), {Coppia(Etichetta(T("Porta", "Porta")), porta_),
                                                     Coppia(Etichetta(T("Sicurezza", "Sicurezza")), sicurezza_)}),
                Etichetta(T("Utente", "Nome utente")), utente_, bloccoPop3_,
                Margin(Etichetta(T("ServerSmtp", "Server SMTP (invio)")), 0, 10, 0, 0), smtp_,
                Children(Stack(Qt::Horizontal, 16), {Coppia(Etichetta(T("Porta", "Porta")), portaSmtp_),
                                                     Coppia(Etichetta(T("Sicurezza", "Sicurezza")), sicurezzaSmtp_)}),
                Etichetta(T("UtenteSmtp", "Utente per l'invio")), utenteSmtp_,
                Etichetta(T("PasswordSmtp", "Password per l'invio")), passwordSmtp_});
  espServer_ = new OEspansore(T("ImpostazioniServer", "Impostazioni del server"), server, modifica);
  espServer_->setObjectName("espansoreServer");

  // The account's own signature.
  firmaPropria_ = new QCheckBox(Q(T("FirmaPropria", "Usa una firma propria per questo account")));
  firma_ = new QPlainTextEdit;
  firma_->setFixedSize(440, 110);
  firma_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Editable only while the box is ticked; FirmaPropriaCambiata keeps the two in step.
  firma_->setEnabled(false);
  auto* firma =
      Children(Margin(Stack(Qt::Vertical, 6), 0, 4, 0, 4),
               {Nota(T("FirmaPropriaNota",
                       "Senza la casella si usa la firma delle Impostazioni. Con la casella e il testo vuoto, i "
                       "messaggi di questo account partono senza firma.")),
                firmaPropria_, HAlign(firma_, OAllinea::Inizio)});
  // True for an empty signature of its own too, since has_value() looks at whether one is set and
  // not at its text.
  bool conFirma = modifica && modificato_->FirmaPropria.has_value();
  espFirma_ = new OEspansore(T("FirmaAccount", "Firma di questo account"), firma, conFirma);
  espFirma_->setObjectName("espansoreFirma");

  stato_ = Nota();
  stato_->setObjectName("stato");
  stato_->hide();

  // The browser panel.
  anonimo_ = OnClick(Content(new QPushButton, T("ApriFinestraAnonima", "Apri in una finestra anonima")),
                     [this] { ApriAnonimo(); });
  copia_ = OnClick(Content(new QPushButton, T("CopiaLink", "Copia il link")), [this] { CopiaLink(); });
  notaBrowser_ = Nota();
  notaBrowser_->setObjectName("notaBrowser");
  pannelloBrowser_ =
      Children(Stack(Qt::Vertical, 6), {Nota(T("AltroAccountNelBrowser",
                                               "Nel browser c'è già un altro account collegato? Apri la pagina in una "
                                               "finestra anonima e accedi con quello giusto.")),
                                        Children(WrapPanel(), {Margin(anonimo_, 0, 0, 8, 0), copia_}), notaBrowser_});
  pannelloBrowser_->setObjectName("pannelloBrowser");
  pannelloBrowser_->hide();

  // The refused certificate.
  auto* titoloCert = FontWeight(Nota(T("CertificatoTitolo", "Il server ha un certificato non valido")), 600);
  VelTheme::Dipingi(titoloCert, OProprieta::Primo, VelTheme::Rosso);
  dettagliCertificato_ = Nota();
  dettagliCertificato_->setObjectName("dettagliCertificato");
  accetta_ = OnClick(Content(new QPushButton, T("AccettaCertificato", "Accetta questo certificato e riprova")),
                     [this] { AccettaCertificato(); });
  accetta_->setObjectName("accetta");
  schedaCertificato_ =
      Scheda(Children(Stack(Qt::Vertical, 8), {titoloCert, dettagliCertificato_, HAlign(accetta_, OAllinea::Inizio)}),
             "#E5484D");
  schedaCertificato_->setObjectName("schedaCertificato");
  schedaCertificato_->hide();

  auto* annulla = OnClick(Content(new QPushButton, T("Annulla", "Annulla")), [this] { reject(); });
  annulla->setObjectName("annulla");
  // New accounts and edits share this button and its path; Salva tells them apart by modificato_.
  salva_ = VelUi::PulsantePrincipale(modifica ? T("Salva", "Salva") : T("VerificaESalva", "Verifica e salva"),
                                     [this] { VerificaESalva(); });
  salva_->setObjectName("salva");
  auto* bottoni = HAlign(Children(Stack(Qt::Horizontal, 8), {annulla, salva_}), OAllinea::Fine);

  auto* pila = Children(Margin(Stack(Qt::Vertical, 10), 18, 4, 18, 18),
                        {Coppia(Etichetta(T("Indirizzo", "Indirizzo email")), indirizzo_),
                         Coppia(Etichetta(T("NomeVisualizzato", "Il tuo nome (facoltativo)")), nome_), notaRilevamento_,
                         rigaAccesso, notaNonAttivo_, bloccoPassword_, espServer_, espFirma_, stato_, avviso_,
                         pannelloBrowser_, schedaCertificato_, bottoni});
  auto* pannello = Margin(VelUi::Pannello(QString::fromStdString(titolo).toUpper().toStdString(), pila), 12);
  auto* contenuto = new QWidget;
  auto* lc = new OStackLayout(Qt::Vertical, contenuto);
  lc->addWidget(pannello);
  scorrimento_ = new QScrollArea;
  scorrimento_->setWidgetResizable(true);
  // The width is fixed at 520, so the form can grow or scroll in height alone.
  scorrimento_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scorrimento_->setFrameShape(QFrame::NoFrame);
  scorrimento_->setWidget(contenuto);
  scorrimento_->viewport()->setAutoFillBackground(false);
  contenuto->setAutoFillBackground(false);
  // The scroll area fills the window whatever its height.
  auto* radice = new QVBoxLayout(this);
  radice->setContentsMargins(0, 0, 0, 0);
  radice->addWidget(scorrimento_);
  setFixedWidth(520);

  // textChanged also fires when code sets the address. The import constructor counts on that,
  // while Prefill blocks it.
  QObject::connect(indirizzo_, &QLineEdit::textChanged, this, [this] { Riconosci(); });
  // textEdited fires for typing and not for setText, which is how the form tells the person's own
  // input from values filled in by code.
  QObject::connect(utente_, &QLineEdit::textEdited, this, [this] { utenteDigitato_ = true; });
  for (auto* c : {server_, porta_, smtp_, portaSmtp_})
    QObject::connect(c, &QLineEdit::textEdited, this, [this, c] { digitati_.insert(c); });
  // For the same reason activated is used here: it is emitted when the person picks an entry, not
  // when code sets the index.
  for (auto* c : {sicurezza_, sicurezzaSmtp_})
    QObject::connect(c, &QComboBox::activated, this, [this, c] { digitati_.insert(c); });
  // Unlike the connections above, this one must react to code as well, so that the port and the
  // visible parts follow any change of protocol.
  QObject::connect(protocollo_, &QComboBox::currentIndexChanged, this, [this] { CambiaProtocollo(); });
  QObject::connect(lascia_, &QCheckBox::toggled, this, [this](bool s) { giorni_->setEnabled(s); });
  QObject::connect(firmaPropria_, &QCheckBox::toggled, this, [this] { FirmaPropriaCambiata(); });
  // The warning has to be right for choices made by hand and for those written by Compila alike.
  for (auto* c : {sicurezza_, sicurezzaSmtp_})
    QObject::connect(c, &QComboBox::currentIndexChanged, this, [this] { AvvisoSicurezza(); });
  for (auto* c : {server_, smtp_}) QObject::connect(c, &QLineEdit::textChanged, this, [this] { AvvisoSicurezza(); });
  for (auto* e : {espServer_, espFirma_})
    QObject::connect(e->Intestazione(), &QToolButton::toggled, this, [this] { Adatta(); });
}

// Fits the height to the form, up to the screen's free height less 40 pixels, and lets the rest
// scroll. With 1080 pixels free the limit is 1040: a form measuring 700 gets 702, one measuring
// 1300 gets 1040. Call it after showing, hiding or rewording a part.
void AccountWindow::Adatta() {
  QWidget* c = scorrimento_->widget();
  // Texts set while a part was hidden leave stale measures behind: measure the form afresh.
  for (auto* w : c->findChildren<QWidget*>()) {
    w->updateGeometry();
    if (w->layout()) w->layout()->invalidate();
  }
  c->layout()->invalidate();
  int h = c->layout()->heightForWidth(520) + 2;
  int massimo = QWIDGETSIZE_MAX;
  QScreen* schermo = screen() ? screen() : QGuiApplication::primaryScreen();
  // The floor of 200 keeps the window usable on a very low screen.
  if (schermo) massimo = std::max(200, schermo->availableGeometry().height() - 40);
  setMaximumHeight(massimo);
  resize(520, std::min(h, massimo));
}

// Spontaneous events come from the window system, for example on restoring a minimised window, and
// must not move or resize it again. The size is fitted before centring, which needs it. Focus goes
// to the first thing left to fill in: the name when editing, as the address is locked, the
// password after an import, otherwise the address.
void AccountWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous()) return;
  Adatta();
  if (parentWidget()) {
    QRect p = parentWidget()->window()->frameGeometry();
    move(p.center() - QPoint(width() / 2, height() / 2));
  }
  (modificato_ ? nome_ : importato_ ? password_ : indirizzo_)->setFocus();
}

// Both accept and reject pass through here. chiuso_ is set first because the object may outlive
// its closing: vivo would still be valid then, and late callbacks need this flag to know that they
// should do nothing.
void AccountWindow::done(int r) {
  chiuso_ = true;
  annulla_.request_stop();
  ricercaInCorso_.request_stop();
  iscrizionePagina_ = {};
  QDialog::done(r);
}

void AccountWindow::Chiudi() { accept(); }

// ---- the form ----

VelAutenticazione AccountWindow::Autenticazione() const {
  // The protocol outranks the recognised parameters: Graph (2) always signs in with Microsoft and
  // JMAP (3) always with a password. IMAP and POP3 take what the parameters say.
  int p = protocollo_->currentIndex();
  if (p == 2) return VelAutenticazione::Microsoft;
  if (p == 3) return VelAutenticazione::Password;
  return parametri_.Autenticazione;
}

bool AccountWindow::OAuth() const { return Autenticazione() != VelAutenticazione::Password; }

// True when the sign-in goes through the browser and the password field is not needed, for
// Microsoft as well as Google. passwordScelta_ opens the password way for Google alone: with
// Microsoft it changes nothing here.
bool AccountWindow::ModoGoogle() const {
  return OAuth() && (Autenticazione() == VelAutenticazione::Microsoft || !passwordScelta_);
}

// The mode is updated first, because the password field may be hidden and has to be shown before
// it can take the focus.
void AccountWindow::ScegliPassword() {
  passwordScelta_ = true;
  AggiornaModo();
  password_->setFocus();
}

// Derives what is shown from the authentication, the chosen way and whether an account is being
// edited. It has to run after a change to the protocol, parametri_ or passwordScelta_, or the form
// would offer the wrong fields.
void AccountWindow::AggiornaModo() {
  VelAutenticazione aut = Autenticazione();
  // A password typed before the guess or the lookup named Google is the app-password way: its field stays.
  if (aut == VelAutenticazione::Google && !password_->text().isEmpty()) passwordScelta_ = true;
  bool google = aut == VelAutenticazione::Google;
  bool modo = ModoGoogle();
  bool modifica = modificato_.has_value();
  // Without a registered provider the browser sign-in can't be offered; a note takes the button's
  // place when no password way is open.
  bool registrato = parti_.Connessioni->FornitoreOAuth(aut, false).has_value();
  std::string nome = aut == VelAutenticazione::Microsoft ? "Microsoft" : "Google";
  bool diNuovo = modifica && modificato_->Autenticazione != VelAutenticazione::Password;
  Content(accedi_,
          formato::Componi(
              OTranslate::Cultura(),
              diNuovo ? T("AccediDiNuovoCon", "Accedi di nuovo con {0}") : T("AccediCon", "Accedi con {0}"), {nome}));
  // For Google the button stays even after the password way is chosen, so the person can still go
  // back to the browser.
  accedi_->setVisible(registrato && (google || modo || (modifica && OAuth())));
  Content(passwordApp_, (passwordScelta_ ? "✓ " : "") + T("UsaPasswordApp", "Usa una password per le app"));
  passwordApp_->setVisible(google);
  // isHidden() and not isVisible(): before the window is first shown the latter is false for each
  // widget, and the row would be hidden by mistake.
  rigaAccesso_->setVisible(!accedi_->isHidden() || google);
  notaNonAttivo_->setText(
      Q(aut == VelAutenticazione::Microsoft
            ? T("MicrosoftNonAttivo",
                "L'accesso con Microsoft non è ancora attivo in questa versione di Velmaris: manca la registrazione "
                "dell'app presso Microsoft. Outlook.com e Microsoft 365 non accettano più la sola password.")
            : T("GoogleNonAttivo",
                "\"Accedi con Google\" non è ancora attivo in questa versione di Velmaris. Puoi usare una password per "
                "le app di Google.")));
  notaNonAttivo_->setVisible(modo && !registrato);
  bloccoPassword_->setVisible(!modo);
  guida_->setVisible(google && !modo);
  etichettaPassword_->setText(
      Q(google ? T("PasswordPerLeApp", "Password per le app (16 lettere, non la password di Google)")
               : T("Password", "Password")));
  // A new account in browser mode is completed by the sign-in itself. When editing, the button
  // stays so that the name, the signature or the servers can be saved without signing in again.
  salva_->setVisible(!modo || modifica);
  // Before the first showing there is nothing to fit; showEvent does it then.
  if (isVisible()) Adatta();
}

// Accepts blanks around the number and one leading plus: " +993 " gives 993, while "++25" and an
// empty field give no value, and Account() falls back to a default.
std::optional<int32_t> AccountWindow::Porta(const std::string& testo) {
  std::string_view t = testo::Trim(testo);
  if (t.starts_with("+")) t.remove_prefix(1);
  if (t.empty() || t.front() == '+') return std::nullopt;
  return numeri::LeggiInt32(t);
}

// True for the domain itself or a name below it, whatever the case. The dot in the comparison
// matters: "imap.esempio.it" belongs to "esempio.it", "altroesempio.it" does not. Trailing dots on
// the host are dropped, and an empty side never matches.
bool AccountWindow::NelDominio(const std::string& host, const std::string& dominio) {
  std::string h = testo::Minuscolo(testo::Trim(host)), d = testo::Minuscolo(testo::Trim(dominio));
  while (h.ends_with(".")) h.pop_back();
  if (d.empty() || h.empty()) return false;
  return h == d || h.ends_with("." + d);
}

// Reads the form without changing it. Indirizzo and ServerImap are set here even when blank, and
// Salva dereferences them on that ground. The passwords are not part of the result; Salva passes
// them separately.
VelAccount AccountWindow::Account() const {
  VelAccount a;
  a.Id = nuovoId_;
  a.Attivo = modificato_ ? modificato_->Attivo : true;
  a.Indirizzo = Tr(indirizzo_);
  a.Nome = Tr(nome_);
  a.ServerImap = Tr(server_);
  a.PortaImap = Porta(S(porta_->text())).value_or(993);
  // A combo box without a selection reports -1, which must not reach the enum.
  a.Sicurezza = OImapSicurezza(std::max(0, sicurezza_->currentIndex()));
  std::string utente = Tr(utente_);
  // A blank user name means the address itself.
  a.Utente = utente.empty() ? *a.Indirizzo : utente;
  a.ServerSmtp = Tr(smtp_);
  a.PortaSmtp = Porta(S(portaSmtp_->text())).value_or(465);
  a.SicurezzaSmtp = OImapSicurezza(std::max(0, sicurezzaSmtp_->currentIndex()));
  a.UtenteSmtp = Tr(utenteSmtp_);
  // No value and an empty text differ: without the tick the account uses the signature from the
  // settings, with the tick and no text its messages carry none.
  if (firmaPropria_->isChecked()) a.FirmaPropria = testo::Sostituisci(S(firma_->toPlainText()), "\r\n", "\n");
  else a.FirmaPropria = std::nullopt;
  a.CertificatiAccettati = accettati_;
  a.Protocollo = VelProtocollo(std::max(0, protocollo_->currentIndex()));
  a.LasciaSulServer = lascia_->isChecked();
  a.GiorniSulServer = giorni_->value();
  return a;
}

// Runs on each change of protocol, by hand or by code, to bring the server, the port and the
// visible parts into line.
void AccountWindow::CambiaProtocollo() {
  int p = protocollo_->currentIndex();
  bool pop3 = p == 1;
  bloccoPop3_->setVisible(pop3);
  // JMAP is served from another host, so the known IMAP name is swapped; a server that differs
  // from it is left alone.
  if (p == 3 && testo::UgualeIgnoraCase(Tr(server_), ImapFastmail)) server_->setText(Q(JmapFastmail));
  AggiornaModo();
  std::string porta = Tr(porta_);
  // Only the other protocol's default port is replaced: POP3 turns 993 into 995 and 143 into 110,
  // and leaving it does the reverse. A custom port such as 2993 stays.
  if (pop3 && porta == "993") porta = "995";
  else if (!pop3 && porta == "995") porta = "993";
  else if (pop3 && porta == "143") porta = "110";
  else if (!pop3 && porta == "110") porta = "143";
  porta_->setText(Q(porta));
}

void AccountWindow::FirmaPropriaCambiata() { firma_->setEnabled(firmaPropria_->isChecked()); }

// Warns when encryption is off (index 2) for a server that is filled in and is not local.
// Receiving and sending are judged separately, and the text names the hosts concerned, joined by
// commas.
void AccountWindow::AvvisoSicurezza() {
  std::vector<std::string> host;
  if (sicurezza_->currentIndex() == 2 && !Tr(server_).empty() && !HostLocale(Tr(server_))) host.push_back(Tr(server_));
  if (sicurezzaSmtp_->currentIndex() == 2 && !Tr(smtp_).empty() && !HostLocale(Tr(smtp_))) host.push_back(Tr(smtp_));
  std::string elenco;
  for (const auto& h : host) elenco += (elenco.empty() ? "" : ", ") + h;
  avviso_->setText(host.empty() ? QString()
                                : Q("⚠ " + formato::Componi(OTranslate::Cultura(),
                                                            T("SenzaCifratura",
                                                              "Senza cifratura la password e la posta viaggiano in "
                                                              "chiaro verso {0}."),
                                                            {elenco})));
  avviso_->setVisible(!host.empty());
}

// Fills the form from a stored account. Signals are blocked for the address, so that no
// recognition starts, and for the protocol, so that CambiaProtocollo doesn't touch the stored
// server and port.
void AccountWindow::Prefill(const VelAccount& a) {
  indirizzo_->blockSignals(true);
  indirizzo_->setText(Q(a.Indirizzo.value_or("")));
  indirizzo_->blockSignals(false);
  indirizzo_->setEnabled(false);
  nome_->setText(Q(a.Nome.value_or("")));
  protocollo_->blockSignals(true);
  protocollo_->setCurrentIndex(int(a.Protocollo));
  protocollo_->blockSignals(false);
  lascia_->setChecked(a.LasciaSulServer);
  giorni_->setValue(a.GiorniSulServer);
  server_->setText(Q(a.ServerImap.value_or("")));
  porta_->setText(Q(numeri::Testo(a.PortaImap)));
  sicurezza_->setCurrentIndex(a.IndiceSicurezza());
  utente_->setText(Q(a.Utente.value_or("")));
  // The stored user name counts as the person's own, as if it had been typed.
  utenteDigitato_ = true;
  VelEndpointSmtp e = autoConfig_.Smtp(a);
  smtp_->setText(Q(e.Host));
  portaSmtp_->setText(Q(numeri::Testo(e.Porta)));
  sicurezzaSmtp_->setCurrentIndex(int(e.Sicurezza));
  utenteSmtp_->setText(Q(a.UtenteSmtp.value_or("")));
  std::string invariata = T("PasswordInvariata", "Lascia vuoto per tenere la password salvata.");
  // The hint about keeping the saved password appears only if a separate one exists for sending;
  // otherwise the field keeps saying that the receiving password is used.
  if (parti_.GestioneAccount->HaPasswordSmtp(a.Id.value_or(""))) passwordSmtp_->setPlaceholderText(Q(invariata));
  password_->setPlaceholderText(Q(invariata));
  firmaPropria_->setChecked(a.FirmaPropria.has_value());
  firma_->setPlainText(Q(a.FirmaPropria.value_or("")));
  FirmaPropriaCambiata();
  if (a.CertificatiAccettati) accettati_ = *a.CertificatiAccettati;
  parametri_ = autoConfig_.Indovina(a.Indirizzo.value_or(""));
  parametri_.Nota.clear();
  // The guess made from the address stands only if it offers a sign-in other than a password and
  // the account still uses the guessed server. Otherwise the stored way is kept, as for an address
  // whose mail has been moved to another host.
  bool guessed = parametri_.Autenticazione != VelAutenticazione::Password &&
                 testo::UgualeIgnoraCase(parametri_.ServerImap, a.ServerImap.value_or(""));
  if (!guessed) parametri_.Autenticazione = a.Autenticazione;
  // An account saved with a password opens on the password field, even when its provider also
  // offers the browser.
  passwordScelta_ = a.Autenticazione == VelAutenticazione::Password;
  // Set by hand because the blocked signal kept CambiaProtocollo from doing it.
  bloccoPop3_->setVisible(a.Protocollo == VelProtocollo(1));
  notaRilevamento_->hide();
  AggiornaModo();
  AvvisoSicurezza();
}

// Writes the found settings field by field, leaving out those in digitati_: if the person typed
// the port, the server is still filled in and the port stays. With ancheSmtp false the sending
// half is not touched.
void AccountWindow::Compila(const VelParametriServer& p, bool ancheSmtp) {
  auto testo = [this](QLineEdit* c, const std::string& v) {
    if (!digitati_.contains(c)) c->setText(Q(v));
  };
  auto scelta = [this](QComboBox* c, int i) {
    if (!digitati_.contains(c)) c->setCurrentIndex(i);
  };
  testo(server_, p.ServerImap);
  testo(porta_, numeri::Testo(p.Porta));
  scelta(sicurezza_, p.IndiceSicurezza());
  if (!ancheSmtp) return;
  testo(smtp_, p.ServerSmtp);
  testo(portaSmtp_, numeri::Testo(p.PortaSmtp));
  scelta(sicurezzaSmtp_, int(p.SicurezzaSmtp));
}

// ---- saving ----

std::string AccountWindow::HostDaConfermare(const VelAccount& a) const {
  // Without a lookup awaiting confirmation the result is empty, which Salva reads as no question
  // about the servers.
  if (!daConfermare_) return {};
  const auto& p = *daConfermare_;
  // Only the hosts still in the form as the lookup gave them: what the person typed is theirs.
  std::vector<std::string> host;
  std::string dominio = Dominio(a.Indirizzo.value_or(""));
  bool imap = testo::UgualeIgnoraCase(a.ServerImap.value_or(""), p.ServerImap);
  bool smtp = !p.ServerSmtp.empty() && testo::UgualeIgnoraCase(a.ServerSmtp.value_or(""), p.ServerSmtp);
  if (imap && (p.DaDns || !NelDominio(p.ServerImap, dominio)))
    host.push_back(p.ServerImap + ":" + numeri::Testo(a.PortaImap));
  if (smtp && (p.DaDns || !NelDominio(p.ServerSmtp, dominio)))
    host.push_back(p.ServerSmtp + ":" + numeri::Testo(a.PortaSmtp));
  std::string elenco;
  for (const auto& h : host) elenco += (elenco.empty() ? "" : ", ") + h;
  return elenco;
}

void AccountWindow::VerificaESalva() { Salva(false); }

// Checks the form, asks for confirmation if needed, then starts the job. After a yes it calls
// itself with confermato true, which reads the form and checks it again but skips the questions.
void AccountWindow::Salva(bool confermato) {
  VelAccount a = Account();
  std::string password = S(password_->text());
  // Google shows app passwords in groups, so the blanks are dropped. In other passwords a blank
  // may be meaningful and stays.
  if (parametri_.Autenticazione == VelAutenticazione::Google)
    password.erase(std::remove(password.begin(), password.end(), ' '), password.end());
  std::string passwordSmtp = S(passwordSmtp_->text());
  bool modifica = modificato_.has_value();
  // When editing, a missing password is accepted and means that the saved one is kept; a new
  // account can't do without it.
  if (modifica && a.ServerImap->empty()) {
    Mostra(T("InserisciServer", "Inserisci il server."));
    return;
  }
  if (!modifica && (a.Indirizzo->find('@') == std::string::npos || a.ServerImap->empty() || password.empty())) {
    Mostra(T("InserisciIndirizzoPassword", "Inserisci indirizzo e password."));
    return;
  }
  if (!confermato) {
    // Before the password leaves: hosts that only unauthenticated answers named, and no encryption.
    std::string host = modifica ? std::string() : HostDaConfermare(a);
    std::string domanda;
    if (!host.empty())
      domanda = formato::Componi(OTranslate::Cultura(),
                                 T("ConfermaServerTrovati",
                                   "I server trovati in rete per {0} sono {1}. La password sarà mandata a questi "
                                   "server: sono quelli del tuo fornitore?"),
                                 {a.Indirizzo.value_or(""), host});
    // The warning on screen joins the question about the servers, after a blank line, so the
    // person answers once for both.
    if (avviso_->isVisible()) domanda += (domanda.empty() ? "" : "\n\n") + S(avviso_->text());
    if (!domanda.empty()) {
      std::weak_ptr<bool> vivo = vivo_;
      // Goes on only after a clear yes. vivo is tested first because chiuso_ is a member and can't
      // be read once the window is gone.
      VelConferma::Mostra(this, T("ConfermaServerTitolo", "Conferma i server"), domanda, T("Continua", "Continua"))
          .Poi(VelPostaUi::Dispatcher(), [this, vivo, conHost = !host.empty()](VelTask<bool> t) {
            if (vivo.expired() || chiuso_ || t.Annullato() || t.Fallito() || !t.Risultato()) return;
            // The confirmed hosts are forgotten, so a retry after a failed check does not ask
            // about them again.
            if (conHost) daConfermare_.reset();
            Salva(true);
          });
      return;
    }
  }
  // The job runs on the worker, so it gets copies of what it needs and does not reach for the
  // window or its widgets.
  auto gestione = parti_.GestioneAccount;
  // No separate sending user removes the separate password; a user with a password stores it; a
  // user with a blank field leaves the saved one as it is.
  auto smtp = [gestione, passwordSmtp](const VelAccount& salvato) {
    std::string id = salvato.Id.value_or("");
    if (salvato.UtenteSmtp.value_or("").empty()) gestione->ImpostaPasswordSmtp(id, std::nullopt);
    else if (!passwordSmtp.empty()) gestione->ImpostaPasswordSmtp(id, passwordSmtp);
  };
  Lavoro lavoro;
  if (modifica)
    lavoro = [gestione, a, password, smtp](std::stop_token t) {
      // An empty field is passed as no value, meaning no change, and not as an empty password.
      auto r = gestione->ModificaAsync(a, password.empty() ? std::nullopt : std::optional<std::string>(password), t);
      if (!r) smtp(a);
      return r;
    };
  else
    lavoro = [gestione, a, password, smtp](std::stop_token t) {
      auto r = gestione->AggiungiConPasswordAsync(a, password, t);
      // An empty result is success. The sending password is stored only then, so a failed check
      // leaves the saved one alone.
      if (!r) smtp(a);
      return r;
    };
  Esegui(T("Verifica", "Verifica della connessione…"), std::move(lavoro));
}

// Locks the form, runs the job with the window's stop token and handles the outcome on the
// interface thread. The job returns no value on success or the sentence to show.
void AccountWindow::Esegui(const std::string& testo, Lavoro lavoro) {
  Occupato(true, testo);
  std::weak_ptr<bool> vivo = vivo_;
  worker_
      .Run(
          VelPriorita::Utente, [l = std::move(lavoro)](std::stop_token t) { return l(t); }, annulla_.get_token(),
          "account")
      .Poi(VelPostaUi::Dispatcher(), [this, vivo](VelTask<std::optional<std::string>> t) {
        if (vivo.expired()) return;
        // The page of this attempt is of no use once it has ended, whatever the outcome.
        pannelloBrowser_->hide();
        pagina_.reset();
        // A closed window or a cancelled job must neither show an error nor close the window a
        // second time.
        if (chiuso_ || t.Annullato()) return;
        std::optional<std::string> r = EsitoLavoro(t);
        if (!r) {
          Chiudi();
          return;
        }
        Occupato(false, *r);
        // Comes after the form is unlocked, so that a refused certificate can be accepted and the
        // attempt repeated.
        MostraCertificato();
      });
}

// A new attempt hides the certificate card of the previous one. The address becomes editable again
// only for a new account, since that of a stored one stays locked.
void AccountWindow::Occupato(bool occupato, const std::string& testo) {
  occupato_ = occupato;
  if (occupato) schedaCertificato_->hide();
  salva_->setEnabled(!occupato);
  accedi_->setEnabled(!occupato);
  indirizzo_->setEnabled(!occupato && !modificato_);
  Mostra(testo);
}

// Goes through the interface thread with the same vivo test, so a message for a destroyed window
// is dropped. An empty text hides the line, and the window is fitted again because its height
// changes.
void AccountWindow::Mostra(const std::string& testo) {
  std::weak_ptr<bool> vivo = vivo_;
  VelPostaUi::Invia([this, vivo, testo] {
    if (vivo.expired()) return;
    stato_->setText(Q(testo));
    stato_->setVisible(!testo.empty());
    if (isVisible()) Adatta();
  });
}

}  // namespace vel::ui
