// The day-and-time picker with an injected clock, driven through its real boxes and buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "ui/windows/ScegliDataOra.h"

namespace vel::ui {
namespace {

ODataOra Il(int a, int m, int g, int h, int min, int s = 0) {
  return *ODataOra::Da(a, m, g, h, min, s, 0, ODataOraTipo::Locale);
}
const ODataOra kAdesso = Il(2027, 5, 10, 8, 0);

std::optional<ODataOra> Prova(ODataOra giorno, const std::string& ora, std::string* errore = nullptr) {
  QWidget proprietario;
  QPointer<ScegliDataOra> d = new ScegliDataOra(
      &proprietario, giorno, [] { return kAdesso; }, OFusiOrari::Utc());
  d->Completa();
  d->CasellaOra()->setText(QString::fromStdString(ora));
  QTest::keyClick(d->CasellaOra(), Qt::Key_Return);
  std::optional<ODataOra> r = d->Scelta();
  if (errore) *errore = d->Errore()->isVisible() ? d->Errore()->text().toStdString() : "";
  // Confirmed, it leaves by itself.
  EXPECT_EQ(d->isVisible(), !r);
  delete d.data();
  return r;
}

TEST(ScegliDataOra, FormeDellOra) {
  const ODataOra domani = Il(2027, 5, 11, 8, 0);
  for (const char* t : {"0830", "8.30", "8:30", "08:30", " 08:30 "}) {
    auto r = Prova(domani, t);
    ASSERT_TRUE(r) << t;
    EXPECT_EQ(*r, Il(2027, 5, 11, 8, 30)) << t;
  }
  for (const char* t : {"8:5", "830", "24:00", "08:30:00", "8:60", "", "ab:cd", "-1:30"}) {
    std::string errore;
    EXPECT_FALSE(Prova(domani, t, &errore)) << t;
    EXPECT_EQ(errore, "Scrivi l'ora come 08:30.") << t;
  }
}

TEST(ScegliDataOra, AlmenoUnMinutoAvanti) {
  std::string errore;
  EXPECT_FALSE(Prova(kAdesso, "08:01", &errore));
  EXPECT_EQ(errore, "Scegli un'ora futura.");
  EXPECT_FALSE(Prova(kAdesso, "07:00", &errore));
  EXPECT_EQ(Prova(kAdesso, "08:02"), Il(2027, 5, 10, 8, 2));
  EXPECT_EQ(Prova(Il(2027, 5, 11, 0, 0), "08:01"), Il(2027, 5, 11, 8, 1));
}

TEST(ScegliDataOra, OraLegaleDelFuso) {
  auto roma = OFusiOrari::Trova("Europe/Rome");
  ASSERT_TRUE(roma);
  // 02:30 on the last Sunday of March does not exist there: it becomes 03:30.
  EXPECT_EQ(ScegliDataOra::Normalizza(Il(2027, 3, 28, 2, 30), *roma), Il(2027, 3, 28, 3, 30));
  // 02:30 on the last Sunday of October happens twice: the clock time stays (the earlier instant).
  EXPECT_EQ(ScegliDataOra::Normalizza(Il(2027, 10, 31, 2, 30), *roma), Il(2027, 10, 31, 2, 30));
  EXPECT_EQ(ScegliDataOra::Normalizza(Il(2027, 6, 1, 2, 30), *roma), Il(2027, 6, 1, 2, 30));
}

ScegliDataOra* Aperto(QWidget& proprietario) {
  for (auto* d : proprietario.findChildren<ScegliDataOra*>())
    if (d->isVisible()) return d;
  return nullptr;
}

TEST(ScegliDataOra, ChiusoSenzaConfermaNonDaNiente) {
  QWidget proprietario;
  proprietario.show();
  for (int modo = 0; modo < 3; ++modo) {
    auto t = ScegliDataOra::Chiedi(&proprietario, Il(2099, 1, 1, 8, 0));
    ScegliDataOra* d = Aperto(proprietario);
    ASSERT_NE(d, nullptr);
    // Monday first, no day before today.
    EXPECT_EQ(d->CasellaData()->calendarWidget()->firstDayOfWeek(), Qt::Monday);
    EXPECT_EQ(d->CasellaData()->minimumDate(), QDate::currentDate());
    EXPECT_EQ(d->CasellaOra()->text(), "08:00");
    if (modo == 0) d->close();
    else if (modo == 1) QTest::mouseClick(d->findChild<QPushButton*>("annulla"), Qt::LeftButton);
    else QTest::keyClick(d->CasellaOra(), Qt::Key_Escape);
    for (int i = 0; i < 200 && !t.Finito(); ++i) QTest::qWait(5);
    ASSERT_TRUE(t.Finito()) << modo;
    EXPECT_FALSE(t.Risultato()) << modo;
  }
  auto t = ScegliDataOra::Chiedi(&proprietario, Il(2099, 1, 1, 8, 0));
  auto* d = Aperto(proprietario);
  ASSERT_NE(d, nullptr);
  auto* programma = d->findChild<QPushButton*>("programma");
  ASSERT_NE(programma, nullptr);
  QTest::mouseClick(programma, Qt::LeftButton);
  for (int i = 0; i < 200 && !t.Finito(); ++i) QTest::qWait(5);
  ASSERT_TRUE(t.Finito());
  EXPECT_EQ(t.Risultato(), Il(2099, 1, 1, 8, 0));
}

}  // namespace
}  // namespace vel::ui
