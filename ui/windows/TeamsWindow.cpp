/*
 * Lists the Teams accounts and carries out three commands on them: sign in, remove an account, and
 * write to a person. Engine changes arrive through a subscription and are posted to the UI thread,
 * where Ricarica() takes a new snapshot into account_ and rebuilds the list from it, row for row.
 * Commands run away from the UI thread on copies of their input, and their continuations come back
 * through the dispatcher, checking a QPointer before they touch the window. The sign-in has its
 * own stop source, accesso_, whose presence also marks it as running; the other jobs share
 * arresto_.
 */
#include "ui/windows/TeamsWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include "core/OFormato.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelFili.h"
#include "core/VelLog.h"
#include "core/VelWorker.h"
#include "ui/kit/OAva.h"
#include "ui/kit/OTestoMostrabile.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelUi.h"
#include "ui/windows/ChatAccountWindow.h"
#include "ui/windows/SchedaScorrevole.h"

namespace vel::ui {

using namespace OAva;

namespace {

// The text of a finished job: its error text, none, or the failure's text (logged).
template <class R>
std::optional<std::string> Esito(VelTask<R>& t, const std::string& nome) {
  // Prendi() hands over the job's result or throws its failure. nullopt therefore means success,
  // and both kinds of failure reach the caller as text it can show.
  try {
    return t.Prendi();
  } catch (const OperazioneAnnullata&) {
    // Cancellation is passed on rather than turned into text, so the callers can end silently
    // without a log entry.
    throw;
  } catch (const std::exception& e) {
    VelLog::Errore(nome + " non riuscito", e);
    return std::string(e.what());
  }
}
}  // namespace

TeamsWindow::TeamsWindow(std::shared_ptr<VelTeams> teams, VelWorker& worker, QWidget* proprietario)
    : QDialog(proprietario), teams_(std::move(teams)), worker_(worker) {
  setObjectName("teamsWindow");
  VelUi::Finestra(this, "Microsoft Teams · Velmaris");
  resize(700, 560);
  setMinimumSize(520, 420);
  setModal(false);

  auto* nota =
      Resource(Wrap(FontSize(TextBlock(T("NotaTeams",
                                         "Solo le chat (a due, di gruppo, delle riunioni) degli account di "
                                         "lavoro o scuola: i canali dei team e gli account personali Microsoft "
                                         "non sono disponibili. Le chat compaiono nella scheda Chat; si "
                                         "aggiornano ogni 15 secondi.")),
                             12.5)),
               OProprieta::Primo, "VelTestoTenue");
  accedi_ = VelUi::PulsantePrincipale(
      formato::Componi(OTranslate::Cultura(), T("AccediCon", "Accedi con {0}"), {std::string("Microsoft")}),
      [this] { AccediAsync(); });
  accedi_->setObjectName("accedi");
  indirizzo_ = new QLineEdit;
  indirizzo_->setObjectName("indirizzo");
  indirizzo_->setMinimumWidth(300);
  indirizzo_->setPlaceholderText(Q(T("EsempioIndirizzoTeams", "nome@azienda.example.org")));
  elenco_ = new QListWidget;
  elenco_->setObjectName("account");
  elenco_->setFixedHeight(120);
  // Runs on selection changes by the user; Ricarica() blocks this signal while it rebuilds the
  // list.
  connect(elenco_, &QListWidget::currentRowChanged, this, [this] { AccountScelto(); });
  togli_ = OnClick(Content(new QPushButton, T("TogliAccountXmpp", "Togli l'account")), [this] { TogliClic(); });
  togli_->setObjectName("togli");
  const std::string scriviA = T("ScriviAPersona", "Scrivi a");
  scrivi_ = OnClick(Content(new QPushButton, scriviA), [this] { ScriviClic(); });
  scrivi_->setObjectName("scrivi");
  persona_ = new QLineEdit;
  persona_->setObjectName("persona");
  persona_->setPlaceholderText(Q(T("EsempioCollegaTeams", "collega@azienda.example.org")));
  stato_ = Resource(Wrap(FontSize(TextBlock(), 12.5)), OProprieta::Primo, "VelTestoTenue");
  stato_->setObjectName("stato");

  auto* colonna = Children(
      Margin(Stack(Qt::Vertical, 8), 16, 4, 16, 16),
      {nota, Children(DockPanel(), {Dock(Margin(accedi_, 8, 0, 0, 0), OLato::Right), indirizzo_}), elenco_,
       HAlign(togli_, OAllinea::Inizio),
       Margin(Resource(FontWeight(FontSize(TextBlock(scriviA), 13.5), 600), OProprieta::Primo, "VelTesto"), 0, 8, 0, 0),
       Children(DockPanel(), {Dock(Margin(scrivi_, 8, 0, 0, 0), OLato::Right), persona_}), stato_});
  SchedaScorrevole(this, "Microsoft Teams", colonna);

  // The notice is posted rather than handled on the spot, so it may come from another thread. The
  // QPointer is tested inside the posted call, because the window can be gone by the time it runs.
  if (teams_)
    iscrizione_ = teams_->Cambiato().Iscrivi([io = QPointer<TeamsWindow>(this)] {
      VelPostaUi::Invia([io] {
        if (io) io->Ricarica();
      });
    });
}

TeamsWindow::~TeamsWindow() {
  // The subscription goes first, so no new notice is taken while the rest is torn down. Annulla()
  // may still touch accedi_ here, since Qt deletes the child widgets after this body has run.
  iscrizione_.Annulla();
  Annulla();
  arresto_.request_stop();
}

TeamsWindow* TeamsWindow::Apri(QWidget* proprietario, std::shared_ptr<VelTeams> teams, VelWorker& worker) {
  auto* w = new TeamsWindow(std::move(teams), worker, proprietario);
  // The window deletes itself when closed, so a caller that keeps the returned pointer needs a
  // QPointer or must drop it at that moment.
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->show();
  if (proprietario) w->move(proprietario->window()->geometry().center() - w->rect().center());
  return w;
}

void TeamsWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The first load happens once; later show events keep the list and the status text as they are.
  if (aperta_) return;
  aperta_ = true;
  Ricarica();
  // Comes after the load and tells the user when the engine has no sign-in provider.
  if (teams_ && !teams_->Fornitore()) Stato(Testi::F(Testi::OAuthNonAttivo(), "Microsoft"));
}

