/*
 * Runs a booked archive move on a worker thread and shows its progress. The first show event
 * starts Avvia(), which hands the job copies of what it needs and gets its reports back through
 * events posted to the UI thread. Finito() ends the run there: it joins the thread, records the
 * new folder on success, passes the message to Fine and closes the window. The flag finito_
 * decides whether a close is accepted, so it has to be set before close() is called.
 */
#include "ui/windows/SpostaArchivioWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <atomic>
#include <memory>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "maintenance/VelSpostaArchivio.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelUi.h"

namespace vel::ui {

using namespace OAva;

int SpostaArchivioWindow::Valore(int64_t fatti, int64_t totale) {
  if (totale <= 0) return 0;
  if (fatti >= totale) return 1000;
  // Integer division rounds down, so 1 of 3 gives 333 and the bar reaches 1000 only through the
  // test above, when nothing is left to do.
  return int(fatti * 1000 / totale);
}

SpostaArchivioWindow::SpostaArchivioWindow(VelSpostamento spostamento, Ambiente ambiente)
    : spostamento_(std::move(spostamento)), amb_(std::move(ambiente)) {
  setObjectName("spostaArchivio");
  const std::string titolo = T("TitoloSpostamento", "Cartella della posta");
  VelUi::Finestra(this, titolo + " · Velmaris");
  auto* pila = Margin(Stack(Qt::Vertical, 14), 18, 4, 18, 18);
  testo_ = Resource(Wrap(FontSize(TextBlock(T("SpostamentoInCorso", "Sposto la posta nella cartella nuova…") + "\n" +
                                            spostamento_.A.value_or("")),
                                  13)),
                    OProprieta::Primo, "VelTesto");
  // The text contains a folder path; as plain text, characters such as "<" in it are not read as
  // markup.
  testo_->setTextFormat(Qt::PlainText);
  testo_->setObjectName("testo");
  barra_ = new QProgressBar;
  barra_->setObjectName("barra");
  barra_->setRange(0, 1000);
  barra_->setValue(0);
  barra_->setTextVisible(false);
  barra_->setFixedHeight(6);
  Children(pila, {testo_, barra_});
  auto* carta = VelUi::Pannello(S(Q(titolo).toUpper()), pila);
  auto* radice = new OStackLayout(Qt::Vertical, this);
  radice->setContentsMargins(12, 12, 12, 12);
  radice->addWidget(carta);
  VelUi::AdattaAltezza(this, 520);
  // Freezes the size that the line above has just settled, so it has to come after it.
  setFixedSize(size());
  if (auto* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

SpostaArchivioWindow::~SpostaArchivioWindow() = default;

void SpostaArchivioWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Qt sends a show event on each showing; the flag keeps a second one from starting the move
  // again.
  if (!avviato_) {
    avviato_ = true;
    Avvia();
  }
}

void SpostaArchivioWindow::closeEvent(QCloseEvent* e) {
  if (finito_) e->accept();
  else e->ignore();
}

void SpostaArchivioWindow::Avvia() {
  inCorso_ = true;
  QPointer<SpostaArchivioWindow> w(this);
  // The bar moves in thousandths: a report only when the value changes.
  auto ultimo = std::make_shared<std::atomic<int>>(-1);
  auto progresso = [w, ultimo](int64_t fatti, int64_t totale) {
    int v = Valore(fatti, totale);
    // The initial -1 equals no bar value, so the first report, even a 0, gets through. The copies
    // of this callback share the one atomic.
    if (ultimo->exchange(v) == v) return;
    VelPostaUi::Invia([w, v] {
      if (w) w->barra_->setValue(v);
    });
  };
  // On a thread of its own: the job queue may hold work that waits for the engine.
  lavoro_ = std::jthread([w, s = spostamento_, progresso, dati = amb_.CartellaDati.string()] {
    std::optional<std::string> problema;
    try {
      problema = VelSpostaArchivio::Esegui(s, progresso, {}, dati);
    } catch (const std::exception& e) {
      // A thrown failure becomes text like a returned one, so Finito() still runs and the window
      // can close.
      problema = e.what();
    }
    VelPostaUi::Invia([w, problema] {
      if (w) w->Finito(problema);
    });
  });
}

void SpostaArchivioWindow::Finito(std::optional<std::string> problema) {
  // Posting this call was the thread's last step, so the join is short.
  if (lavoro_.joinable()) lavoro_.join();
  inCorso_ = false;
  finito_ = true;
  VelSpostaArchivio::Annulla(amb_.CartellaDati.string());
  const std::string da = spostamento_.Da.value_or(""), a = spostamento_.A.value_or("");
  std::string messaggio;
  if (!problema) {
    amb_.Impostazioni->CartellaArchivio(a);
    try {
      amb_.Impostazioni->Salva(amb_.CartellaConfig / "settings.json");
    } catch (const std::exception& e) {
      // The mail is in its new place already; this run opens it there all the same.
      VelLog::Errore("cartella della posta nuova non salvata nelle impostazioni", e);
    }
    messaggio = formato::Componi(OTranslate::Cultura(), T("SpostamentoFatto", "Posta spostata in {0}."), {a});
  } else {
    messaggio = "!" + formato::Componi(
                          OTranslate::Cultura(),
                          T("SpostamentoNonRiuscito", "Spostamento non riuscito: {0}\n\nLa posta è rimasta in {1}."),
                          {*problema, da});
  }
  // Fine opens the main window before this one closes, so the program is not left without a
  // window, at which Qt by default quits.
  if (amb_.Fine) amb_.Fine(messaggio);
  close();
}

}  // namespace vel::ui
