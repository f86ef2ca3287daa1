/*
 * Drives a settings window for chat accounts whose fields and engine calls come from virtual
 * methods. The first show loads the accounts through Ricarica, which ends in Scelto; that sets the
 * shown id, has the subclass fill its fields and refreshes the state. The buttons get a job from
 * the subclass and give it to Lavoro, which runs it on the worker and handles the result on the UI
 * dispatcher: errors go to the state line, success reloads or refreshes. A subclass constructor
 * must call NuovaPassword and add its rows before Completa, since Completa and Scelto rely on
 * them.
 */
#include "ui/windows/ChatAccountWindow.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPointer>
#include <QPushButton>

#include "core/OFormato.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "core/VelWorker.h"
#include "ui/kit/OAva.h"
#include "ui/kit/OTestoMostrabile.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelTheme.h"
#include "ui/kit/VelUi.h"
#include "ui/windows/SchedaScorrevole.h"

namespace vel::ui {

using namespace OAva;

namespace {
const QColor kAmbra(0xE0, 0x8A, 0x1E);
}  // namespace

// Being connected wins over a reported problem, and with neither the connection counts as still in
// progress.
std::string ChatAccountWindow::TestoStato(const VelStatoIrc& s) {
  const auto& c = OTranslate::Cultura();
  if (s.Collegato)
    return formato::Componi(c, T("IrcCollegatoCome", "Collegato come {0}. Le conversazioni sono nella scheda Chat."),
                            {s.Nick});
  if (s.Problema)
    return formato::Componi(c, T("IrcScollegato", "Non collegato: {0}. Velmaris riprova da solo."), {*s.Problema});
  return T("IrcInCollegamento", "Collegamento in corso…");
}

// Makes the shared controls, which Completa later lays out. The protocol's virtual methods can't
// be used here, because the subclass part doesn't exist yet.
ChatAccountWindow::ChatAccountWindow(Differenze d, std::shared_ptr<IVelFonteChat> motore, VelWorker& worker,
                                     QWidget* proprietario)
    : QDialog(proprietario), d_(std::move(d)), motore_(std::move(motore)), worker_(worker) {
  VelUi::Finestra(this, d_.Titolo + " · Velmaris");
  resize(d_.Dimensione);
  setMinimumSize(d_.Minima);
  setModal(false);
  elenco_ = new QComboBox;
  elenco_->setObjectName("account");
  elenco_->setMinimumWidth(280);
  // Changes made by code fire this signal too, so Ricarica and NuovoClic block it and call Scelto
  // themselves.
  connect(elenco_, &QComboBox::currentIndexChanged, this, [this] { Scelto(); });
  nuovo_ = OnClick(Content(new QPushButton, d_.Nuovo), [this] { NuovoClic(); });
  nuovo_->setObjectName("nuovo");
  // Eight rows are declared; Completa takes two for the warning and the buttons, which leaves six
  // for the protocol.
  modulo_ = Margin(Grid("Auto,Auto,Auto,Auto,Auto,Auto,Auto,Auto", "170,*"), 0, 6, 0, 6);
  avviso_ = Wrap(FontSize(TextBlock(), 12.5));
  avviso_->setObjectName("avviso");
  VelTheme::Dipingi(avviso_, OProprieta::Primo, kAmbra);
  avviso_->hide();
  salva_ = VelUi::PulsantePrincipale(T("SalvaEProva", "Salva e prova"), [this] { SalvaAsync(); });
  salva_->setObjectName("salva");
  togli_ = OnClick(Content(new QPushButton, d_.Togli), [this] { TogliClic(); });
  togli_->setObjectName("togli");
  bersaglio_ = Campo("bersaglio", d_.SegnapostoBersaglio);
  entra_ = OnClick(Content(new QPushButton, d_.Entra), [this] { EntraClic(); });
  entra_->setObjectName("entra");
  // Without this text scrivi_ stays null, and Completa lays out the enter button alone.
  if (d_.Scrivi) {
    scrivi_ = OnClick(Content(new QPushButton, *d_.Scrivi), [this] { ScriviClic(); });
    scrivi_->setObjectName("scrivi");
  }
  uniti_ = new QListWidget;
  uniti_->setObjectName("uniti");
  uniti_->setFixedHeight(d_.AltezzaUniti);
  esci_ = OnClick(Content(new QPushButton, T("EsciIrc", "Esci")), [this] { EsciClic(); });
  esci_->setObjectName("esci");
  stato_ = Resource(Wrap(FontSize(TextBlock(), 12.5)), OProprieta::Primo, "VelTestoTenue");
  stato_->setObjectName("stato");
}

QLineEdit* ChatAccountWindow::Campo(const char* nome, const std::string& segnaposto) {
  auto* c = new QLineEdit;
  c->setObjectName(nome);
  c->setPlaceholderText(Q(segnaposto));
  return c;
}

QLineEdit* ChatAccountWindow::NuovaPassword() {
  password_ = Campo("password");
  password_->setEchoMode(QLineEdit::Password);
  password_->setStyleSheet("QLineEdit { lineedit-password-character: 8226; }");
  return password_;
}

// Label and control share row righe_, in columns 0 and 1. The counter moves once per call, so an
// unlabelled control still takes a row of its own.
void ChatAccountWindow::Riga(const std::string& etichetta, QWidget* campo) {
  if (!etichetta.empty())
    Children(modulo_,
             {Row(Column(VAlign(Resource(FontSize(TextBlock(etichetta), 13), OProprieta::Primo, "VelTestoTenue"),
                                OAllinea::Centro),
                         0, 1),
                  righe_, 1)});
  Children(modulo_, {Row(Column(Margin(campo, 0, 3, 0, 3), 1, 1), righe_, 1)});
  ++righe_;
}

void ChatAccountWindow::Completa() {
  Riga("", avviso_);
  Riga("", HAlign(Children(Stack(Qt::Horizontal, 8), {salva_, togli_}), OAllinea::Inizio));
  QWidget* pulsanti = entra_;
  if (scrivi_) pulsanti = Children(Stack(Qt::Horizontal, 8), {entra_, scrivi_});
  auto* colonna = Children(
      Margin(Stack(Qt::Vertical, 8), 16, 4, 16, 16),
      {Children(Stack(Qt::Horizontal, 8), {elenco_, VAlign(nuovo_, OAllinea::Centro)}), modulo_,
       Margin(Resource(FontWeight(FontSize(TextBlock(d_.Intestazione), 13.5), 600), OProprieta::Primo, "VelTesto"), 0,
              8, 0, 0),
       Children(DockPanel(), {Dock(Margin(pulsanti, 8, 0, 0, 0), OLato::Right), bersaglio_}), uniti_,
       HAlign(esci_, OAllinea::Inizio), stato_});
  SchedaScorrevole(this, d_.Titolo, colonna);
  // Reaches the subclass's version because its constructor is already running, so the fields it
  // fills must exist by now. -1 asks for the blank form of a new account.
  MostraCampi(-1);
  if (motore_)
    iscrizione_ = motore_->Cambiato().Iscrivi([io = QPointer<ChatAccountWindow>(this)] {
      VelPostaUi::Invia([io] {
        if (io) io->AggiornaStato(true);
      });
    });
}

ChatAccountWindow::~ChatAccountWindow() {
  // Ends the subscription before the members go away; the stop request then reaches jobs still
  // running through the token Lavoro gave them.
  iscrizione_.Annulla();
  arresto_.request_stop();
}

void ChatAccountWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Only the first show loads the accounts, so showing the window again keeps the selection and
  // what was typed.
  if (aperta_) return;
  aperta_ = true;
  Ricarica(std::nullopt);
}

