// The reminder pop-up: the when-text on an injected clock, the stack over an injected screen, and
// its three commands.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include "ui/windows/PromemoriaWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

namespace vel::ui {
namespace {

ODataOra L(int a, int m, int g, int h = 0, int mi = 0, int s = 0) {
  return *ODataOra::Da(a, m, g, h, mi, s, 0, ODataOraTipo::Locale);
}

VelOccorrenza Occ(ODataOra inizio, bool tuttoIlGiorno = false, std::string luogo = "") {
  VelOccorrenza o;
  o.Titolo = "Riunione";
  o.Inizio = inizio;
  o.Fine = inizio.Aggiungi(ODurata::Ore(1));
  o.TuttoIlGiorno = tuttoIlGiorno;
  o.Luogo = std::move(luogo);
  return o;
}

TEST(PromemoriaWindow, Quando) {
  struct {
    VelOccorrenza o;
    ODataOra adesso;
    const char* atteso;
  } casi[] = {
      {Occ(L(2026, 12, 20, 15)), L(2026, 12, 20, 14, 45, 20), "tra 15 minuti · 15:00"},
      {Occ(L(2026, 12, 20, 15)), L(2026, 12, 20, 14, 59, 40), "adesso · 15:00"},
      {Occ(L(2026, 12, 20, 15)), L(2026, 12, 20, 15, 10), "adesso · 15:00"},
      {Occ(L(2026, 12, 20, 15)), L(2026, 12, 20, 14, 59), "tra 1 minuto · 15:00"},
      {Occ(L(2026, 12, 20, 18)), L(2026, 12, 20, 14), "tra 4 ore · 18:00"},
      {Occ(L(2026, 12, 20, 16, 15)), L(2026, 12, 20, 14), "tra 2 ore · 16:15"},
      {Occ(L(2026, 12, 20, 15, 30)), L(2026, 12, 20, 14), "tra 2 ore · 15:30"},
      {Occ(L(2026, 12, 21, 9)), L(2026, 12, 20, 20), "domani · 09:00"},
      {Occ(L(2026, 12, 21, 0, 30)), L(2026, 12, 20, 23, 30), "tra 60 minuti · 00:30"},
      {Occ(L(2026, 12, 23, 9)), L(2026, 12, 20, 8), "mer 23 dic · 09:00"},
      {Occ(L(2026, 12, 21), true), L(2026, 12, 20, 8), "domani · Tutto il giorno"},
      {Occ(L(2026, 12, 20), true), L(2026, 12, 20, 8), "Tutto il giorno"},
      {Occ(L(2026, 12, 20, 15), false, "Sala 2"), L(2026, 12, 20, 14, 45), "tra 15 minuti · 15:00 · Sala 2"},
  };
  for (const auto& c : casi) EXPECT_EQ(PromemoriaWindow::Quando(c.o, c.adesso), c.atteso) << c.atteso;
}

TEST(PromemoriaWindow, PilaSulloSchermo) {
  const PromemoriaWindow::Schermo s100{QRect(0, 0, 1920, 1040), 1.0}, s150{QRect(0, 0, 1280, 693), 1.5};
  struct {
    PromemoriaWindow::Schermo s;
    std::vector<QSize> prima;
    QPoint atteso;  // logical pixels
  } casi[] = {
      {s100, {}, {1920 - 360 - 16, 1040 - 140 - 16}},
      {s100, {{360, 140}}, {1544, 1040 - 140 - 16 - 148}},
      {s100, {{360, 140}, {360, 140}}, {1544, 1040 - 140 - 16 - 296}},
      // 150 %: 140 logical are 210 physical; area 1919 x 1039 physical (fractions dropped).
      {s150, {}, {int(std::lround((1920 - 540 - 16) / 1.5)), int(std::lround((1039 - 210 - 16) / 1.5))}},
      {s150, {{360, 140}}, {909, int(std::lround((1039 - 210 - 16 - 218) / 1.5))}},
      // Past the top: stopped at the working area's edge.
      {s100, std::vector<QSize>(8, QSize(360, 140)), {1544, 0}},
      {PromemoriaWindow::Schermo{QRect(100, 50, 800, 600), 1.0}, std::vector<QSize>(8, QSize(360, 140)), {524, 50}},
  };
  for (const auto& c : casi) {
    const QPoint p = PromemoriaWindow::Posto(c.s, QSize(360, 140), c.prima);
    EXPECT_EQ(p, c.atteso) << c.prima.size() << " " << c.s.Scala;
  }
}

TEST(PromemoriaWindow, TrePopupEComandi) {
  auto vecchio = PromemoriaWindow::SchermoPrimario;
  PromemoriaWindow::SchermoPrimario = [] { return PromemoriaWindow::Schermo{QRect(0, 0, 1920, 1040), 1.0}; };
  int aperti = 0;
  std::vector<ODurata> rimandi;
  std::vector<QPointer<PromemoriaWindow>> finestre;
  for (int i = 0; i < 3; ++i) {
    VelPromemoria p;
    p.Occorrenza = Occ(ODataOra::Adesso().Aggiungi(ODurata::Minuti(15)));
    p.Occorrenza.Titolo = "<b>Evento</b> " + std::to_string(i);
    p.Occorrenza.Colore = i == 0 ? "red" : "#7F77DD";
    auto* w = new PromemoriaWindow(
        p, [&] { ++aperti; }, [&](ODurata d) { rimandi.push_back(d); });
    w->show();
    finestre.push_back(w);
  }
  ASSERT_EQ(PromemoriaWindow::Aperte().size(), 3u);
  // Stacked upwards, each above the ones before, never activated.
  EXPECT_GT(finestre[0]->y(), finestre[1]->y());
  EXPECT_GT(finestre[1]->y(), finestre[2]->y());
  EXPECT_TRUE(finestre[0]->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(finestre[0]->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(finestre[0]->findChild<QLabel*>("titolo")->textFormat(), Qt::PlainText);
  EXPECT_NE(finestre[0]->findChild<QWidget*>("barra")->styleSheet().indexOf("#30c0e0"), -1);

  // Snooze 10 minutes, open, close: each closes its own pop-up.
  auto* menu = finestre[0]->findChild<QPushButton*>("rimanda")->menu();
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->actions().size(), 5);
  menu->actions()[1]->trigger();
  QTest::mouseClick(finestre[1]->findChild<QPushButton*>("apri"), Qt::LeftButton);
  QTest::mouseClick(finestre[2]->findChild<QPushButton*>("chiudi"), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return !finestre[0] && !finestre[1] && !finestre[2]; }, 5000));
  EXPECT_EQ(rimandi, std::vector<ODurata>{ODurata::Minuti(10)});
  EXPECT_EQ(aperti, 1);
  EXPECT_TRUE(PromemoriaWindow::Aperte().empty());
  PromemoriaWindow::SchermoPrimario = vecchio;
}

}  // namespace
}  // namespace vel::ui
