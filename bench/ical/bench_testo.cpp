// Reading and writing a generated calendar of 10,000 events (about 2.5 MB, one VTIMEZONE, a fifth
// of the events recurring) through the iCalendar text layer.
#include <benchmark/benchmark.h>

#include <string>

#include "calendar/ical/OICal.h"

namespace {

std::string Calendario(int eventi) {
  std::string t =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Folvane//Velmaris//IT\r\nBEGIN:VTIMEZONE\r\nTZID:Europe/Rome\r\n"
      "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\nDTSTART:19700329T020000\r\n"
      "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\nBEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\n"
      "TZOFFSETTO:+0100\r\nTZNAME:CET\r\nDTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
      "END:STANDARD\r\nEND:VTIMEZONE\r\n";
  for (int k = 0; k < eventi; ++k) {
    const std::string n = std::to_string(k);
    const std::string giorno = std::to_string(10 + k % 18);
    t += "BEGIN:VEVENT\r\nUID:" + n + "-5f0c8e2a@velmaris\r\nDTSTAMP:20240101T080000Z\r\n";
    t += "DTSTART;TZID=Europe/Rome:202403" + giorno + "T090000\r\nDTEND;TZID=Europe/Rome:202403" + giorno +
         "T100000\r\n";
    t += "SUMMARY:Riunione di progetto numero " + n + "\\, sala grande\r\n";
    t += "DESCRIPTION:Avanzamento\\, rischi\\nscadenze\r\n";
    if (k % 5 == 0) t += k % 15 == 0 ? "RRULE:FREQ=WEEKLY;COUNT=20;BYDAY=MO,WE\r\n" : "RRULE:FREQ=DAILY;INTERVAL=2\r\n";
    t += "END:VEVENT\r\n";
  }
  return t + "END:VCALENDAR\r\n";
}

void LeggiCalendario(benchmark::State& st) {
  const std::string t = Calendario(int(st.range(0)));
  for (auto _ : st) {
    auto albero = vel::OICal::Analizza(t);
    benchmark::DoNotOptimize(albero);
  }
  st.SetBytesProcessed(int64_t(t.size() * st.iterations()));
}
BENCHMARK(LeggiCalendario)->Arg(10000)->Unit(benchmark::kMillisecond);

void ScriviCalendario(benchmark::State& st) {
  const auto albero = vel::OICal::Analizza(Calendario(int(st.range(0))));
  size_t byte = 0;
  for (auto _ : st) {
    auto t = vel::OICal::Scrivi(albero.at(0));
    byte += t.size();
    benchmark::DoNotOptimize(t);
  }
  st.SetBytesProcessed(int64_t(byte));
}
BENCHMARK(ScriviCalendario)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
