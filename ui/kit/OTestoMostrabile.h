#pragma once
// Outside text made safe to paint: control and bidirectional-override characters dropped, so a
// remote name can neither break a line nor reorder what is painted around it.
#include <QString>
#include <string>

namespace vel::ui {

struct OTestoMostrabile {
  // One line, not longer than a row can show; tabs and line breaks become blanks.
  static QString Riga(const std::string& testo);
  // One line in an isolate of its own: it keeps its direction and leaves the surrounding text alone.
  static QString Isolata(const std::string& testo);
  // A text of several lines: line breaks and tabs kept, other controls dropped.
  static QString Testo(const std::string& testo);
  static bool Vietato(char32_t c);
};

}  // namespace vel::ui
