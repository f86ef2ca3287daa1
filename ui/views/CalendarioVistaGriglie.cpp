// The contents of the calendar view: month grid, agenda list, hour grid of one or seven days, the
// event chips and the search results.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

#include "core/OFormato.h"
#include "core/OLog.h"
#include "core/OTranslate.h"
#include "core/VelWorker.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelTheme.h"
#include "ui/views/CalendarioVista.h"
#include "ui/views/ChipEvento.h"
#include "ui/views/PannelloGiorno.h"
#include "ui/windows/EventoWindow.h"

namespace vel::ui {

namespace {

std::string F(ODataOra d, std::string_view modello) { return formato::Data(OTranslate::Cultura(), d, modello); }

// Labels are set to plain text because Qt would otherwise guess the format, and a title holding
// tags would be drawn as markup. The colour is bound through the theme, not fixed in the font or a
// style sheet.
QLabel* Piccolo(const std::string& t, int dimensione, std::string_view colore) {
  auto* l = new QLabel(Q(t));
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  f.setPixelSize(dimensione);
  l->setFont(f);
  VelTheme::Lega(l, OProprieta::Primo, colore);
  return l;
}

// Today's day number or column head, in the accent colour; the rest in `colore`.
QLabel* Testata(const std::string& t, int dimensione, bool oggi, std::string_view colore) {
  auto* l = Piccolo(t, dimensione, oggi ? "VelAccount" : colore);
  l->setObjectName("testata");
  l->setProperty("oggi", oggi);
  if (oggi) {
    QFont f = l->font();
    f.setWeight(QFont::Bold);
    l->setFont(f);
  }
  return l;
}

// The local days an occurrence covers, first and last included.
bool Copre(const VelOccorrenza& o, ODataOra giorno) {
  // An end day before the start day is raised to the start, so such an occurrence still covers its
  // first day instead of vanishing from the agenda and the all-day row.
  const int64_t g = giorno.Data().Ticks;
  return o.GiornoInizio.Data().Ticks <= g && g <= std::max(o.GiornoFine, o.GiornoInizio).Data().Ticks;
}

}  // namespace

// Builds the chip shared by the month, agenda and hour grids. `rilascio` turns a global drop point
// into the new start, or nothing when the point hits no target; the agenda passes an empty one.
// The resulting shift comes back through SpostaEvento. The time text is left empty for all-day
// events and when `mostraOra` is false.
QWidget* CalendarioVista::Etichetta(const VelOccorrenza& o, bool mostraOra, ChipEvento::Rilascio rilascio,
                                    int dimensione) {
  return new ChipEvento(
      o.TuttoIlGiorno || !mostraOra ? "" : F(o.Inizio, "t"), o.Titolo, o, dimensione,
      [this](const VelOccorrenza& x) { Apri(x); }, std::move(rilascio),
      [this](const VelOccorrenza& x, ODurata scarto) { SpostaEvento(x, scarto); });
}

bool CalendarioVista::Lungo(const VelOccorrenza& o) {
  // Measured by duration, not by midnights crossed: 22:00 to 22:00 of the next day is long and
  // goes in the all-day row, while 22:00 to 02:00 is not and is split over two hour columns.
  return !o.TuttoIlGiorno && (o.Fine - o.Inizio).Ticks >= 24 * kTicksPerOra;
}

std::optional<ODataOra> CalendarioVista::CellaSotto(const Bersagli& celle, const QPointF& globale) {
  for (const auto& [w, giorno] : celle)
    if (w && w->rect().contains(w->mapFromGlobal(globale).toPoint())) return giorno;
  return std::nullopt;
}

std::optional<std::pair<ODataOra, double>> CalendarioVista::GiornoSotto(const Bersagli& colonne,
                                                                        const QPointF& globale) {
  // Only x is tested, so a point above or below a column still finds its day; the all-day row
  // relies on this. The minute may therefore be negative or beyond 1440, which Aggancia clamps.
  // The scale is 48 pixels an hour, so y = 120 gives minute 150; it must agree with
  // PannelloGiorno::kPixelPerMinuto, which places the hour labels.
  for (const auto& [w, giorno] : colonne) {
    if (!w) continue;
    const QPointF p = w->mapFromGlobal(globale);
    if (p.x() >= 0 && p.x() < w->width()) return std::pair{giorno, p.y() / 48 * 60};
  }
  return std::nullopt;
}

ODataOra CalendarioVista::Aggancia(ODataOra giorno, double minuto, double presa) {
  // `presa` is how far into the event the pointer grabbed it; taking it off keeps the event's
  // start, not the pointer, as the thing that snaps. Minute 617 with a grab of 20 gives 597, or
  // 39.8 quarters, rounded to 40: 10:00. An exact half such as 37.5 goes to 30.
  const double quarti = std::nearbyint((minuto - presa) / 15);  // halves to the even multiple
  // 1425 is 23:45, the last quarter of the day, so a drop past either end of the column stays on
  // the day it was dropped on.
  const double nuovo = std::clamp(quarti * 15, 0.0, 1425.0);
  return giorno.Data().Aggiungi(ODurata::Minuti(int64_t(nuovo)));
}

ODataOra CalendarioVista::NuovoConTastoDestro::Mezzora(ODataOra giorno, double y) {
  // Floors to the half hour that holds the point: y = 100 is 4.17 half hours, so 4, which gives
  // 02:00. Unlike Aggancia it neither rounds to the nearest step nor clamps.
  return giorno.Data().Aggiungi(ODurata::Minuti(int64_t(std::floor(y / 48 * 2)) * 30));
}

bool CalendarioVista::NuovoConTastoDestro::Rilasciato(const QMouseEvent& e) const {
  // False for the other buttons lets the caller's event filter pass the release on to the widget.
  if (e.button() != Qt::RightButton) return false;
  // Only day columns set `Riferimento`, and there the start comes from the height of the pointer;
  // for cells `Inizio` is already the final start.
  const ODataOra inizio = Riferimento ? Mezzora(Inizio, Riferimento->mapFromGlobal(e.globalPosition()).y()) : Inizio;
  Vista->NuovoEvento(inizio, TuttoIlGiorno);
  return true;
}

// Cells (0: a month day, 09:00), all-day cells (1) and day columns (2, the half hour under the pointer).
void CalendarioVista::Bersaglio(QWidget* w, ODataOra giorno, int tipo) {
  // The day and the kind travel as dynamic properties, and eventFilter reads them back to know
  // what was clicked. A widget without "tipo" is not treated as a target, so both must be set
  // before the filter can act on it.
  w->setProperty("ticks", qlonglong(giorno.Ticks));
  w->setProperty("tipo", tipo);
  w->installEventFilter(this);
  (tipo == 2 ? colonne_ : celle_).emplace_back(w, giorno);
}

bool CalendarioVista::eventFilter(QObject* o, QEvent* e) {
  auto* w = qobject_cast<QWidget*>(o);
  if (!w) return QWidget::eventFilter(o, e);
  // Chips come before the "tipo" test. Their press is only observed: returning false lets the chip
  // go on to handle its own click or drag.
  if (auto* chip = dynamic_cast<ChipEvento*>(w)) {
    // The grab of a timed chip, from the occurrence's real start even when the chip is cut at midnight.
    if (e->type() == QEvent::MouseButtonPress) {
      auto* colonna = dynamic_cast<PannelloGiorno*>(chip->parentWidget());
      // Only a chip lying directly in a day column has an entry here; for others `presa_` keeps
      // its old value.
      const auto* voce = colonna ? colonna->VoceDi(chip) : nullptr;
      if (voce) {
        const ODataOra giorno{colonna->property("ticks").toLongLong(), ODataOraTipo::Locale};
        const double y = colonna->mapFromGlobal(static_cast<QMouseEvent*>(e)->globalPosition()).y();
        // Minutes of the event hidden before this column's midnight, zero when it starts on this
        // day. Take 22:00 to 02:00 grabbed in the second column at y = 24: 30 minutes, less the
        // chip's 0, plus 120 cut off, gives a grab of 150. Dropped at 03:30 it then starts at
        // 01:00, not at 03:00.
        const double tagliati = std::max(0.0, double((giorno - chip->Occorrenza().Inizio).Ticks) / kTicksPerMinuto);
        presa_ = y / 48 * 60 - voce->Minuti + tagliati;
      }
    }
    return false;
  }
  const QVariant tipo = w->property("tipo");
  if (!tipo.isValid()) return QWidget::eventFilter(o, e);
  const ODataOra giorno{w->property("ticks").toLongLong(), ODataOraTipo::Locale};
  const int t = tipo.toInt();
  if (e->type() == QEvent::MouseButtonDblClick && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
    const auto* m = static_cast<QMouseEvent*>(e);
    if (t == 0) NuovoEvento(giorno.Aggiungi(ODurata::Ore(9)), false);
    else if (t == 1) NuovoEvento(giorno, true);
    else NuovoEvento(NuovoConTastoDestro::Mezzora(giorno, w->mapFromGlobal(m->globalPosition()).y()), false);
    return true;
  }
  // The right press is consumed here so that it does not travel on to the parent widgets; the new
  // event is opened by the matching release.
  if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) return true;
  if (e->type() == QEvent::MouseButtonRelease) {
    // Built for a release of any button, since Rilasciato does the sorting. Passing `w` only for
    // kind 2 is what makes the start depend on the pointer's height.
    NuovoConTastoDestro n{this, t == 0 ? giorno.Aggiungi(ODurata::Ore(9)) : giorno, t == 1, t == 2 ? w : nullptr};
    return n.Rilasciato(*static_cast<QMouseEvent*>(e));
  }
  return QWidget::eventFilter(o, e);
}

