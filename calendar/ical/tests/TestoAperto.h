#pragma once
// iCalendar text with its folded lines joined, for tests that look for whole content lines.
#include <string>

namespace vel::prova {

inline std::string Aperto(const std::string& testo) {
  std::string s;
  for (size_t i = 0; i < testo.size(); ++i) {
    if (testo.compare(i, 3, "\r\n ") == 0) i += 2;
    else s += testo[i];
  }
  return s;
}

}  // namespace vel::prova
