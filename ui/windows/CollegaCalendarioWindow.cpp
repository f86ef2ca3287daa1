/*
 * Turns a press on a link button into a small job record, a kind number plus up to three texts,
 * and has the base window run it on the worker. The click methods fill the record, Esegui wraps it
 * in a function for Lancia, and on the worker LavoroCalendario::Esegui picks the calendar service
 * call by kind. A string that comes back is shown by the base window; no string closes it. The
 * click methods and the switch share the kind numbers and the meaning of the texts, so they must
 * change together.
 */
#include "ui/windows/CollegaCalendarioWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "calendar/VelCalendario.h"
#include "core/OFormato.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/VelWorker.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelUi.h"
#include "ui/windows/EsitoLavoro.h"

namespace vel::ui {

using namespace OAva;

namespace {
// Blanks pasted around an address or a user name are dropped here, before the text reaches the
// service. An empty field gives an empty string, which is passed on without a check.
std::string Pulito(const QLineEdit* c) { return std::string(testo::Trim(S(c->text()))); }
}  // namespace

// Runs on the worker, possibly after the click has returned, so it works from the record alone and
// touches no widget.
std::optional<std::string> CollegaCalendarioWindow::LavoroCalendario::Esegui(std::stop_token token) const {
  switch (Tipo) {
    case 0: return Calendario->CollegaGoogleAsync(A, std::move(token));
    case 1: return Calendario->CollegaMicrosoftAsync(A, std::move(token));
    case 2: return Calendario->CollegaCalDavAsync(A, B, C, std::move(token));
    // Kind 3 keeps the name in A and the address in B, while the call takes the address first,
    // hence the swapped order: with A = "Ferie", the service gets the address and then "Ferie".
    default: return Calendario->AbbonatiAsync(B, A, std::move(token));
  }
}

// The empty braces keep the default Aspetto: Blocca stays false, so the inherited Occupato
// disables nothing and the buttons stay usable while a job runs. The fields have to be created
// before Monta lays them out.
CollegaCalendarioWindow::CollegaCalendarioWindow(VelCalendario& calendario, VelWorker& worker, QWidget* proprietario)
    : CollegaFinestra(worker, T("CollegaCalendario", "Collega un calendario"), {}, proprietario),
      calendario_(calendario) {
  setObjectName("collegaCalendario");
  google_ = Campo("google", EsempioGoogle());
  microsoft_ = Campo("microsoft", EsempioMicrosoft());
  server_ = Campo("server", EsempioServer());
  utente_ = Campo("utente");
  password_ = CampoPassword("password");
  indirizzoIcs_ = Campo("indirizzoIcs", T("EsempioIcs", "webcal://… oppure https://…/calendario.ics"));
  nomeIcs_ = Campo("nomeIcs", T("NomeCalendario", "Nome del calendario"));
  auto accedi = [](std::string_view nome) {
    return formato::Componi(OTranslate::Cultura(), T("AccediCon", "Accedi con {0}"), {std::string(nome)});
  };
  auto* bGoogle = VelUi::PulsantePrincipale(T("AccediConGoogle", "Accedi con Google"), [this] { GoogleClic(); });
  bGoogle->setObjectName("bGoogle");
  auto* bMicrosoft = VelUi::PulsantePrincipale(accedi("Microsoft"), [this] { MicrosoftClic(); });
  bMicrosoft->setObjectName("bMicrosoft");
  auto* bCalDav = OnClick(Content(new QPushButton, T("Collega", "Collega")), [this] { CalDavClic(); });
  bCalDav->setObjectName("bCalDav");
  auto* bAbbonati = OnClick(Content(new QPushButton, T("Abbonati", "Abbonati")), [this] { AbbonatiClic(); });
  bAbbonati->setObjectName("bAbbonati");
  auto* chiudi = OnClick(Content(new QPushButton, T("Chiudi", "Chiudi")), [this] { close(); });
  chiudi->setObjectName("chiudi");
  // In a dialog, Qt lets Enter press an auto-default button. With it off, Enter in a text field
  // starts no link and does not close the window.
  for (auto* b : std::initializer_list<QPushButton*>{bGoogle, bMicrosoft, bCalDav, bAbbonati, chiudi})
    b->setAutoDefault(false);
  const std::string indirizzo = T("Indirizzo", "Indirizzo email");
  Monta({Sezione("Google Calendar",
                 T("NotaGoogleCalendario",
                   "Si apre il browser per dare a Velmaris il permesso sul calendario (è un "
                   "permesso diverso da quello della posta)."),
                 {Etichetta(indirizzo), google_, HAlign(bGoogle, OAllinea::Inizio)}),
         Sezione("Microsoft 365 · Outlook.com",
                 T("NotaMicrosoftCalendario",
                   "I calendari di Microsoft 365 (lavoro o scuola) e di Outlook.com: si apre il "
                   "browser per dare a Velmaris il permesso sui calendari (è un permesso diverso "
                   "da quello della posta)."),
                 {Etichetta(indirizzo), microsoft_, HAlign(bMicrosoft, OAllinea::Inizio)}),
         Sezione("CalDAV",
                 T("NotaCalDav",
                   "Nextcloud, iCloud (con una password per le app), Fastmail, Synology, Radicale e altri: "
                   "indirizzo del server, utente e password. Velmaris trova da solo i calendari."),
                 {Etichetta(T("ServerCalDav", "Indirizzo del server CalDAV")), server_,
                  Etichetta(T("Utente", "Nome utente")), utente_, Etichetta(T("Password", "Password")), password_,
                  HAlign(bCalDav, OAllinea::Inizio)}),
         Sezione(T("AbbonamentoIcs", "Abbonamento a un calendario pubblicato"),
                 T("NotaAbbonamento", "Festività, orari, calendari condivisi in sola lettura: si aggiornano da soli."),
                 {indirizzoIcs_, nomeIcs_, HAlign(bAbbonati, OAllinea::Inizio)})},
        chiudi);
}

void CollegaCalendarioWindow::GoogleClic() {
  Esegui({&calendario_, 0, Pulito(google_), "", ""},
         T("AttesaGoogle", "Completa l'accesso nella finestra del browser che si è aperta…"));
}
void CollegaCalendarioWindow::MicrosoftClic() {
  Esegui({&calendario_, 1, Pulito(microsoft_), "", ""},
         T("AttesaGoogle", "Completa l'accesso nella finestra del browser che si è aperta…"));
}
void CollegaCalendarioWindow::CalDavClic() {
  // The password goes as typed: blanks may be part of it.
  Esegui({&calendario_, 2, Pulito(server_), Pulito(utente_), S(password_->text())},
         T("Verifica", "Verifica della connessione…"));
}
void CollegaCalendarioWindow::AbbonatiClic() {
  Esegui({&calendario_, 3, Pulito(nomeIcs_), Pulito(indirizzoIcs_), ""}, T("Verifica", "Verifica della connessione…"));
}

void CollegaCalendarioWindow::Esegui(const LavoroCalendario& lavoro, const std::string& attesa) {
  // The record is captured by value because the job can start after the caller's temporary is
  // gone. The calendar pointer inside it is not owned, so the service has to outlive the job.
  Lancia([lavoro](std::stop_token t) { return lavoro.Esegui(t); }, attesa);
}

}  // namespace vel::ui
