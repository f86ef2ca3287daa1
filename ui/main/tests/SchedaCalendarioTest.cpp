// The calendar tab of the main window over a throwaway profile: the service made at start-up, the
// view in the tab, and a new weekly event typed like a person.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "calendar/VelCalendario.h"
#include "ui/kit/OCampoData.h"
#include "ui/main/OScheda.h"
#include "ui/main/tests/BancoFinestra.h"
#include "ui/views/CalendarioVista.h"
#include "ui/views/ChipEvento.h"
#include "ui/windows/tests/ProveCalendario.h"

namespace vel::prova {
namespace {

TEST(SchedaCalendario, NuovoEventoDallaScheda) {
  BancoFinestra b;
  auto& w = b.Apri();
  ASSERT_TRUE(Finche([&] { return w.Calendario() != nullptr; }, 10000));
  EXPECT_TRUE(std::filesystem::exists(b.dir / "profilo" / "dati" / "calendario"));

  ui::OScheda* scheda = nullptr;
  for (auto* x : w.findChildren<QWidget*>())
    if (auto* s = dynamic_cast<ui::OScheda*>(x); s && s->Etichetta() == "Calendario") scheda = s;
  ASSERT_TRUE(scheda);
  QTest::mouseClick(scheda, Qt::LeftButton);
  ASSERT_TRUE(Finche([&] { return w.VistaCalendario() && w.VistaCalendario()->isVisible(); }, 5000));
  auto* vista = w.VistaCalendario();
  vista->ImpostaData(L(2026, 3, 10));
  ASSERT_TRUE(Finche([&] { return vista->Disegnata() == vista->Generazione(); }, 5000));

  QTest::mouseClick(vista->findChild<QWidget*>("nuovoEvento"), Qt::LeftButton);
  ASSERT_TRUE(Finche([] { return Editor() != nullptr; }, 5000));
  auto* e = Editor();
  EXPECT_EQ(e->parentWidget(), &w);  // modal over the main window
  QTest::keyClicks(e->findChild<QLineEdit*>("titolo"), "Piscina");
  for (auto [nome, testo] : {std::pair{"oraInizio", "930"}, std::pair{"oraFine", "1030"}}) {
    auto* campo = e->findChild<QLineEdit*>(nome);
    campo->selectAll();
    QTest::keyClicks(campo, testo);
  }
  e->findChild<QComboBox*>("ripetizione")->setCurrentIndex(2);
  e->findChild<ui::OCampoData*>("finoAl")->ImpostaData(QDate(2026, 3, 24));
  QTest::mouseClick(e->findChild<QPushButton*>("aggiungiPromemoria"), Qt::LeftButton);
  QTest::keyClick(e->findChild<QLineEdit*>("titolo"), Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(Finche([] { return Editor() == nullptr; }, 5000));

  // The chips come back through the service's change: Tuesday at 09:30 in the week, three in the month.
  auto chips = [&] {
    std::vector<std::string> r;
    for (auto* c : vista->Contenuto()->findChildren<ui::ChipEvento*>("chip")) r.push_back(c->text().toStdString());
    return r;
  };
  ASSERT_TRUE(Finche([&] { return chips() == std::vector<std::string>{"09:30 Piscina"}; }, 5000));
  vista->findChild<QPushButton*>("vista2")->click();
  ASSERT_TRUE(Finche([&] { return chips().size() == 3u && vista->Disegnata() == vista->Generazione(); }, 5000));
  const auto occ = w.Calendario()->Occorrenze(L(2026, 3, 1), L(2026, 4, 30), false);
  ASSERT_EQ(occ.size(), 3u);
  EXPECT_EQ(occ[2].Inizio, L(2026, 3, 24, 9, 30));
}

}  // namespace
}  // namespace vel::prova
