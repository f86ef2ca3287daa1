#include "ui/windows/CollegaAttivitaWindow.h"

#include <QLineEdit>

#include "calendar/VelCalendario.h"
#include "core/OFormato.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelUi.h"

namespace vel::ui {

using namespace OAva;

// The To Do branch reads only Indirizzo, the other only Server, Utente and Password, so the fields
// of the unused way may stay empty. The calendar's optional text is returned unchanged.
std::optional<std::string> CollegaAttivitaWindow::Collegamento::Esegui(std::stop_token token) const {
  if (ToDo) return Calendario->CollegaToDoAsync(Indirizzo, std::move(token));
  return Calendario->CollegaAttivitaCalDavAsync(Server, Utente, Password, std::move(token));
}

CollegaAttivitaWindow::CollegaAttivitaWindow(VelCalendario& calendario, VelWorker& worker, QWidget* proprietario)
    : CollegaFinestra(worker, T("CollegaElenco", "Collega un elenco…"),
                      {540, 14, 12.5, true, true, "collega elenco di attivita'"}, proprietario),
      calendario_(calendario) {
  setObjectName("collegaAttivita");
  indirizzo_ = Campo("indirizzo", EsempioMicrosoft());
  server_ = Campo("server", EsempioServer());
  utente_ = Campo("utente");
  password_ = CampoPassword("password");
  const std::string accedi =
      formato::Componi(OTranslate::Cultura(), T("AccediCon", "Accedi con {0}"), {std::string("Microsoft")});
  auto* bToDo = VelUi::PulsantePrincipale(accedi, [this] { ToDoClic(); });
  bToDo->setObjectName("bToDo");
  auto* bCalDav = VelUi::PulsantePrincipale(T("Collega", "Collega"), [this] { CalDavClic(); });
  bCalDav->setObjectName("bCalDav");
  // Places the two sections in this order, each button under the fields it reads.
  Monta({Sezione("Microsoft To Do",
                 T("NotaToDo",
                   "Gli elenchi di Microsoft To Do (anche quelli di Outlook): si apre il browser per dare "
                   "a Velmaris il permesso sulle attività."),
                 {indirizzo_, HAlign(bToDo, OAllinea::Inizio)}),
         Sezione("CalDAV",
                 T("NotaAttivitaCalDav",
                   "Nextcloud, iCloud (con una password per le app), Fastmail, Synology…: gli "
                   "elenchi di attività (VTODO) del server."),
                 {Etichetta(T("ServerCalDav", "Indirizzo del server CalDAV")), server_,
                  Etichetta(T("Utente", "Nome utente")), utente_, Etichetta(T("Password", "Password")), password_,
                  HAlign(bCalDav, OAllinea::Inizio)})});
}

void CollegaAttivitaWindow::ToDoClic() {
  // The address is only a sign-in hint: blanks around a pasted one would only confuse the provider.
  Esegui({&calendario_, true, std::string(testo::Trim(S(indirizzo_->text()))), "", "", ""});
}

void CollegaAttivitaWindow::CalDavClic() {
  // The three fields go as typed, so blanks in a password are kept.
  Esegui({&calendario_, false, "", S(server_->text()), S(utente_->text()), S(password_->text())});
}

void CollegaAttivitaWindow::Esegui(const Collegamento& c) {
  // The record is captured by copy because the caller's temporary ends when the click returns. It
  // holds the calendar by pointer, so the calendar must outlive the job.
  Lancia([c](std::stop_token t) { return c.Esegui(t); },
         T("AttesaGoogle", "Completa l'accesso nella finestra del browser che si è aperta…"));
}

}  // namespace vel::ui
