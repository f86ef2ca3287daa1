/*
 * Checks the shared window helpers: panels, Qt's texts in the interface language, tooltips,
 * remembered window placements, SVG paths, icon buttons and the log. VelUi works on one state
 * pointer for the process, so the placement tests put their own state in and give the former one
 * back. The widgets need a running QApplication.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "core/records/VelStatoUi.h"
#include "ui/kit/OAva.h"
#include "ui/kit/OLogKit.h"
#include "ui/kit/VelIcone.h"
#include "ui/kit/VelUi.h"

namespace vel::ui {
namespace {

TEST(VelUi, PannelloConESenzaDestra) {
  auto* senza = VelUi::Pannello("Titolo", new QWidget);
  auto* con = VelUi::Pannello("Titolo", new QWidget, new QLabel("x"));
  // Counts the items of the header row, reached as the first widget in the layout of the card's
  // body. The optional right-hand widget adds one item, from 2 to 3.
  auto testa = [](OBordo* carta) {
    auto* corpo = carta->Figlio();
    return corpo->layout()->itemAt(0)->widget()->layout()->count();
  };
  EXPECT_EQ(testa(senza), 2);
  EXPECT_EQ(testa(con), 3);
  EXPECT_EQ(senza->Raggio(), 8);
  // The panels have no parent, so the test must delete them; their children go with them.
  delete senza;
  delete con;
}

// Qt's standard buttons and dialogs speak the interface language; a later language replaces the
// earlier one instead of stacking under it.
TEST(VelUi, TestiDiQtNellaLingua) {
  struct {
    const char* lingua;
    const char* annulla;
  } casi[] = {{"it", "Annulla"}, {"ar", "ألغِ"},        {"de", "Abbrechen"}, {"fr", "Annuler"}, {"es", "Cancelar"},
              {"ru", "Отмена"},  {"ja", "キャンセル"}, {"zh-Hans", "取消"}, {"en", "Cancel"}};
  for (const auto& c : casi) {
    EXPECT_TRUE(VelUi::LinguaQt(c.lingua)) << c.lingua;
    QDialogButtonBox pulsanti(QDialogButtonBox::Cancel);
    EXPECT_EQ(pulsanti.button(QDialogButtonBox::Cancel)->text().remove('&').toStdString(), c.annulla) << c.lingua;
  }
  EXPECT_FALSE(VelUi::LinguaQt(""));
  EXPECT_EQ(QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text(), "Cancel");
}

TEST(VelUi, NomeEScorciatoia) {
  QWidget w;
  VelIcone::ImpostaNome(&w, "Nuovo", std::string("Ctrl+N"));
  EXPECT_EQ(w.toolTip(), "Nuovo  (Ctrl+N)");
  EXPECT_EQ(w.accessibleName(), "Nuovo");
  VelIcone::ImpostaNome(&w, "Ricevi", std::nullopt);
  EXPECT_EQ(w.toolTip(), "Ricevi");
}

class Ricorda : public ::testing::Test {
 protected:
  void SetUp() override {
    // The state in use is put back in TearDown, since VelUi would otherwise keep a pointer to a
    // member of a destroyed fixture.
    prima_ = VelUi::Stato();
    VelUi::ImpostaStato(&stato_);
  }
  void TearDown() override { VelUi::ImpostaStato(prima_); }
  VelStatoUi stato_;
  VelStatoUi* prima_ = nullptr;
};

TEST_F(Ricorda, SchermoPersoEMisuraMinima) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // The saved left edge lies 5000 pixels beyond the screen, as after a second monitor is removed.
  stato_.Finestre->Imposta("lettura", VelFinestra{area.right() + 5000, 10, 900, 700, false});
  {
    QWidget w;
    w.setMinimumSize(300, 200);
    VelUi::Ricorda(&w, "lettura");
    EXPECT_TRUE(area.contains(QRect(w.pos(), w.size())));  // brought back on the first screen
    // The width is limited to nine tenths of the screen, with one pixel for rounding: on an area
    // 800 wide, the saved 900 must come down to 721 or less.
    EXPECT_LE(w.width(), int(area.width() * 0.9) + 1);
  }
  // A saved 50 by 40 is below the widget's minimum, so the minimum wins.
  stato_.Finestre->Imposta("lettura", VelFinestra{area.x() + 10, area.y() + 10, 50, 40, false});
  QWidget w;
  w.setMinimumSize(300, 200);
  VelUi::Ricorda(&w, "lettura");
  EXPECT_EQ(w.size(), QSize(300, 200));
}

TEST_F(Ricorda, ChiusuraNormaleEMassimizzata) {
  {
    QWidget w;
    VelUi::Ricorda(&w, "principale");
    w.resize(640, 480);
    w.move(20, 30);
    w.show();
    w.close();
  }
  const VelFinestra* f = stato_.Finestre->Trova("principale");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->L, 640);
  EXPECT_EQ(f->A, 480);
  EXPECT_FALSE(f->Massimizzata);
  {
    QWidget w;
    VelUi::Ricorda(&w, "principale");
    w.showMaximized();
    // Lets pending window events arrive before the close.
    QApplication::processEvents();
    w.close();
  }
  // Looked up again, because the second window has been closed in the meantime.
  f = stato_.Finestre->Trova("principale");
  EXPECT_TRUE(f->Massimizzata);
  EXPECT_EQ(f->L, 640);  // the normal rectangle of before
  {
    // Here no placement was stored before, and the maximized state must still be remembered.
    QWidget w;
    VelUi::Ricorda(&w, "nuova");
    w.resize(500, 400);
    w.showMaximized();
    QApplication::processEvents();
    w.close();
  }
  EXPECT_TRUE(stato_.Finestre->Trova("nuova")->Massimizzata);
}

TEST(Icone, PercorsiSvg) {
  struct Caso {
    const char* d;
    QRectF atteso;
  };
  // The cases cover relative commands, commas and blanks as separators, a minus sign that starts a
  // new number, and further pairs after M read as lines. S and T mirror the previous control
  // point: in the last path Q has its control at y 24 and peaks at 12, T mirrors it to -24 and
  // reaches -12, hence a height of 24.
  for (const Caso& c :
       {Caso{"M2 2 L22 2 L22 22 Z", {2, 2, 20, 20}}, Caso{"m2 2 h10 v5 h-10z", {2, 2, 10, 5}},
        Caso{"M4 4 20 4 20 8", {4, 4, 16, 4}}, Caso{"M12 2a10 10 0 1 0 0 20a10 10 0 1 0 0-20z", {2, 2, 20, 20}},
        Caso{"M2,12 C2,2 22,2 22,12 S22,22 12,22", {2, 4.5, 20, 17.5}},
        Caso{"M0 0 Q12 24 24 0 T48 0", {0, -12, 48, 24}}}) {
    QRectF r = VelIcone::Percorso(c.d).boundingRect();
    EXPECT_NEAR(r.left(), c.atteso.left(), 0.6) << c.d;
    EXPECT_NEAR(r.top(), c.atteso.top(), 0.6) << c.d;
    EXPECT_NEAR(r.width(), c.atteso.width(), 0.6) << c.d;
    EXPECT_NEAR(r.height(), c.atteso.height(), 0.6) << c.d;
  }
  // Broken data ends the path where it breaks, never more.
  EXPECT_EQ(VelIcone::Percorso("M2 2 L10 10 L x 3").elementCount(), 2);
  EXPECT_TRUE(VelIcone::Percorso("").isEmpty());
  EXPECT_TRUE(VelIcone::Percorso("garbage").isEmpty());
  // 1e400 does not fit in a double, so the move has no valid point and no path begins.
  EXPECT_TRUE(VelIcone::Percorso("M 1e400 2").isEmpty());
  auto* b = VelIcone::Pulsante(
      "M2 2h20v20h-20z", "Ricevi", [] {}, std::string("F5"));
  EXPECT_EQ(b->size(), QSize(34, 34));
  EXPECT_EQ(b->toolTip(), "Ricevi  (F5)");
  delete b;
}

TEST(LogKit, RigaESoglia) {
  // The milliseconds are padded to three digits, so 7 is written 007, and level 2 is written INF.
  zefra::OLogEntry e{*ODataOra::Da(2025, 2, 4, 9, 5, 3, 7, ODataOraTipo::Locale), 2, 12, "x", 1};
  EXPECT_EQ(e.ToString(), "2025-02-04 09:05:03.007 INF [12] x");
  EXPECT_EQ(zefra::OLogEntry::Tag(4), "TRC");
  EXPECT_EQ(zefra::OLogEntry::Tag(9), "TRC");
  zefra::OLog::Info("prima");
  // The log is shared by the whole process, so the test compares with the latest entry instead of
  // expecting a fixed number.
  auto prima = zefra::OLog::Ultima();
  zefra::OLog::Add(3, "debug");
  EXPECT_EQ(zefra::OLog::Ultima().Sequence, prima.Sequence);  // dropped, no number taken
  // A null second argument still leaves the colon and the blank after the message.
  zefra::OLog::Error("stampa fallita", nullptr);
  EXPECT_EQ(zefra::OLog::Ultima().Message, "stampa fallita: ");
  EXPECT_EQ(zefra::OLog::Ultima().Sequence, prima.Sequence + 1);
}

}  // namespace
}  // namespace vel::ui
