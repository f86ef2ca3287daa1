// A mail into the calendar: an event proposed from the selected row (the list menu's "Metti in
// agenda"), and a task made of the message the reader shows.
#include "calendar/VelCalendario.h"
#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "core/VelWorker.h"
#include "engine/messaggi/VelMessaggioVista.h"
#include "ui/kit/OAva.h"
#include "ui/main/MainWindow.h"
#include "ui/main/VelLettore.h"

namespace vel::ui {

void MainWindow::AgendaDaElenco(int tipo) {
  auto sel = Selezionate();
  if (sel.size() != 1 || !amb_.Worker) return;
  // What the event needs of the row; the message itself is not opened.
  VelMessaggioVista v;
  v.Id = sel.front().Id;
  v.Oggetto = sel.front().Oggetto;
  v.Da = sel.front().Da;
  if (sel.front().Data != ODataOra::Minimo()) v.Data = sel.front().Data;
  const ODataOra adesso = lettore_->Adesso ? lettore_->Adesso() : ODataOra::Adesso();
  Dopo(VelLettore::MettiInAgendaAsync(this, calendario_.get(), *amb_.Worker, v, tipo, adesso), [](VelTask<void> t) {
    try {
      t.Risultato();
    } catch (const std::exception& e) {
      VelLog::Errore("metti in agenda", e);
    }
  });
}

void MainWindow::TrasformaInAttivita(const VelMessaggioVista& v) {
  if (!calendario_ || !amb_.Worker) return;
  VelAttivita attivita = VelCalendario::AttivitaDaMail(v.Oggetto, v.MessageId, std::string_view("locale"));
  const std::string titolo = attivita.Titolo.value_or("");
  auto lavoro = amb_.Worker->Run(
      VelPriorita::Utente, [calendario = calendario_, attivita] { calendario->SalvaAttivita(attivita); }, {},
      "attività da una mail");
  Dopo(lavoro, [this, titolo](VelTask<void> t) {
    try {
      t.Risultato();
      Stato(formato::Componi(OTranslate::Cultura(), T("AttivitaCreata", "Attività aggiunta: «{0}» (scheda Attività)."),
                             {titolo}));
    } catch (const std::exception& e) {
      // Said, not left silent: the user would look for a task that is not there.
      VelLog::Errore("attività da una mail", e);
      Stato(formato::Componi(OTranslate::Cultura(), T("AttivitaNonCreata", "Attività non creata: {0}"),
                             {std::string(e.what())}));
    }
    AttivitaFinita.Solleva();
  });
}

}  // namespace vel::ui
