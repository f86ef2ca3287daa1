#pragma once
// The body of the chat and newsgroup windows: a titled card filling the window, 12 from its
// edges, whose column scrolls when the window is too short for it.
#include <string_view>

class QScrollArea;
class QWidget;

namespace vel::ui {

// Returns the scrolling area, for bringing a part of the column into view.
QScrollArea* SchedaScorrevole(QWidget* finestra, std::string_view titolo, QWidget* colonna);

}  // namespace vel::ui
