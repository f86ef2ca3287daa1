#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "core/OTranslate.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelTheme.h"

namespace vel::ui {
namespace {

using namespace OAva;

TEST(OAva, SenzaTrattiniBassi) {
  struct Caso {
    const char* da;
    const char* a;
  };
  for (const Caso& c : {Caso{"_Salva", "Salva"}, Caso{"__", "_"}, Caso{"fine_", "fine_"}, Caso{"___a", "_a"},
                        Caso{"a_b_c", "abc"}, Caso{"", ""}, Caso{"_", "_"}})
    EXPECT_EQ(WithoutUnderscores(c.da), c.a) << c.da;
  EXPECT_EQ(TestoConTasto("_Salva & chiudi").toStdString(), "&Salva && chiudi");
  EXPECT_EQ(TestoConTasto("a__b").toStdString(), "a_b");
}

TEST(OAva, ContenutoENomeAccessibile) {
  QPushButton b;
  Content(&b, "_Stampa");
  EXPECT_EQ(b.accessibleName().toStdString(), "Stampa");
  EXPECT_EQ(b.text().toStdString(), "&Stampa");
  Content(&b, "_Annulla");
  EXPECT_EQ(b.accessibleName().toStdString(), "Annulla");

  QPushButton dato;
  dato.setAccessibleName("Chiudi la finestra");
  Content(&dato, "_Chiudi");
  EXPECT_EQ(dato.accessibleName().toStdString(), "Chiudi la finestra");

  QPushButton semplice;
  Content(&semplice, "Invia");
  EXPECT_TRUE(semplice.accessibleName().isEmpty());
}

TEST(OAva, GrigliaEPannelli) {
  auto* g = Grid("Auto,Auto", "Auto,16,*");
  auto* a = Row(Column(TextBlock("uno"), 0, 1), 0, 1);
  auto* b = Row(Column(TextBlock("due"), 0, 3), 1, 1);
  EXPECT_EQ(OAttaccato::Di(a).Colonne, 1);
  EXPECT_EQ(OAttaccato::Di(b).Colonne, 3);
  Children(g, {});
  EXPECT_EQ(g->layout()->count(), 0);
  Children(g, {a, b});
  auto* c = TextBlock("tre");
  Children(g, {c});
  ASSERT_EQ(g->layout()->count(), 3);
  EXPECT_EQ(g->layout()->itemAt(2)->widget(), c);
  g->resize(300, 100);
  g->show();
  QApplication::processEvents();
  auto* griglia = static_cast<OGridLayout*>(g->layout());
  ASSERT_EQ(griglia->Larghezze().size(), 3u);
  EXPECT_EQ(griglia->Larghezze()[1], 16);
  EXPECT_EQ(griglia->Larghezze()[0] + griglia->Larghezze()[1] + griglia->Larghezze()[2], 300);
  delete g;
}

TEST(OAva, MarginiEAllineamentiNelloStack) {
  auto* s = Stack(Qt::Vertical, 5);
  auto* a = Margin(TextBlock("a"), 10, 4);
  auto* b = HAlign(TextBlock("b"), OAllinea::Fine);
  Children(s, {a, b});
  s->resize(200, 100);
  s->show();
  QApplication::processEvents();
  EXPECT_EQ(a->geometry().left(), 10);
  EXPECT_EQ(a->geometry().top(), 4);
  EXPECT_EQ(a->geometry().width(), 180);
  EXPECT_EQ(b->geometry().right(), 199);
  EXPECT_EQ(b->geometry().top(), a->geometry().bottom() + 1 + 4 + 5);
  delete s;
}

TEST(OAva, DueClicDueAzioni) {
  QPushButton b;
  int uno = 0, due = 0;
  OnClick(OnClick(&b, [&] { ++uno; }), [&] { ++due; });
  QTest::mouseClick(&b, Qt::LeftButton);
  QTest::mouseClick(&b, Qt::LeftButton);
  EXPECT_EQ(uno, 2);
  EXPECT_EQ(due, 2);
}

TEST(OAva, RisorsaSegueIlTema) {
  VelTheme::Applica(VelTema::Chiaro);
  QLabel l;
  Resource(&l, OProprieta::Primo, "VelTesto");
  EXPECT_EQ(l.palette().color(QPalette::WindowText), QColor(0x1E, 0x2A, 0x36));
  VelTheme::Applica(VelTema::Scuro);
  EXPECT_EQ(l.palette().color(QPalette::WindowText), QColor(0xE8, 0xEA, 0xED));
  OBordo carta;
  Resource(&carta, OProprieta::Sfondo, "VelPannello");
  VelTheme::Applica(VelTema::Chiaro);
  EXPECT_EQ(l.palette().color(QPalette::WindowText), QColor(0x1E, 0x2A, 0x36));
  EXPECT_EQ(Brush("#30C0E0").color(), VelTheme::Accento);
}

// A style sheet anywhere above a control, or on it, must not pin the palette it was polished with.
TEST(Tema, SottoUnoStyleSheetSegueIlCambio) {
  VelTheme::Applica(VelTema::Chiaro);
  QWidget contenitore;
  contenitore.setStyleSheet("QSplitter::handle { background: transparent; }");
  auto* dentro = new QPushButton("Dentro", &contenitore);
  auto* proprio = new QPushButton("Proprio", &contenitore);
  proprio->setStyleSheet("padding: 1px 8px;");
  contenitore.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&contenitore));
  for (VelTema t : {VelTema::Scuro, VelTema::Chiaro}) {
    VelTheme::Applica(t);
    const bool scuro = t == VelTema::Scuro;
    for (QWidget* w :
         {static_cast<QWidget*>(&contenitore), static_cast<QWidget*>(dentro), static_cast<QWidget*>(proprio)}) {
      EXPECT_EQ(w->palette().color(QPalette::Window), VelTheme::Colore("VelSfondo", scuro))
          << w->metaObject()->className();
      EXPECT_EQ(w->palette().color(QPalette::ButtonText), VelTheme::Colore("VelTesto", scuro))
          << w->metaObject()->className();
    }
  }
}