QString ChatAccountWindow::StatoTesto() const { return stato_->text(); }
void ChatAccountWindow::Stato(const std::string& testo) { stato_->setText(Q(testo)); }

void ChatAccountWindow::ImpostaAvviso(const std::string& testo) {
  avviso_->setText(testo.empty() ? QString() : Q("⚠ " + testo));
  avviso_->setVisible(!testo.empty());
}

// Reloads the list, keeping the account with the given id selected if it is still there. With
// three accounts and the id of the third, the index is 2; an unknown or absent id falls back to 0,
// and an empty list gives -1.
void ChatAccountWindow::Ricarica(const std::optional<std::string>& tieni) {
  if (!motore_) return;
  account_ = Account();
  int scelto = account_.empty() ? -1 : 0;
  for (size_t i = 0; i < account_.size(); ++i)
    if (tieni && account_[i].first == *tieni) scelto = int(i);
  {
    // Clearing and refilling would otherwise call Scelto on a half-built list, as adding the first
    // item already changes the index. It runs once below, after the block ends.
    QSignalBlocker blocco(elenco_);
    elenco_->clear();
    for (const auto& a : account_) elenco_->addItem(OTestoMostrabile::Isolata(a.second));
    elenco_->setCurrentIndex(scelto);
  }
  Scelto();
}

