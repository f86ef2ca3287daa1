#pragma once
// The colours of labels: a chip's opaque and light colour, the tint of a labelled row, and the
// chips of a row in the order of the label definitions. Made once per colour and shared by every
// row; a colour text that does not parse is the neutral grey.
#include <QColor>
#include <optional>
#include <string>
#include <vector>

#include "core/records/VelRegola.h"

namespace vel::ui {

class VelColoriEtichette {
 public:
  static constexpr const char* kNeutro = "#868E96";
  struct Coppia {
    QColor Opaco, Leggero;
    bool operator==(const Coppia&) const = default;
  };
  struct Chip {
    std::string Nome;
    Coppia Colori;
    bool operator==(const Chip&) const = default;
  };
  static Coppia Pennelli(const std::string& colore);
  // None for a row without labels; alpha 72 when selected, 26 otherwise.
  static std::optional<QColor> TintaRiga(const std::vector<std::string>& etichette, bool selezionata,
                                         const std::vector<VelEtichetta>& definizioni);
  static std::vector<Chip> Della(const std::vector<std::string>& etichette,
                                 const std::vector<VelEtichetta>& definizioni);
};

}  // namespace vel::ui