TEST(Tema, NomiECiclo) {
  struct Caso {
    int t;
    const char* nome;
    VelTema dopo;
  };
  for (const Caso& c : {Caso{0, "Automatico", VelTema::Chiaro}, Caso{1, "Chiaro", VelTema::Scuro},
                        Caso{2, "Scuro", VelTema::Automatico}, Caso{7, "Automatico", VelTema::Automatico},
                        Caso{-1, "Automatico", VelTema::Automatico}}) {
    EXPECT_EQ(VelTheme::Nome(VelTema(c.t)), c.nome);
    EXPECT_EQ(VelTheme::Successivo(VelTema(c.t)), c.dopo);
  }
  QBrush a = VelTheme::SfumaturaPulsante(), b = VelTheme::SfumaturaPulsante();
  EXPECT_NE(a.gradient(), b.gradient());
  EXPECT_EQ(a.gradient()->stops(), b.gradient()->stops());
}

TEST(Tema, NomiTradottiDalleTabelleDelKit) {
  // The kit's tables live in a nested module folder: they must be in the program too.
  VelLingua::Imposta("en");
  EXPECT_EQ(VelTheme::Nome(VelTema::Scuro), "Dark");
  VelLingua::Imposta("ar");
  EXPECT_EQ(VelTheme::Nome(VelTema::Chiaro), "فاتح");
  VelLingua::Imposta("it");
  EXPECT_EQ(VelTheme::Nome(VelTema::Chiaro), "Chiaro");
}

TEST(Tema, AutomaticoSegueIlSistema) {
  VelTheme::ImpostaPreferenzaSistema(true);
  VelTheme::Applica(VelTema::Scuro);
  VelTheme::Applica(VelTema::Automatico);
  EXPECT_TRUE(VelTheme::Scuro());
  VelTheme::ImpostaPreferenzaSistema(false);
  EXPECT_FALSE(VelTheme::Scuro());
  VelTheme::Applica(VelTema(9));
  EXPECT_FALSE(VelTheme::Scuro());
  VelTheme::ImpostaPreferenzaSistema(std::nullopt);
  VelTheme::Applica(VelTema::Chiaro);
}

TEST(Tema, DaUnAltroThreadSulThreadDellInterfaccia) {
  VelTheme::Applica(VelTema::Chiaro);
  std::thread([] { VelTheme::Applica(VelTema::Scuro); }).join();
  EXPECT_FALSE(VelTheme::Scuro());  // not yet: it waits for the UI thread
  QApplication::processEvents();
  EXPECT_TRUE(VelTheme::Scuro());
  VelTheme::Applica(VelTema::Chiaro);
}

}  // namespace
}  // namespace vel::ui
