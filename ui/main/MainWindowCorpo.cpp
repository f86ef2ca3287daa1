// The mail body: folders panel, the messages panel with its header row and toolbar, the preview.
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

#include "core/OTranslate.h"
#include "core/records/VelSettings.h"
#include "core/records/VelStatoUi.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelIcone.h"
#include "ui/kit/VelTasti.h"
#include "ui/kit/VelUi.h"
#include "ui/main/AlberoVista.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ModelloCartelle.h"
#include "ui/main/RigaVista.h"
#include "ui/main/VelLettore.h"

namespace vel::ui {

using namespace OAva;

namespace {

// Runs `azione` on a left-button press.
class Cliccabile : public QObject {
 public:
  // The widget is also the QObject parent, so it owns this filter and deletes it with itself. That
  // is why callers can use `new` and drop the pointer.
  Cliccabile(QWidget* w, std::function<void()> azione) : QObject(w), azione_(std::move(azione)) {
    w->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    // Returning true ends the press here, and the widget does not see it; other events go through.
    // The second press of a double click arrives as MouseButtonDblClick, so it does not run the
    // action again.
    if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
      azione_();
      return true;
    }
    return false;
  }

 private:
  std::function<void()> azione_;
};

QPushButton* Interruttore(std::string_view testo) {
  auto* b = FontSize(Content(new QPushButton, testo), 11.5);
  b->setStyleSheet("padding: 1px 8px;");
  b->setCheckable(true);
  return Margin(VAlign(b, OAllinea::Centro), 0, 0, 10, 0);
}

QSplitter* Divisore(Qt::Orientation o) {
  auto* s = new QSplitter(o);
  s->setHandleWidth(6);
  // Keeps a panel from being dragged down to nothing, where it would be hard to find again.
  s->setChildrenCollapsible(false);
  s->setStyleSheet("QSplitter::handle { background: transparent; }");
  return s;
}
}  // namespace

