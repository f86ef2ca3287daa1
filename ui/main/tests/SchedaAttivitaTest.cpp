// The tasks tab of the main window over a throwaway profile: the view made on the first show, the
// header's search box filtering it while it shows, and reaching the calendar view on its tab.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>

#include "calendar/VelCalendario.h"
#include "ui/main/OScheda.h"
#include "ui/main/tests/BancoFinestra.h"
#include "ui/views/AttivitaVista.h"
#include "ui/views/CalendarioVista.h"
#include "ui/windows/tests/ProveFinestre.h"

namespace vel::prova {
namespace {

ui::OScheda* Scheda(QWidget& w, const std::string& etichetta) {
  for (auto* x : w.findChildren<QWidget*>())
    if (auto* s = dynamic_cast<ui::OScheda*>(x); s && s->Etichetta() == etichetta) return s;
  return nullptr;
}

TEST(SchedaAttivita, VistaERicerca) {
  BancoFinestra b;
  auto& w = b.Apri();
  ASSERT_TRUE(Finche([&] { return w.Calendario() != nullptr; }, 10000));
  for (const char* titolo : {"Comprare il latte", "Pagare la bolletta"}) {
    VelAttivita t;
    t.Titolo = titolo;
    t.Elenco = "locale";
    w.Calendario()->SalvaAttivita(t);
  }
  auto* scheda = Scheda(w, "Attività");
  ASSERT_TRUE(scheda);
  QTest::mouseClick(scheda, Qt::LeftButton);
  ASSERT_TRUE(Finche([&] { return w.PaginaAttivita() && w.PaginaAttivita()->isVisible(); }, 5000));
  auto* vista = w.PaginaAttivita();
  auto titoli = [&] {
    std::vector<std::string> r;
    auto* l = vista->findChild<QListWidget*>("attivita");
    for (int i = 0; i < l->count(); ++i)
      r.push_back(l->item(i)->text().remove(QChar(0x2068)).remove(QChar(0x2069)).toStdString());
    std::sort(r.begin(), r.end());
    return r;
  };
  ASSERT_TRUE(Finche([&] { return titoli().size() == 2u; }, 5000));

  // The header's search filters the shown task page, trimmed.
  w.CasellaCerca()->setFocus();
  QTest::keyClicks(w.CasellaCerca(), " latte ");
  ASSERT_TRUE(Finche([&] { return titoli() == std::vector<std::string>{"Comprare il latte"}; }, 5000));
  EXPECT_EQ(vista->Filtro, "latte");
  EXPECT_TRUE(w.CercaInAttivita("bolletta"));
  ASSERT_TRUE(Finche([&] { return titoli() == std::vector<std::string>{"Pagare la bolletta"}; }, 5000));

  // On the calendar tab the same box searches the calendar, and the task page no longer answers.
  QTest::mouseClick(Scheda(w, "Calendario"), Qt::LeftButton);
  ASSERT_TRUE(Finche([&] { return w.VistaCalendario() && w.VistaCalendario()->isVisible(); }, 5000));
  EXPECT_FALSE(w.CercaInAttivita("latte"));
  auto* cal = w.VistaCalendario();
  ASSERT_TRUE(Finche([&] { return cal->Disegnata() == cal->Generazione(); }, 5000));
  w.CasellaCerca()->clear();
  QTest::keyClicks(w.CasellaCerca(), "riunione");
  ASSERT_TRUE(Finche([&] { return cal->TestoTitolo().find(": 0") != std::string::npos; }, 5000)) << cal->TestoTitolo();

  // Back on the tasks tab, the box's text filters it again.
  QTest::mouseClick(scheda, Qt::LeftButton);
  ASSERT_TRUE(Finche([&] { return vista->isVisible() && vista->Filtro == "riunione" && titoli().empty(); }, 5000));
}

}  // namespace
}  // namespace vel::prova
