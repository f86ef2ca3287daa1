#pragma once
// A generated calendar root for the benchmark and the tests that check the fast views against a
// plain expansion: events in ten calendars, all at 09:00 on their day, a tenth of them weekly
// series of 30 with an excluded date and a moved occurrence.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "calendar/store/OCalJson.h"

namespace vel::prova {

inline std::string EventoGenerato(int k) {
  const std::string n = std::to_string(k);
  const int giorno = 1 + k % 28, mese = 1 + (k / 28) % 12;
  char data[16];
  std::snprintf(data, sizeof data, "2024%02d%02d", mese, giorno);
  std::string t = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Folvane//Velmaris//IT\r\nBEGIN:VEVENT\r\nUID:" + n +
                  "@velmaris\r\nDTSTAMP:20240101T080000Z\r\nDTSTART;TZID=Europe/Rome:" + data +
                  "T090000\r\nDTEND;TZID=Europe/Rome:" + data + "T100000\r\nSUMMARY:Riunione di progetto " + n +
                  "\r\nLOCATION:Sala " + std::to_string(k % 40) + "\r\n";
  if (k % 10 == 0) {
    t += "RRULE:FREQ=WEEKLY;COUNT=30\r\nEXDATE;TZID=Europe/Rome:" + std::string(data) + "T090000\r\nEND:VEVENT\r\n";
    t += "BEGIN:VEVENT\r\nUID:" + n + "@velmaris\r\nRECURRENCE-ID;TZID=Europe/Rome:" + std::string(data) +
         "T090000\r\nDTSTART;TZID=Europe/Rome:" + data + "T110000\r\nSUMMARY:Spostata " + n + "\r\n";
  }
  return t + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// Writes `eventi` events into ten calendars "Calendario 0" … "Calendario 9" below `radice`, files
// written directly (no flush per file).
inline void ScriviEventiGenerati(const std::filesystem::path& radice, int eventi) {
  for (int c = 0; c < 10; ++c) {
    OCalCalendario cal;
    cal.Nome = "Calendario " + std::to_string(c);
    const std::filesystem::path d = radice / ("Calendario " + std::to_string(c));
    std::filesystem::create_directories(d);
    std::ofstream(d / ".ocal", std::ios::binary) << OCalJson::Scrivi(cal);
    for (int k = c; k < eventi; k += 10)
      std::ofstream(d / (std::to_string(k) + "@velmaris.ics"), std::ios::binary) << EventoGenerato(k);
  }
}

}  // namespace vel::prova
