#pragma once
// Helpers of the calendar window and view tests: local times, series written straight to the store,
// the editor and the question open over it.
#include <QApplication>
#include <QTest>
#include <string>

#include "calendar/VelCalendario.h"
#include "calendar/ical/OICal.h"
#include "ui/windows/EventoWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

namespace vel::prova {

inline ODataOra L(int a, int m, int g, int h = 0, int mi = 0, int s = 0) {
  return *ODataOra::Da(a, m, g, h, mi, s, 0, ODataOraTipo::Locale);
}

// One iCalendar series (VEVENTs) into a calendar, as a sync would leave it.
inline void Serie(VelCalendario& cal, const std::string& id, const std::string& corpo) {
  auto c = OICal::Analizza("BEGIN:VCALENDAR\r\n" + corpo + "END:VCALENDAR\r\n").at(0);
  cal.Store.SalvaSerie(id, OCalendarStore::EventiConUid(c));
}

inline ui::EventoWindow* Editor() {
  for (auto* w : QApplication::topLevelWidgets())
    if (auto* e = dynamic_cast<ui::EventoWindow*>(w); e && e->isVisible()) return e;
  return nullptr;
}

// The question or notice open over the editor or the view (not the editor itself).
inline ui::VelDialogo* Domanda() {
  for (auto* w : QApplication::topLevelWidgets())
    if (auto* d = dynamic_cast<ui::VelDialogo*>(w); d && d->isVisible() && !dynamic_cast<ui::EventoWindow*>(d))
      return d;
  return nullptr;
}

inline bool RispondiDomanda(const std::string& testo) {
  if (!Finche([] { return Domanda() != nullptr; }, 5000)) return false;
  auto* b = Bottone(Domanda(), testo);
  if (!b) return false;
  QTest::mouseClick(b, Qt::LeftButton);
  return true;
}

}  // namespace vel::prova