// Moves an occurrence by `scarto` on the worker, then reloads the view. The inner lambda does the
// work once the scope is known: at once for a single event, after a question for a recurring one.
// The view and its window are held as QPointers because either may be gone when an answer arrives.
void CalendarioVista::SpostaEvento(const VelOccorrenza& o, ODurata scarto) {
  QWidget* finestra = window() != this ? window() : nullptr;
  auto sposta = [io = QPointer<CalendarioVista>(this), o, scarto, finestra = QPointer<QWidget>(finestra)](VelAmbito a) {
    if (!io) return;
    // The service's address is taken on the interface side, so the job on the worker does not
    // touch the view itself.
    VelCalendario* servizio = &io->servizio_;
    io->worker_.Run(VelPriorita::Utente, [servizio, o, scarto, a] { return servizio->Sposta(o, scarto, a); })
        .Poi(VelPostaUi::Dispatcher(), [io, finestra](VelTask<std::optional<std::string>> t) {
          std::optional<std::string> errore;
          // A move can fail in two ways, by a returned text or by an exception. Both end in the
          // same dialog, and only the exception is logged here.
          try {
            errore = t.Prendi();
          } catch (const std::exception& x) {
            OLog::Log(std::string("calendario: spostamento non riuscito: ") + x.what());
            errore = x.what();
          }
          if (errore && finestra) VelConferma::Mostra(finestra, T("CampoCalendario", "Calendario"), *errore);
          // The reload runs after a failure too, so the grid goes back to showing what the service
          // holds.
          if (io) io->Aggiorna();
        });
  };
  if (!o.Ricorrente) return sposta(VelAmbito::SoloQuesta);
  // Without a separate window there is nowhere to ask for the scope, so a recurring event is left
  // where it is. Closing the question without a choice also moves nothing.
  if (!finestra) return;
  EventoWindow::ChiediAmbito(finestra, T("SpostaQuale", "Spostare solo questo evento o tutta la serie?"))
      .Poi(VelPostaUi::Dispatcher(), [sposta](VelTask<std::optional<VelAmbito>> t) {
        if (auto a = t.Prendi()) sposta(*a);
      });
}

