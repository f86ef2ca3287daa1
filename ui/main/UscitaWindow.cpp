/*
 * Lists the messages waiting in the outbox and lets the user send, reopen or delete each one.
 * Riempi reads the items on the job queue and rebuilds the rows; a button passes its item's key to
 * InviaOra, Modifica or Elimina, which disable the row through Occupata, run the engine call as a
 * job and read the list again when it succeeds. Results come back through Dopo, which drops them
 * once the window is gone. Outcomes and failures are written in riepilogo_.
 */
#include "ui/main/UscitaWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "core/VelWorker.h"
#include "engine/messaggi/VelUscita.h"
#include "ui/kit/OAva.h"
#include "ui/kit/OControlli.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelUi.h"
#include "ui/main/MainWindow.h"
#include "ui/main/RigaVista.h"
#include "ui/windows/ComposeWindow.h"

namespace vel::ui {

using namespace OAva;

namespace {

QPushButton* Bottone(const std::string& testo, const char* nome) {
  auto* b = Content(new QPushButton, testo);
  b->setStyleSheet("padding: 3px 10px;");
  b->setObjectName(nome);
  return b;
}

// One line, cut with an ellipsis when too long.
class OLineaTagliata : public QLabel {
 public:
  // The Ignored policy keeps a long text from widening the row, and stops the shortened text set
  // in resizeEvent from changing the width in turn. The cut is always made from testo_, so a wider
  // window brings the hidden words back.
  explicit OLineaTagliata(const std::string& testo) : testo_(RigaVista::Mostrabile(testo)) {
    setMinimumWidth(40);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setText(testo_);
  }
  QString Intero() const { return testo_; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    setText(fontMetrics().elidedText(testo_, Qt::ElideRight, width()));
  }

 private:
  QString testo_;
};
}  // namespace

// Runs `poi` with the finished task on the UI dispatcher, unless the window has been destroyed
// meanwhile. The count falls before `poi` runs, so a `poi` that calls Riempi raises it again
// within the same call. Errors stay in the task: each `poi` has to catch what Prendi throws.
template <class T, class F>
void UscitaWindow::Dopo(const T& task, F&& poi) {
  ++inCorso_;
  task.Poi(VelPostaUi::Dispatcher(), [w = QPointer<UscitaWindow>(this), poi = std::forward<F>(poi)](T t) mutable {
    if (!w) return;
    --w->inCorso_;
    poi(std::move(t));
  });
}

UscitaWindow::UscitaWindow(std::shared_ptr<VelUscita> uscita, VelWorker& worker, QWidget* proprietario)
    : QWidget(proprietario, Qt::Window), uscita_(std::move(uscita)), worker_(worker) {
  setObjectName("uscita");
  std::string titolo = T("InUscitaTitolo", "Posta in uscita");
  VelUi::Finestra(this, titolo + " · Velmaris");
  resize(760, 460);
  setMinimumSize(480, 280);
  // Centres the window on its owner: for an owner at (100, 100) of 1000 by 800 the centres are
  // (599, 499) and (379, 229), so the window goes to (220, 270).
  if (proprietario) move(proprietario->geometry().center() - rect().center());

  righe_ = Stack(Qt::Vertical, 6);
  righe_->setObjectName("righeUscita");
  auto* scorri = new QScrollArea;
  scorri->setWidgetResizable(true);
  scorri->setFrameShape(QFrame::NoFrame);
  scorri->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* contenuto = Children(Stack(Qt::Vertical, 0), {righe_});
  contenuto->layout()->setAlignment(Qt::AlignTop);
  scorri->setWidget(contenuto);

  riepilogo_ = Resource(Wrap(FontSize(TextBlock(), 12.5)), OProprieta::Primo, "VelTestoTenue");
  riepilogo_->setObjectName("riepilogoUscita");
  auto* chiudi = Content(new QPushButton, T("Chiudi", "Chiudi"));
  chiudi->setStyleSheet("padding: 5px 12px;");
  connect(chiudi, &QPushButton::clicked, this, [this] { close(); });
  auto* piede =
      Margin(Children(DockPanel(), {Dock(HAlign(chiudi, OAllinea::Fine), OLato::Right), riepilogo_}), 0, 10, 0, 0);
  auto* corpo = Margin(Children(DockPanel(), {Dock(piede, OLato::Bottom), scorri}), 16, 4, 16, 16);
  auto* pannello = Margin(VelUi::Pannello(QString::fromStdString(titolo).toUpper().toStdString(), corpo), 12);
  auto* radice = new QVBoxLayout(this);
  radice->setContentsMargins(0, 0, 0, 0);
  radice->addWidget(pannello);
}

void UscitaWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // showEvent comes at each showing, but only the first one loads the list; after that the actions
  // call Riempi themselves.
  if (riempita_) return;
  riempita_ = true;
  Riempi();
}

