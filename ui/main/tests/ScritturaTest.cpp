// The main window opens the compose window on the real engine over a throwaway archive.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "ui/main/ElencoVista.h"
#include "ui/main/ModelloRighe.h"
#include "ui/main/VelLettore.h"
#include "ui/main/tests/BancoFinestra.h"
#include "ui/windows/ComposeWindow.h"

namespace vel::ui {
namespace {

// Opens the compose window from the main window and checks the sender, title or subject it starts
// with. BancoFinestra supplies the account and the window; each test triggers an action, then
// polls Aperta until a visible ComposeWindow turns up among the application's top-level widgets.
// Every window found must be deleted before the next action, or Aperta could return the old one.
ComposeWindow* Aperta() {
  for (auto* w : QApplication::topLevelWidgets())
    if (auto* c = dynamic_cast<ComposeWindow*>(w); c && c->isVisible()) return c;
  return nullptr;
}

TEST(ScritturaPrincipale, ScriviECtrlNApronoLaFinestraSullAccount) {
  prova::BancoFinestra b;
  b.Account("io@prova.test", "Io");
  auto& w = b.Apri();
  for (int volta = 0; volta < 2; ++volta) {
    if (volta == 0) QTest::mouseClick(w.findChild<QPushButton*>("scrivi"), Qt::LeftButton);
    else QTest::keyClick(&w, Qt::Key_N, Qt::ControlModifier);
    ComposeWindow* c = nullptr;
    // Waits up to about five seconds (500 turns of 10 ms) while events are processed, and leaves c
    // null on a timeout.
    for (int i = 0; i < 500 && !(c = Aperta()); ++i) QTest::qWait(10);
    ASSERT_NE(c, nullptr) << volta;
    EXPECT_EQ(c->parentWidget(), &w);
    EXPECT_EQ(c->Mittente()->currentText(), "\u2068Io <io@prova.test>\u2069");  // isolated for right-to-left layouts
    EXPECT_EQ(c->windowTitle(), "Nuovo messaggio · Velmaris");
    delete c;
  }
}

TEST(ScritturaPrincipale, LaRigaDelLettoreRispondeEInoltraLaMailMostrata) {
  prova::BancoFinestra b;
  std::string io = b.Account("io@prova.test", "Io");
  b.Semina(io, {"INBOX"}, {{"Preventivo"}});
  auto& w = b.Apri();
  // The reader's buttons act on the message it shows, so the row is selected and the window left
  // to settle before any click.
  w.Elenco()->setCurrentIndex(w.Righe()->index(0));
  b.Quieta();
  struct Caso {
    const char* pulsante;
    const char* oggetto;
  };
  for (const Caso& k : {Caso{"rispondi", "Re: Preventivo"}, Caso{"rispondiTutti", "Re: Preventivo"},
                        Caso{"inoltra", "Fwd: Preventivo"}}) {
    auto* p = w.Lettore()->findChild<QPushButton*>(k.pulsante);
    ASSERT_TRUE(p && p->isVisible()) << k.pulsante;
    p->click();
    ComposeWindow* c = nullptr;
    for (int i = 0; i < 500 && !(c = Aperta()); ++i) QTest::qWait(10);
    ASSERT_NE(c, nullptr) << k.pulsante;
    EXPECT_EQ(c->CasellaOggetto()->text().toStdString(), k.oggetto) << k.pulsante;
    delete c;
  }
}

}  // namespace
}  // namespace vel::ui