void TeamsWindow::done(int r) {
  // Qt also leads Esc and the title bar's close button here, by way of reject().
  Annulla();  // a sign-in left open in the browser ends with the window
  QDialog::done(r);
}

void TeamsWindow::Annulla() {
  // The stop has to be requested before the source is dropped: the continuation holds a token of
  // the same state and recognises a cancelled sign-in by it. Without the request it would go on as
  // if it were still the current one.
  if (accesso_) accesso_->request_stop();
  accesso_.reset();
  if (accedi_) accedi_->setEnabled(true);
}

QString TeamsWindow::StatoTesto() const { return stato_->text(); }
void TeamsWindow::Stato(const std::string& testo) { stato_->setText(Q(testo)); }

void TeamsWindow::Ricarica() {
  if (!teams_) return;
  const int prima = elenco_->currentRow();
  // Taken before account_ is replaced, because Corrente() maps the row through that vector.
  const auto scelto = Corrente();
  account_ = teams_->Account();
  {
    // clear() and setCurrentRow() would otherwise emit currentRowChanged, and AccountScelto()
    // would overwrite the address box on every refresh.
    QSignalBlocker blocco(elenco_);
    elenco_->clear();
    for (const auto& a : account_)
      elenco_->addItem(OTestoMostrabile::Isolata(a.Indirizzo.value_or("")) + "  ·  " +
                       OTestoMostrabile::Riga(ChatAccountWindow::TestoStato(teams_->Stato(a.Id.value_or("")))));
    // The selection is kept by row and pulled back into range: with row 2 selected and two
    // accounts left, clamp(2, 0, 1) gives row 1. No selection (-1) becomes row 0. An empty list is
    // skipped, since clamp needs an upper bound not below the lower one.
    if (!account_.empty()) elenco_->setCurrentRow(std::clamp(prima < 0 ? 0 : prima, 0, int(account_.size()) - 1));
  }
  // The address box follows the selection only when another account came under it: a poll's
  // change must not overwrite an address being typed.
  const auto ora = Corrente();
  // Ids are compared, not rows: when the account in row 0 is removed, row 0 stays selected but
  // stands for another account, and the address box has to change.
  if (ora && (!scelto || scelto->Id != ora->Id)) AccountScelto();
}

std::optional<VelAccountTeams> TeamsWindow::Corrente() const {
  const int i = elenco_->currentRow();
  // Returns a copy, so a command can keep the account while a refresh replaces the snapshot. With
  // several accounts and no selection the answer is nullopt, and the commands do nothing.
  if (i >= 0 && size_t(i) < account_.size()) return account_[size_t(i)];
  if (account_.size() == 1) return account_[0];
  return std::nullopt;
}