QWidget* MainWindow::Corpo() {
  // 1. Folders panel: the loading text first.
  ospiteAlbero_ = new QStackedWidget;
  ospiteAlbero_->setObjectName("ospiteAlbero");
  caricamentoAlbero_ =
      Resource(Margin(FontSize(TextBlock(T("Caricamento", "Caricamento dell'archivio…")), 13), 14, 4, 14, 4),
               OProprieta::Primo, "VelTestoTenue");
  caricamentoAlbero_->setObjectName("caricamentoAlbero");
  VAlign(caricamentoAlbero_, OAllinea::Inizio);
  auto* caricamento = Children(Stack(Qt::Vertical, 0), {caricamentoAlbero_});
  // QStackedWidget shows the first page added to it, so the loading text stays up until another
  // page is chosen.
  ospiteAlbero_->addWidget(caricamento);
  statoVuoto_ = Children(Stack(Qt::Vertical, 0), {StatoVuoto()});
  ospiteAlbero_->addWidget(statoVuoto_);
  modelloCartelle_ = new ModelloCartelle(this);
  albero_ = new AlberoVista(modelloCartelle_);
  albero_->setObjectName("albero");
  albero_->Accetta = [this](const VelCartellaVista& n) { return AccettaRilascio(n, cartellaCorrente_); };
  // A drop takes the same road as the move command, so the list, the next selection and the undo
  // offer follow in the same way.
  albero_->Rilasciate = [this](std::vector<int32_t> ids, const VelCartellaVista& n) {
    SpostaMail(std::move(ids), n.Chiave);
  };
  connect(albero_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& i) {
    // A folder selected by the code under this flag is not opened. The message list uses the same
    // flag.
    if (selezioneInCorso_) return;
    const VelCartellaVista* n = modelloCartelle_->Nodo(i);
    // Nodes marked Radice can be selected but open nothing. The node is copied because the pointer
    // leads into the model, whose content may change while the folder opens.
    if (n && !n->Radice) ApriCartella(VelCartellaVista(*n));
  });
  albero_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(albero_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    const VelCartellaVista* n = modelloCartelle_->Nodo(albero_->indexAt(p));
    if (!n) return;
    QMenu* m = MenuCartella(VelCartellaVista(*n));
    // aboutToHide is emitted before the menu has finished with the chosen entry, so the deletion
    // goes through the event queue. Without it each request would leave a menu behind, alive as
    // long as its parent.
    connect(m, &QMenu::aboutToHide, m, &QObject::deleteLater, Qt::QueuedConnection);
    m->popup(albero_->viewport()->mapToGlobal(p));
  });
  ospiteAlbero_->addWidget(albero_);
  auto* cartelle = VelUi::Pannello(T("PannelloCartelle", "ACCOUNT E CARTELLE"), ospiteAlbero_);

  // 2. The list's header row.
  auto* riga = Grid("Auto", RigaVista::kColonne);
  // The number given to IntestazioneColonna is the column's type, which IntestazioneCliccata casts
  // to VelColonna; it is not the place in the grid. So "A", type 3, stands in column 6, before the
  // subject, type 2, in column 7.
  Children(riga, {Column(VAlign(RigaVista::StellaIntestazione(), OAllinea::Centro), 1, 1),
                  Column(VAlign(RigaVista::PallinoIntestazione(), OAllinea::Centro), 2, 1),
                  Column(VAlign(RigaVista::MollettaIntestazione(), OAllinea::Centro), 3, 1),
                  Column(IntestazioneColonna(0, T("ColData", "Data")), 4, 1),
                  Column(IntestazioneColonna(1, T("ColDa", "Da")), 5, 1),
                  Column(IntestazioneColonna(3, T("ColA", "A")), 6, 1),
                  Column(IntestazioneColonna(2, T("ColOggetto", "Oggetto")), 7, 1)});
  // Goes over the headers in the map at this moment, so one added later would not react to clicks.
  for (auto& [tipo, t] : intestazioniColonne_) new Cliccabile(t, [this, tipo = tipo] { IntestazioneCliccata(tipo); });
  Margin(riga, 0, 0, 0, 4);
  AggiornaIntestazioni();

  // 3-5. Toolbar of the messages panel.
  interruttoreDaLeggere_ = Interruttore(T("DaLeggere", "Da leggere"));
  {
    QPixmap punto(16, 16);
    punto.fill(Qt::transparent);
    QPainter p(&punto);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(VelTheme::Accento);
    // The circle runs from 4 to 12 in a pixmap 16 wide, which leaves 4 pixels free on each side.
    p.drawEllipse(QRectF(4, 4, 8, 8));
    interruttoreDaLeggere_->setIcon(QIcon(punto));
  }
  interruttoreDaLeggere_->setObjectName("daLeggere");
  interruttoreDaLeggere_->setToolTip(Q(T("DaLeggereSuggerimento", "Mostra solo le mail da leggere") + " (" +
                                       VelTasti::Testo(VelTasti::DaLeggere) + ")"));
  connect(interruttoreDaLeggere_, &QPushButton::toggled, this, [this] { DaLeggereCambiato(); });
  interruttoreConversazioni_ = Interruttore(T("Conversazioni", "Conversazioni"));
  interruttoreConversazioni_->setObjectName("conversazioni");
  // Set before the signal is connected, so that showing the saved choice neither writes the
  // setting nor refreshes the list.
  interruttoreConversazioni_->setChecked(amb_.Impostazioni->PerConversazione());
  interruttoreConversazioni_->setToolTip(
      Q(T("ConversazioniSuggerimento",
          "Una riga per conversazione: la mail più recente, con quante sono. Eliminare, spostare o segnare letta "
          "una riga vale per tutta la conversazione.")));
  connect(interruttoreConversazioni_, &QPushButton::toggled, this, [this](bool acceso) {
    // The setting is written only if it differs, but the list is read again on each toggle.
    if (amb_.Impostazioni->PerConversazione() != acceso) amb_.Impostazioni->PerConversazione(acceso);
    AggiornaCartelle(true);
  });
  pulsanteSalvaRicerca_ = Interruttore(T("SalvaRicerca", "Salva ricerca"));
  // Interruttore makes a checkable button. This one is a plain action, and would otherwise stay
  // pressed after every other click.
  pulsanteSalvaRicerca_->setCheckable(false);
  pulsanteSalvaRicerca_->setObjectName("salvaRicerca");
  pulsanteSalvaRicerca_->hide();
  connect(pulsanteSalvaRicerca_, &QPushButton::clicked, this, [this] { SalvaRicerca(); });
  auto* barra = Children(Stack(Qt::Horizontal, 0),
                         {pulsanteSalvaRicerca_, interruttoreConversazioni_, interruttoreDaLeggere_, testoElenco_});

  // 6. The two panels of the right column.
  auto* messaggi = Children(DockPanel(), {Dock(riga, OLato::Top), CostruisciElenco()});
  pannelloMessaggi_ = VelUi::Pannello(T("PannelloMessaggi", "MESSAGGI"), messaggi, barra);
  lettore_ = new VelLettore(*amb_.Worker);
  lettore_->Scrivi = [this](VelLettore::Azione a, int32_t id) {
    // Whatever is neither a reply nor a reply to all is taken as a forward, so a new Azione needs
    // a case of its own here.
    if (a == VelLettore::Azione::Rispondi) ScriviDa(scrittura::Da::Risposta, id);
    else if (a == VelLettore::Azione::RispondiTutti) ScriviDa(scrittura::Da::RispostaATutti, id);
    else ScriviDa(scrittura::Da::Inoltro, id);
  };
  lettore_->Calendario = [this] { return Calendario(); };
  lettore_->ModoCambiato = [this](bool html) {
    if (amb_.Impostazioni->MostraHtml() != html) amb_.Impostazioni->MostraHtml(html);
  };
  pannelloAnteprima_ = VelUi::Pannello(T("PannelloAnteprima", "ANTEPRIMA"), lettore_);

  // 7. Right column.
  grigliaDestra_ = Divisore(Qt::Vertical);
  grigliaDestra_->setObjectName("grigliaDestra");
  grigliaDestra_->addWidget(pannelloMessaggi_);
  grigliaDestra_->addWidget(pannelloAnteprima_);
  ApplicaDisposizione();

  // 8. Body: folders, splitter, right column.
  grigliaCorpo_ = Divisore(Qt::Horizontal);
  grigliaCorpo_->setObjectName("grigliaCorpo");
  grigliaCorpo_->addWidget(cartelle);
  grigliaCorpo_->addWidget(grigliaDestra_);
  // With factors 0 and 1 the room gained when the window grows goes to the right column, and the
  // folders keep their width.
  grigliaCorpo_->setStretchFactor(0, 0);
  grigliaCorpo_->setStretchFactor(1, 1);
  int larghezza = int(amb_.StatoUi->LarghezzaCartelle);
  // The right column asks for at least 100, because the window may still be narrower than the
  // saved width: at 640 wide with folders of 600 it asks for 100 and not 40. QSplitter then fits
  // both sizes to the room it has, in proportion.
  grigliaCorpo_->setSizes({larghezza, std::max(100, width() - larghezza)});
  auto* sfondo = Resource(Children(DockPanel(), {Margin(grigliaCorpo_, 12)}), OProprieta::Sfondo, "VelSfondo");
  sfondo->setObjectName("corpoPosta");
  return sfondo;
}

}  // namespace vel::ui
