/*
 * Gathers the fields of the pressed button into a Lavoro, joins it with a shared pointer to the
 * engine and lets the base window run the pair on the worker. Collegamento::Esegui then chooses
 * between the CardDAV call and the browser sign-in by kind. While a job runs the base calls
 * Occupato, which this window narrows to its three link buttons.
 */
#include "ui/windows/CollegaRubricaWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/VelWorker.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelUi.h"
#include "ui/windows/EsitoLavoro.h"

namespace vel::ui {

using namespace OAva;

// The third text is masked just for kind 2 and just when present: {2, "srv", "anna", "pw"} ends in
// "C = ***", while an empty password prints as empty, which still tells that none was given.
std::string CollegaRubricaWindow::Lavoro::ToString() const {
  return "Lavoro { Tipo = " + std::to_string(Tipo) + ", A = " + A + ", B = " + B +
         ", C = " + (Tipo == 2 && !C.empty() ? std::string("***") : C) + " }";
}

std::optional<std::string> CollegaRubricaWindow::Collegamento::Esegui(std::stop_token token) const {
  if (L.Tipo == 2) return Posta->CollegaCardDavAsync(L.A, L.B, L.C, std::move(token));
  // The flag is true for kind 0 (Google); any kind other than 0 and 2 takes the Microsoft route.
  return Posta->CollegaRubricaOAuthAsync(L.Tipo == 0, L.A, std::move(token));
}

// The Aspetto values are positional, so they follow the order of its fields: width 560, spacing
// 14, note size 12.5, red status, no blocking of the whole panel, then the job name.
CollegaRubricaWindow::CollegaRubricaWindow(std::shared_ptr<Motore> motore, VelWorker& worker, QWidget* proprietario)
    : CollegaFinestra(worker, T("CollegaRubrica", "Collega una rubrica"),
                      {560, 14, 12.5, true, false, "collega rubrica"}, proprietario),
      motore_(std::move(motore)) {
  google_ = Campo("google", EsempioGoogle());
  microsoft_ = Campo("microsoft", EsempioMicrosoft());
  server_ = Campo("server", EsempioServer());
  utente_ = Campo("utente");
  // The qualification is needed: this class has its own CampoPassword() getter, and that name
  // hides the base's factory.
  password_ = CollegaFinestra::CampoPassword("password");
  auto accedi = [](std::string_view nome) {
    return formato::Componi(OTranslate::Cultura(), T("AccediCon", "Accedi con {0}"), {std::string(nome)});
  };
  bGoogle_ = VelUi::PulsantePrincipale(accedi("Google"), [this] { GoogleClic(); });
  bMicrosoft_ = VelUi::PulsantePrincipale(accedi("Microsoft"), [this] { MicrosoftClic(); });
  bCardDav_ = VelUi::PulsantePrincipale(T("Collega", "Collega"), [this] { CardDavClic(); });
  Monta({Sezione("Google",
                 T("NotaRubricaGoogle",
                   "I contatti dell'account Google (Gmail, Android): si apre il browser per dare a "
                   "Velmaris il permesso di leggerli."),
                 {google_, HAlign(bGoogle_, OAllinea::Inizio)}),
         Sezione("Microsoft 365 · Outlook.com",
                 T("NotaRubricaMicrosoft",
                   "I contatti di Microsoft 365 (lavoro o scuola) o di Outlook.com: si apre il "
                   "browser per dare a Velmaris il permesso di leggerli."),
                 {microsoft_, HAlign(bMicrosoft_, OAllinea::Inizio)}),
         Sezione("CardDAV",
                 T("NotaRubricaCardDav",
                   "Nextcloud, iCloud (con una password per le app), Fastmail, Synology, "
                   "Radicale…: l'indirizzo del server o della rubrica."),
                 {Etichetta(T("ServerCardDav", "Server CardDAV")), server_, Etichetta(T("Utente", "Nome utente")),
                  utente_, Etichetta(T("Password", "Password")), password_, HAlign(bCardDav_, OAllinea::Inizio)})});
}

void CollegaRubricaWindow::GoogleClic() { Esegui({0, S(google_->text()), "", ""}); }
void CollegaRubricaWindow::MicrosoftClic() { Esegui({1, S(microsoft_->text()), "", ""}); }
void CollegaRubricaWindow::CardDavClic() { Esegui({2, S(server_->text()), S(utente_->text()), S(password_->text())}); }

// Replaces the base version without calling it. Lancia calls it with false once no job is left, so
// the buttons come back together.
void CollegaRubricaWindow::Occupato(bool occupato) {
  for (auto* b : {bGoogle_, bMicrosoft_, bCardDav_}) b->setEnabled(!occupato);
}

void CollegaRubricaWindow::Esegui(const Lavoro& lavoro) {
  if (!motore_) return;
  // The record shares ownership of the engine, so a job still running after the window has closed
  // keeps the engine alive until it ends.
  Collegamento c{motore_, lavoro};
  Lancia([c](std::stop_token t) { return c.Esegui(t); },
         T("AttesaGoogle", "Completa l'accesso nella finestra del browser che si è aperta…"));
}

}  // namespace vel::ui
