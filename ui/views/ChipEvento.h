#pragma once
// An event chip: one line of plain text on the calendar's colour. The text is elided, never cut; when
// the time and the title do not fit, the title comes first; each part keeps its own direction.
#include <QLabel>
#include <functional>
#include <string>

#include "calendar/VelCalendario.h"

namespace vel::ui {

class ChipEvento : public QLabel {
 public:
  // `ora` may be empty (all-day chips, search results); text() is the time, a blank and the title.
  ChipEvento(const std::string& ora, const std::string& titolo, const VelOccorrenza& o, int dimensione,
             std::function<void(const VelOccorrenza&)> apri);
  const VelOccorrenza& Occorrenza() const { return occorrenza_; }
  // What a chip `larghezza` pixels wide draws (before eliding: the order and the isolation).
  QString Visibile(int larghezza) const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  QString ora_, titolo_;
  VelOccorrenza occorrenza_;
  std::function<void(const VelOccorrenza&)> apri_;
};

}  // namespace vel::ui