QWidget* CalendarioVista::Mese(ODataOra inizio, const std::vector<VelOccorrenza>& occorrenze) {
  constexpr int kVisibili = 3;
  // The target lists describe only the grid being built. They are emptied before the first
  // Bersaglio call, or a drop would be tested against the cells of the previous grid.
  celle_.clear();
  colonne_.clear();
  auto* w = new QWidget;
  auto* g = new QGridLayout(w);
  g->setSpacing(1);
  g->setContentsMargins(12, 0, 12, 12);
  const auto& c = OTranslate::Cultura();
  for (int d = 0; d < 7; ++d)
    g->addWidget(
        Piccolo(c.GiorniBrevi[size_t(inizio.Aggiungi(ODurata::Giorni(d)).GiornoSettimana())], 12, "VelTestoTenue"), 0,
        d, Qt::AlignHCenter);
  const ODataOra oggi = Oggi();
  // The sixteenth cell tells which month is shown, since the first cells may belong to the month
  // before. A grid starting on 29 June gives 14 July, so July days get the full text colour and
  // the others the dim one.
  const int meseCorrente = inizio.Aggiungi(ODurata::Giorni(15)).Mese();
  // The occurrences of each cell, in one pass (a busy month has thousands).
  std::array<std::vector<const VelOccorrenza*>, 42> perGiorno;
  // Cell numbers are whole days from the first cell. With a grid from 29 June, an event from 27
  // June to 1 July gives -2 to 2 and is cut to cells 0, 1 and 2. The stored pointers refer to
  // `occorrenze`, which must stay unchanged until the cells are built.
  const int64_t primo = inizio.Data().Ticks;
  for (const auto& o : occorrenze) {
    const int64_t da = (o.GiornoInizio.Data().Ticks - primo) / kTicksPerGiorno;
    const int64_t a = (std::max(o.GiornoFine, o.GiornoInizio).Data().Ticks - primo) / kTicksPerGiorno;
    for (int64_t i = std::max<int64_t>(da, 0); i <= std::min<int64_t>(a, 41); ++i) perGiorno[size_t(i)].push_back(&o);
  }
  for (int i = 0; i < 42; ++i) {
    const ODataOra giorno = inizio.Aggiungi(ODurata::Giorni(i));
    auto* cella = new QWidget;
    cella->setObjectName("cella");
    cella->setProperty("giorno", Q(giorno.Iso().substr(0, 10)));
    cella->setMinimumHeight(96);
    auto* v = new QVBoxLayout(cella);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(1);
    v->addWidget(Testata(std::to_string(giorno.Giorno()), 12, giorno == oggi,
                         giorno.Mese() == meseCorrente ? "VelTesto" : "VelTestoTenue"));
    int n = 0, altri = 0;
    for (const VelOccorrenza* p : perGiorno[size_t(i)]) {
      const VelOccorrenza& o = *p;
      // `n` counts every occurrence seen, so the fourth and later ones only raise `altri`: five
      // events give three chips and "+2".
      if (n++ < kVisibili)
        v->addWidget(Etichetta(
            o, true,
            [this, o, giorno](const QPointF& g) -> std::optional<ODataOra> {
              // The cells are looked up when the chip is dropped, because the later ones are not
              // registered yet when this lambda is made.
              const auto cella = CellaSotto(celle_, g);
              if (!cella) return std::nullopt;
              // The shift runs from the cell the chip was dragged from, not from the event's first
              // day. Dragging the second day of a long event two cells on moves the whole event by
              // two days and keeps its time.
              return o.Inizio.Aggiungi(*cella - giorno);
            },
            11));
      else ++altri;
    }
    if (altri > 0) {
      auto* piu = Piccolo(formato::Componi(c, OTranslate::P("AltriEventi", altri, "+{0} altro", "+{0} altri"), {altri}),
                          11, "VelTestoTenue");
      piu->setObjectName("altri");
      v->addWidget(piu);
    }
    v->addStretch(1);
    Bersaglio(cella, giorno, 0);
    // Row 0 holds the weekday names, so cell 10 lands in row 2, column 3.
    g->addWidget(cella, 1 + i / 7, i % 7);
  }
  for (int d = 0; d < 7; ++d) g->setColumnStretch(d, 1);
  // Right-to-left languages mirror the grid.
  w->setLayoutDirection(layoutDirection());
  return w;
}

