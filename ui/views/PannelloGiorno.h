#pragma once
// One day column of the hour grid: lines across the column and event chips placed by their start
// and end at 0.8 pixels a minute; chips whose times overlap share the width side by side.
#include <QWidget>
#include <vector>

namespace vel::ui {

class PannelloGiorno : public QWidget {
 public:
  static constexpr double kPixelPerMinuto = 0.8;
  static constexpr int kAltezza = 1152;  // a day

  // What the panel keeps for each child.
  struct Voce {
    double Minuti = 0;  // start, minutes from midnight
    double Fine = 0;    // end (events only)
    bool Linea = false;
    int AltezzaLinea = 1;
  };

  explicit PannelloGiorno(QWidget* parent = nullptr);
  // The child becomes the panel's; an event needs Fine >= Minuti.
  void AggiungiEvento(QWidget* figlio, double minuti, double fine);
  void AggiungiLinea(QWidget* figlio, double minuti);
  const Voce* VoceDi(const QWidget* figlio) const;

  // The rectangles of the children, in their order, for a column `larghezza` wide.
  static std::vector<QRectF> Disponi(const std::vector<Voce>& voci, double larghezza);

  QSize sizeHint() const override { return {0, kAltezza}; }
  QSize minimumSizeHint() const override { return {0, kAltezza}; }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void Sistema();
  std::vector<std::pair<QWidget*, Voce>> figli_;
};

}  // namespace vel::ui
