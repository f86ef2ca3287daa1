/*
 * Builds the tasks tab and runs its cycle of reading, drawing and writing. Aggiorna fetches lists
 * and tasks on the worker and Mostra redraws from the result, using elenco_ and selezionata_ to
 * find the user's place again. Edits travel the other way: the handlers hand a closure to Scrivi,
 * and Prossima runs the queued closures on the worker one at a time. A change reported by the
 * service restarts ricarica_, which leads back to Aggiorna. The card hangs on scheda_, the task
 * its fields stand for: while it is empty, nothing on the card is saved.
 */
#include "ui/views/AttivitaVista.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "core/OFormato.h"
#include "core/OLog.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/VelWorker.h"
#include "ui/kit/OAva.h"
#include "ui/kit/OCampoData.h"
#include "ui/kit/OControlli.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelTheme.h"
#include "ui/kit/VelUi.h"
#include "ui/views/RigaDelegato.h"
#include "ui/windows/CollegaAttivitaWindow.h"

namespace vel::ui {

namespace {

// Today at midnight, tagged Locale like the dates DaQt builds from the date field.
ODataOra Oggi() { return {ODataOra::Adesso().Data().Ticks, ODataOraTipo::Locale}; }
QDate DataQt(ODataOra d) { return QDate(d.Anno(), d.Mese(), d.Giorno()); }
// An empty field stays an empty due date; a chosen day becomes its local midnight.
std::optional<ODataOra> DaQt(std::optional<QDate> d) {
  if (!d) return std::nullopt;
  return ODataOra::Da(d->year(), d->month(), d->day(), 0, 0, 0, 0, ODataOraTipo::Locale);
}

// Plain text is forced because QLabel otherwise guesses the format: an exception message holding
// "<b>" would be drawn as markup in the notice line.
QLabel* Etichetta(const std::string& testo, double dimensione = 12, std::string_view colore = "VelTestoTenue") {
  auto* l = new QLabel(Q(testo));
  l->setTextFormat(Qt::PlainText);
  ImpostaFont(l, dimensione);
  VelTheme::Lega(l, OProprieta::Primo, colore);
  return l;
}

// Check boxes and buttons read "&" as a mnemonic.
QString SenzaMnemonico(const std::string& testo) { return Q(testo).replace('&', "&&"); }

QListWidget* Elenco() {
  auto* l = new QListWidget;
  l->setFrameShape(QFrame::NoFrame);
  // Transparent through the palette: a style sheet would take over the drawing of the check boxes.
  l->viewport()->setAutoFillBackground(false);
  QPalette p = l->palette();
  p.setColor(QPalette::Base, Qt::transparent);
  l->setPalette(p);
  return l;
}

// What the card shows of a task: a reload that leaves these alone leaves the card (and typing) alone.
bool StessaScheda(const VelAttivita& a, const VelAttivita& b) {
  // Fatta and Elenco are left out on purpose of this test: ticking the selected task off in the
  // list does not refill its card. A field newly shown on the card must be added here, or a change
  // to it from outside would not appear.
  return a.Uid == b.Uid && a.Titolo == b.Titolo && a.Scadenza == b.Scadenza && a.Priorita == b.Priorita &&
         a.Note == b.Note && a.Mail == b.Mail && a.MailOggetto == b.MailOggetto;
}

}  // namespace

// Folds the stored range into the four combo entries: 3 gives 1, 5 gives 2, 7 gives 3. Anything
// else, such as 0, -2 or 12, gives 0.
int AttivitaVista::IndicePriorita(int32_t p) {
  if (p >= 1 && p <= 4) return 1;
  if (p == 5) return 2;
  if (p >= 6 && p <= 9) return 3;
  return 0;
}

// One stored value stands for each entry, and IndicePriorita maps it back to the same entry: 2
// gives 5, and 5 gives 2. An index outside 0 to 3, such as the -1 of a combo with no choice, gives
// 0.
int32_t AttivitaVista::ValorePriorita(int indice) {
  static constexpr int32_t kValori[] = {0, 1, 5, 9};
  return indice >= 0 && indice < 4 ? kValori[indice] : 0;
}

// Compares whole days, so with today the 14th a task due on the 14th at 18:30 reads as today and
// one due on the 15th as tomorrow. Other days, past ones included, get the date in the current
// culture.
std::string AttivitaVista::TestoScadenza(ODataOra scadenza, ODataOra oggi) {
  const ODataOra g = scadenza.Data();
  if (g == oggi.Data()) return T("Oggi", "Oggi");
  if (g == oggi.Data().Aggiungi(ODurata::Giorni(1))) return T("Domani", "domani");
  return formato::Data(OTranslate::Cultura(), g, "ddd d MMM");
}

// The widgets come first, then the service callback and the first Aggiorna, because Mostra and
// MostraScheda use the widgets without checking them for null.
AttivitaVista::AttivitaVista(VelCalendario& servizio, VelWorker& worker, QWidget* parent)
    : QWidget(parent), servizio_(servizio), worker_(worker) {
  // Column 1: the lists.
  elenchiBox_ = Elenco();
  elenchiBox_->setObjectName("elenchi");
  auto* colonnaElenchi = new QWidget;
  auto* ve = new QVBoxLayout(colonnaElenchi);
  ve->setContentsMargins(0, 0, 0, 0);
  ve->addWidget(elenchiBox_, 1);
  auto* collega = new QPushButton(SenzaMnemonico(T("CollegaElenco", "Collega un elenco…")));
  collega->setObjectName("collegaElenco");
  connect(collega, &QPushButton::clicked, this, [this] {
    // Modal to the view's window, not waited for: a new list arrives through the service's change.
    auto* w = new CollegaAttivitaWindow(servizio_, worker_, window() != this ? window() : nullptr);
    // open() returns at once and no code here keeps the pointer, so closing the dialog is what
    // frees it.
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->open();
  });
  auto* margine = new QWidget;
  auto* hm = new QVBoxLayout(margine);
  hm->setContentsMargins(8, 8, 8, 8);
  hm->addWidget(collega);
  ve->addWidget(margine);
  auto* elenchi = VelUi::Pannello(T("ElenchiAttivita", "ELENCHI"), colonnaElenchi);
  elenchi->setFixedWidth(220);
  // Row numbers index elenchi_, which Mostra fills in the same order as the box. A row of -1 means
  // no current row and is ignored. Changing list forgets the selected task before reloading, so
  // the card empties when the new list is drawn.
  connect(elenchiBox_, &QListWidget::currentRowChanged, this, [this](int riga) {
    if (riga < 0 || size_t(riga) >= elenchi_.size()) return;
    elenco_ = elenchi_[size_t(riga)].Id.value_or("locale");
    selezionata_.reset();
    Aggiorna();
  });

  // Column 3: quick add, the tasks, "show done ones too"; a notice line for failures.
  nuova_ = new QLineEdit;
  nuova_->setObjectName("nuovaAttivita");
  nuova_->setPlaceholderText(Q(T("NuovaAttivitaSuggerimento", "Nuova attività: scrivi e premi Invio")));
  ImpostaFont(nuova_, 13.5);
  nuova_->installEventFilter(this);
  avviso_ = Etichetta("", 12, "VelTesto");
  avviso_->setObjectName("avvisoAttivita");
  avviso_->setWordWrap(true);
  VelTheme::Dipingi(avviso_, OProprieta::Primo, VelTheme::Rosso);
  avviso_->hide();
  compitiBox_ = Elenco();
  compitiBox_->setObjectName("attivita");
  // Rows index mostrate_, so the box and the vector must be refilled together. Losing the current
  // row clears both the remembered task and the card.
  connect(compitiBox_, &QListWidget::currentRowChanged, this, [this](int riga) {
    if (riga < 0 || size_t(riga) >= mostrate_.size()) {
      selezionata_.reset();
      return MostraScheda(std::nullopt);
    }
    selezionata_ = mostrate_[size_t(riga)].Uid;
    MostraScheda(mostrate_[size_t(riga)]);
  });
  compitiBox_->setItemDelegate(new RigaDelegato(compitiBox_));
  compitiBox_->setUniformItemSizes(true);
  // itemChanged reports a change to any of the item's data, not just the check mark. SegnaFatta
  // therefore compares with the stored state and writes nothing when they agree.
  connect(compitiBox_, &QListWidget::itemChanged, this, [this](QListWidgetItem* it) {
    SegnaFatta(it->data(Qt::UserRole).toString().toStdString(), it->checkState() == Qt::Checked);
  });
  mostraFatte_ = new QCheckBox(SenzaMnemonico(T("MostraFatte", "Mostra anche quelle fatte")));
  mostraFatte_->setObjectName("mostraFatte");
  connect(mostraFatte_, &QCheckBox::toggled, this, [this] { Aggiorna(); });
  auto* colonnaCompiti = new QWidget;
  auto* vc = new QVBoxLayout(colonnaCompiti);
  vc->setContentsMargins(8, 8, 8, 8);
  vc->setSpacing(6);
  vc->addWidget(nuova_);
  vc->addWidget(avviso_);
  vc->addWidget(compitiBox_, 1);
  vc->addWidget(mostraFatte_);
  auto* compiti = VelUi::Pannello(T("SchedaAttivita", "Attività"), colonnaCompiti);

  // Column 5: the card, its controls built once.
  pagine_ = new QStackedWidget;
  auto* vuota = Etichetta(T("SceltaAttivita", "Scegli un'attività per vederne la scheda."), 12.5);
  vuota->setWordWrap(true);
  vuota->setAlignment(Qt::AlignTop | Qt::AlignLeading);
  vuota->setContentsMargins(14, 6, 14, 14);
  pagine_->addWidget(vuota);
  auto* scheda = new QWidget;
  auto* vs = new QVBoxLayout(scheda);
  vs->setContentsMargins(14, 6, 14, 14);
  vs->setSpacing(8);
  titolo_ = new QLineEdit;
  titolo_->setObjectName("titoloAttivita");
  ImpostaFont(titolo_, 14);
  titolo_->installEventFilter(this);
  scadenza_ = new OCampoData;
  scadenza_->setObjectName("scadenza");
  scadenza_->setFixedWidth(170);
  if (const std::string& cultura = OTranslate::Cultura().Nome; !cultura.empty())
    scadenza_->setLocale(QLocale(Q(cultura)));
  scadenza_->Cambiata = [this](std::optional<QDate>) { SalvaScheda(); };
  auto* senza = new QPushButton(SenzaMnemonico(T("SenzaScadenza", "Senza scadenza")));
  senza->setObjectName("senzaScadenza");
  senza->setStyleSheet("padding:2px 8px;");
  connect(senza, &QPushButton::clicked, this, [this] {
    // Should setting the field also fire Cambiata, the second SalvaScheda finds no difference from
    // scheda_ and returns without queueing another write.
    scadenza_->ImpostaData(std::nullopt);
    SalvaScheda();
  });
  auto* rigaScadenza = new QWidget;
  auto* hs = new QHBoxLayout(rigaScadenza);
  hs->setContentsMargins(0, 0, 0, 0);
  hs->setSpacing(6);
  hs->addWidget(scadenza_);
  hs->addWidget(senza);
  hs->addStretch(1);
  priorita_ = new QComboBox;
  priorita_->setObjectName("priorita");
  priorita_->setFixedWidth(170);
  for (auto [k, d] : {std::pair{"PrioritaNessuna", "Nessuna"}, std::pair{"PrioritaAlta", "Alta"},
                      std::pair{"PrioritaMedia", "Media"}, std::pair{"PrioritaBassa", "Bassa"}})
    priorita_->addItem(Q(T(k, d)));
  // This signal also fires when code moves the index, as MostraScheda does while filling the card;
  // the empty scheda_ at that moment is what stops a save.
  connect(priorita_, &QComboBox::currentIndexChanged, this, [this] { SalvaScheda(); });
  note_ = new QPlainTextEdit;
  note_->setObjectName("note");
  note_->setMinimumHeight(120);
  note_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  note_->installEventFilter(this);
  mail_ = new QPushButton;
  mail_->setObjectName("apriMail");
  connect(mail_, &QPushButton::clicked, this, [this] {
    // ApriMail is tested too, since calling an empty std::function throws.
    if (scheda_ && scheda_->Mail && ApriMail) ApriMail(*scheda_->Mail);
  });
  auto* elimina = new QPushButton(SenzaMnemonico(T("Elimina", "Elimina")));
  elimina->setObjectName("elimina");
  connect(elimina, &QPushButton::clicked, this, [this] { Elimina(); });
  vs->addWidget(Etichetta(T("TitoloAttivita", "Titolo")));
  vs->addWidget(titolo_);
  vs->addWidget(Etichetta(T("Scadenza", "Scadenza")));
  vs->addWidget(rigaScadenza);
  vs->addWidget(Etichetta(T("PrioritaAttivita", "Priorità")));
  vs->addWidget(priorita_);
  vs->addWidget(Etichetta(T("Note", "Note")));
  vs->addWidget(note_);
  vs->addWidget(mail_, 0, Qt::AlignLeading);
  vs->addWidget(elimina, 0, Qt::AlignLeading);
  vs->addStretch(1);
  // The card is page 1 and the hint added earlier is page 0; MostraScheda switches by these
  // numbers, so the order of the two addWidget calls matters.
  pagine_->addWidget(scheda);
  auto* scorri = new QScrollArea;
  scorri->setWidgetResizable(true);
  scorri->setFrameShape(QFrame::NoFrame);
  scorri->setWidget(pagine_);
  auto* dettagli = VelUi::Pannello(T("DettagliAttivita", "ATTIVITÀ"), scorri);
  dettagli->setFixedWidth(320);

  auto* griglia = new QHBoxLayout(this);
  griglia->setContentsMargins(12, 12, 12, 12);
  griglia->setSpacing(6);
  griglia->addWidget(elenchi);
  griglia->addWidget(compiti, 1);
  griglia->addWidget(dettagli);

  // A burst of changes gives one reload, 200 ms after the last.
  ricarica_.setSingleShot(true);
  // Each start() on a running timer begins the wait again: changes at 0, 150 and 300 ms lead to a
  // single reload at 500 ms.
  ricarica_.setInterval(200);
  connect(&ricarica_, &QTimer::timeout, this, [this] { Aggiorna(); });
  // The callback stays with the service and may run after the view is gone or on the worker's
  // thread. It therefore holds a QPointer instead of this, and posts to the UI thread before
  // testing it: a QTimer has to be started from its own thread.
  QPointer<AttivitaVista> io(this);
  servizio_.Cambiato([io] {
    VelPostaUi::Invia([io] {
      if (io) io->ricarica_.start();
    });
  });
  Aggiorna();
}

// isHidden tells whether the label itself was hidden; isVisible would also be false whenever the
// window around it is not on screen.
std::string AttivitaVista::Avviso() const { return avviso_->isHidden() ? "" : avviso_->text().toStdString(); }

// Resets avvisoLettura_ for every notice, so a failed read has to set the flag after calling this,
// not before. An empty text hides the line.
void AttivitaVista::MostraAvviso(const std::string& testo) {
  avvisoLettura_ = false;
  avviso_->setText(Q(testo));
  avviso_->setVisible(!testo.empty());
}

// Starts a read and returns at once. Each call takes a new number, and a result whose number is no
// longer the latest is dropped: if reads 5 and 6 overlap, only 6 is drawn, whichever ends first. A
// pending timed reload is cancelled because this read replaces it. The worker's closure holds the
// service and not the view, so the service must outlive the read.
void AttivitaVista::Aggiorna() {
  ricarica_.stop();
  const uint32_t generazione = ++generazione_;
  VelCalendario* servizio = &servizio_;
  worker_
      .Run(
          VelPriorita::Utente,
          [servizio] {
            Lettura l;
            l.elenchi = servizio->ElenchiAttivita();
            l.tutte = servizio->Attivita();
            return l;
          },
          {}, "attività: lettura")
      .Poi(VelPostaUi::Dispatcher(), [io = QPointer<AttivitaVista>(this), generazione](VelTask<Lettura> t) {
        if (!io || io->generazione_ != generazione) return;
        // Recorded before the outcome is known, so that a failed read also counts as finished and
        // Occupata does not stay true.
        io->disegnata_ = generazione;
        try {
          // Prendi gives the result or rethrows what the read threw on the worker, which the
          // handler below turns into a notice.
          io->Mostra(t.Prendi());
        } catch (const std::exception& e) {
          OLog::Log(std::string("attività: lettura non riuscita: ") + e.what());
          io->MostraAvviso(
              formato::Componi(OTranslate::Cultura(), T("AttivitaNonLette", "Attività non lette: {0}"), {e.what()}));
          io->avvisoLettura_ = true;
        }
      });
}

void AttivitaVista::Mostra(Lettura l) {
  ++disegni_;
  // Only a failed read's notice goes away here. A failed write starts a reload itself, and
  // clearing every notice would wipe its message about 200 ms later.
  if (avvisoLettura_) MostraAvviso("");
  // 1-3. The lists with their open counts, the remembered one selected, no handler on the way.
  std::map<std::string, int> aperte;
  // Counted over the full reading, before the filter and the choice of list, so the numbers beside
  // the lists do not move while the user filters.
  for (const auto& t : l.tutte)
    if (!t.Fatta) ++aperte[t.Elenco.value_or("")];
  elenchi_ = std::move(l.elenchi);
  int scelta = 0;
  {
    // Without the blocker, setCurrentRow would run the row handler, which forgets the selected
    // task and calls Aggiorna, and each redraw would lead to another.
    const QSignalBlocker blocco(elenchiBox_);
    elenchiBox_->clear();
    for (size_t i = 0; i < elenchi_.size(); ++i) {
      const auto& e = elenchi_[i];
      std::string riga = e.Problema && !e.Problema->empty() ? "⚠ " : "";
      riga += e.Nome.value_or("");
      if (const int n = aperte[e.Id.value_or("")]; n > 0) riga += "  (" + std::to_string(n) + ")";
      elenchiBox_->addItem(Q(riga));
      if (e.Id == elenco_) scelta = int(i);
    }
    if (!elenchi_.empty()) elenchiBox_->setCurrentRow(scelta);
  }
  const VelElencoAttivita* corrente = elenchi_.empty() ? nullptr : &elenchi_[size_t(scelta)];
  // If the remembered list has disappeared, scelta is still 0 and the first list takes its place,
  // here and for tasks added later. With no lists at all the id goes back to "locale".
  elenco_ = corrente ? corrente->Id.value_or("locale") : "locale";
  // 4. A list's problem as the tooltip (QToolTip renders rich text).
  const bool problema = corrente && corrente->Problema && !corrente->Problema->empty();
  elenchiBox_->setToolTip(problema ? Q(*corrente->Problema).toHtmlEscaped() : QString());

  // 5-6. The list's tasks, done ones only when asked, filtered; the remembered task selected.
  const QString filtro = Q(std::string(testo::Trim(Filtro)));
  std::optional<VelAttivita> scelto;
  mostrate_.clear();
  {
    // The handler must stay silent: setCurrentItem runs before the task is pushed to mostrate_, so
    // the handler would see a row past its end and clear selezionata_ in the middle of the refill.
    const QSignalBlocker blocco(compitiBox_);
    compitiBox_->clear();
    for (auto& t : l.tutte) {
      if (t.Elenco.value_or("") != elenco_) continue;
      if (t.Fatta && !mostraFatte_->isChecked()) continue;
      if (!filtro.isEmpty() && !Q(t.Titolo.value_or("")).contains(filtro, Qt::CaseInsensitive) &&
          !Q(t.Note.value_or("")).contains(filtro, Qt::CaseInsensitive))
        continue;
      auto* it = Riga(t);
      compitiBox_->addItem(it);
      if (selezionata_ && t.Uid == *selezionata_) {
        compitiBox_->setCurrentItem(it);
        // Copied here because the task is moved into mostrate_ just below.
        scelto = t;
      }
      mostrate_.push_back(std::move(t));
    }
  }
  // 7. The card.
  if (scelto && scheda_ && StessaScheda(*scheda_, *scelto)) {
    // The fields stay as they are, but scheda_ still takes the fresh task: a change to Fatta is
    // not part of the comparison, and the next save would otherwise write the old value back.
    scheda_ = std::move(scelto);
    return;
  }
  // When the remembered task is not among the rows this shows the hint page. selezionata_ is kept,
  // so a task hidden by the filter is selected again once a reload shows it.
  MostraScheda(scelto);
}

// The item is created without an owner; the list box takes it over in addItem, so a caller has to
// add it or delete it.
QListWidgetItem* AttivitaVista::Riga(const VelAttivita& t) {
  auto* it = new QListWidgetItem;
  std::string testo;
  if (t.Priorita >= 1 && t.Priorita <= 4) testo += "❗ ";
  // Isolated: a direction override in an outside title cannot pull the marks across it.
  testo += "\u2068" + t.Titolo.value_or("") + "\u2069";
  if (t.Mail) testo += "  ✉";
  it->setText(Q(testo));
  // The check box handler finds the task by this Uid, so it does not depend on row numbers.
  it->setData(Qt::UserRole, Q(t.Uid.value_or("")));
  it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  it->setCheckState(t.Fatta ? Qt::Checked : Qt::Unchecked);
  QFont f = compitiBox_->font();
  // Converts 13.5 pixels at 96 dpi to points: 13.5 * 72 / 96 = 10.125.
  f.setPointSizeF(13.5 * 72.0 / 96.0);
  f.setStrikeOut(t.Fatta);
  it->setFont(f);
  it->setForeground(VelTheme::Colore(t.Fatta ? "VelTestoTenue" : "VelTesto"));
  if (t.Scadenza) {
    const ODataOra oggi = Oggi();
    it->setData(RigaDelegato::kScadenza, Q(TestoScadenza(*t.Scadenza, oggi)));
    // Overdue means due on an earlier day and not done. With today the 14th, a task due on the
    // 13th is overdue and one due on the 14th at 09:00 is not.
    it->setData(RigaDelegato::kScaduta, !t.Fatta && t.Scadenza->Data() < oggi);
  }
  return it;
}

void AttivitaVista::MostraScheda(const std::optional<VelAttivita>& t) {
  // Filling the fields never saves: the card has no task until they are filled.
  scheda_.reset();
  titolo_->clear();
  scadenza_->ImpostaData(std::nullopt);
  priorita_->setCurrentIndex(0);
  note_->clear();
  if (!t) {
    pagine_->setCurrentIndex(0);
    return;
  }
  titolo_->setText(Q(t->Titolo.value_or("")));
  // Puts the cursor at the start, so that a title longer than the field shows its beginning.
  titolo_->setCursorPosition(0);
  if (t->Scadenza) scadenza_->ImpostaData(DataQt(*t->Scadenza));
  priorita_->setCurrentIndex(IndicePriorita(t->Priorita));
  note_->setPlainText(Q(t->Note.value_or("")));
  std::string mail = "✉  " + T("ApriLaMail", "Apri la mail");
  if (t->MailOggetto && !t->MailOggetto->empty()) mail += ": " + *t->MailOggetto;
  mail_->setText(SenzaMnemonico(mail));
  mail_->setVisible(t->Mail.has_value());
  pagine_->setCurrentIndex(1);
  scheda_ = t;
}

// Runs on each date or priority change and when the title or notes lose focus, so it often finds
// nothing new and returns. Real changes go into scheda_ before the write is queued, and the next
// call compares against them instead of saving the same edit again.
void AttivitaVista::SalvaScheda() {
  if (!scheda_) return;
  const std::string titolo(testo::Trim(titolo_->text().toStdString()));
  const std::optional<ODataOra> scadenza = DaQt(scadenza_->Data());
  // A value outside the four choices stays until another entry is chosen.
  const int indice = priorita_->currentIndex();
  // A stored 3 shows as entry 1 and is written back as 3 when just the title changes; choosing
  // entry 2 turns it into 5.
  const int32_t priorita = indice == IndicePriorita(scheda_->Priorita) ? scheda_->Priorita : ValorePriorita(indice);
  const std::string note = note_->toPlainText().toStdString();
  auto& s = *scheda_;
  if (titolo == s.Titolo.value_or("") && scadenza == s.Scadenza && priorita == s.Priorita &&
      note == s.Note.value_or(""))
    return;
  // A blank title is not stored: the task keeps the one it had.
  if (!titolo.empty()) s.Titolo = titolo;
  s.Scadenza = scadenza;
  s.Priorita = priorita;
  s.Note = note;
  // The write runs later on the worker, while scheda_ may be changed or emptied on the UI thread,
  // so the closure gets its own copy.
  VelAttivita copia = s;
  Scrivi("salvataggio", [copia](VelCalendario& c) { c.SalvaAttivita(copia); });
}

// Blank input is ignored. The new task goes to the list on show, and its Uid is remembered before
// the write so that a later reload containing it can select it.
void AttivitaVista::Aggiungi() {
  const std::string titolo(testo::Trim(nuova_->text().toStdString()));
  if (titolo.empty()) return;
  VelAttivita t;
  t.Titolo = titolo;
  t.Elenco = elenco_;
  selezionata_ = t.Uid;
  nuova_->clear();
  Scrivi("nuova attività", [t](VelCalendario& c) { c.SalvaAttivita(t); });
}

// Looks the task up again when the write runs instead of sending the row's copy, which could undo
// an edit saved in the meantime. A Uid no longer found changes nothing.
void AttivitaVista::SegnaFatta(const std::string& uid, bool fatta) {
  Scrivi("attività fatta", [uid, fatta](VelCalendario& c) {
    for (auto& t : c.Attivita())
      if (t.Uid == uid) {
        if (t.Fatta != fatta) {
          t.Fatta = fatta;
          c.SalvaAttivita(std::move(t));
        }
        return;
      }
  });
}

// The selection is dropped at once, but the card stays on screen until a reload draws without it.
void AttivitaVista::Elimina() {
  if (!scheda_) return;
  const std::string uid = scheda_->Uid.value_or("");
  selezionata_.reset();
  Scrivi("eliminazione", [uid](VelCalendario& c) { c.TogliAttivita(uid); });
}

// scrivendo_ is true from the start of a write until the queue is empty, so at most one is on the
// worker. Order matters: a save overtaking the deletion of the same task could bring it back.
void AttivitaVista::Scrivi(std::string cosa, std::function<void(VelCalendario&)> f) {
  coda_.push_back({std::move(cosa), std::move(f)});
  if (!scrivendo_) Prossima();
}

void AttivitaVista::Prossima() {
  if (coda_.empty()) {
    scrivendo_ = false;
    return;
  }
  scrivendo_ = true;
  Scrittura s = std::move(coda_.front());
  coda_.pop_front();
  VelCalendario* servizio = &servizio_;
  // The closure holds the service and the function, not the view, so a write already started does
  // not need the view to finish.
  worker_
      .Run(
          VelPriorita::Utente, [servizio, f = std::move(s.f)] { f(*servizio); }, {}, "attività: " + s.cosa)
      .Poi(VelPostaUi::Dispatcher(), [io = QPointer<AttivitaVista>(this), cosa = s.cosa](VelTask<void> t) {
        try {
          t.Prendi();
          if (io) io->MostraAvviso("");
        } catch (const std::exception& e) {
          // Logged before io is tested, so a failure leaves a trace even when the view has been
          // closed.
          OLog::Log("attività: " + cosa + " non riuscito: " + e.what());
          // After a failed save scheda_ already holds the new values, so the reload sees a
          // difference from the stored task and refills the card with what is stored.
          if (io) {
            io->MostraAvviso(formato::Componi(OTranslate::Cultura(),
                                              T("AttivitaNonSalvata", "Modifica non salvata: {0}"), {e.what()}));
            // What is on screen may now differ from what is stored.
            io->ricarica_.start();
          }
        }
        // Reached after success and failure alike. Without it one failed write would leave
        // scrivendo_ true and hold up those behind it.
        if (io) io->Prossima();
      });
}

// Enter in the quick-add line adds the task and is consumed. A loss of focus saves the card but is
// still passed on, since the field needs the event for its own state.
bool AttivitaVista::eventFilter(QObject* o, QEvent* e) {
  if (o == nuova_ && e->type() == QEvent::KeyPress) {
    const int k = static_cast<QKeyEvent*>(e)->key();
    if (k == Qt::Key_Return || k == Qt::Key_Enter) {
      Aggiungi();
      return true;
    }
  }
  if ((o == titolo_ || o == note_) && e->type() == QEvent::FocusOut) SalvaScheda();
  return QWidget::eventFilter(o, e);
}

}  // namespace vel::ui
