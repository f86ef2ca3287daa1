#pragma once
// Outside text made safe to paint: control and bidirectional-override characters dropped, so a
// remote name can neither break a line nor reorder what is painted around it; and values of any
// size shown at a bounded cost.
#include <QString>
#include <memory>
#include <string>
#include <string_view>

class QLabel;
class QMenu;

namespace vel::ui {

struct OTestoMostrabile {
  // One line, not longer than a row can show; tabs and line breaks become blanks.
  static QString Riga(const std::string& testo);
  // One line in an isolate of its own: it keeps its direction and leaves the surrounding text alone.
  static QString Isolata(const std::string& testo);
  // A text of several lines: line breaks and tabs kept, other controls dropped.
  static QString Testo(const std::string& testo);
  static bool Vietato(char32_t c);

  // The head of a value a label wraps: each line cut at `massimo` UTF-16 units (never inside a
  // pair) with "…", and no more than `righe` lines. Only that much of the text is ever decoded,
  // so a header of megabytes costs what a short one does.
  static QString Limitato(std::string_view testo, qsizetype massimo, int righe = 1);
  // Shows the head of `intero` in `l` and keeps the whole: the label's menu copies all of it.
  static void Mostra(QLabel* l, const std::string& intero, qsizetype massimo, int righe = 1);
  // The whole value last given to Mostra.
  static QString Intero(const QLabel* l);
  // The label's menu: copy the selection, copy the whole value.
  static std::unique_ptr<QMenu> MenuValore(QLabel* l);
};

}  // namespace vel::ui