std::string UscitaWindow::Dettagli(const VelVoceUscita& v) {
  std::string tempo = v.Quando ? formato::Data(OTranslate::Cultura(), *v.Quando, "ddd d MMM HH:mm")
                               : T("AppenaCeLaRete", "appena c'è la rete");
  // A positive Tentativi reads as a refusal by the server, with the reason if there is one; an
  // Errore without attempts reads as not sent. No time, no attempts and the error "timeout" give
  // "appena c'è la rete · non partito: timeout · " and the recipients.
  if (v.Tentativi > 0) {
    tempo += " · " + T("RifiutatoDalServer", "rifiutato dal server");
    if (!v.Errore.empty()) tempo += ": " + v.Errore;
  } else if (!v.Errore.empty()) {
    tempo += " · " + formato::Componi(OTranslate::Cultura(), T("NonPartito", "non partito: {0}"), {v.Errore});
  }
  return tempo + " · " + v.Destinatari;
}

QWidget* UscitaWindow::Riga(const VelVoceUscita& v) {
  auto* oggetto = new OLineaTagliata(v.Oggetto.empty() ? T("SenzaOggetto", "(senza oggetto)") : v.Oggetto);
  FontSize(oggetto, 13.5);
  FontWeight(oggetto, 600);
  Resource(oggetto, OProprieta::Primo, "VelTesto");
  oggetto->setObjectName("oggettoUscita");
  auto* dettagli = new OLineaTagliata(Dettagli(v));
  FontSize(dettagli, 12);
  Resource(dettagli, OProprieta::Primo, "VelTestoTenue");
  dettagli->setObjectName("dettagliUscita");
  // The click handlers keep their own copy of the key: `v` belongs to the list read by Riempi,
  // which is gone by the time a button is pressed.
  std::string coda = v.Coda;
  auto* invia = Bottone(T("InviaOra", "Invia ora"), "inviaOra");
  auto* modifica = Bottone(T("Modifica", "Modifica…"), "modifica");
  auto* elimina = Bottone(T("Elimina", "Elimina"), "elimina");
  connect(invia, &QPushButton::clicked, this, [this, coda] { InviaOra(coda); });
  connect(modifica, &QPushButton::clicked, this, [this, coda] { Modifica(coda); });
  connect(elimina, &QPushButton::clicked, this, [this, coda] { Elimina(coda); });
  // A gap between a long subject and the buttons, on whichever side they stand.
  auto* bottoni =
      Margin(VAlign(Children(Stack(Qt::Horizontal, 6), {invia, modifica, elimina}), OAllinea::Centro), 12, 0, 0, 0);
  auto* testi = VAlign(Children(Stack(Qt::Vertical, 0), {oggetto, dettagli}), OAllinea::Centro);
  auto* riga = Resource(new OBordo, OProprieta::Bordo, "VelBordo");
  riga->ImpostaSpessore(1);
  riga->ImpostaRaggio(4);
  riga->ImpostaImbottitura({10, 6, 10, 6});
  riga->ImpostaFiglio(Children(DockPanel(), {Dock(bottoni, OLato::Right), testi}));
  // Occupata finds the row again by this property.
  riga->setProperty("velCoda", QString::fromStdString(coda));
  return riga;
}

void UscitaWindow::Riempi() {
  if (!uscita_) return;
  // The job holds its own share of the engine and never touches the window, which may close while
  // it runs.
  auto uscita = uscita_;
  auto lavoro = worker_.Run(
      VelPriorita::Utente, [uscita] { return uscita->VociInUscita(); }, {}, "elenco della posta in uscita");
  Dopo(lavoro, [this](VelTask<std::vector<VelVoceUscita>> t) {
    std::vector<VelVoceUscita> voci;
    try {
      voci = t.Prendi();
    } catch (const std::exception& e) {
      return Fallito("elenco della posta in uscita", e);
    }
    auto* l = righe_->layout();
    // takeAt gives up the layout item but not its widget, so each is freed on its own. Emptying
    // the layout right before filling it means that two reads in flight cannot leave doubled rows.
    // A failed read has returned above and keeps the old rows.
    while (auto* i = l->takeAt(0)) {
      if (auto* w = i->widget()) w->deleteLater();
      delete i;
    }
    if (voci.empty()) {
      auto* vuota = Resource(FontSize(TextBlock(T("UscitaVuota", "La Posta in uscita è vuota.")), 13),
                             OProprieta::Primo, "VelTestoTenue");
      vuota->setObjectName("uscitaVuota");
      l->addWidget(vuota);
    }
    for (const auto& v : voci) l->addWidget(Riga(v));
    if (auto* m = MainWindow::Corrente()) m->AggiornaInUscita();
  });
}

