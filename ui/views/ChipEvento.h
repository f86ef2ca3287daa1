#pragma once
// An event chip: one line of plain text on the calendar's colour. The text is elided, never cut; when
// the time and the title do not fit, the title comes first; each part keeps its own direction.
// With a drop function the chip can be dragged: past 6 pixels it turns pale and names the target;
// a release there moves the event, a click opens it; losing the pointer moves nothing.
#include <QColor>
#include <QLabel>
#include <functional>
#include <optional>
#include <string>

#include "calendar/VelCalendario.h"

namespace vel::ui {

class ChipEvento : public QLabel {
 public:
  // `ora` may be empty (all-day chips, search results); text() is the time, a blank and the title.
  // From the pointer's global position to the occurrence's new start, or none (no target there).
  using Rilascio = std::function<std::optional<ODataOra>(const QPointF& globale)>;
  ChipEvento(const std::string& ora, const std::string& titolo, const VelOccorrenza& o, int dimensione,
             std::function<void(const VelOccorrenza&)> apri, Rilascio rilascio = {},
             std::function<void(const VelOccorrenza&, ODurata)> sposta = {});
  bool Trascinando() const { return trascinando_; }
  const VelOccorrenza& Occorrenza() const { return occorrenza_; }
  // What a chip `larghezza` pixels wide draws (before eliding: the order and the isolation).
  QString Visibile(int larghezza) const;
  // One line high; the width comes from the grid (the text is elided to it), so no text is measured.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // Search results: the text alone, on the view's background.
  void SenzaSfondo();
  // Where the text goes: inside the box, past the colour stripe on the leading side.
  QRect RettangoloTesto() const;
  const QColor& Striscia() const { return striscia_; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void Riposa();  // back to idle: opacity, cursor and label as they were
  // With `entra`: set when the whole text was measured and fits.
  QString Visibile(int larghezza, bool* entra) const;
  std::optional<ODataOra> bersaglio_;
  bool premuto_ = false, trascinando_ = false;
  QPointF pressione_;
  QString ora_, titolo_;
  VelOccorrenza occorrenza_;
  std::function<void(const VelOccorrenza&)> apri_;
  Rilascio rilascio_;
  std::function<void(const VelOccorrenza&, ODurata)> sposta_;
  static constexpr int kStriscia = 3, kImbottitura = 5;
  QColor sfondo_, striscia_;
  // The last elided text, for the width and text it was made for.
  int larghezzaTagliata_ = -1;
  bool tagliatoTrascinando_ = false;
  QString sorgenteTagliata_, tagliato_;
};

}  // namespace vel::ui
