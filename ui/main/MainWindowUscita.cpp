// The outbox area of the status bar: the undo-send offer while a short delay runs, the outbox
// counter, and the 15-second tick that sends what is due and wakes snoozed mail.
#include <QApplication>
#include <QPushButton>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "core/VelWorker.h"
#include "core/records/VelSettings.h"
#include "engine/elenchi/VelNotifichePosta.h"
#include "engine/messaggi/VelPosticipate.h"
#include "engine/messaggi/VelRegolePosta.h"
#include "engine/messaggi/VelUscita.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelNotifiche.h"
#include "ui/main/AlberoVista.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ModelloCartelle.h"
#include "ui/main/UscitaWindow.h"
#include "ui/windows/ComposeWindow.h"

namespace vel::ui {

namespace {

// Builds one of the two status bar buttons. It is created without a parent and starts hidden, so
// whoever lays out the bar has to take it in, and the code below shows it only when it has
// something to offer.
QPushButton* Piccolo(const std::string& testo, const char* nome) {
  auto* b = OAva::Content(new QPushButton, testo);
  OAva::FontSize(b, 12);
  b->setStyleSheet("padding: 1px 10px;");
  b->setObjectName(nome);
  b->hide();
  return b;
}
}  // namespace

// Creates both buttons and arms the timers. It has to run before the other methods here, which use
// the button pointers without checking them and expect the timer signals to be connected.
void MainWindow::PreparaUscita() {
  pulsanteAnnullaInvio_ = Piccolo(T("AnnullaInvio", "Annulla invio"), "annullaInvio");
  connect(pulsanteAnnullaInvio_, &QPushButton::clicked, this, [this] { AnnullaInvio(); });
  pulsanteInUscita_ = Piccolo(T("InUscitaN", "In uscita: {0}"), "inUscita");
  connect(pulsanteInUscita_, &QPushButton::clicked, this, [this] { InUscitaClic(); });
  timerUscita_.setInterval(int(amb_.GiroUscita.count()));
  connect(&timerUscita_, &QTimer::timeout, this, [this] { ControlloUscita(); });
  timerUscita_.start();
  // The single shot is restarted by RiprogrammaNotificaPosta on each call, so a burst of arrivals
  // ends in one NotificaPostaNuova, five seconds after the last of them.
  timerNotificaPosta_.setInterval(5000);
  timerNotificaPosta_.setSingleShot(true);
  connect(&timerNotificaPosta_, &QTimer::timeout, this, [this] { NotificaPostaNuova(); });
  timerAnnullaInvio_.setSingleShot(true);
  // A coarse timer may end up to 5% early: the message would then wait for the next tick.
  timerAnnullaInvio_.setTimerType(Qt::PreciseTimer);
  connect(&timerAnnullaInvio_, &QTimer::timeout, this, [this] { FineAnnullaInvio(); });
  // The callback is kept outside the window and may be called after the window has gone. The
  // QPointer then reads null and the click is ignored.
  iscrizioneNotifiche_ = VelNotifiche::Cliccata([w = QPointer<MainWindow>(this)](const std::string& clic) {
    if (w) w->NotificaCliccata(clic);
  });
}

// Gives the length of the undo offer in milliseconds, or nothing when the delay is over a minute:
// 60000 still gets an offer, 60001 does not.
std::optional<int64_t> MainWindow::MsAnnullaInvio(const ODataOra& quando, const ODataOra& adessoUtc) {
  // Both instants in UTC: a change of the clocks in between never stretches or cuts the delay.
  const int64_t ticks = quando.Utc().Ticks - adessoUtc.Utc().Ticks;
  // Rounded up, so that the timer never ends before the due instant: one tick more than 4999 ms
  // gives 5000. A due time already past counts as 0.
  const int64_t ms = ticks > 0 ? (ticks + kTicksPerMillisecondo - 1) / kTicksPerMillisecondo : 0;
  if (ms > 60000) return std::nullopt;
  // A message already due still gets a tenth of a second, so it leaves through the same timer path
  // as the others.
  return ms <= 0 ? 100 : ms;
}

// Takes the result of a send that was put in the queue. Without a queue name or a due time there
// is nothing to undo, and only the status text changes.
void MainWindow::InvioProgrammato(const RisultatoInvio& r) {
  Stato(r.Messaggio);
  if (r.Coda.empty() || !r.Quando) return;
  // When the delay is too long for an offer, the message stays in the outbox and is left to the
  // periodic tick.
  if (auto ms = MsAnnullaInvio(*r.Quando, ODataOra::AdessoUtc())) {
    // The message whose offer this one takes over still leaves when its own delay ends.
    if (invioDaAnnullare_ && timerAnnullaInvio_.isActive())
      QTimer::singleShot(std::max(timerAnnullaInvio_.remainingTime(), 0), Qt::PreciseTimer, this,
                         [this, prima = *invioDaAnnullare_] { SpedisciAllaScadenza(prima, false); });
    // The lambda above holds its own copy of the earlier name, so overwriting the member here does
    // not change which message it sends.
    invioDaAnnullare_ = r.Coda;
    pulsanteAnnullaInvio_->show();
    // Stopped only now because the remaining time of the earlier offer is read above; a stopped
    // timer would report -1.
    timerAnnullaInvio_.stop();
    timerAnnullaInvio_.setInterval(int(*ms));
    timerAnnullaInvio_.start();
  }
  // Runs with or without an offer, since in both cases the outbox may have one message more.
  AggiornaInUscita();
}

// The delay has run out. The name is taken out of the member before anything is sent, so a later
// click on the undo button finds nothing to withdraw.
void MainWindow::FineAnnullaInvio() {
  timerAnnullaInvio_.stop();
  pulsanteAnnullaInvio_->hide();
  std::optional<std::string> nome = std::move(invioDaAnnullare_);
  // Moving from an optional leaves it engaged with an emptied string, so without this reset the
  // member would still look like a pending offer.
  invioDaAnnullare_.reset();
  // With no single message to send, the general pass over the outbox is used instead.
  if (!nome) return SpedisciProgrammati();
  // The offer has gone: the status no longer says it can be undone.
  Stato(T("InvioInCorso", "Invio in corso…"));
  SpedisciAllaScadenza(*nome, true);
}

// Sends one named message whose delay has ended. With nelloStato false, as for a message whose
// offer was taken over, the outcome goes to the log and the counter but leaves the status text to
// the newer message.
void MainWindow::SpedisciAllaScadenza(const std::string& nome, bool nelloStato) {
  if (!posta_) return;
  // The job captures this local copy and does not go back to the window's member while it runs.
  auto posta = posta_;
  // The person is waiting for it: ahead of the background work.
  auto lavoro = amb_.Worker->Run(
      VelPriorita::Utente, [posta, nome](std::stop_token t) { return posta->Uscita->InviaAllaScadenzaAsync(nome, t); },
      {}, "invio alla fine del ritardo");
  Dopo(lavoro, [this, nelloStato](VelTask<VelPartenza> t) {
    VelPartenza esito = VelPartenza::Rimasta;
    try {
      esito = t.Prendi();
    } catch (const OperazioneAnnullata&) {
      // A cancelled job leaves status and counter as they are.
      return;
    } catch (const std::exception& e) {
      VelLog::Errore("invio alla fine del ritardo", e);
      if (nelloStato)
        Stato(formato::Componi(OTranslate::Cultura(), T("UscitaFallita", "Posta in uscita non inviata: {0}"),
                               {e.what()}));
      return AggiornaInUscita();
    }
    // Three endings: the message left, it stayed in the outbox, or any other result, for which the
    // status simply returns to its idle text.
    if (nelloStato) {
      if (esito == VelPartenza::Partita) Stato(T("MessaggioInviato", "Messaggio inviato."));
      else if (esito == VelPartenza::Rimasta)
        Stato(T("RitardatoInUscita", "Il messaggio non è partito: è nella Posta in uscita."));
      else Stato(T("Pronto", "Pronto"));
    }
    AggiornaInUscita();
  });
}

// Withdraws the message on offer and reopens it for writing. Having no engine or no pending name
// makes the click do nothing.
void MainWindow::AnnullaInvio() {
  if (!posta_ || !invioDaAnnullare_) return;
  // The timer stops before the withdrawal is queued; otherwise FineAnnullaInvio could start
  // sending the same message while it is being taken back.
  timerAnnullaInvio_.stop();
  pulsanteAnnullaInvio_->hide();
  std::string nome = *invioDaAnnullare_;
  invioDaAnnullare_.reset();
  auto posta = posta_;
  auto lavoro = amb_.Worker->Run(
      VelPriorita::Utente, [posta, nome] { return posta->Uscita->Ritira(nome); }, {}, "annulla invio");
  Dopo(lavoro, [this](VelTask<std::optional<VelBozza>> t) {
    std::optional<VelBozza> bozza;
    try {
      bozza = t.Prendi();
    } catch (const std::exception& e) {
      // The message stays in the outbox; the user is told so rather than left guessing.
      VelLog::Errore("ritiro dalla posta in uscita", e);
      Stato(formato::Componi(OTranslate::Cultura(), T("RitiroFallito", "Il messaggio non si è potuto ritirare: {0}"),
                             {e.what()}));
      AggiornaInUscita();
      return;
    }
    // An empty draft is not an error: the message had left before the withdrawal reached it, so no
    // compose window opens.
    if (!bozza) return Stato(T("GiaPartito", "Troppo tardi: il messaggio è già partito."));
    Stato(T("InvioAnnullato", "Invio annullato: il messaggio è di nuovo nella finestra di scrittura."));
    ComposeWindow::Riapri(this, std::move(*bozza));
    AggiornaInUscita();
  });
}

// Counts the outbox in a background job and updates the button when the answer comes. If the count
// fails, the button keeps its last text and visibility.
void MainWindow::AggiornaInUscita() {
  if (!posta_) return;
  auto posta = posta_;
  auto lavoro = amb_.Worker->Run(
      VelPriorita::Sfondo, [posta] { return posta->Uscita->InUscita(); }, {}, "conta posta in uscita");
  Dopo(lavoro, [this](VelTask<int32_t> t) {
    int32_t n = 0;
    try {
      n = t.Prendi();
    } catch (const std::exception& e) {
      VelLog::Errore("conteggio della posta in uscita", e);
      return;
    }
    pulsanteInUscita_->setText(Q(formato::Componi(OTranslate::Cultura(), T("InUscitaN", "In uscita: {0}"), {n})));
    // At zero the button disappears, so it never reads "In uscita: 0" to the user.
    pulsanteInUscita_->setVisible(n > 0);
  });
}

void MainWindow::InUscitaClic() {
  auto* u = new UscitaWindow(posta_->Uscita, *amb_.Worker, this);
  // The window deletes itself when closed, so the pointer is not kept; a new click builds a new
  // one.
  u->setAttribute(Qt::WA_DeleteOnClose);
  u->show();
}

// Sends what is due in the outbox. The count is asked for directly first, so that a tick with an
// empty outbox queues no sending job and only refreshes the counter.
void MainWindow::SpedisciProgrammati() {
  if (!posta_) return;
  if (posta_->Uscita->InUscita() <= 0) return AggiornaInUscita();
  auto posta = posta_;
  auto lavoro = amb_.Worker->Run(
      VelPriorita::Sfondo, [posta](std::stop_token t) { return posta->Uscita->InviaInUscitaAsync(t, true); }, {},
      "posta in uscita");
  // Cancellation is passed over in silence and other failures reach the status, but the counter is
  // refreshed in every case because some messages may have left before the stop.
  Dopo(lavoro, [this](VelTask<int32_t> t) {
    try {
      (void)t.Prendi();
    } catch (const OperazioneAnnullata&) {
    } catch (const std::exception& e) {
      VelLog::Errore("posta in uscita", e);
      Stato(
          formato::Componi(OTranslate::Cultura(), T("UscitaFallita", "Posta in uscita non inviata: {0}"), {e.what()}));
    }
    AggiornaInUscita();
  });
}

// A single message is announced by its sender, several by their number: three wake-ups give the
// plural form with 3. The caller filters out the empty list.
std::string MainWindow::TitoloRisvegli(const std::vector<VelRisveglio>& risvegli) {
  if (risvegli.size() == 1)
    return formato::Componi(OTranslate::Cultura(), T("TornataMail", "È l'ora della mail di {0}"), {risvegli[0].Da});
  return OTranslate::P("TornateMail", int64_t(risvegli.size()), "{0} mail posticipata è tornata",
                       "{0} mail posticipate sono tornate");
}

// Wakes snoozed mail whose time has come; with nothing snoozed no job is queued.
void MainWindow::RisvegliaPosticipate() {
  if (!posta_ || posta_->Posticipate->QuantePosticipate() == 0) return;
  auto posta = posta_;
  auto lavoro = amb_.Worker->Run(
      VelPriorita::Sfondo, [posta] { return posta->Posticipate->Risveglia(std::nullopt); }, {}, "mail posticipate");
  Dopo(lavoro, [this](VelTask<std::vector<VelRisveglio>> t) {
    std::vector<VelRisveglio> r;
    try {
      r = t.Prendi();
    } catch (const std::exception& e) {
      VelLog::Errore("mail posticipate", e);
      return;
    }
    if (r.empty()) return;
    // One notification stands for all the messages, with the subject and folder of the first. The
    // "posta:" prefix is what NotificaCliccata looks for when it is clicked.
    VelNotifiche::Mostra(TitoloRisvegli(r), r[0].Oggetto, "posta:" + r[0].Cartella);
    AggiornaCartelle(true);
  });
}

// The periodic tick. The first two steps hand their work to jobs, so neither waits for the other
// to finish.
void MainWindow::ControlloUscita() {
  SpedisciProgrammati();
  RisvegliaPosticipate();
  AggiornaNotizie(false);
  AggiornaNews(false);
  SincronizzaAttivita();
}

void MainWindow::RiprogrammaNotificaPosta() {
  timerNotificaPosta_.stop();
  timerNotificaPosta_.start();
}

void MainWindow::NotificaPostaNuova() {
  timerNotificaPosta_.stop();
  if (!posta_) return;
  ++notifichePosta_;
  auto posta = posta_;
  // The rules are copied here, before the job starts, so a change in the settings meanwhile does
  // not touch the run in progress. No stored rules means an empty list.
  auto regole = amb_.Impostazioni->Regole().value_or(std::vector<VelRegola>{});
  auto lavoro = amb_.Worker->Run(
      VelPriorita::Sfondo,
      [posta, regole] {
        // The rules run on new inbox mail after every burst, notifications on or off.
        (void)posta->Regole->RegoleSuNuove(regole);
        return posta->Notifiche->NotificaPostaNuova();
      },
      {}, "posta nuova");
  Dopo(lavoro, [this](VelTask<std::optional<VelNotificaPosta>> t) {
    std::optional<VelNotificaPosta> n;
    try {
      n = t.Prendi();
    } catch (const std::exception& e) {
      VelLog::Errore("posta nuova", e);
      return;
    }
    // The setting is read when the job is done, so switching notifications off while it runs
    // already counts.
    if (!n || !amb_.Impostazioni->NotificaPostaNuova()) return;
    VelNotifiche::Mostra(n->Titolo, n->Testo, "posta:" + n->Cartella);
  });
}

// Tells two kinds of click apart by prefix: mail notifications carry "posta:" and a folder key,
// anything else is looked up among the reminders shown.
void MainWindow::NotificaCliccata(const std::string& clic) {
  constexpr std::string_view prefisso = "posta:";
  if (!clic.starts_with(prefisso)) {
    // A reminder of this run (one from an earlier run, or without a calendar, does nothing).
    auto o = promemoriaNotificati_.find(clic);
    if (o == promemoriaNotificati_.end() || !calendario_) return;
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    ApriEvento(o->second);
    return;
  }
  // What follows the prefix is the key, so "posta:abc" gives "abc".
  std::string chiave = clic.substr(prefisso.size());
  if (isMinimized()) showNormal();
  else show();
  raise();
  activateWindow();
  MostraPosta();
  // Data from a notification only ever selects a folder of the tree.
  QModelIndex i = modelloCartelle_->Indice(chiave);
  // A folder removed since the notification gives an invalid index, and the current selection
  // stays.
  if (i.isValid()) albero_->setCurrentIndex(i);
}

}  // namespace vel::ui
