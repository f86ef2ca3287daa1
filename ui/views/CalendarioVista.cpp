/*
 * Shows the calendar tab and keeps it in step with the calendar service. The state behind the view
 * is a date at local midnight, a view kind and a generation number; changes to date or kind on the
 * UI thread end in Aggiorna, which reads calendars and occurrences elsewhere and draws when the
 * result comes back. A search takes a number from the same counter, so a newer refresh or search
 * makes an older result stale. The service's change callback posts another Aggiorna, so edits made
 * through the worker need no redraw of their own. The static helpers at the top do the date
 * arithmetic, titles and colours without touching a view.
 */
#include "ui/views/CalendarioVista.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextCharFormat>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/OFormato.h"
#include "core/OLog.h"
#include "core/OTranslate.h"
#include "core/VelFili.h"
#include "core/VelWorker.h"
#include "core/records/VelSettings.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelTheme.h"
#include "ui/kit/VelUi.h"
#include "ui/views/PannelloGiorno.h"
#include "ui/windows/CollegaCalendarioWindow.h"
#include "ui/windows/EventoWindow.h"

namespace vel::ui {

namespace {

// Drops the time of day and marks the result local. Dates are compared with == throughout this
// code, which works because they pass through here first.
ODataOra Giorno(ODataOra d) { return {d.Data().Ticks, ODataOraTipo::Locale}; }

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string Ms0(double ms) { return std::to_string(std::llround(ms)); }

// Outside text as plain text: titles and places come from strangers' invitations.
QLabel* Testo(const std::string& t, int dimensione, std::string_view colore = "VelTesto") {
  auto* l = new QLabel(Q(t));
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  f.setPixelSize(dimensione);
  l->setFont(f);
  VelTheme::Lega(l, OProprieta::Primo, colore);
  return l;
}

QLabel* Punto(const std::string& colore) {
  auto* p = new QLabel;
  p->setFixedSize(10, 10);
  const QColor c = CalendarioVista::Colore(colore, 255);
  // The style sheet receives the name of the parsed QColor, not the calendar's own text, so an odd
  // colour string cannot add style rules.
  p->setStyleSheet(QString("background:%1;border-radius:5px;").arg(c.name()));
  return p;
}

QDate DataQt(ODataOra d) { return QDate(d.Anno(), d.Mese(), d.Giorno()); }

}  // namespace

int CalendarioVista::PrimoGiorno() {
  const std::string& cultura = OTranslate::Cultura().Nome;
  // Without a language name the week starts on Monday, which is 1 in the numbering where Sunday is
  // 0.
  if (cultura.empty()) return 1;
  return QLocale(Q(cultura)).firstDayOfWeek() % 7;  // Qt counts Monday 1 … Sunday 7
}

ODataOra CalendarioVista::InizioSettimana(ODataOra data, int primo) {
  const ODataOra g = Giorno(data);
  // Days since the last week start. With primo 1 (Monday), a Sunday gives (0 - 1 + 7) % 7 = 6 days
  // back and a Monday gives 0. The + 7 keeps the remainder from going negative.
  return g.Aggiungi(ODurata::Giorni(-((g.GiornoSettimana() - primo + 7) % 7)));
}

// The second date is exclusive: it is the first day after the range. Titolo takes a day off it to
// name the last day shown.
std::pair<ODataOra, ODataOra> CalendarioVista::Intervallo(VelVistaCalendario vista, ODataOra data, int primo) {
  const ODataOra g = Giorno(data);
  switch (vista) {
    case VelVistaCalendario::Giorno: return {g, g.Aggiungi(ODurata::Giorni(1))};
    case VelVistaCalendario::Settimana: {
      const ODataOra l = InizioSettimana(g, primo);
      return {l, l.Aggiungi(ODurata::Giorni(7))};
    }
    case VelVistaCalendario::Mese: {
      // Goes to the first of the month, then back to the start of its week: from the 15th, 1 - 15
      // = -14 days. The range may therefore begin in the previous month.
      const ODataOra l = InizioSettimana(g.Aggiungi(ODurata::Giorni(1 - g.Giorno())), primo);
      // Six full weeks hold any month: at most 6 leading days plus 31 make 37, under 42. The range
      // has the same length for every month.
      return {l, l.Aggiungi(ODurata::Giorni(42))};
    }
    default: return {g, g.Aggiungi(ODurata::Giorni(60))};
  }
}

// Moves by the unit of the view. The agenda covers 60 days but moves by 30, so neighbouring pages
// share half their days. Day counts are widened to 64 bits before multiplying, so a large step
// does not overflow an int.
ODataOra CalendarioVista::Spostata(VelVistaCalendario vista, ODataOra data, int passi) {
  const ODataOra g = Giorno(data);
  switch (vista) {
    case VelVistaCalendario::Giorno: return g.Aggiungi(ODurata::Giorni(passi));
    case VelVistaCalendario::Settimana: return g.Aggiungi(ODurata::Giorni(7 * int64_t(passi)));
    case VelVistaCalendario::Mese: return Giorno(g.AggiungiMesi(passi));
    default: return g.Aggiungi(ODurata::Giorni(30 * int64_t(passi)));
  }
}

ODurata CalendarioVista::ProssimaMezzOra(ODurata ora) {
  // Rounds up by adding one tick less than half an hour before dividing. 09:10 gives 19 halves, so
  // 09:30; 09:00 gives 18 and stays 09:00. 23:45 gives 48, that is 24:00, which added to a date is
  // midnight of the next day.
  const int64_t mezze = (ora.Ticks + 30 * kTicksPerMinuto - 1) / (30 * kTicksPerMinuto);
  return ODurata::Minuti(mezze * 30);
}

// Takes the system clock. The new event button passes Adesso() to the other overload, so there a
// clock set with ImpostaOrologio counts.
ODurata CalendarioVista::ProssimaMezzOra() { return ProssimaMezzOra(ODataOra::Adesso().OraDelGiorno()); }

// Reads back what ImpostaVista stores, and also accepts the number: "Mese" and "2" both give the
// month. The match is exact, so "mese" falls to the week.
VelVistaCalendario CalendarioVista::VistaDa(const std::optional<std::string>& s) {
  if (!s) return VelVistaCalendario::Settimana;
  for (int v = 0; v < 4; ++v)
    if (*s == NomeVista(VelVistaCalendario(v)) || *s == std::to_string(v)) return VelVistaCalendario(v);
  return VelVistaCalendario::Settimana;
}

const char* CalendarioVista::NomeVista(VelVistaCalendario vista) {
  // The order must follow the enum's values, since the value is the index. These names are written
  // to the settings, so they are not translated; changing one would make a stored choice fall back
  // to the week.
  static const char* const kNomi[] = {"Giorno", "Settimana", "Mese", "Agenda"};
  const int v = int(vista);
  return v >= 0 && v < 4 ? kNomi[v] : "Settimana";
}

std::string CalendarioVista::Titolo(VelVistaCalendario vista, ODataOra data) {
  const auto& c = OTranslate::Cultura();
  const auto [da, a] = Intervallo(vista, data);
  switch (vista) {
    case VelVistaCalendario::Giorno: return Maiuscola(formato::Data(c, Giorno(data), "D"));
    case VelVistaCalendario::Settimana: {
      // The range's end is exclusive. The year written is that of the last day: a week from 29
      // December 2025 to 4 January 2026 shows 2026.
      const ODataOra ultimo = a.Aggiungi(ODurata::Giorni(-1));
      return formato::Data(c, da, "M") + " – " + formato::Data(c, ultimo, "M") + " " + formato::Data(c, ultimo, "yyyy");
    }
    // Formats the date itself, not the start of the range, which can lie in the previous month.
    case VelVistaCalendario::Mese: return Maiuscola(formato::Data(c, Giorno(data), "Y"));
    default: return T("VistaAgenda", "Agenda");
  }
}

const std::array<const char*, 8>& CalendarioVista::Tavolozza() { return EventoWindow::Tavolozza(); }

QColor CalendarioVista::Colore(const std::string& testo, int alfa) {
  QColor c(Q(testo));
  const auto valido = VelCalendario::ColoreValido(testo);
  // Falls back to one fixed colour unless the text passes the service's check, starts with # and
  // parses. The # test matters because QColor also accepts names such as "red".
  if (!valido || testo.empty() || testo[0] != '#' || !c.isValid()) c = QColor("#30C0E0");
  // Set last, so the caller's alpha holds for the fallback too and replaces any alpha in the text.
  c.setAlpha(alfa);
  return c;
}

std::string CalendarioVista::Maiuscola(const std::string& testo) {
  if (testo.empty()) return testo;
  QString s = Q(testo);
  // A first character outside the basic plane takes two UTF-16 units; both go to toUpper together,
  // as half a pair has no upper case.
  const int n = s.at(0).isHighSurrogate() && s.size() > 1 ? 2 : 1;
  return (s.left(n).toUpper() + s.mid(n)).toStdString();
}

std::string CalendarioVista::IndirizzoMostrato(std::string_view indirizzo) {
  const size_t schema = indirizzo.find("://");
  const size_t inizio = schema == std::string_view::npos ? 0 : schema + 3;
  // The authority ends at the first slash, question mark or hash, or at the end of the text. In
  // u:p@h/a@b it ends at 5, the @ found is at 3 and h/a@b is shown, so an @ in the path hides
  // nothing.
  const size_t fine = std::min(indirizzo.find_first_of("/?#", inizio), indirizzo.size());
  // The last "@" of the authority: whatever comes before it is user information.
  const size_t chiocciola = indirizzo.substr(inizio, fine - inizio).rfind('@');
  if (chiocciola == std::string_view::npos) return std::string(indirizzo);
  return std::string(indirizzo.substr(0, inizio)) + std::string(indirizzo.substr(inizio + chiocciola + 1));
}

// data_ is initialised through Oggi(), which reads orologio_; this relies on orologio_ being
// declared before data_ in the class. impostazioni may be null: the view then starts on the week
// and choices are not stored.
CalendarioVista::CalendarioVista(VelCalendario& servizio, VelWorker& worker, VelSettings* impostazioni, QWidget* parent)
    : QWidget(parent), servizio_(servizio), worker_(worker), impostazioni_(impostazioni), data_(Oggi()) {
  mezzanotte_ = new QTimer(this);
  mezzanotte_->setSingleShot(true);
  connect(mezzanotte_, &QTimer::timeout, this, [this] {
    // A view left on today follows the day; one moved elsewhere stays where it was.
    const ODataOra oggi = Oggi();
    // The timer also fires during the day, because SegnaOggi caps its wait at an hour. On the same
    // day it is just armed again, without a read.
    if (oggi == oggiSegnato_) return SegnaOggi();
    // Must come before Aggiorna, whose call to SegnaOggi overwrites oggiSegnato_ with the new day
    // and arms the single-shot timer again.
    if (data_ == oggiSegnato_) data_ = oggi;
    Aggiorna();
  });
  if (impostazioni_) vista_ = VistaDa(impostazioni_->VistaCalendario());
  setFocusPolicy(Qt::StrongFocus);

  // The pane: new event, month calendar, calendars, new calendar.
  auto* pannello = new QWidget;
  auto* colonna = new QVBoxLayout(pannello);
  colonna->setSpacing(8);
  colonna->setContentsMargins(0, 4, 0, 8);
  auto* nuovo = VelUi::PulsantePrincipale(T("NuovoEvento", "Nuovo evento"), [this] {
    // On today the event starts at the next half hour, so 14:10 proposes 14:30; on another day it
    // starts at 09:00.
    const ODurata ora = data_ == Oggi() ? ProssimaMezzOra(Adesso().OraDelGiorno()) : ODurata::Ore(9);
    NuovoEvento(data_.Aggiungi(ora), false);
  });
  nuovo->setObjectName("nuovoEvento");
  colonna->addWidget(nuovo);
  mese_ = new QCalendarWidget;
  // The locale sets the calendar's first day too: the week must be the views' one, set after it.
  if (const std::string& cultura = OTranslate::Cultura().Nome; !cultura.empty()) mese_->setLocale(QLocale(Q(cultura)));
  // PrimoGiorno gives 0 for Sunday, while Qt's enum uses 7.
  mese_->setFirstDayOfWeek(Qt::DayOfWeek(PrimoGiorno() == 0 ? 7 : PrimoGiorno()));
  mese_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  mese_->setMaximumWidth(244);
  connect(mese_, &QCalendarWidget::selectionChanged, this, [this] {
    const QDate d = mese_->selectedDate();
    const auto scelta = ODataOra::Da(d.year(), d.month(), d.day(), 0, 0, 0, 0, ODataOraTipo::Locale);
    // Aggiorna also sets the selected date, which emits this signal. data_ already holds that date
    // by then, so the comparison stops the two from calling each other.
    if (scelta && *scelta != data_) {
      data_ = *scelta;
      Aggiorna();
    }
  });
  colonna->addWidget(mese_, 0, Qt::AlignHCenter);
  auto* elenco = new QWidget;
  elencoCalendari_ = new QVBoxLayout(elenco);
  elencoCalendari_->setSpacing(4);
  elencoCalendari_->setContentsMargins(14, 4, 14, 8);
  colonna->addWidget(elenco);
  auto* crea = new QPushButton(Q(T("NuovoCalendario", "Nuovo calendario…")));
  crea->setObjectName("nuovoCalendario");
  connect(crea, &QPushButton::clicked, this, [this] { NuovoCalendario(); });
  colonna->addWidget(crea);
  auto* collega = new QPushButton(Q(T("CollegaCalendarioPulsante", "Collega un calendario…")));
  collega->setObjectName("collegaCalendario");
  connect(collega, &QPushButton::clicked, this, [this] {
    // Modal to the view's window; the list refreshes through the service's change.
    if (window() == this) return;
    auto* w = new CollegaCalendarioWindow(servizio_, worker_, window());
    // open() returns at once, so the window cannot be a local variable; it deletes itself when
    // closed.
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->open();
  });
  colonna->addWidget(collega);
  colonna->addStretch(1);
  auto* scorri = new QScrollArea;
  scorri->setWidgetResizable(true);
  scorri->setFrameShape(QFrame::NoFrame);
  scorri->setWidget(pannello);
  auto* sinistra = VelUi::Pannello(T("PannelloCalendari", "CALENDARI"), scorri);
  sinistra->setFixedWidth(260);

  // Toolbar and view host.
  auto* barra = new QWidget;
  auto* riga = new QHBoxLayout(barra);
  riga->setContentsMargins(12, 0, 12, 8);
  riga->setSpacing(6);
  auto* oggi = new QPushButton(Q(T("Oggi", "Oggi")));
  connect(oggi, &QPushButton::clicked, this, [this] {
    data_ = Oggi();
    Aggiorna();
  });
  auto* indietro = new QPushButton("◀");
  indietro->setObjectName("indietro");
  connect(indietro, &QPushButton::clicked, this, [this] { Sposta(-1); });
  auto* avanti = new QPushButton("▶");
  avanti->setObjectName("avanti");
  connect(avanti, &QPushButton::clicked, this, [this] { Sposta(1); });
  titoloTb_ = Testo("", 18);
  QFont f = titoloTb_->font();
  f.setWeight(QFont::DemiBold);
  titoloTb_->setFont(f);
  titoloTb_->setContentsMargins(12, 0, 12, 0);
  // The casts give the braced list a single element type, which the loop needs.
  for (QWidget* w : {static_cast<QWidget*>(oggi), static_cast<QWidget*>(indietro), static_cast<QWidget*>(avanti),
                     static_cast<QWidget*>(titoloTb_)})
    riga->addWidget(w);
  riga->addStretch(1);
  const std::pair<const char*, const char*> kVisteTesti[] = {
      {"VistaGiorno", "Giorno"}, {"VistaSettimana", "Settimana"}, {"VistaMese", "Mese"}, {"VistaAgenda", "Agenda"}};
  // The index is the enum's value: the click casts it back to a view, and Aggiorna compares it
  // with vista_ to pick the bold button. The texts above must keep the enum's order.
  for (int v = 0; v < 4; ++v) {
    auto* b = new QPushButton(Q(T(kVisteTesti[v].first, kVisteTesti[v].second)));
    b->setObjectName(QString("vista%1").arg(v));
    connect(b, &QPushButton::clicked, this, [this, v] { ImpostaVista(VelVistaCalendario(v)); });
    pulsantiVista_[v] = b;
    riga->addWidget(b);
  }
  ospite_ = new QScrollArea;
  ospite_->setWidgetResizable(true);
  ospite_->setFrameShape(QFrame::NoFrame);
  auto* destraCorpo = new QWidget;
  auto* pila = new QVBoxLayout(destraCorpo);
  pila->setContentsMargins(0, 0, 0, 0);
  pila->addWidget(barra);
  pila->addWidget(ospite_, 1);
  auto* destra = VelUi::Pannello(T("SchedaCalendario", "Calendario"), destraCorpo);

  auto* griglia = new QHBoxLayout(this);
  griglia->setContentsMargins(12, 12, 12, 12);
  griglia->setSpacing(6);
  griglia->addWidget(sinistra);
  griglia->addWidget(destra, 1);

  // The service keeps this callback, so it holds a QPointer, not the view itself. The pointer is
  // tested when the posted refresh runs, and a change arriving after the view is gone does
  // nothing.
  QPointer<CalendarioVista> io(this);
  servizio_.Cambiato([io] {
    VelPostaUi::Invia([io] {
      if (io) io->Aggiorna();
    });
  });
}

// Null until the first refresh or search has been drawn.
QWidget* CalendarioVista::Contenuto() const { return ospite_->widget(); }

ODataOra CalendarioVista::Adesso() const { return orologio_ ? orologio_() : ODataOra::Adesso(); }

ODataOra CalendarioVista::Oggi() const { return Giorno(Adesso()); }

void CalendarioVista::ImpostaOrologio(std::function<ODataOra()> adesso) {
  // The clock is replaced before Oggi() is asked, so the view goes to the new clock's today.
  orologio_ = std::move(adesso);
  data_ = Oggi();
  Aggiorna();
}

void CalendarioVista::SegnaOggi() {
  const ODataOra adesso = Adesso();
  const ODataOra oggi = Giorno(adesso);
  if (oggi != oggiSegnato_) {
    // An empty format gives the previously marked day its ordinary look back before the new one
    // turns bold.
    mese_->setDateTextFormat(DataQt(oggiSegnato_), QTextCharFormat());
    QTextCharFormat f;
    f.setFontWeight(QFont::Bold);
    f.setForeground(VelTheme::Colore("VelAccount"));
    mese_->setDateTextFormat(DataQt(oggi), f);
    oggiSegnato_ = oggi;
  }
  // Just past midnight; never longer than an hour, so a clock put forward is caught up.
  const int64_t ms = (oggi.Aggiungi(ODurata::Giorni(1)) - adesso).Ticks / kTicksPerMillisecondo + 50;
  mezzanotte_->start(int(std::clamp<int64_t>(ms, 50, 3'600'000)));
}

void CalendarioVista::ImpostaData(ODataOra data) {
  // The time of day is dropped, since data_ is compared with Oggi() and with the month calendar's
  // choice, both at midnight.
  data_ = Giorno(data);
  Aggiorna();
}

// Stores the choice by name for the next construction, then redraws around the same date.
void CalendarioVista::ImpostaVista(VelVistaCalendario vista) {
  vista_ = vista;
  if (impostazioni_) impostazioni_->VistaCalendario(std::string(NomeVista(vista)));
  Aggiorna();
}

void CalendarioVista::Sposta(int passi) {
  data_ = Spostata(vista_, data_, passi);
  Aggiorna();
}

void CalendarioVista::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The constructor starts no read, so showing the view is what fills it; showing it again after
  // hiding reads afresh.
  Aggiorna();
}

