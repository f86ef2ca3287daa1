// The "Ricerca e indice" page: what the archive and the index hold, the rebuild of the index, and
// the two word lists that adjust the index's stop words.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/VelWorker.h"
#include "core/records/VelSettings.h"
#include "engine/elenchi/VelElenchiPosta.h"
#include "engine/messaggi/VelAllegati.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/windows/EsitoLavoro.h"
#include "ui/windows/SettingsWindow.h"

namespace vel::ui {

using namespace OAva;

namespace {

QPlainTextEdit* Casella(const std::string& testo, const std::string& esempio) {
  auto* c = new QPlainTextEdit(Q(testo));
  c->setPlaceholderText(Q(esempio));
  c->setFixedHeight(56);
  c->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  c->setTabChangesFocus(true);
  return c;
}
}  // namespace

void SettingsWindow::LeggiStatistiche(QLabel* nota) {
  if (!posta_) return;
  QPointer<QLabel> n(nota);
  auto posta = posta_;
  worker_.Run(VelPriorita::Utente, [posta] { return posta->Elenchi->StatisticheIndice(); })
      .Poi(VelPostaUi::Dispatcher(), [n](VelTask<VelElenchiPosta::StatisticheIndice_t> t) {
        if (!n || t.Fallito() || t.Annullato()) return;
        const auto& s = t.Risultato();
        n->setText(Q(formato::Componi(OTranslate::Cultura(),
                                      OTranslate::P("ImpIndiceNumeri", s.Record,
                                                    "{0:N0} messaggio in archivio, {1:N0} nell'indice, {2} su disco.",
                                                    "{0:N0} messaggi in archivio, {1:N0} nell'indice, {2} su disco."),
                                      {s.Record, s.Indicizzati, VelAllegati::Dimensione(s.Byte)})));
      });
}

QWidget* SettingsWindow::ParoleIndice() {
  VelSettings& imp = *imp_;
  auto* escluse =
      Casella(imp.ParoleEscluse().value_or(""), T("ImpParoleEscluseEsempio", "es. saluti, cordiali, distinti"));
  escluse->setObjectName("paroleEscluse");
  QObject::connect(escluse, &QPlainTextEdit::textChanged, escluse, [escluse, &imp] {
    std::string t = S(escluse->toPlainText());
    if (t != imp.ParoleEscluse().value_or("")) imp.ParoleEscluse(t);
  });
  auto* incluse = Casella(imp.ParoleIncluse().value_or(""), T("ImpParoleIncluseEsempio", "es. via, data, ora"));
  incluse->setObjectName("paroleIncluse");
  QObject::connect(incluse, &QPlainTextEdit::textChanged, incluse, [incluse, &imp] {
    std::string t = S(incluse->toPlainText());
    if (t != imp.ParoleIncluse().value_or("")) imp.ParoleIncluse(t);
  });
  return Margin(
      Children(Stack(Qt::Vertical, 6),
               {Titolo(T("ImpParoleEscluse", "Parole da non cercare")), escluse,
                Titolo(T("ImpParoleIncluse", "Parole da cercare comunque")), incluse,
                Nota(T("ImpParoleNota",
                       "Le parole comunissime (il, che, the, and…) restano fuori dall'indice per tenerlo "
                       "piccolo e veloce. Qui puoi escluderne altre o rimetterne dentro qualcuna. Valgono per "
                       "le mail che arrivano da ora: per le altre usa «Ricostruisci l'indice»."))}),
      0, 10, 0, 0);
}

SettingsWindow::Controlli SettingsWindow::ControlliRicerca() const {
  Controlli c;
  if (corrente_ != "Ricerca e indice" || !pagina_) return c;
  c.bottone = pagina_->findChild<QPushButton*>("ricostruisci");
  c.stato = pagina_->findChild<QLabel*>("statoRicostruzione");
  c.numeri = pagina_->findChild<QLabel*>("statisticheIndice");
  return c;
}

QWidget* SettingsWindow::Ricerca() {
  auto* pagina = Sezione();
  auto* numeri = Nota(T("Caricamento", "Caricamento dell'archivio…"));
  numeri->setObjectName("statisticheIndice");
  auto* stato = Nota("");
  stato->setObjectName("statoRicostruzione");
  auto* ricostruisci = Content(new QPushButton, T("ImpRicostruisci", "Ricostruisci l'indice"));
  ricostruisci->setObjectName("ricostruisci");
  // A rebuild outlives the page: the button stays off on every visit until it has ended.
  ricostruisci->setEnabled(!*ricostruzione_);
  if (*ricostruzione_) stato->setText(Q(T("ImpRicostruzione", "Ricostruzione in corso…")));
  OnClick(ricostruisci, [this] {
    if (!posta_ || *ricostruzione_) return;
    *ricostruzione_ = true;
    Controlli c = ControlliRicerca();
    if (c.bottone) c.bottone->setEnabled(false);
    if (c.stato) c.stato->setText(Q(T("ImpRicostruzione", "Ricostruzione in corso…")));
    auto posta = posta_;
    auto inCorso = ricostruzione_;
    QPointer<SettingsWindow> w(this);
    worker_.Run(VelPriorita::Sfondo, [posta](std::stop_token tok) { return posta->Elenchi->RicostruisciIndice(tok); })
        .Poi(VelPostaUi::Dispatcher(), [w, inCorso](VelTask<int32_t> t) {
          *inCorso = false;
          if (!w) return;
          // The page may have been left and built again meanwhile: the one shown now is told.
          Controlli c = w->ControlliRicerca();
          if (c.bottone) c.bottone->setEnabled(true);
          if (c.stato) {
            if (t.Fallito() || t.Annullato())
              c.stato->setText(Q(T("ImpRicostruzioneFallita", "Ricostruzione non riuscita:") + " " +
                                 (t.Fallito() ? MessaggioErrore(t.Errore()) : std::string("—"))));
            else
              c.stato->setText(Q(OTranslate::P("ImpRicostruito", t.Risultato(), "Indice ricostruito: {0:N0} messaggio.",
                                               "Indice ricostruito: {0:N0} messaggi.")));
          }
          if (c.numeri) w->LeggiStatistiche(c.numeri);
        });
  });
  Children(pagina, {Titolo(T("ImpIndice", "Indice di ricerca")), numeri, HAlign(ricostruisci, OAllinea::Inizio), stato,
                    ParoleIndice()});
  LeggiStatistiche(numeri);
  return pagina;
}

}  // namespace vel::ui
