// Calendar reminders in the main window on a fixed clock over a real calendar service: two due in
// one check give one sound, two notifications and two pop-ups; a later check does not repeat them;
// a snoozed one returns at its time; a click on a reminder's notification of another run does nothing.
#include <gtest/gtest.h>

#include <QMenu>
#include <QPushButton>

#include "calendar/VelCalendario.h"
#include "calendar/ical/OICal.h"
#include "core/Testi.h"
#include "core/tests/TestUtil.h"
#include "ui/main/OScheda.h"
#include "ui/main/tests/BancoFinestra.h"
#include "ui/views/CalendarioVista.h"
#include "ui/windows/EventoWindow.h"
#include "ui/windows/PromemoriaWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

namespace vel::ui {
namespace {

ODataOraOffset L(int g, int h, int mi, int s = 0) {
  const int64_t t = ODataOra::Da(2024, 5, g, h, mi, s)->Ticks;
  return {t, dataora::OffsetLocaleDaOrologioMinuti(t)};
}

void Serie(VelCalendario& cal, const std::string& id, const std::string& uid, const std::string& inizio, bool suono) {
  auto c = OICal::Analizza("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + uid +
                           "\r\nDTSTART:" + inizio + "\r\nBEGIN:VALARM\r\nACTION:" + (suono ? "AUDIO" : "DISPLAY") +
                           "\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
               .at(0);
  cal.Store.SalvaSerie(id, OCalendarStore::EventiConUid(c));
}

std::vector<std::string> Titoli() {
  std::vector<std::string> out;
  for (auto* p : PromemoriaWindow::Aperte())
    if (auto* t = p->findChild<QLabel*>("titolo")) out.push_back(t->text().toStdString());
  return out;
}

TEST(Promemoria, DueDovutiUnSuonoERinvio) {
  test::CartellaTemporanea tmp;
  VelCalendario cal(tmp.Percorso());
  const std::string id = cal.Calendari()[0].Id;
  Serie(cal, id, "Riunione", "20240510T100000", true);
  Serie(cal, id, "Pranzo", "20240510T100000", false);
  prova::BancoFinestra b;
  b.calendario = &cal;
  auto& w = b.Apri();
  ODataOraOffset adesso = L(10, 9, 45, 20);
  w.Orologio = [&adesso] { return adesso; };
  auto controlla = [&] {
    w.ControllaPromemoria();
    b.Quieta();
  };

  controlla();
  EXPECT_EQ(Titoli().size(), 2u);
  EXPECT_EQ(w.SuoniPromemoria(), 1) << "one sound for the check";
  EXPECT_EQ(w.PromemoriaNotificati().size(), 2u);

  // The next check, and one that catches up over the same day, show nothing again.
  adesso = L(10, 9, 45, 50);
  controlla();
  EXPECT_EQ(Titoli().size(), 2u);
  EXPECT_EQ(w.SuoniPromemoria(), 1);

  // Snoozed for the first duration offered: back at its time, not before, once.
  PromemoriaWindow* p = PromemoriaWindow::Aperte().front();
  std::string titolo = p->findChild<QLabel*>("titolo")->text().toStdString();
  QAction* primo = p->findChild<QPushButton*>("rimanda")->menu()->actions().front();
  const int minuti = Testi::Rimandi().front().second;
  primo->trigger();
  QApplication::processEvents();
  ASSERT_EQ(Titoli().size(), 1u);
  adesso = ODataOraOffset{adesso.Ticks + (minuti - 1) * kTicksPerMinuto, adesso.OffsetMinuti};
  controlla();
  EXPECT_EQ(Titoli().size(), 1u);
  adesso = ODataOraOffset{adesso.Ticks + kTicksPerMinuto, adesso.OffsetMinuti};
  controlla();
  auto t = Titoli();
  EXPECT_EQ(std::count(t.begin(), t.end(), titolo), 1) << titolo;
  EXPECT_EQ(t.size(), 2u);
  adesso = ODataOraOffset{adesso.Ticks + kTicksPerMinuto, adesso.OffsetMinuti};
  controlla();
  EXPECT_EQ(Titoli().size(), 2u);

  // A click data from an earlier run opens nothing.
  w.NotificaCliccata("Calendario|Altro|2020-01-01T10:00:00|0");
  QTest::qWait(50);
  EXPECT_EQ(Titoli().size(), 2u);
  for (auto* f : std::vector<PromemoriaWindow*>(PromemoriaWindow::Aperte())) f->close();
  QApplication::processEvents();
}

TEST(Promemoria, SenzaNotificheDiSistemaSoloIlRiquadro) {
  test::CartellaTemporanea tmp;
  VelCalendario cal(tmp.Percorso());
  Serie(cal, cal.Calendari()[0].Id, "Riunione", "20240510T100000", false);
  prova::BancoFinestra b;
  b.calendario = &cal;
  b.impostazioni.NotificheSistema(false);
  auto& w = b.Apri();
  w.Orologio = [] { return L(10, 9, 45, 20); };
  w.ControllaPromemoria();
  b.Quieta();
  EXPECT_EQ(Titoli(), std::vector<std::string>{"Riunione"});
  EXPECT_TRUE(w.PromemoriaNotificati().empty());
  EXPECT_EQ(w.SuoniPromemoria(), 0);
  for (auto* f : std::vector<PromemoriaWindow*>(PromemoriaWindow::Aperte())) f->close();
  QApplication::processEvents();
}

OScheda* Scheda(MainWindow& w, const std::string& etichetta) {
  for (auto* x : w.findChildren<QWidget*>())
    if (auto* s = dynamic_cast<OScheda*>(x); s && s->Etichetta() == etichetta) return s;
  return nullptr;
}

std::vector<EventoWindow*> Editor() {
  std::vector<EventoWindow*> out;
  for (auto* t : QApplication::topLevelWidgets())
    if (auto* e = dynamic_cast<EventoWindow*>(t); e && e->isVisible()) out.push_back(e);
  return out;
}

// The pop-up's "Apri" brings the calendar tab forward under the event's editor.
TEST(Promemoria, ApriPassaAllaSchedaCalendario) {
  test::CartellaTemporanea tmp;
  VelCalendario cal(tmp.Percorso());
  Serie(cal, cal.Calendari()[0].Id, "Riunione", "20240510T100000", false);
  prova::BancoFinestra b;
  b.calendario = &cal;
  b.impostazioni.NotificheSistema(false);
  auto& w = b.Apri();
  w.Orologio = [] { return L(10, 9, 45, 20); };
  w.ControllaPromemoria();
  b.Quieta();
  ASSERT_EQ(PromemoriaWindow::Aperte().size(), 1u);
  EXPECT_EQ(w.VistaCalendario(), nullptr) << "the view is made when first needed";
  PromemoriaWindow::Aperte().front()->findChild<QPushButton*>("apri")->click();
  ASSERT_NE(w.VistaCalendario(), nullptr);
  EXPECT_TRUE(Scheda(w, "Calendario")->Attivata());
  EXPECT_FALSE(Scheda(w, "Posta")->Attivata());
  EXPECT_TRUE(w.VistaCalendario()->isVisible());
  ASSERT_TRUE(prova::Finche([] { return Editor().size() == 1; }));
  for (auto* e : Editor()) e->close();
  QApplication::processEvents();
  // The mail tab brings the mail body back; the calendar tab shows the same view again.
  CalendarioVista* vista = w.VistaCalendario();
  QTest::mouseClick(Scheda(w, "Posta"), Qt::LeftButton);
  EXPECT_FALSE(vista->isVisible());
  QTest::mouseClick(Scheda(w, "Calendario"), Qt::LeftButton);
  EXPECT_EQ(w.VistaCalendario(), vista);
  EXPECT_TRUE(vista->isVisible());
  b.Quieta();
}

}  // namespace
}  // namespace vel::ui