void CalendarioVista::keyPressEvent(QKeyEvent* e) {
  if (e->modifiers() == Qt::NoModifier) {
    // A handled key returns without the base class, which would mark the event ignored and let it
    // go on to the parent.
    if (e->key() == Qt::Key_Left) return Sposta(-1);
    if (e->key() == Qt::Key_Right) return Sposta(1);
    if (e->key() == Qt::Key_T) {
      data_ = Oggi();
      return Aggiorna();
    }
  }
  QWidget::keyPressEvent(e);
}

// Updates buttons, title and month calendar at once, then reads the events elsewhere and draws
// them later. Until the read arrives the old content stays under the new title.
void CalendarioVista::Aggiorna() {
  // Two quick clicks may take numbers 4 and 5. If read 4 ends last, it finds generazione_ at 5 and
  // is dropped.
  const uint32_t generazione = ++generazione_;
  const auto [da, a] = Intervallo();
  for (auto& [v, b] : pulsantiVista_) {
    QFont f = b->font();
    f.setWeight(v == int(vista_) ? QFont::Bold : QFont::Normal);
    b->setFont(f);
  }
  titolo_ = Titolo(vista_, data_);
  titoloTb_->setText(Q(titolo_));
  SegnaOggi();
  // Chosen again while its month shows, even unchanged: a week start set after the calendar chose
  // today leaves the highlight on a stale cell until asked. A month paged to stays.
  if (const QDate d = DataQt(data_);
      mese_->selectedDate() != d || (mese_->yearShown() == d.year() && mese_->monthShown() == d.month())) {
    // Emits selectionChanged when the date differs; data_ is already set, so the handler does
    // nothing.
    mese_->setSelectedDate(d);
    mese_->setCurrentPage(d.year(), d.month());
  }
  const auto richiesta = std::chrono::steady_clock::now();
  // The reading task gets the service's address and copies of the hook and the range, and never
  // touches the view. The service must outlive the read, which is not cancelled when the view
  // goes.
  VelCalendario* servizio = &servizio_;
  auto prima = PrimaDellaLettura;
  VelFili::Abbandonabile([servizio, prima, generazione, richiesta, da = da, a = a] {
    const auto inizio = std::chrono::steady_clock::now();
    if (prima) prima(generazione);
    Lettura l;
    l.calendari = servizio->Calendari();
    l.occorrenze = servizio->Occorrenze(da, a, true);
    // Waiting is the time from the request to the start of the task; reading includes the hook, if
    // one is set.
    l.attesaMs = Ms(inizio - richiesta);
    l.letturaMs = Ms(std::chrono::steady_clock::now() - inizio);
    return l;
  }).Poi(VelPostaUi::Dispatcher(), [io = QPointer<CalendarioVista>(this), generazione, da = da](VelTask<Lettura> t) {
    // Counted before the result is taken, so failed and stale reads count as well.
    if (io) ++io->lettureArrivate_;
    Lettura l;
    try {
      // Prendi hands over the result or throws the read's error. On an error the old content stays
      // and disegnata_ does not advance.
      l = t.Prendi();
    } catch (const std::exception& e) {
      OLog::Log(std::string("calendario: lettura non riuscita: ") + e.what());
      return;
    }
    if (l.attesaMs + l.letturaMs > 500)
      OLog::Log("calendario lento: attesa " + Ms0(l.attesaMs) + " ms, lettura " + Ms0(l.letturaMs) + " ms");
    // The view may have been destroyed or asked for something newer in the meantime. Past this
    // line vista_ still matches the range that was read, because ImpostaVista raises the
    // generation whenever it changes the view.
    if (!io || io->generazione_ != generazione) return;
    io->MostraCalendari(l.calendari);
    QWidget* contenuto = nullptr;
    switch (io->vista_) {
      case VelVistaCalendario::Mese: contenuto = io->Mese(da, l.occorrenze); break;
      case VelVistaCalendario::Agenda: contenuto = io->Agenda(da, l.occorrenze); break;
      // Day and week share one builder and differ in the number of columns.
      default: contenuto = io->Ore(da, io->vista_ == VelVistaCalendario::Giorno ? 1 : 7, l.occorrenze); break;
    }
    io->Disegna(contenuto);
    // Set after drawing, so Disegnata() equal to Generazione() means the latest request is on
    // screen.
    io->disegnata_ = generazione;
  });
}