// Lists the sixty days from `inizio`, skipping the empty ones. An event over several days is
// repeated under each day it covers, and within a day the order is that of `occorrenze`. The chips
// get no drop function, as there are no day cells to drop on.
QWidget* CalendarioVista::Agenda(ODataOra inizio, const std::vector<VelOccorrenza>& occorrenze) {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(18, 0, 18, 18);
  v->setSpacing(2);
  bool qualcuno = false;
  for (int i = 0; i < 60; ++i) {
    const ODataOra giorno = inizio.Aggiungi(ODurata::Giorni(i));
    std::vector<const VelOccorrenza*> del;
    for (const auto& o : occorrenze)
      if (Copre(o, giorno)) del.push_back(&o);
    if (del.empty()) continue;
    qualcuno = true;
    auto* testa = Piccolo(Maiuscola(F(giorno, "D")), 13, "VelTesto");
    QFont f = testa->font();
    f.setWeight(QFont::DemiBold);
    testa->setFont(f);
    v->addWidget(testa);
    for (const auto* o : del) v->addWidget(Etichetta(*o, true, {}, 12));
  }
  if (!qualcuno)
    v->addWidget(Piccolo(T("NessunEventoTrovato", "Nessun evento con queste parole."), 13, "VelTestoTenue"));
  v->addStretch(1);
  return w;
}

