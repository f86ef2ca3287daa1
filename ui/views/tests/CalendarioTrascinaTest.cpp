// Moving events by dragging their chips and making new ones with the right button, on the real view
// and calendar service, hosted in a window: snapping, the scope of a recurring event, drops outside,
// read-only chips, and the half hour under the pointer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include "core/VelWorker.h"
#include "core/records/VelSettings.h"
#include "core/tests/TestUtil.h"
#include "ui/views/CalendarioVista.h"
#include "ui/views/PannelloGiorno.h"
#include "ui/windows/EventoWindow.h"
#include "ui/windows/tests/ProveCalendario.h"

using namespace vel;
using namespace vel::ui;
using prova::L;
using prova::Serie;

namespace {

TEST(CalendarioTrascina, AgganciaEMezzora) {
  struct {
    double minuto, presa;
    int atteso;  // minutes from midnight
  } casi[] = {
      {637, 30, 600},    // 40.47 quarters: 10:00
      {652, 30, 615},    // 10:15
      {637.5, 30, 600},  // exactly 40.5: to the even 40
      {652.5, 30, 630},  // 41.5: to 42
      {-100, 0, 0},      // above the day
      {2000, 0, 1425},   // below: 23:45 at the latest
      {1439, 0, 1425},
  };
  for (const auto& c : casi)
    EXPECT_EQ(CalendarioVista::Aggancia(L(2026, 3, 10), c.minuto, c.presa),
              L(2026, 3, 10).Aggiungi(ODurata::Minuti(c.atteso)))
        << c.minuto;
  struct {
    double y;
    int atteso;
  } clic[] = {{640.0 / 60 * 48, 630}, {0, 0}, {23.9, 0}, {24, 30}, {1151, 1410}};
  for (const auto& c : clic)
    EXPECT_EQ(CalendarioVista::NuovoConTastoDestro::Mezzora(L(2026, 3, 10, 7), c.y),
              L(2026, 3, 10).Aggiungi(ODurata::Minuti(c.atteso)))
        << c.y;
  VelOccorrenza o;
  o.Inizio = L(2026, 3, 10, 9);
  o.Fine = L(2026, 3, 11, 9);
  EXPECT_TRUE(CalendarioVista::Lungo(o));
  o.Fine = L(2026, 3, 11, 8, 59);
  EXPECT_FALSE(CalendarioVista::Lungo(o));
}

struct Banco {
  test::CartellaTemporanea tmp;
  VelCalendario cal{tmp.Percorso()};
  VelWorker worker{2};
  VelSettings impostazioni;
  std::string id = cal.Calendari()[0].Id;
  QWidget finestra;
  CalendarioVista* vista;
  Banco() {
    Serie(cal, id,
          "BEGIN:VEVENT\r\nUID:s@x\r\nSUMMARY:Corso\r\nDTSTART:20260303T090000\r\nDTEND:20260303T100000\r\n"
          "RRULE:FREQ=WEEKLY\r\nEND:VEVENT\r\n");
    Serie(cal, id,
          "BEGIN:VEVENT\r\nUID:n@x\r\nSUMMARY:Notte\r\nDTSTART:20260311T230000\r\nDTEND:20260312T010000\r\nEND:"
          "VEVENT\r\n");
    vista = new CalendarioVista(cal, worker, &impostazioni, &finestra);
    finestra.resize(1280, 800);
    vista->resize(1280, 800);
    finestra.show();
    vista->ImpostaData(L(2026, 3, 10));
    Attendi();
  }
  ~Banco() {
    std::vector<QPointer<QWidget>> aperti;
    for (auto* w : QApplication::topLevelWidgets())
      if (w != &finestra) aperti.emplace_back(w);
    for (auto& w : aperti)
      if (w && dynamic_cast<QDialog*>(w.data())) delete w.data();
    delete vista;
    worker.Dispose();
  }
  bool Attendi() {
    return prova::Finche([&] { return vista->Disegnata() == vista->Generazione(); }, 5000);
  }
  PannelloGiorno* Colonna(const char* giorno) {
    for (auto* c : vista->Contenuto()->findChildren<PannelloGiorno*>("colonna"))
      if (c->property("giorno").toString() == giorno) return c;
    return nullptr;
  }
  ChipEvento* Chip(const char* giorno) {
    auto* c = Colonna(giorno);
    auto chips = c ? c->findChildren<ChipEvento*>("chip") : QList<ChipEvento*>();
    return chips.isEmpty() ? nullptr : chips[0];
  }
  static void Mouse(QWidget* w, QEvent::Type tipo, QPoint globale, Qt::MouseButton b = Qt::LeftButton) {
    const QPointF locale = w->mapFromGlobal(QPointF(globale));
    QMouseEvent e(tipo, locale, QPointF(globale), tipo == QEvent::MouseMove ? Qt::NoButton : b,
                  tipo == QEvent::MouseButtonRelease ? Qt::NoButton : b, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  // Press on the chip, move past the threshold, move to `dove`, release there.
  static void Trascina(ChipEvento* chip, QPoint dove) {
    const QPoint da = chip->mapToGlobal(QPoint(8, 8));
    Mouse(chip, QEvent::MouseButtonPress, da);
    Mouse(chip, QEvent::MouseMove, da + QPoint(0, 3));  // under the threshold: nothing yet
    EXPECT_FALSE(chip->Trascinando());
    Mouse(chip, QEvent::MouseMove, dove);
    EXPECT_TRUE(chip->Trascinando());
    Mouse(chip, QEvent::MouseButtonRelease, dove);
  }
  // The global point of a minute of a day column.
  QPoint Punto(const char* giorno, double minuto) {
    return Colonna(giorno)->mapToGlobal(QPoint(20, int(minuto * PannelloGiorno::kPixelPerMinuto)));
  }
  std::vector<ODataOra> Inizi(const std::string& uid) {
    std::vector<ODataOra> r;
    for (const auto& o : cal.Occorrenze(L(2026, 3, 9), L(2026, 3, 23), false))
      if (o.Uid == uid || (uid == "s@x" && o.Titolo == "Corso")) r.push_back(o.Inizio);
    std::sort(r.begin(), r.end());
    return r;
  }
};

TEST(CalendarioTrascina, UnaOccorrenzaEAmbito) {
  Banco b;
  ASSERT_TRUE(b.Chip("2026-03-10"));
  ASSERT_EQ(b.Inizi("s@x"), (std::vector<ODataOra>{L(2026, 3, 10, 9), L(2026, 3, 17, 9)}));
  // The scope question cancelled: nothing moves.
  // Grabbed 8 px (10 minutes) below its start, dropped at 11:12 on Thursday: 11:02 snaps to 11:00.
  Banco::Trascina(b.Chip("2026-03-10"), b.Punto("2026-03-12", 11 * 60 + 12));
  ASSERT_TRUE(prova::RispondiDomanda("Annulla"));
  QTest::qWait(100);
  EXPECT_EQ(b.Inizi("s@x"), (std::vector<ODataOra>{L(2026, 3, 10, 9), L(2026, 3, 17, 9)}));

  Banco::Trascina(b.Chip("2026-03-10"), b.Punto("2026-03-12", 11 * 60 + 12));
  ASSERT_TRUE(prova::RispondiDomanda("Solo questa"));
  ASSERT_TRUE(prova::Finche([&] { return b.Inizi("s@x").front() == L(2026, 3, 12, 11); }, 5000));
  EXPECT_EQ(b.Inizi("s@x"), (std::vector<ODataOra>{L(2026, 3, 12, 11), L(2026, 3, 17, 9)}));
  // Redrawn: only that chip moved.
  ASSERT_TRUE(prova::Finche([&] { return !b.Chip("2026-03-10") && b.Attendi(); }, 5000));
  EXPECT_TRUE(b.Chip("2026-03-12"));
}

TEST(CalendarioTrascina, MezzanotteFuoriESolaLettura) {
  Banco b;
  // The second part of the night event (00:00-01:00 on the 12th), dragged an hour down: the whole
  // event moves by an hour.
  ChipEvento* seconda = nullptr;
  for (auto* c : b.Colonna("2026-03-12")->findChildren<ChipEvento*>("chip"))
    if (c->Occorrenza().Uid == "n@x") seconda = c;
  ASSERT_TRUE(seconda);
  const QPoint da = seconda->mapToGlobal(QPoint(8, 8));
  Banco::Mouse(seconda, QEvent::MouseButtonPress, da);
  Banco::Mouse(seconda, QEvent::MouseMove, da + QPoint(0, 48));
  Banco::Mouse(seconda, QEvent::MouseButtonRelease, da + QPoint(0, 48));
  ASSERT_TRUE(prova::Finche([&] { return b.Inizi("n@x") == std::vector<ODataOra>{L(2026, 3, 12, 0)}; }, 5000));
  ASSERT_TRUE(
      prova::Finche([&] { return b.Attendi() && !b.Colonna("2026-03-11")->findChild<ChipEvento*>("chip"); }, 5000));

  // A drop outside every column: nothing moves. Losing the window: nothing moves.
  auto* chip = b.Chip("2026-03-12");
  ASSERT_TRUE(chip);
  Banco::Trascina(chip, QPoint(-500, -500));
  QTest::qWait(100);
  EXPECT_EQ(b.Inizi("n@x"), std::vector<ODataOra>{L(2026, 3, 12, 0)});
  chip = b.Chip("2026-03-12");
  const QPoint p = chip->mapToGlobal(QPoint(8, 8));
  Banco::Mouse(chip, QEvent::MouseButtonPress, p);
  Banco::Mouse(chip, QEvent::MouseMove, p + QPoint(200, 0));
  EXPECT_TRUE(chip->Trascinando());
  EXPECT_EQ(chip->text().left(2), "→ ");
  chip->hide();  // the pointer taken away
  EXPECT_FALSE(chip->Trascinando());
  Banco::Mouse(chip, QEvent::MouseButtonRelease, p + QPoint(200, 0));
  QTest::qWait(100);
  EXPECT_EQ(b.Inizi("n@x"), std::vector<ODataOra>{L(2026, 3, 12, 0)});
  EXPECT_FALSE(prova::Editor());

  // A read-only chip cannot be dragged: a press opens it.
  const std::string festivi =
      b.cal.Store.CreaCalendario("Festivi", "#000000", OCalTipo::Abbonamento, "https://x/f.ics").Id;
  Serie(
      b.cal, festivi,
      "BEGIN:VEVENT\r\nUID:f@x\r\nSUMMARY:Fiera\r\nDTSTART:20260313T090000\r\nDTEND:20260313T100000\r\nEND:VEVENT\r\n");
  b.vista->Aggiorna();
  ASSERT_TRUE(b.Attendi());
  auto* fiera = b.Chip("2026-03-13");
  ASSERT_TRUE(fiera);
  const QPoint f = fiera->mapToGlobal(QPoint(8, 8));
  Banco::Mouse(fiera, QEvent::MouseButtonPress, f);
  Banco::Mouse(fiera, QEvent::MouseMove, f + QPoint(0, 100));
  EXPECT_FALSE(fiera->Trascinando());
  Banco::Mouse(fiera, QEvent::MouseButtonRelease, f + QPoint(0, 100));
  ASSERT_TRUE(prova::Finche([] { return prova::Editor() != nullptr; }, 5000));
  EXPECT_EQ(prova::Editor()->Modello().Titolo, "Fiera");
  EXPECT_TRUE(prova::Editor()->Modello().SoloLettura);
  prova::Editor()->close();
  ASSERT_TRUE(prova::Finche([&] { return !b.vista->EditorInArrivo(); }, 5000));
  EXPECT_EQ(b.Inizi("f@x"), std::vector<ODataOra>{L(2026, 3, 13, 9)});
}

TEST(CalendarioTrascina, TastoDestroEDoppioClic) {
  Banco b;
  // A right click at 10:40 on Wednesday: a new event at 10:30, even over a chip.
  auto* colonna = b.Colonna("2026-03-11");
  ASSERT_TRUE(colonna);
  const QPoint p = b.Punto("2026-03-11", 10 * 60 + 40);
  Banco::Mouse(colonna, QEvent::MouseButtonPress, p, Qt::RightButton);
  Banco::Mouse(colonna, QEvent::MouseButtonRelease, p, Qt::RightButton);
  ASSERT_TRUE(prova::Finche([] { return prova::Editor() != nullptr; }, 5000));
  EXPECT_EQ(prova::Editor()->Modello().Inizio, L(2026, 3, 11, 10, 30));
  EXPECT_FALSE(prova::Editor()->Modello().Uid);
  prova::Editor()->close();
  ASSERT_TRUE(prova::Finche([&] { return !b.vista->EditorInArrivo(); }, 5000));

  auto* chip = b.Chip("2026-03-10");
  ASSERT_TRUE(chip);
  const QPoint c = chip->mapToGlobal(QPoint(8, 30));  // 09:30 under the pointer, over the chip
  Banco::Mouse(chip, QEvent::MouseButtonPress, c, Qt::RightButton);
  Banco::Mouse(chip, QEvent::MouseButtonRelease, c, Qt::RightButton);
  ASSERT_TRUE(prova::Finche([] { return prova::Editor() != nullptr; }, 5000));
  EXPECT_EQ(prova::Editor()->Modello().Inizio, L(2026, 3, 10, 9, 30));
  EXPECT_FALSE(prova::Editor()->Modello().Uid);
  prova::Editor()->close();
  ASSERT_TRUE(prova::Finche([&] { return !b.vista->EditorInArrivo(); }, 5000));

  // Two quick clicks on a chip open one editor, on the event.
  const QPoint d = chip->mapToGlobal(QPoint(8, 8));
  for (int i = 0; i < 2; ++i) {
    Banco::Mouse(chip, QEvent::MouseButtonPress, d);
    Banco::Mouse(chip, QEvent::MouseButtonRelease, d);
  }
  Banco::Mouse(chip, QEvent::MouseButtonDblClick, d);
  ASSERT_TRUE(prova::Finche([] { return prova::Editor() != nullptr; }, 5000));
  QTest::qWait(200);
  int editori = 0;
  for (auto* w : QApplication::topLevelWidgets())
    if (dynamic_cast<EventoWindow*>(w) && w->isVisible()) ++editori;
  EXPECT_EQ(editori, 1);
  EXPECT_EQ(prova::Editor()->Modello().Titolo, "Corso");

  // "Nuovo evento" in the pane opens a new event in the first writable calendar.
  prova::Editor()->close();
  ASSERT_TRUE(prova::Finche([&] { return !b.vista->EditorInArrivo(); }, 5000));
  QTest::mouseClick(b.vista->findChild<QWidget*>("nuovoEvento"), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([] { return prova::Editor() != nullptr; }, 5000));
  EXPECT_EQ(prova::Editor()->Modello().Calendario, b.id);
  EXPECT_EQ(prova::Editor()->Modello().Inizio, L(2026, 3, 10, 9));
}

}  // namespace