void CalendarioVista::NuovoEvento(ODataOra inizio, bool tuttoIlGiorno) {
  // The flag is raised here and lowered when ApriAsync's task completes, whatever its outcome.
  // Apri shares it, so a double click cannot start two editors.
  if (aprendo_) return;
  aprendo_ = true;
  // When the view is itself the top-level window, the editor gets no parent.
  EventoWindow::ApriAsync(window() != this ? window() : nullptr, servizio_, worker_,
                          [inizio, tuttoIlGiorno](VelCalendario& c) -> std::optional<VelEventoModifica> {
                            const auto calendari = c.Calendari();
                            if (calendari.empty()) return std::nullopt;
                            // The first calendar is the fallback if none is both visible and
                            // writable; with no calendars at all there is nothing to edit.
                            std::string id = calendari[0].Id;
                            for (const auto& k : calendari)
                              if (k.Visibile && !k.SoloLettura) {
                                id = k.Id;
                                break;
                              }
                            return c.Nuovo(id, inizio, std::nullopt, tuttoIlGiorno);
                          })
      .Poi(VelPostaUi::Dispatcher(), [io = QPointer<CalendarioVista>(this)](VelTask<void>) {
        if (io) io->aprendo_ = false;
      });
}

void CalendarioVista::Apri(const VelOccorrenza& o) {
  if (aprendo_) return;
  aprendo_ = true;
  EventoWindow::ApriAsync(window() != this ? window() : nullptr, servizio_, worker_, [o](VelCalendario& c) {
    // For a recurring event the occurrence is picked out by its original start; a single event
    // needs no such date.
    return c.PerModifica(o.Calendario, o.Uid, o.Ricorrente ? std::optional<ODataOra>(o.Originale) : std::nullopt);
  }).Poi(VelPostaUi::Dispatcher(), [io = QPointer<CalendarioVista>(this)](VelTask<void>) {
    if (io) io->aprendo_ = false;
  });
}

