// The account window's helpers: server settings proposed while the address is typed, the browser
// sign-in with its help panel, and the refused certificate with its acceptance.
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include "core/OFormato.h"
#include "core/ONumeri.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/VelWorker.h"
#include "engine/account/VelConnessioni.h"
#include "engine/account/VelGestioneAccount.h"
#include "platform/VelApri.h"
#include "ui/kit/OAva.h"
#include "ui/kit/OControlli.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/windows/AccountWindow.h"

namespace vel::ui {

using namespace OAva;

namespace {

// Without a provider name the note passes through alone and may be empty. With one, a provider "X"
// and a note "Y" give "Fornitore riconosciuto: X. Y".
std::string NotaFornitore(const VelParametriServer& p) {
  if (p.Fornitore.empty()) return p.Nota;
  std::string s = T("Riconosciuto", "Fornitore riconosciuto") + ": " + p.Fornitore;
  if (!p.Nota.empty()) s += ". " + p.Nota;
  return s;
}
// The fingerprint has no blank to wrap at: sixteen pairs on each line.
std::string DueRighe(const std::string& impronta) {
  // A pair and its separator take three characters, so 16 × 3 = 48 cuts right after a separator.
  // Text of 48 characters or fewer comes back whole.
  return impronta.size() > 48 ? impronta.substr(0, 48) + "\n" + impronta.substr(48) : impronta;
}
}  // namespace

// Fills the form from the guess for the typed address, then lets CercaInRete look further. It does
// nothing while modificato_ is set, so the fields keep what they hold.
void AccountWindow::Riconosci() {
  if (modificato_) return;
  std::string indirizzo(testo::Trim(S(indirizzo_->text())));
  parametri_ = autoConfig_.Indovina(indirizzo);
  // Settings found for an earlier address must not stay waiting for confirmation under this one.
  daConfermare_.reset();
  Compila(parametri_, true);
  if (!utenteDigitato_) utente_->setText(Q(indirizzo));
  auto at = indirizzo.find('@');
  bool plausibile = at != std::string::npos && indirizzo.size() - at - 1 >= 3;
  std::string nota = plausibile ? NotaFornitore(parametri_) : std::string();
  notaRilevamento_->setText(Q(nota));
  notaRilevamento_->setVisible(!nota.empty());
  AggiornaModo();
  // Called even for an implausible address, since the call also stops the search begun for the
  // previous one.
  CercaInRete(indirizzo, plausibile);
}

void AccountWindow::CercaInRete(const std::string& indirizzo, bool plausibile) {
  // The stop comes before the early returns, so a search for an older address ends even when the
  // new one needs none. A stopped source can't be rearmed, hence the fresh one.
  ricercaInCorso_.request_stop();
  ricercaInCorso_ = std::stop_source();
  if (!plausibile || autoConfig_.Noto(indirizzo)) return;
  // A domain without a dot, as in "anna@localhost", is not looked up.
  if (indirizzo.substr(indirizzo.rfind('@') + 1).find('.') == std::string::npos) return;
  if (annulla_.stop_requested()) return;
  std::stop_token token = ricercaInCorso_.get_token();
  std::weak_ptr<bool> vivo = vivo_;
  // Each new call stops the previous token, so while addresses change faster than every 800 ms
  // only the last one reaches the worker.
  QTimer::singleShot(800, this, [this, vivo, indirizzo, token] {
    if (vivo.expired() || token.stop_requested()) return;
    notaRilevamento_->setText(Q(T("CercoParametri", "Cerco i parametri del server in rete…")));
    notaRilevamento_->show();
    // Kept to tell, when the reply comes, whether the server box changed in the meantime.
    QString ricordato = server_->text();
    ++ricerche_;
    worker_
        .Run(
            VelPriorita::Utente, [cerca = ricerca_, indirizzo](std::stop_token t) { return cerca(indirizzo, t); },
            token, "ricerca parametri")
        .Poi(VelPostaUi::Dispatcher(), [this, vivo, indirizzo, token,
                                        ricordato](VelTask<std::optional<VelParametriServer>> t) {
          if (vivo.expired()) return;
          // Counted before the cancellation test, so a cancelled reply still balances its
          // ricerche_ as long as the window lives.
          ++risposte_;
          if (token.stop_requested() || t.Annullato()) return;
          // A failed lookup counts as one that found nothing; the guess stays.
          std::optional<VelParametriServer> r;
          if (!t.Fallito()) r = t.Prendi();
          if (std::string(testo::Trim(S(indirizzo_->text()))) != indirizzo) return;
          if (!r) {
            // parametri_ still holds the guess made by Riconosci, whose note replaces the
            // searching text.
            notaRilevamento_->setText(Q(parametri_.Nota));
            notaRilevamento_->setVisible(!parametri_.Nota.empty());
            return;
          }
          // A server box that changed during the lookup wins over the settings found.
          if (server_->text() != ricordato) return;
          parametri_ = *r;
          Compila(*r, !r->ServerSmtp.empty());
          if (!utenteDigitato_ && r->Utente && !r->Utente->empty()) utente_->setText(Q(*r->Utente));
          daConfermare_ = *r;
          // The server settings are folded away: the note names the hosts the password would go to.
          std::string nota = NotaFornitore(*r);
          // Adds a line such as "Ricezione: host:993 · Invio: —", the dash standing for a result
          // without an outgoing server.
          nota += "\n" + formato::Componi(OTranslate::Cultura(), T("ServerTrovati", "Ricezione: {0} · Invio: {1}"),
                                          {r->ServerImap + ":" + numeri::Testo(r->Porta),
                                           r->ServerSmtp.empty() ? std::string("—")
                                                                 : r->ServerSmtp + ":" + numeri::Testo(r->PortaSmtp)});
          notaRilevamento_->setText(Q(nota));
          notaRilevamento_->show();
          AggiornaModo();
        });
  });
}

// Needs an @ in the address, otherwise it only shows a message. The job captures copies of what it
// uses and not the window.
void AccountWindow::AccediConOAuth() {
  VelAccount a = Account();
  if (a.Indirizzo.value_or("").find('@') == std::string::npos) {
    Mostra(T("InserisciIndirizzo", "Inserisci il tuo indirizzo email."));
    return;
  }
  VelAutenticazione tipo = Autenticazione();
  auto gestione = parti_.GestioneAccount;
  Esegui(T("AttesaGoogle", "Completa l'accesso nella finestra del browser che si è aperta…"),
         [gestione, a, tipo](std::stop_token t) { return gestione->AggiungiConOAuthAsync(a, tipo, t); });
}

// Keeps the sign-in page for ApriAnonimo and CopiaLink, which do nothing until it is set, and
// clears the note left by an earlier page.
void AccountWindow::PaginaAccesso(const std::string& indirizzo) {
  if (chiuso_) return;
  pagina_ = indirizzo;
  notaBrowser_->clear();
  pannelloBrowser_->show();
  if (isVisible()) Adatta();
}

void AccountWindow::ApriAnonimo() {
  if (!pagina_) return;
  if (!VelBrowser::ApriAnonimo(*pagina_))
    notaBrowser_->setText(Q(T("FinestraAnonimaNonAperta",
                              "Non sono riuscito ad aprire la finestra anonima: copia il link e incollalo tu.")));
}

void AccountWindow::CopiaLink() {
  QClipboard* appunti = QGuiApplication::clipboard();
  if (!pagina_ || !appunti) return;
  appunti->setText(Q(*pagina_));
  notaBrowser_->setText(Q(T("LinkCopiato",
                            "Link copiato: incollalo in una finestra anonima del browser (Ctrl+Maiusc+N, o "
                            "Ctrl+Maiusc+P in Firefox).")));
}

// Looks up the refused certificate for the account as the form now describes it. The result stays
// in certificato_ for AccettaCertificato; with none, the card is hidden.
void AccountWindow::MostraCertificato() {
  certificato_ = parti_.Connessioni->CertificatoRifiutato(Account());
  schedaCertificato_->setVisible(certificato_.has_value());
  if (!certificato_) return;
  const auto& c = *certificato_;
  dettagliCertificato_->setText(Q(formato::Componi(
      OTranslate::Cultura(),
      T("CertificatoDettagli",
        "Server: {0}\nProblema: {1}\nIntestato a: {2}\nEmesso da: {3}\nScadenza: {4}\nImpronta SHA-256:\n{5}\n\n"
        "Accettalo solo se sei sicuro che il server sia quello giusto (per esempio se il tuo fornitore ti conferma "
        "questa impronta). Se un giorno il certificato cambia, Velmaris lo chiederà di nuovo."),
      {c.Host, c.Problema, c.Soggetto, c.Emittente, formato::Data(OTranslate::Cultura(), c.Scadenza, "d"),
       DueRighe(c.ImprontaLeggibile())})));
  if (isVisible()) Adatta();
  std::weak_ptr<bool> vivo = vivo_;
  // Posted so the scroll runs after this call, and the layout is activated first because a card
  // just shown has no final position to scroll to before that.
  VelPostaUi::Invia([this, vivo] {
    if (vivo.expired()) return;
    scorrimento_->widget()->layout()->activate();
    scorrimento_->ensureWidgetVisible(schedaCertificato_);
  });
}

void AccountWindow::AccettaCertificato() {
  if (!certificato_) return;
  VelAccount a = Account();
  parti_.Connessioni->AccettaCertificato(a, *certificato_);
  // The local account ends with this call, so its accepted fingerprints are copied by host into
  // accettati_.
  if (a.CertificatiAccettati)
    for (const auto& [host, impronta] : *a.CertificatiAccettati) accettati_.Imposta(host, impronta);
  // Cleared before the retry, so another call finds nothing to accept. The retry then follows the
  // sign-in mode in use.
  certificato_.reset();
  schedaCertificato_->hide();
  if (ModoGoogle()) AccediConOAuth();
  else VerificaESalva();
}

}  // namespace vel::ui