// Only direct children are rows. A key with no row changes nothing, which happens when the list
// was rebuilt without that item.
void UscitaWindow::Occupata(const std::string& coda, bool occupata) {
  for (auto* r : righe_->findChildren<OBordo*>(QString(), Qt::FindDirectChildrenOnly))
    if (r->property("velCoda").toString().toStdString() == coda)
      for (auto* b : r->findChildren<QPushButton*>()) b->setEnabled(!occupata);
}

void UscitaWindow::Fallito(const std::string& cosa, const std::exception& e) {
  // Never left at "…in corso": the failure is said and logged.
  VelLog::Errore(cosa, e);
  riepilogo_->setText(
      Q(formato::Componi(OTranslate::Cultura(), T("UscitaNonRiuscita", "Non riuscito: {0}"), {e.what()})));
}

void UscitaWindow::InviaOra(const std::string& coda) {
  if (!uscita_) return;
  riepilogo_->setText(Q(T("InvioInCorso", "Invio in corso…")));
  Occupata(coda, true);
  auto uscita = uscita_;
  auto lavoro = worker_.Run(
      VelPriorita::Utente, [uscita, coda] { return uscita->InviaOraAsync(coda, {}); }, {},
      "invia ora dalla posta in uscita");
  Dopo(lavoro, [this, coda](VelTask<int32_t> t) {
    // The buttons come back before Prendi, which may throw, so a failed job cannot leave the row
    // disabled.
    Occupata(coda, false);
    try {
      riepilogo_->setText(Q(t.Prendi() > 0 ? T("MessaggioInviato", "Messaggio inviato.")
                                           : T("InvioInCoda",
                                               "Server di invio non raggiungibile: il messaggio è nella "
                                               "Posta in uscita e partirà appena possibile.")));
    } catch (const std::exception& e) {
      Fallito("invio dalla posta in uscita", e);
    }
    // The list is read again after a failure too. Riempi writes to riepilogo_ only when it fails
    // itself, so the outcome just shown stays.
    Riempi();
  });
}

// Takes the item out of the outbox first and opens the draft only once the engine has handed it
// back. An empty result means it was too late, and no compose window opens.
void UscitaWindow::Modifica(const std::string& coda) {
  if (!uscita_) return;
  Occupata(coda, true);
  auto uscita = uscita_;
  auto lavoro = worker_.Run(
      VelPriorita::Utente, [uscita, coda] { return uscita->Ritira(coda); }, {}, "modifica dalla posta in uscita");
  Dopo(lavoro, [this, coda](VelTask<std::optional<VelBozza>> t) {
    Occupata(coda, false);
    std::optional<VelBozza> bozza;
    try {
      bozza = t.Prendi();
    } catch (const std::exception& e) {
      return Fallito("ritiro dalla posta in uscita", e);
    }
    if (bozza) {
      // The compose window gets the outbox's own owner when there is one, so that it does not
      // depend on this window.
      QWidget* proprietario = parentWidget() ? parentWidget() : this;
      ComposeWindow::Riapri(proprietario, std::move(*bozza));
    } else {
      riepilogo_->setText(Q(T("GiaPartito", "Troppo tardi: il messaggio è già partito.")));
    }
    Riempi();
  });
}

void UscitaWindow::Elimina(const std::string& coda) {
  if (!uscita_) return;
  auto domanda =
      VelConferma::Mostra(this, T("Elimina", "Elimina"),
                          T("EliminaDaUscita", "Eliminare questo messaggio senza inviarlo?"), T("Elimina", "Elimina"));
  // The question bypasses Dopo, so InCorso does not count it while it is open. The window may
  // close before the answer, hence the guard; Risultato is read only after failure and
  // cancellation are ruled out.
  domanda.Poi(VelPostaUi::Dispatcher(), [w = QPointer<UscitaWindow>(this), coda](VelTask<bool> s) {
    if (!w || s.Fallito() || s.Annullato() || !s.Risultato()) return;
    w->Occupata(coda, true);
    auto uscita = w->uscita_;
    auto lavoro = w->worker_.Run(
        VelPriorita::Utente, [uscita, coda] { return uscita->Ritira(coda).has_value(); }, {},
        "elimina dalla posta in uscita");
    w->Dopo(lavoro, [w, coda](VelTask<bool> t) {
      w->Occupata(coda, false);
      try {
        if (!t.Prendi()) w->riepilogo_->setText(Q(T("GiaPartito", "Troppo tardi: il messaggio è già partito.")));
      } catch (const std::exception& e) {
        return w->Fallito("eliminazione dalla posta in uscita", e);
      }
      w->Riempi();
    });
  });
}

}  // namespace vel::ui