void CalendarioVista::Disegna(QWidget* contenuto) {
  // setWidget alone would delete the old content at once. A redraw can begin in an event of that
  // content, so it is taken out first and deleted when control is back in the event loop. On the
  // first draw there is none.
  if (QWidget* vecchio = ospite_->takeWidget()) vecchio->deleteLater();
  ospite_->setWidget(contenuto);
}

void CalendarioVista::Cerca(const std::string& testo) {
  // An empty or blank search goes back to the ordinary view; data_ and vista_ are not changed by
  // searching.
  if (testo.find_first_not_of(" \t\r\n") == std::string::npos) return Aggiorna();
  // Shares the counter with Aggiorna: a search drops a pending refresh, and a later refresh, even
  // one from a service change, replaces the results.
  const uint32_t generazione = ++generazione_;
  VelCalendario* servizio = &servizio_;
  worker_.Run(VelPriorita::Utente, [servizio, testo] { return servizio->Cerca(testo, 200); })
      .Poi(VelPostaUi::Dispatcher(),
           [io = QPointer<CalendarioVista>(this), generazione](VelTask<std::vector<VelOccorrenza>> t) {
             std::vector<VelOccorrenza> trovate;
             try {
               trovate = t.Prendi();
             } catch (const std::exception& e) {
               OLog::Log(std::string("calendario: ricerca non riuscita: ") + e.what());
               return;
             }
             if (!io || io->generazione_ != generazione) return;
             io->titolo_ = T("RisultatiRicerca", "risultati della ricerca") + ": " + std::to_string(trovate.size());
             io->titoloTb_->setText(Q(io->titolo_));
             io->Disegna(io->Risultati(trovate));
             io->disegnata_ = generazione;
           });
}