void TeamsWindow::AccountScelto() {
  if (auto a = Corrente()) indirizzo_->setText(Q(a->Indirizzo.value_or("")));
}

void TeamsWindow::AccediAsync() {
  // A second sign-in is refused while one is running, also when the call does not come from the
  // disabled button.
  if (!teams_ || accesso_) return;
  const std::string indirizzo(testo::Trim(S(indirizzo_->text())));
  if (indirizzo.find('@') == std::string::npos) {
    Stato(T("InserisciIndirizzo", "Inserisci il tuo indirizzo email."));
    return;
  }
  Stato(T("AttesaGoogle", "Completa l'accesso nella finestra del browser che si è aperta…"));
  accesso_.emplace();
  accedi_->setEnabled(false);
  // The job holds the engine through its own shared_ptr and a copy of the address, so it can
  // outlive the window.
  const Accesso lavoro{teams_, indirizzo};
  const std::stop_token token = accesso_->get_token();
  VelFili::Abbandonabile([lavoro, token] {
    return lavoro.Esegui(token);
  }).Poi(VelPostaUi::Dispatcher(), [io = QPointer<TeamsWindow>(this), token](VelTask<std::optional<std::string>> t) {
    // A sign-in cancelled by closing, or one replaced after it, has nothing more to say here.
    if (!io || token.stop_requested()) return;
    io->accesso_.reset();
    io->accedi_->setEnabled(true);
    std::optional<std::string> errore;
    try {
      errore = Esito(t, "accesso a Teams");
    } catch (const OperazioneAnnullata&) {
      // Button and source are already restored at this point; a cancelled sign-in just leaves the
      // status text alone.
      return;
    }
    io->Stato(errore.value_or(""));
    io->Ricarica();
  });
}

void TeamsWindow::TogliClic() {
  auto a = Corrente();
  if (!a || !teams_) return;
  const std::string togli = T("TogliAccountXmpp", "Togli l'account");
  VelConferma::Mostra(this, togli,
                      formato::Componi(OTranslate::Cultura(),
                                       T("TogliServerIrcDomanda",
                                         "Togliere il server {0}? Velmaris si scollega; la "
                                         "cronologia delle conversazioni resta su questo computer."),
                                       {a->Indirizzo.value_or("")}),
                      togli)
      .Poi(VelPostaUi::Dispatcher(), [io = QPointer<TeamsWindow>(this), id = a->Id.value_or("")](VelTask<bool> t) {
        // Cancellation and failure are ruled out before the answer is read.
        if (!io || t.Annullato() || t.Fallito() || !t.Risultato()) return;
        // Stopping the account's poll waits for a request under way: off the UI thread.
        io->togli_->setEnabled(false);
        io->worker_
            .Run(
                VelPriorita::Utente, [teams = io->teams_, id](std::stop_token) { teams->TogliAccount(id); },
                io->arresto_.get_token(), "togli account di Teams")
            .Poi(VelPostaUi::Dispatcher(), [io](VelTask<void> r) {
              if (!io) return;
              // Comes before the early return below, so the button is usable again after a
              // cancellation too.
              io->togli_->setEnabled(true);
              if (r.Annullato()) return;
              try {
                r.Prendi();
              } catch (const std::exception& e) {
                VelLog::Errore("togli account di Teams non riuscito", e);
                io->Stato(e.what());
              }
              // Runs after a failure as well, so the list shows what the engine really holds.
              io->Ricarica();
            });
      });
}

void TeamsWindow::ScriviClic() {
  auto a = Corrente();
  if (!a || !teams_) return;
  // Stays disabled until the continuation runs, so a second click cannot send the same request
  // twice.
  scrivi_->setEnabled(false);
  worker_
      .Run(
          VelPriorita::Utente,
          [teams = teams_, id = a->Id.value_or(""), persona = S(persona_->text())](std::stop_token t) {
            return teams->ScriviAPersonaAsync(id, persona, t);
          },
          arresto_.get_token(), "scrivi a una persona su Teams")
      .Poi(VelPostaUi::Dispatcher(), [io = QPointer<TeamsWindow>(this)](VelTask<std::optional<std::string>> t) {
        if (!io) return;
        io->scrivi_->setEnabled(true);
        std::optional<std::string> errore;
        try {
          errore = Esito(t, "scrivi a una persona su Teams");
        } catch (const OperazioneAnnullata&) {
          return;
        }
        io->Stato(errore.value_or(""));
        // After an error the typed person stays in the box, so it can be corrected and sent again.
        if (!errore) io->persona_->clear();
      });
}

}  // namespace vel::ui