// Lays out three rows: day headings, all-day events and the hour columns, with column 0 kept for
// the hour labels. Day `d` therefore sits in grid column `d + 1` in all three rows.
QWidget* CalendarioVista::Ore(ODataOra inizio, int giorni, const std::vector<VelOccorrenza>& occorrenze) {
  celle_.clear();
  colonne_.clear();
  auto* w = new QWidget;
  auto* g = new QGridLayout(w);
  g->setContentsMargins(12, 0, 12, 12);
  g->setHorizontalSpacing(1);
  g->setVerticalSpacing(2);
  // Hour labels.
  auto* ore = new QWidget;
  ore->setFixedWidth(44);
  ore->setMinimumHeight(PannelloGiorno::kAltezza);
  for (int h = 1; h < 24; ++h) {
    // The date is arbitrary and only carries the hour to the formatter, which writes it in the
    // user's own clock style.
    auto* l = Piccolo(F(*ODataOra::Da(2000, 1, 1, h), "t"), 10, "VelTestoTenue");
    // The labels are placed by hand at the scale of the day columns, so they need the parent set
    // explicitly; the 7 pixels lift each one to straddle its hour line.
    l->setParent(ore);
    l->move(2, int(h * 60 * PannelloGiorno::kPixelPerMinuto) - 7);
  }
  g->addWidget(ore, 2, 0);
  const ODataOra oggi = Oggi();
  for (int d = 0; d < giorni; ++d) {
    const ODataOra giorno = inizio.Aggiungi(ODurata::Giorni(d));
    const ODataOra dopo = giorno.Aggiungi(ODurata::Giorni(1));
    auto* testa = Testata(Maiuscola(F(giorno, "ddd d")), 12, giorno == oggi, "VelTesto");
    testa->setProperty("giorno", Q(giorno.Iso().substr(0, 10)));
    g->addWidget(testa, 0, d + 1, Qt::AlignHCenter);
    auto* interi = new QWidget;
    auto* iv = new QVBoxLayout(interi);
    iv->setContentsMargins(0, 0, 0, 0);
    iv->setSpacing(1);
    auto* colonna = new PannelloGiorno;
    colonna->setObjectName("colonna");
    colonna->setProperty("giorno", Q(giorno.Iso().substr(0, 10)));
    for (int h = 0; h < 24; ++h) {
      auto* linea = new QWidget;
      linea->setFixedHeight(1);
      linea->setStyleSheet("background:rgba(128,128,128,60);");
      colonna->AggiungiLinea(linea, h * 60);
    }
    // Drops in the all-day row keep the time of day; timed ones snap to the minute under the pointer.
    auto interoSu = [this](const VelOccorrenza& o, ODataOra giorno) {
      return [this, o, giorno](const QPointF& g) -> std::optional<ODataOra> {
        // The lookup uses the hour columns although the drop is in the row above: both share a
        // grid column and only x counts. The shift is then in whole days, as in the month grid.
        const auto sotto = GiornoSotto(colonne_, g);
        if (!sotto) return std::nullopt;
        return o.Inizio.Aggiungi(sotto->first - giorno);
      };
    };
    for (const auto& o : occorrenze) {
      if (o.TuttoIlGiorno || Lungo(o)) {
        if (!Copre(o, giorno)) continue;
        // A long event shows its start time only on its first day.
        iv->addWidget(Etichetta(o, o.GiornoInizio.Data() == giorno, interoSu(o, giorno), 12));
        continue;
      }
      // The part of the occurrence on this day: one over midnight shows in both columns.
      const ODataOra da = std::max(o.Inizio, giorno), a = std::min(o.Fine, dopo);
      // Leaves out what starts on a later day, what ended before this one, and empty slices. An
      // event from 22:00 to midnight has a slice of no length on the next day and is not drawn
      // there, while an event whose start equals its end is kept on its own day.
      if (!(da < dopo) || (a < da) || (a == da && !(o.Inizio == o.Fine && o.Inizio >= giorno))) continue;
      const double minuti = double((da - giorno).Ticks) / kTicksPerMinuto;
      // Short events get at least 20 minutes of height so they can be read and grabbed: 10:00 to
      // 10:05 is drawn from minute 600 to 620.
      const double fine = std::max(double((a - giorno).Ticks) / kTicksPerMinuto, minuti + 20);
      auto* chip = Etichetta(
          o, true,
          [this](const QPointF& g) -> std::optional<ODataOra> {
            const auto sotto = GiornoSotto(colonne_, g);
            if (!sotto) return std::nullopt;
            return Aggancia(sotto->first, sotto->second, presa_);
          },
          12);
      // Needed for dragging: the filter records `presa_` on the press, and the drop function above
      // reads it on release.
      chip->installEventFilter(this);
      // Keeps the 20 minutes inside the column at the end of the day: 23:55 to midnight comes as
      // 1435 to 1455 and is drawn from 1420 to 1440.
      colonna->AggiungiEvento(chip, std::min(minuti, 24 * 60 - 20.0), std::min(fine, 24 * 60.0));
    }
    // Leaves a day without all-day events a strip that can still be clicked to create one.
    interi->setMinimumHeight(22);
    Bersaglio(interi, giorno, 1);
    Bersaglio(colonna, giorno, 2);
    g->addWidget(interi, 1, d + 1);
    g->addWidget(colonna, 2, d + 1);
    g->setColumnStretch(d + 1, 1);
  }
  w->setLayoutDirection(layoutDirection());
  return w;
}

