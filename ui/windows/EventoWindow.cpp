/*
 * Shows one calendar event in a dialog and saves or deletes it through the calendar service.
 * ApriAsync reads the event and the calendars on the worker, then builds the window back on the
 * interface thread. The fields stay the working copy until Raccogli checks them and writes them
 * into modello_, from which Salva fills a SalvaEvento job for the worker. Results return through
 * the dispatcher: success closes the window, a failure is shown in it and leaves it open for
 * another try. While a job runs, occupato_ turns away further saves and deletions.
 */
#include "ui/windows/EventoWindow.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include "core/OFusoOrario.h"
#include "core/OLog.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelWorker.h"
#include "ui/kit/OAva.h"
#include "ui/kit/OCampoData.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelTasti.h"
#include "ui/kit/VelTheme.h"
#include "ui/kit/VelUi.h"
#include "ui/windows/EsitoLavoro.h"
#include "ui/windows/ScegliDataOra.h"

namespace vel::ui {

using namespace OAva;

namespace {

QDate DataDi(ODataOra d) { return QDate(d.Anno(), d.Mese(), d.Giorno()); }
// Gives local midnight of the day, to which Raccogli adds the time; an empty date field stays
// empty.
std::optional<ODataOra> Giorno(std::optional<QDate> d) {
  if (!d) return std::nullopt;
  return ODataOra::Da(d->year(), d->month(), d->day(), 0, 0, 0, 0, ODataOraTipo::Locale);
}
QString Ora(ODataOra d) { return QString("%1:%2").arg(d.Ora(), 2, 10, QChar('0')).arg(d.Minuto(), 2, 10, QChar('0')); }
// Colours are compared without regard to case, so "#30c0e0" matches the palette's "#30C0E0".
bool Uguali(const std::string& a, const std::string& b) {
  return QString::compare(Q(a), Q(b), Qt::CaseInsensitive) == 0;
}

// The fixed width keeps the label column aligned; the one label that sits inside a row has its
// width reset by the constructor.
QLabel* Etichetta(const std::string& testo) {
  auto* l = new QLabel(Q(testo));
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  f.setPixelSize(13);
  l->setFont(f);
  l->setFixedWidth(110);
  VelTheme::Lega(l, OProprieta::Primo, "VelTestoTenue");
  return l;
}

// Puts the widgets side by side at the left; the stretch at the end takes up the spare width.
QWidget* Fila(std::initializer_list<QWidget*> figli) {
  auto* w = new QWidget;
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(8);
  for (auto* f : figli) h->addWidget(f);
  h->addStretch(1);
  return w;
}

}  // namespace

// Saves first and moves second, using the uid the save returned. Returns nothing on success and a
// text when only the move failed; an exception from the save is left to the caller, which reads it
// from the task.
std::optional<std::string> SalvaEvento::Esegui() const {
  const std::string uid = Calendario->Salva(Modello, Ambito);
  if (!Destinazione) return std::nullopt;
  auto errore = Calendario->SpostaInCalendario(Modello.Calendario, uid, *Destinazione);
  if (!errore) return std::nullopt;
  // The save itself went through: say where the changes are before why the move did not.
  return Testi::F(
      T("ModificheNelCalendarioDiPrima", "Le modifiche sono salvate ma restano nel calendario di prima: {0}"), *errore);
}

// Minutes before the event, up to 10080, which is one week. They must stay in ascending order,
// because ProssimoAnticipo takes the first one larger than those in use.
const std::array<int, 9>& EventoWindow::Anticipi() {
  static const std::array<int, 9> a = {0, 5, 10, 15, 30, 60, 120, 1440, 10080};
  return a;
}

const std::array<const char*, 8>& EventoWindow::Tavolozza() {
  static const std::array<const char*, 8> t = {"#30C0E0", "#7F77DD", "#2EBD6B", "#E5484D",
                                               "#F5A524", "#E879F9", "#0EA5A4", "#8B5E3C"};
  return t;
}

// Proposes the next step above the largest reminder in use: {15} gives 30. When nothing is larger
// it takes the smallest unused step, so {15, 10080} gives 0; with no reminders, or with every step
// taken, it gives 15.
int EventoWindow::ProssimoAnticipo(const std::vector<int>& inUso) {
  if (inUso.empty()) return 15;
  const int massimo = *std::max_element(inUso.begin(), inUso.end());
  for (int a : Anticipi())
    if (a > massimo) return a;
  for (int a : Anticipi())
    if (std::find(inUso.begin(), inUso.end(), a) == inUso.end()) return a;
  return 15;
}

// Reads a typed time as a duration from midnight, or nothing if it is not valid. "9.30", "930" and
// "0930" all give 570 minutes, and "9" gives 540; "9:5" and "24:00" are refused.
std::optional<ODurata> EventoWindow::LeggiOra(const std::string& testo) {
  std::string s(testo::Trim(testo));
  std::replace(s.begin(), s.end(), '.', ':');
  // Three or four characters without a colon are split before the last two: "930" becomes "9:30".
  if ((s.size() == 3 || s.size() == 4) && s.find(':') == std::string::npos) s.insert(s.size() - 2, ":");
  auto cifre = [](std::string_view v) {
    return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const size_t due = s.find(':');
  const std::string_view h = std::string_view(s).substr(0, due);
  // Everything after the first colon counts as minutes, so "9:30:00" leaves "30:00" and fails the
  // length check.
  const std::string_view m = due == std::string::npos ? std::string_view("00") : std::string_view(s).substr(due + 1);
  // Having at most two characters, all digits, means the std::stoi calls below can neither throw
  // nor overflow.
  if (h.size() > 2 || m.size() != 2 || !cifre(h) || !cifre(m)) return std::nullopt;
  const int ore = std::stoi(std::string(h)), minuti = std::stoi(std::string(m));
  if (ore > 23 || minuti > 59) return std::nullopt;
  return ODurata::Minuti(ore * 60 + minuti);
}

// Asks which occurrences a change applies to. The task yields nothing when the user cancels.
VelTask<std::optional<VelAmbito>> EventoWindow::ChiediAmbito(QWidget* proprietario, const std::string& domanda) {
  auto promessa = std::make_shared<VelPromessa<std::optional<VelAmbito>>>();
  VelConferma::Scegli(proprietario, T("ModificaRicorrente", "Evento che si ripete"), domanda,
                      {T("SoloQuesta", "Solo questa"), T("QuestaESuccessive", "Questa e le successive"),
                       T("Tutte", "Tutte"), T("Annulla", "Annulla")})
      .Poi(VelPostaUi::Dispatcher(), [promessa](VelTask<int> t) {
        const int i = t.Prendi();
        // The first three buttons map by position onto VelAmbito, so their order has to match the
        // values of that enum; index 3 is the cancel button, and a negative index counts as a
        // cancel too.
        if (i < 0 || i > 2) return promessa->Valore(std::optional<VelAmbito>());
        promessa->Valore(std::optional<VelAmbito>(VelAmbito(i)));
      });
  return promessa->Task();
}

// Without an owner the task ends as soon as the window is shown; with one it ends when the window
// is finished or destroyed. It fails if reading throws or the event no longer exists.
VelTask<void> EventoWindow::ApriAsync(QWidget* proprietario, VelCalendario& calendario, VelWorker& worker, Crea crea) {
  auto promessa = std::make_shared<VelPromessa<void>>();
  using Letto = std::pair<std::optional<VelEventoModifica>, std::vector<VelCalendarioVista>>;
  VelCalendario* servizio = &calendario;
  VelWorker* lavori = &worker;
  worker
      .Run(VelPriorita::Utente,
           [servizio, crea = std::move(crea)] {
             // The event and the calendar list are read in the same worker job, so the interface
             // doesn't wait on the service.
             auto m = crea(*servizio);
             return Letto{std::move(m), servizio->Calendari()};
           })
      .Poi(VelPostaUi::Dispatcher(), [promessa, servizio, lavori, p = QPointer<QWidget>(proprietario),
                                      conProprietario = proprietario != nullptr](VelTask<Letto> t) {
        Letto l;
        try {
          l = t.Prendi();
        } catch (...) {
          return promessa->Errore(std::current_exception());
        }
        // An empty model means the event is gone: the user is told, and the caller gets the same
        // text as an error.
        if (!l.first) {
          const std::string testo = T("EventoNonTrovato", "L'evento non c'è più.");
          VelConferma::Mostra(p, T("CampoCalendario", "Calendario"), testo);
          return promessa->Errore(std::make_exception_ptr(std::runtime_error(testo)));
        }
        auto* w = new EventoWindow(p, *servizio, *lavori, std::move(*l.first), std::move(l.second));
        // The owner may have been destroyed while the worker was reading. The QPointer alone can't
        // tell that from having had no owner at all, hence the separate flag.
        if (conProprietario && p) {
          QObject::connect(w, &QDialog::finished, [promessa] { promessa->Valore(); });
          // Covers a window that is destroyed along with its owner without having finished;
          // otherwise the caller would wait forever.
          QObject::connect(w, &QObject::destroyed, [promessa] { promessa->Valore(); });
        }
        // The height has to be settled before the window is centred, since the position is worked
        // out from it.
        VelUi::AdattaAltezza(w, 620);
        if (p) {
          const QRect r = p->window()->frameGeometry();
          w->move(r.center() - QPoint(w->width() / 2, w->height() / 2));
          w->open();
        } else {
          w->show();
        }
        // In these cases no signal was connected to end the task, so it ends here.
        if (!conProprietario || !p) promessa->Valore();
      });
  return promessa->Task();
}

// Builds the form from the model. The reminder rows, the colours and the read-only state come
// last, because they work on widgets created further up.
EventoWindow::EventoWindow(QWidget* proprietario, VelCalendario& calendario, VelWorker& worker,
                           VelEventoModifica modello, std::vector<VelCalendarioVista> calendari)
    : VelDialogo(proprietario, T("Evento", "Evento"), 620),
      calendario_(calendario),
      worker_(worker),
      modello_(std::move(modello)),
      calendari_(std::move(calendari)),
      colore_(modello_.Colore),
      inizioVisto_(DataDi(modello_.Inizio)) {
  setObjectName("evento");
  setWindowTitle(Q((modello_.Uid ? modello_.Titolo : T("NuovoEvento", "Nuovo evento")) + " · Velmaris"));
  setMinimumWidth(480);
  const bool sola = modello_.SoloLettura;

  auto* griglia = new QWidget;
  auto* g = new QGridLayout(griglia);
  g->setContentsMargins(0, 0, 0, 0);
  g->setHorizontalSpacing(0);
  g->setVerticalSpacing(8);
  int riga = 0;
  // Adds one labelled row and moves the row counter on, so the order of the calls is the order on
  // screen.
  auto Riga = [&](const std::string& chiave, const std::string& testo, QWidget* controllo) {
    g->addWidget(Etichetta(T(chiave, testo)), riga, 0, Qt::AlignVCenter);
    g->addWidget(controllo, riga++, 1);
  };

  titolo_ = new QLineEdit(Q(modello_.Titolo));
  titolo_->setObjectName("titolo");
  QFont ft = titolo_->font();
  ft.setPixelSize(15);
  titolo_->setFont(ft);
  Riga("CampoTitolo", "Titolo", titolo_);
  luogo_ = new QLineEdit(Q(modello_.Luogo));
  luogo_->setObjectName("luogo");
  Riga("CampoLuogo", "Luogo", luogo_);

  dataInizio_ = new OCampoData;
  dataInizio_->setObjectName("dataInizio");
  dataInizio_->setFixedWidth(150);
  dataInizio_->ImpostaData(DataDi(modello_.Inizio));
  oraInizio_ = new QLineEdit(Ora(modello_.Inizio));
  oraInizio_->setObjectName("oraInizio");
  oraInizio_->setFixedWidth(70);
  tuttoIlGiorno_ = new QCheckBox(Q(T("TuttoIlGiorno", "Tutto il giorno")));
  tuttoIlGiorno_->setObjectName("tuttoIlGiorno");
  tuttoIlGiorno_->setChecked(modello_.TuttoIlGiorno);
  Riga("CampoInizio", "Inizio", Fila({dataInizio_, oraInizio_, tuttoIlGiorno_}));

  dataFine_ = new OCampoData;
  dataFine_->setObjectName("dataFine");
  dataFine_->setFixedWidth(150);
  // An all-day event stores its end as the midnight after its last day, so a day is taken off for
  // display: an end of 11 May 00:00 shows as 10 May. Raccogli adds it back.
  dataFine_->ImpostaData(DataDi(modello_.TuttoIlGiorno ? modello_.Fine.Aggiungi(ODurata::Giorni(-1)) : modello_.Fine));
  oraFine_ = new QLineEdit(Ora(modello_.Fine));
  oraFine_->setObjectName("oraFine");
  oraFine_->setFixedWidth(70);
  Riga("CampoFine", "Fine", Fila({dataFine_, oraFine_}));
  oraInizio_->setVisible(!modello_.TuttoIlGiorno);
  oraFine_->setVisible(!modello_.TuttoIlGiorno);
  connect(tuttoIlGiorno_, &QCheckBox::toggled, this, [this](bool si) {
    oraInizio_->setVisible(!si);
    oraFine_->setVisible(!si);
  });
  // Moving the start date carries the end date by as many days.
  dataInizio_->Cambiata = [this](std::optional<QDate> nuova) {
    const auto fine = dataFine_->Data();
    // Start moved from the 3rd to the 5th: daysTo gives 2, and an end on the 4th goes to the 6th.
    // If either date is empty there is no distance to carry, and the end stays put.
    if (nuova && inizioVisto_ && fine) dataFine_->ImpostaData(fine->addDays(inizioVisto_->daysTo(*nuova)));
    // Remembered even when empty, so the first date entered after clearing the field leaves the
    // end alone.
    inizioVisto_ = nuova;
  };

  ripetizione_ = new QComboBox;
  ripetizione_->setObjectName("ripetizione");
  const auto scelte = Testi::Ripetizioni();
  const bool personalizzata = modello_.Ripetizione == VelRipetizione::Personalizzata;
  // The position in the list is the VelRipetizione value, cast here and back in Raccogli, so the
  // texts must keep the order of the enum. Entries past the fifth are offered only if the event
  // already has a custom repetition.
  for (size_t i = 0; i < scelte.size() && (i < 5 || personalizzata); ++i) ripetizione_->addItem(Q(scelte[i]));
  ripetizione_->setCurrentIndex(int(modello_.Ripetizione));
  finoAl_ = new OCampoData(nullptr, "—");
  finoAl_->setObjectName("finoAl");
  finoAl_->setFixedWidth(150);
  finoAl_->calendarWidget()->setFirstDayOfWeek(QLocale().firstDayOfWeek());
  if (modello_.FineRipetizione) finoAl_->ImpostaData(DataDi(*modello_.FineRipetizione));
  auto abilitaFinoAl = [this] {
    const int i = ripetizione_->currentIndex();
    // The end date makes sense only for choices 1 to 4. Raccogli relies on this enabled state to
    // decide whether the date counts.
    finoAl_->setEnabled(!modello_.SoloLettura && i >= 1 && i <= 4);
  };
  connect(ripetizione_, &QComboBox::currentIndexChanged, this, abilitaFinoAl);
  auto* fino = Etichetta(T("FinoAl", "fino al"));
  fino->setFixedWidth(fino->sizeHint().width());
  Riga("CampoRipetizione", "Ripetizione", Fila({ripetizione_, fino, finoAl_}));

  auto* promemoria = new QWidget;
  auto* pv = new QVBoxLayout(promemoria);
  pv->setContentsMargins(0, 0, 0, 0);
  pv->setSpacing(4);
  avvisi_ = new QWidget;
  avvisi_->setObjectName("avvisi");
  auto* av = new QVBoxLayout(avvisi_);
  av->setContentsMargins(0, 0, 0, 0);
  av->setSpacing(4);
  aggiungi_ = new QPushButton(Q(T("AggiungiPromemoria", "+ Aggiungi promemoria")));
  aggiungi_->setObjectName("aggiungiPromemoria");
  aggiungi_->setStyleSheet("padding:3px 8px;");
  connect(aggiungi_, &QPushButton::clicked, this, [this] {
    // The proposed time depends on the rows as they stand now, including changes not yet saved.
    AggiungiAvviso(VelAvviso{ProssimoAnticipo(MinutiAvvisi()), false});
  });
  pv->addWidget(avvisi_);
  pv->addWidget(Fila({aggiungi_}));
  Riga("CampoPromemoria", "Promemoria", promemoria);

  colori_ = new QWidget;
  colori_->setObjectName("colori");
  // The layout installs itself on colori_; PreparaColori later gets it back through layout().
  new QHBoxLayout(colori_);
  colori_->layout()->setContentsMargins(0, 0, 0, 0);
  Riga("CampoColore", "Colore", colori_);

  elenco_ = new QComboBox;
  elenco_->setObjectName("calendario");
  const auto offerti = Offerti();
  for (const auto& c : offerti) elenco_->addItem(Q(c.Nome));
  // Positions in this combo are positions in Offerti(), which Raccogli calls again to turn the
  // choice back into a calendar.
  for (size_t i = 0; i < offerti.size(); ++i)
    if (offerti[i].Id == modello_.Calendario) elenco_->setCurrentIndex(int(i));
  Riga("CampoCalendario", "Calendario", elenco_);

  if (!modello_.Partecipanti.empty() || !modello_.Organizzatore.empty()) {
    std::string testo;
    if (!modello_.Organizzatore.empty())
      testo = modello_.Organizzatore + " " + T("Organizzatore", "(organizzatore)") + "\n";
    // The organiser's line already ends with a newline, so a separator is added only from the
    // second participant on.
    for (size_t i = 0; i < modello_.Partecipanti.size(); ++i) testo += (i ? "\n" : "") + modello_.Partecipanti[i];
    auto* p = new QLabel(Q(testo));
    p->setObjectName("partecipanti");
    // Names and addresses come with the event; plain text keeps any markup in them from being
    // rendered.
    p->setTextFormat(Qt::PlainText);
    p->setWordWrap(true);
    QFont f = p->font();
    f.setPixelSize(12);
    p->setFont(f);
    Riga("CampoPartecipanti", "Partecipanti", p);
  }

  note_ = new QPlainTextEdit;
  note_->setObjectName("note");
  note_->setPlainText(Q(modello_.Descrizione));
  note_->setFixedHeight(110);
  // The notes box would take Ctrl+Enter as a line break.
  note_->installEventFilter(this);
  Riga("CampoNote", "Note", note_);

  errore_ = new QLabel;
  errore_->setObjectName("errore");
  errore_->setTextFormat(Qt::PlainText);
  errore_->setWordWrap(true);
  errore_->setStyleSheet("color:#E5484D;");
  errore_->hide();

  auto* barra = new QWidget;
  auto* bh = new QHBoxLayout(barra);
  bh->setContentsMargins(0, 12, 0, 0);
  bh->setSpacing(8);
  // Deleting needs an event that is already stored, so a new one gets no such button.
  if (modello_.Uid && !sola) {
    auto* elimina = OnClick(Content(new QPushButton, T("Elimina", "Elimina")), [this] { Elimina(); });
    elimina->setObjectName("elimina");
    bh->addWidget(elimina);
  }
  bh->addStretch(1);
  auto* annulla = OnClick(Content(new QPushButton, T("Annulla", "Annulla")), [this] { close(); });
  annulla->setObjectName("annulla");
  bh->addWidget(annulla);
  if (!sola) {
    auto* salva = VelUi::PulsantePrincipale(T("Salva", "Salva"), [this] { Salva(); });
    salva->setObjectName("salva");
    bh->addWidget(salva);
  }
  Children(Corpo(), {griglia, errore_, barra});
  static_cast<QBoxLayout*>(Corpo()->layout())->setSpacing(8);

  for (const auto& a : modello_.Avvisi) AggiungiAvviso(a);
  // Needed for an event without reminders, where the loop above doesn't run and the empty area
  // would stay visible.
  AggiornaAvvisi();
  PreparaColori();
  // The combo's index was set before its signal was connected, so the first state has to be
  // applied by hand.
  abilitaFinoAl();
  // Inputs are disabled one by one and not through the dialog, so the cancel button still works.
  if (sola)
    for (QWidget* w :
         std::initializer_list<QWidget*>{titolo_, luogo_, note_, dataInizio_, dataFine_, oraInizio_, oraFine_,
                                         tuttoIlGiorno_, ripetizione_, finoAl_, avvisi_, aggiungi_, colori_, elenco_})
      w->setEnabled(false);
  // Inside a QDialog a push button is auto-default and would react to Enter. The reminder and
  // colour buttons created later turn this off themselves.
  for (auto* b : findChildren<QPushButton*>()) b->setAutoDefault(false);
  titolo_->setFocus();
  titolo_->selectAll();
}

// Leaves out read-only calendars, except the one the event is in, which has to be listed to be
// shown as the current choice.
std::vector<VelCalendarioVista> EventoWindow::Offerti() const {
  std::vector<VelCalendarioVista> r;
  for (const auto& c : calendari_)
    if (!c.SoloLettura || c.Id == modello_.Calendario) r.push_back(c);
  return r;
}

std::vector<int> EventoWindow::MinutiAvvisi() const {
  std::vector<int> r;
  for (const auto& a : righe_) r.push_back(a.scelta->currentData().toInt());
  return r;
}

// Adds one reminder row to the form and to righe_, from which the values are read on saving. Used
// both for stored reminders and for the add button.
void EventoWindow::AggiungiAvviso(const VelAvviso& avviso) {
  auto* riga = new QWidget;
  auto* h = new QHBoxLayout(riga);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(10);
  auto* scelta = new QComboBox;
  scelta->setObjectName("anticipo");
  scelta->setMinimumWidth(170);
  for (const auto& [testo, minuti] : Testi::Promemorie())
    if (minuti) scelta->addItem(Q(testo), *minuti);
  int i = scelta->findData(avviso.Minuti);
  // A stored value outside the usual choices, say 45 minutes, gets an entry of its own, so saving
  // the event doesn't change it.
  if (i < 0) {
    scelta->addItem(Q(Testi::Anticipo(avviso.Minuti)), avviso.Minuti);
    i = scelta->count() - 1;
  }
  scelta->setCurrentIndex(i);
  auto* suono = new QCheckBox(Q("🔔 " + T("ConSuono", "Con suono")));
  suono->setObjectName("suono");
  suono->setChecked(avviso.Suono);
  auto* togli = new QPushButton(Q("✕"));
  togli->setObjectName("togli");
  togli->setAutoDefault(false);
  togli->setStyleSheet("padding:2px 8px;");
  togli->setToolTip(Q(T("TogliPromemoria", "Togli questo promemoria")));
  togli->setAccessibleName(togli->toolTip());
  h->addWidget(scelta);
  h->addWidget(suono);
  h->addWidget(togli);
  h->addStretch(1);
  avvisi_->layout()->addWidget(riga);
  righe_.push_back({riga, scelta, suono});
  connect(togli, &QPushButton::clicked, this, [this, riga] {
    // The row is found by its widget and not by position, since positions shift when earlier rows
    // are removed.
    std::erase_if(righe_, [&](const RigaAvviso& r) { return r.riga == riga; });
    // Deletion is deferred because the clicked button is a child of this row and its signal is
    // still being handled.
    riga->deleteLater();
    AggiornaAvvisi();
  });
  AggiornaAvvisi();
}

void EventoWindow::AggiornaAvvisi() {
  // The limit of five applies to adding only: an event that arrives with seven reminders shows all
  // of them, and the button returns once fewer than five are left.
  aggiungi_->setVisible(righe_.size() < 5);
  avvisi_->setVisible(!righe_.empty());
  // Skipped while the window is being built or is still hidden; ApriAsync sets the first height.
  if (isVisible()) VelUi::AdattaAltezza(this, width());
}

// Rebuilds the whole row of colours from colore_, at construction and after each click.
void EventoWindow::PreparaColori() {
  auto* l = colori_->layout();
  while (QLayoutItem* it = l->takeAt(0)) {
    // This may run inside a click on one of these very buttons, so they are deleted later; the
    // layout item itself belongs to the caller after takeAt and is freed at once.
    if (it->widget()) it->widget()->deleteLater();
    delete it;
  }
  const QString bordo = palette().color(QPalette::WindowText).name();
  // The empty first entry stands for "same as the calendar", as an empty colore_ does.
  std::vector<std::optional<std::string>> colori{std::nullopt};
  for (const char* c : Tavolozza()) colori.emplace_back(c);
  // A colour outside the palette is added at the end, so that the event's current colour can be
  // seen as selected.
  if (colore_ &&
      std::none_of(Tavolozza().begin(), Tavolozza().end(), [&](const char* c) { return Uguali(c, *colore_); }))
    colori.push_back(colore_);
  for (const auto& c : colori) {
    const bool scelto = c ? colore_ && Uguali(*c, *colore_) : !colore_;
    const std::string nome = c ? *c : T("ColoreDelCalendario", "Come il calendario");
    auto* b = new QPushButton;
    b->setObjectName(c ? "campione" : "comeIlCalendario");
    b->setAutoDefault(false);
    b->setCheckable(true);
    b->setChecked(scelto);
    // Tooltips may be read as rich text, hence the escaping.
    b->setToolTip(Q(nome).toHtmlEscaped());
    b->setAccessibleName(Q(T("ColoreEvento", "Colore dell'evento") + " " + nome));
    const QString linea = QString("border:%1px solid %2;").arg(scelto ? 3 : 1).arg(bordo);
    if (c) {
      b->setFixedSize(26, 26);
      b->setStyleSheet(QString("background:%1;border-radius:13px;").arg(Q(*c)) + linea);
    } else {
      // A single ampersand in a button's text would be taken as a shortcut marker; doubled, it
      // shows as one.
      b->setText(Q(nome).replace("&", "&&"));
      b->setFixedHeight(26);
      b->setStyleSheet("padding:0 8px;border-radius:4px;font-size:12px;" + linea);
    }
    connect(b, &QPushButton::clicked, this, [this, c] {
      colore_ = c;
      PreparaColori();
    });
    l->addWidget(b);
  }
  static_cast<QHBoxLayout*>(l)->addStretch(1);
}

// The message takes room in the form, so a visible window is resized to fit it.
void EventoWindow::MostraErrore(const std::string& testo) {
  errore_->setText(Q(testo));
  errore_->show();
  if (isVisible()) VelUi::AdattaAltezza(this, width());
}

// Checks every field before touching modello_: when it returns false the model is as it was and
// the reason is on screen.
bool EventoWindow::Raccogli() {
  const bool intero = tuttoIlGiorno_->isChecked();
  // For an all-day event both times stay at zero and the hidden time fields are not read, so
  // leftover text in them can't block saving.
  std::optional<ODurata> da = ODurata{}, a = ODurata{};
  if (!intero) {
    da = LeggiOra(S(oraInizio_->text()));
    a = LeggiOra(S(oraFine_->text()));
  }
  const auto giornoDa = Giorno(dataInizio_->Data()), giornoA = Giorno(dataFine_->Data());
  if (!giornoDa || !giornoA || !da || !a) {
    MostraErrore(T("DataOraNonValida", "Data o ora non valida (es. 9:30)."));
    return false;
  }
  ODataOra inizio = giornoDa->Aggiungi(*da);
  // The end of an all-day event is exclusive: a last day of 10 May is stored as 11 May 00:00.
  ODataOra fine = intero ? giornoA->Aggiungi(ODurata::Giorni(1)) : giornoA->Aggiungi(*a);
  if (!intero) {
    // A time the clock skips moves past the gap; one it shows twice is the earlier instant.
    const OFusoOrario zona = OFusiOrari::Locale();
    inizio = ScegliDataOra::Normalizza(inizio, zona);
    fine = ScegliDataOra::Normalizza(fine, zona);
  }
  // Compared after the clock-change adjustment, since that can move either time. A timed event may
  // start and end at the same moment.
  if (fine < inizio) {
    MostraErrore(T("FinePrimaInizio", "La fine è prima dell'inizio."));
    return false;
  }
  const auto offerti = Offerti();
  // No selection (-1) falls back to the first calendar; the emptiness test in the next line comes
  // before that index is used.
  const int scelto = std::max(0, elenco_->currentIndex());
  if (offerti.empty() || (offerti[size_t(scelto)].SoloLettura && !modello_.SoloLettura)) {
    MostraErrore(T("NessunCalendarioScrivibile", "Nessun calendario in cui scrivere: l'evento non è stato salvato."));
    return false;
  }
  modello_.Titolo = std::string(testo::Trim(S(titolo_->text())));
  modello_.Luogo = S(luogo_->text());
  modello_.Descrizione = S(note_->toPlainText());
  modello_.TuttoIlGiorno = intero;
  modello_.Inizio = inizio;
  modello_.Fine = fine;
  modello_.Ripetizione = VelRipetizione(std::max(0, ripetizione_->currentIndex()));
  // A date left in the disabled field is ignored, so changing to "no repetition" also drops its
  // end.
  modello_.FineRipetizione = finoAl_->isEnabled() ? Giorno(finoAl_->Data()) : std::nullopt;
  modello_.Avvisi.clear();
  for (const auto& r : righe_) modello_.Avvisi.push_back({r.scelta->currentData().toInt(), r.suono->isChecked()});
  modello_.Colore = colore_;
  const std::string& id = offerti[size_t(scelto)].Id;
  // Cleared first, because an earlier attempt may have left a destination that is no longer the
  // chosen one.
  destinazione_.reset();
  // A new event simply takes the chosen calendar. A stored one keeps its own, where the save has
  // to find it, and the choice becomes a move done after saving.
  if (!modello_.Uid) modello_.Calendario = id;
  else if (id != modello_.Calendario) destinazione_ = id;
  return true;
}

// Gathers the fields, asks for the scope where it matters, then saves on the worker. Does nothing
// while another job is running.
void EventoWindow::Salva() {
  if (occupato_ || modello_.SoloLettura || !Raccogli()) return;
  // The guarded pointer is tested again at each step, since the window can be gone by the time an
  // answer or a result arrives.
  auto esegui = [io = QPointer<EventoWindow>(this)](VelAmbito ambito) {
    if (!io) return;
    io->occupato_ = true;
    // The job gets its own copy of the model, so the worker doesn't read the window's fields while
    // they may be changing.
    SalvaEvento lavoro{&io->calendario_, io->modello_, ambito, io->destinazione_};
    io->worker_.Run(VelPriorita::Utente, [lavoro] { return lavoro.Esegui(); })
        .Poi(VelPostaUi::Dispatcher(), [io](VelTask<std::optional<std::string>> t) {
          if (!io) return;
          // Released before the result is looked at, so that after a failure the user can try
          // again.
          io->occupato_ = false;
          std::optional<std::string> esito;
          try {
            esito = t.Prendi();
          } catch (...) {
            esito = MessaggioErrore(std::current_exception());
            OLog::Log("evento: salvataggio non riuscito: " + *esito);
          }
          if (esito) return io->MostraErrore(*esito);
          io->accept();
        });
  };
  // The scope is asked only for one occurrence of a repeating event that stays in its calendar; a
  // move to another calendar applies to the whole event.
  if (modello_.Ricorrente && modello_.Occorrenza && !destinazione_) {
    ChiediAmbito(this, T("ModificaQuale", "Vuoi cambiare solo questa occorrenza, questa e le successive, o tutte?"))
        .Poi(VelPostaUi::Dispatcher(), [esegui](VelTask<std::optional<VelAmbito>> t) {
          // A cancelled question yields nothing: no save is started and the window stays as it is.
          if (auto a = t.Prendi()) esegui(*a);
        });
    return;
  }
  esegui(VelAmbito::Tutte);
}

// Follows the same path as Salva but works on the stored model, without gathering or checking the
// fields.
void EventoWindow::Elimina() {
  if (occupato_ || !modello_.Uid || modello_.SoloLettura) return;
  auto esegui = [io = QPointer<EventoWindow>(this)](VelAmbito ambito) {
    if (!io) return;
    io->occupato_ = true;
    VelCalendario* cal = &io->calendario_;
    // Copied for the worker; dereferencing the uid in the job relies on the check made at the top
    // of this method.
    const VelEventoModifica m = io->modello_;
    io->worker_.Run(VelPriorita::Utente, [cal, m, ambito] { cal->Elimina(m.Calendario, *m.Uid, m.Occorrenza, ambito); })
        .Poi(VelPostaUi::Dispatcher(), [io](VelTask<void> t) {
          if (!io) return;
          io->occupato_ = false;
          if (auto e = t.Errore()) {
            const std::string motivo = MessaggioErrore(e);
            OLog::Log("evento: eliminazione non riuscita: " + motivo);
            return io->MostraErrore(motivo);
          }
          io->accept();
        });
  };
  // For a repeating event the scope question also serves as the confirmation, so the yes-or-no one
  // below is for the other events.
  if (modello_.Ricorrente && modello_.Occorrenza) {
    ChiediAmbito(this, T("EliminaQuale", "Vuoi eliminare solo questa occorrenza, questa e le successive, o tutte?"))
        .Poi(VelPostaUi::Dispatcher(), [esegui](VelTask<std::optional<VelAmbito>> t) {
          if (auto a = t.Prendi()) esegui(*a);
        });
    return;
  }
  VelConferma::Mostra(this, T("Elimina", "Elimina"),
                      Testi::F(T("EliminaEvento", "Eliminare l'evento «{0}»?"), modello_.Titolo),
                      T("Elimina", "Elimina"))
      .Poi(VelPostaUi::Dispatcher(), [esegui](VelTask<bool> t) {
        if (t.Prendi()) esegui(VelAmbito::Tutte);
      });
}

// Catches the send shortcut before the notes box does and handles it as if pressed in the window.
// In a read-only event keyPressEvent ignores it, so this returns false and the key goes on to the
// box.
bool EventoWindow::eventFilter(QObject* o, QEvent* e) {
  if (o == note_ && e->type() == QEvent::KeyPress && VelTasti::Premuto(VelTasti::Invia, *static_cast<QKeyEvent*>(e))) {
    keyPressEvent(static_cast<QKeyEvent*>(e));
    return e->isAccepted();
  }
  return VelDialogo::eventFilter(o, e);
}

// The send shortcut has to be tested before plain Enter: with the order reversed, a shortcut that
// uses Enter would be swallowed further down and nothing would be saved.
void EventoWindow::keyPressEvent(QKeyEvent* e) {
  if (VelTasti::Premuto(VelTasti::Invia, *e)) {
    if (modello_.SoloLettura) return e->ignore();
    Salva();
    return e->accept();
  }
  if (e->key() == Qt::Key_Escape) {
    close();
    return e->accept();
  }
  // A plain Enter in a field must not press a button.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return e->accept();
  VelDialogo::keyPressEvent(e);
}

}  // namespace vel::ui