// Makes the form follow the selected row. An empty mostrato_ means a new account, which the save,
// remove and join actions go by.
void ChatAccountWindow::Scelto() {
  const int i = elenco_->currentIndex();
  // The sign is tested before the cast, since -1 as size_t would be a huge index.
  const bool valido = i >= 0 && size_t(i) < account_.size();
  mostrato_ = valido ? std::optional<std::string>(account_[size_t(i)].first) : std::nullopt;
  const bool salvata = MostraCampi(valido ? i : -1);
  // Emptied on every selection, so a password typed for one account isn't saved with another. A
  // stored one is only announced by the placeholder.
  password_->clear();
  password_->setPlaceholderText(salvata ? Q(T("PasswordGiaSalvata", "(già salvata: scrivi solo per cambiarla)"))
                                        : QString());
  AggiornaStato();
}

void ChatAccountWindow::NuovoClic() {
  {
    // If the index is already -1 no signal would come, so Scelto is called directly and a second
    // click still blanks the form.
    QSignalBlocker blocco(elenco_);
    elenco_->setCurrentIndex(-1);
  }
  Scelto();
}

void ChatAccountWindow::AggiornaStato(bool dalMotore) {
  // With no account shown, the remembered text is cleared too, so the next account isn't compared
  // with the previous one's.
  if (!mostrato_ || !motore_) {
    uniti_->clear();
    voci_.clear();
    statoMotore_.clear();
    Stato("");
    return;
  }
  // A notice that leaves the connection as it was (new messages, a sync) keeps what an action
  // wrote there, a refused join say, until the user acts again.
  std::string stato = TestoStato(StatoDi(*mostrato_));
  // The comparison is with the last connection text worked out, not with the label, which may be
  // showing an action's error.
  if (!dalMotore || stato != statoMotore_) Stato(stato);
  statoMotore_ = std::move(stato);
  // No value leaves the list as it is. Otherwise voci_ and the rows are rebuilt together in the
  // same order, which EsciClic needs to turn a row into its value.
  if (auto u = UnitiDi(*mostrato_)) {
    voci_ = std::move(*u);
    uniti_->clear();
    for (const auto& v : voci_) uniti_->addItem(OTestoMostrabile::Isolata(v.Testo));
  }
}

// Disables the button until the result is back, so the same action can't be started twice from it.
// A returned error text and an exception end the same way: on the state line, then dopo(false).
void ChatAccountWindow::Lavoro(const char* nome, QPushButton* pulsante, Compito f, std::function<void(bool)> dopo) {
  if (pulsante) pulsante->setEnabled(false);
  worker_.Run(VelPriorita::Utente, std::move(f), arresto_.get_token(), nome)
      .Poi(VelPostaUi::Dispatcher(),
           [io = QPointer<ChatAccountWindow>(this), pulsante = QPointer<QPushButton>(pulsante), dopo = std::move(dopo),
            nome = std::string(nome)](VelTask<std::optional<std::string>> t) {
             // Must come before dopo, because some callers capture the bare window pointer and
             // rely on this test.
             if (!io) return;
             if (pulsante) pulsante->setEnabled(true);
             std::optional<std::string> errore;
             try {
               errore = t.Prendi();
             } catch (const OperazioneAnnullata&) {
               // A cancelled job writes nothing and skips dopo; only the button is enabled again.
               return;
             } catch (const std::exception& e) {
               VelLog::Errore(nome + " non riuscito", e);
               errore = e.what();
             }
             if (errore) io->Stato(*errore);
             if (dopo) dopo(!errore);
           });
}

