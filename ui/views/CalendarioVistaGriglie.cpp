// The contents of the calendar view: month grid, agenda list, hour grid of one or seven days, the
// event chips and the search results.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "ui/kit/VelTheme.h"
#include "ui/views/CalendarioVista.h"
#include "ui/views/ChipEvento.h"
#include "ui/views/PannelloGiorno.h"

namespace vel::ui {

namespace {

std::string T(std::string_view k, std::string_view d) { return OTranslate::T(k, d); }
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string F(ODataOra d, std::string_view modello) { return formato::Data(OTranslate::Cultura(), d, modello); }

QLabel* Piccolo(const std::string& t, int dimensione, std::string_view colore) {
  auto* l = new QLabel(Q(t));
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  f.setPixelSize(dimensione);
  l->setFont(f);
  VelTheme::Lega(l, OProprieta::Primo, colore);
  return l;
}

// The local days an occurrence covers, first and last included.
bool Copre(const VelOccorrenza& o, ODataOra giorno) {
  const int64_t g = giorno.Data().Ticks;
  return o.GiornoInizio.Data().Ticks <= g && g <= std::max(o.GiornoFine, o.GiornoInizio).Data().Ticks;
}

}  // namespace

QWidget* CalendarioVista::Etichetta(const VelOccorrenza& o, bool breve) {
  const int dimensione = breve ? 11 : 12;
  return new ChipEvento(o.TuttoIlGiorno ? "" : F(o.Inizio, "t"), o.Titolo, o, dimensione, [this](const VelOccorrenza& x) { Apri(x); });
}

QWidget* CalendarioVista::Mese(ODataOra inizio, const std::vector<VelOccorrenza>& occorrenze) {
  constexpr int kVisibili = 3;
  auto* w = new QWidget;
  auto* g = new QGridLayout(w);
  g->setSpacing(1);
  g->setContentsMargins(12, 0, 12, 12);
  const auto& c = OTranslate::Cultura();
  for (int d = 0; d < 7; ++d)
    g->addWidget(Piccolo(c.GiorniBrevi[size_t((d + 1) % 7)], 12, "VelTestoTenue"), 0, d, Qt::AlignHCenter);
  const int meseCorrente = inizio.Aggiungi(ODurata::Giorni(15)).Mese();
  for (int i = 0; i < 42; ++i) {
    const ODataOra giorno = inizio.Aggiungi(ODurata::Giorni(i));
    auto* cella = new QWidget;
    cella->setObjectName("cella");
    cella->setProperty("giorno", Q(giorno.Iso().substr(0, 10)));
    cella->setMinimumHeight(96);
    auto* v = new QVBoxLayout(cella);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(1);
    v->addWidget(
        Piccolo(std::to_string(giorno.Giorno()), 12, giorno.Mese() == meseCorrente ? "VelTesto" : "VelTestoTenue"));
    int n = 0, altri = 0;
    for (const auto& o : occorrenze) {
      if (!Copre(o, giorno)) continue;
      if (n++ < kVisibili) v->addWidget(Etichetta(o, true));
      else ++altri;
    }
    if (altri > 0) {
      auto* piu = Piccolo(formato::Componi(c, OTranslate::P("AltriEventi", altri, "+{0} altro", "+{0} altri"), {altri}),
                          11, "VelTestoTenue");
      piu->setObjectName("altri");
      v->addWidget(piu);
    }
    v->addStretch(1);
    g->addWidget(cella, 1 + i / 7, i % 7);
  }
  for (int d = 0; d < 7; ++d) g->setColumnStretch(d, 1);
  // Right-to-left languages mirror the grid.
  w->setLayoutDirection(layoutDirection());
  return w;
}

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
    for (const auto* o : del) v->addWidget(Etichetta(*o, false));
  }
  if (!qualcuno)
    v->addWidget(Piccolo(T("NessunEventoTrovato", "Nessun evento con queste parole."), 13, "VelTestoTenue"));
  v->addStretch(1);
  return w;
}

QWidget* CalendarioVista::Ore(ODataOra inizio, int giorni, const std::vector<VelOccorrenza>& occorrenze) {
  auto* w = new QWidget;
  auto* g = new QGridLayout(w);
  g->setContentsMargins(12, 0, 12, 12);
  g->setHorizontalSpacing(1);
  g->setVerticalSpacing(2);
  // Hour labels.
  auto* ore = new QWidget;
  ore->setFixedWidth(44);
  ore->setMinimumHeight(PannelloGiorno::Altezza);
  for (int h = 1; h < 24; ++h) {
    auto* l = Piccolo(F(*ODataOra::Da(2000, 1, 1, h), "t"), 10, "VelTestoTenue");
    l->setParent(ore);
    l->move(2, int(h * 60 * PannelloGiorno::PixelPerMinuto) - 7);
  }
  g->addWidget(ore, 2, 0);
  const ODataOra oggi{ODataOra::Adesso().Data().Ticks, ODataOraTipo::Locale};
  for (int d = 0; d < giorni; ++d) {
    const ODataOra giorno = inizio.Aggiungi(ODurata::Giorni(d));
    const ODataOra dopo = giorno.Aggiungi(ODurata::Giorni(1));
    g->addWidget(Piccolo(Maiuscola(F(giorno, "ddd d")), 12, giorno == oggi ? "VelAccento" : "VelTesto"), 0, d + 1,
                 Qt::AlignHCenter);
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
    for (const auto& o : occorrenze) {
      if (o.TuttoIlGiorno) {
        if (Copre(o, giorno)) iv->addWidget(Etichetta(o, false));
        continue;
      }
      // The part of the occurrence on this day: one over midnight shows in both columns.
      const ODataOra da = std::max(o.Inizio, giorno), a = std::min(o.Fine, dopo);
      if (!(da < dopo) || (a < da) || (a == da && !(o.Inizio == o.Fine && o.Inizio >= giorno))) continue;
      const double minuti = double((da - giorno).Ticks) / TicksPerMinuto;
      const double fine = std::max(double((a - giorno).Ticks) / TicksPerMinuto, minuti + 20);
      colonna->AggiungiEvento(Etichetta(o, false), std::min(minuti, 24 * 60 - 20.0), std::min(fine, 24 * 60.0));
    }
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
  const ODataOra oggi{ODataOra::Adesso().Data().Ticks, ODataOraTipo::Locale};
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
    auto* chip = new ChipEvento("", titolo, o, 13, [this](const VelOccorrenza& x) { Apri(x); });
    chip->setStyleSheet("background:transparent;");
    h->addWidget(data);
    h->addWidget(chip, 1);
    v->addWidget(riga);
  }
  v->addStretch(1);
  return w;
}

}  // namespace vel::ui
