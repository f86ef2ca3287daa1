// The main window's frame and the about window, driven with the mouse and the keyboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "core/VelInfo.h"
#include "ui/AboutWindow.h"
#include "ui/kit/OControlli.h"
#include "ui/kit/VelTasti.h"
#include "ui/main/MainWindow.h"
#include "ui/main/tests/BancoFinestra.h"

namespace vel::ui {
namespace {

// Returns the last visible top-level widget of that type, or null. A closed window that still
// exists is skipped by the visibility test.
template <class T>
T* Visibile() {
  T* trovato = nullptr;
  for (auto* w : QApplication::topLevelWidgets())
    if (auto* x = dynamic_cast<T*>(w); x && x->isVisible()) trovato = x;
  return trovato;
}

// Captions are compared without the mnemonic mark, so callers write the text as it is read on
// screen. Null if no button matches.
QPushButton* Bottone(QWidget* w, const QString& testo) {
  for (auto* b : w->findChildren<QPushButton*>())
    if (b->text().remove('&') == testo) return b;
  return nullptr;
}

TEST(Finestre, InformazioniETastiRapidi) {
  prova::BancoFinestra b;
  MainWindow& m = b.Apri();
  EXPECT_EQ(MainWindow::Corrente(), &m);
  EXPECT_EQ(m.windowTitle().toStdString(), "Velmaris " + VelInfo::Leggibile(VelInfo::Versione()));
  auto* info = m.findChild<OBottone*>("informazioni");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->accessibleName(), "Informazioni");
  QTest::mouseClick(info, Qt::LeftButton);
  auto* about = Visibile<AboutWindow>();
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->size(), QSize(420, 400));
  bool versione = false;
  // One label that starts with "Version" in Italian is enough; the rest of its text is left open,
  // so a new version number doesn't break the test.
  for (auto* l : about->findChildren<QLabel*>()) versione |= l->text().startsWith("Versione ");
  EXPECT_TRUE(versione);

  auto* tasti = Bottone(about, "Tasti rapidi…");
  ASSERT_NE(tasti, nullptr);
  QTest::mouseClick(tasti, Qt::LeftButton);
  QDialog* elenco = nullptr;
  for (auto* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == "Tasti rapidi") elenco = d;
  ASSERT_NE(elenco, nullptr);
  EXPECT_EQ(elenco->width(), 520);
  int righe = 0;
  // Counts matches between labels and shortcuts: two shortcuts with the same text would both count
  // for one label, hence a minimum and not an exact number.
  for (auto* l : elenco->findChildren<QLabel*>())
    for (const auto& t : VelTasti::Elenco()) righe += l->text().toStdString() == VelTasti::Testo(t.Gesto);
  EXPECT_GE(righe, 22);
  // Becomes null if closing the dialog deletes it, so the check further down can accept both a
  // hidden dialog and a deleted one.
  QPointer<QDialog> vivo = elenco;
  QTest::keyClick(elenco, Qt::Key_Escape);
  QApplication::processEvents();
  // processEvents does not carry out deferred deletions, so they are delivered explicitly here.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(!vivo || !vivo->isVisible());

  QTest::mouseClick(Bottone(about, "Chiudi"), Qt::LeftButton);
  EXPECT_FALSE(about->isVisible());
  m.Stato("Ricevute 3 mail");
  EXPECT_EQ(m.BarraStato()->text(), "Ricevute 3 mail");
}

}  // namespace
}  // namespace vel::ui