void ChatAccountWindow::SalvaAsync() {
  if (!motore_) return;
  // An empty box is passed on as no password, which differs from an empty one: the placeholder
  // tells the user to type only to change it.
  const std::optional<std::string> password =
      password_->text().isEmpty() ? std::nullopt : std::optional<std::string>(S(password_->text()));
  Salvataggio s = Prepara(mostrato_, password);
  Stato(T("ProvaConnessione", "Provo a collegarmi…"));
  // The id is copied out of the prepared save so that Ricarica can select the account afterwards,
  // a new one included.
  Lavoro(d_.NomeLavoro.c_str(), salva_, std::move(s.Lavoro), [this, id = s.Id](bool riuscito) {
    if (d_.SvuotaPassword) password_->clear();
    // The save only signed in once to check: the state line is the account's own session's,
    // which is connecting still, and says "Collegato" once the engine tells.
    if (riuscito) Ricarica(id);
  });
}

void ChatAccountWindow::TogliClic() {
  if (!mostrato_ || !motore_) return;
  // Copied now because the window isn't modal and the selection may change while the question is
  // open.
  const std::string id = *mostrato_;
  VelConferma::Mostra(this, d_.Togli,
                      formato::Componi(OTranslate::Cultura(),
                                       T("TogliServerIrcDomanda",
                                         "Togliere il server {0}? Velmaris si scollega; la "
                                         "cronologia delle conversazioni resta su questo computer."),
                                       {NomeDi(id)}),
                      d_.Togli)
      .Poi(VelPostaUi::Dispatcher(), [io = QPointer<ChatAccountWindow>(this), id](VelTask<bool> t) {
        // A closed window, a cancelled or failed question and a "no" all end here without removing
        // anything.
        if (!io || t.Annullato() || t.Fallito() || !t.Risultato()) return;
        io->Lavoro("togli account di chat", io->togli_, io->Togli(id), [io](bool riuscito) {
          if (io && riuscito) io->Ricarica(std::nullopt);
        });
      });
}

// The default refuses nothing; a protocol overrides it to check targets.
std::optional<std::string> ChatAccountWindow::Controlla(const std::string&, bool) const { return std::nullopt; }

void ChatAccountWindow::EntraClic() { Apri(false); }
void ChatAccountWindow::ScriviClic() { Apri(true); }

// Joins a channel, or writes to a person when the flag is set. Blank targets are ignored, and a
// refused one stays in the box to be corrected.
void ChatAccountWindow::Apri(bool persona) {
  if (!mostrato_ || !motore_) return;
  const std::string testo(testo::Trim(S(bersaglio_->text())));
  if (testo.empty()) return;
  if (auto no = Controlla(testo, persona)) {
    Stato(*no);
    return;
  }
  Lavoro(persona ? "scrivi a una persona" : "entra in un canale", persona ? scrivi_ : entra_,
         Entra(*mostrato_, testo, persona), [this](bool riuscito) {
           if (!riuscito) return;
           Stato("");
           bersaglio_->clear();
           // Called without the engine flag, so the connection text is written again even if it
           // hasn't changed, and the joined list is read anew.
           AggiornaStato();
         });
}

void ChatAccountWindow::EsciClic() {
  const int r = uniti_->currentRow();
  // The list can have a current row with nothing selected, so the selection is tested as well as
  // the range.
  if (!mostrato_ || !motore_ || r < 0 || size_t(r) >= voci_.size() || uniti_->selectedItems().isEmpty()) return;
  Lavoro("esci da un canale", esci_, Esci(*mostrato_, voci_[size_t(r)].Valore), [this](bool riuscito) {
    if (riuscito) AggiornaStato();
  });
}

}  // namespace vel::ui
