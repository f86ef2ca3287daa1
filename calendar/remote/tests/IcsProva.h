#pragma once
// A one-event iCalendar text for the remote calendar tests.
#include <string>

namespace vel::prova {

inline std::string Ics(const std::string& uid, const std::string& titolo) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Prova//IT\r\nBEGIN:VEVENT\r\nUID:" + uid +
         "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20260110T090000Z\r\nDTEND:20260110T100000Z\r\nSUMMARY:" + titolo +
         "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

}  // namespace vel::prova