void CalendarioVista::MostraCalendari(const std::vector<VelCalendarioVista>& calendari) {
  // Most refreshes change events, not calendars: the list stays as it is.
  if (calendariMostrati_ && *calendariMostrati_ == calendari) return;
  calendariMostrati_ = calendari;
  // takeAt passes the layout item to the caller but not its widget, so both are disposed of. The
  // widget waits for the event loop, in case one of its own signals is still running.
  while (QLayoutItem* it = elencoCalendari_->takeAt(0)) {
    if (it->widget()) it->widget()->deleteLater();
    delete it;
  }
  righeCalendari_ = 0;
  for (const auto& c : calendari) {
    auto* riga = new QWidget;
    auto* h = new QHBoxLayout(riga);
    h->setContentsMargins(0, 0, 0, 0);
    auto* casella = new QCheckBox;
    // Set before toggled is connected, so filling the list does not write visibility back to the
    // service.
    casella->setChecked(c.Visibile);
    h->addWidget(casella);
    h->addWidget(Punto(c.Colore));
    std::string nome = c.Nome;
    if (c.SoloLettura) nome += "  (" + T("SolaLettura", "sola lettura") + ")";
    h->addWidget(Testo(nome, 13), 1);
    std::string suggerimento;
    if (c.Tipo == VelTipoCalendario::Abbonamento)
      suggerimento = T("TipoAbbonamento", "Abbonamento") + " · " + IndirizzoMostrato(c.Url.value_or(""));
    else if (c.Tipo == VelTipoCalendario::CalDav) suggerimento = "CalDAV · " + IndirizzoMostrato(c.Url.value_or(""));
    else if (c.Tipo == VelTipoCalendario::Graph) suggerimento = "Microsoft 365";
    if (c.Problema && !c.Problema->empty()) {
      auto* avviso = Testo("⚠", 14);
      avviso->setStyleSheet("color:#F08C00;");
      avviso->setObjectName("problema");
      h->addWidget(avviso);
      // A synchronisation problem takes the place of the address in the tooltip.
      suggerimento = formato::Componi(
          OTranslate::Cultura(), T("ProblemaSincronizzazione", "Problema di sincronizzazione: {0}"), {*c.Problema});
    }
    // QToolTip renders rich text: outside text is escaped.
    if (!suggerimento.empty()) riga->setToolTip(Q(suggerimento).toHtmlEscaped());
    // Copied because c refers to the caller's list, which is gone by the time a click arrives.
    const std::string id = c.Id;
    VelCalendario* servizio = &servizio_;
    connect(casella, &QCheckBox::toggled, this, [this, servizio, id](bool visibile) {
      worker_.Run(VelPriorita::Utente,
                  [servizio, id, visibile] { servizio->Imposta(id, visibile, std::nullopt, std::nullopt); });
    });
    riga->setContextMenuPolicy(Qt::CustomContextMenu);
    const std::string nomeCal = c.Nome;
    connect(riga, &QWidget::customContextMenuRequested, this, [this, riga, servizio, id, nomeCal](const QPoint& p) {
      QMenu menu;
      menu.addAction(Q(T("RinominaCartella", "Rinomina…")), [this, servizio, id, nomeCal] {
        VelDomanda::Chiedi(window(), T("Rinomina", "Rinomina"), T("NomeCalendario", "Nome del calendario"), nomeCal,
                           T("Rinomina", "Rinomina"))
            .Poi(VelPostaUi::Dispatcher(), [this, servizio, id](VelTask<std::optional<std::string>> t) {
              // Stays empty if the question gives no name or fails, and then nothing is renamed.
              std::optional<std::string> nome;
              try {
                nome = t.Prendi();
              } catch (...) {
              }
              if (nome)
                worker_.Run(VelPriorita::Utente,
                            [servizio, id, nome] { servizio->Imposta(id, std::nullopt, std::nullopt, nome); });
            });
      });
      menu.addAction(Q(T("Elimina", "Elimina")), [this, servizio, id, nomeCal] {
        VelConferma::Mostra(
            window(), T("Elimina", "Elimina"),
            formato::Componi(
                OTranslate::Cultura(),
                T("EliminaCalendarioTesto", "Il calendario «{0}» verrà eliminato con tutti i suoi eventi. Continuare?"),
                {nomeCal}),
            T("Elimina", "Elimina"))
            .Poi(VelPostaUi::Dispatcher(), [this, servizio, id](VelTask<bool> t) {
              // False unless the confirmation says yes; a failed dialog deletes nothing.
              bool si = false;
              try {
                si = t.Prendi();
              } catch (...) {
              }
              if (si) worker_.Run(VelPriorita::Utente, [servizio, id] { servizio->EliminaCalendario(id); });
            });
      });
      // The position comes relative to the row, while the menu wants screen coordinates. exec
      // returns once the menu closes, so the menu can live on the stack.
      menu.exec(riga->mapToGlobal(p));
    });
    elencoCalendari_->addWidget(riga);
    ++righeCalendari_;
  }
}

void CalendarioVista::NuovoCalendario() {
  // The button's text doubles as the dialog's title, less its trailing ellipsis. The character
  // takes several bytes in UTF-8, hence the erase by its measured size.
  std::string titolo = T("NuovoCalendario", "Nuovo calendario…");
  while (titolo.ends_with("…")) titolo.erase(titolo.size() - std::string("…").size());
  // Goes round the palette by the number of rows shown: with 3 calendars the next takes index 3,
  // with 9 it takes 9 % 8 = 1. The colour is fixed before the name is asked.
  const std::string colore = Tavolozza()[size_t(righeCalendari_) % 8];
  VelCalendario* servizio = &servizio_;
  VelDomanda::Chiedi(window(), titolo, T("NomeCalendario", "Nome del calendario"), "", T("Crea", "Crea"))
      .Poi(VelPostaUi::Dispatcher(), [this, servizio, colore](VelTask<std::optional<std::string>> t) {
        std::optional<std::string> nome;
        try {
          nome = t.Prendi();
        } catch (...) {
        }
        if (nome)
          worker_.Run(VelPriorita::Utente, [servizio, nome, colore] { servizio->CreaCalendario(*nome, colore); });
      });
}

}  // namespace vel::ui