QWidget* CalendarioVista::Risultati(const std::vector<VelOccorrenza>& trovate) {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(18, 0, 18, 18);
  v->setSpacing(2);
  if (trovate.empty())
    v->addWidget(Piccolo(T("NessunEventoTrovato", "Nessun evento con queste parole."), 13, "VelTestoTenue"));
  const ODataOra oggi = Oggi();
  for (const auto& o : trovate) {
    auto* riga = new QWidget;
    auto* h = new QHBoxLayout(riga);
    h->setContentsMargins(0, 3, 0, 3);
    const std::string quando = o.TuttoIlGiorno ? F(o.GiornoInizio, "ddd") + " " + F(o.GiornoInizio, "d")
                                               : F(o.Inizio, "ddd") + " " + F(o.Inizio, "g");
    auto* data = Piccolo(Maiuscola(quando), 13, "VelTestoTenue");
    data->setFixedWidth(210);
    if (o.Inizio < oggi) data->setEnabled(false);
    std::string titolo = o.Titolo;
    if (!o.Luogo.empty()) titolo += "  ·  " + o.Luogo;
    if (o.Ricorrente) titolo += "  ↻";
    // The date label already carries the time, so the chip's time text is empty. No drop or move
    // callback is given: a result can be opened but not moved from here.
    auto* chip = new ChipEvento("", titolo, o, 13, [this](const VelOccorrenza& x) { Apri(x); });
    chip->SenzaSfondo();
    h->addWidget(data);
    h->addWidget(chip, 1);
    v->addWidget(riga);
  }
  v->addStretch(1);
  return w;
}

}  // namespace vel::ui
