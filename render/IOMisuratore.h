#pragma once
// What the layout asks of fonts and images. The layout never touches either directly.
#include <string>
#include <string_view>
#include <utility>

#include "render/OStile.h"

namespace vel {

struct OMisuraImmagine {
  bool Disponibile = false;
  double L = 0, A = 0;
};

class IOMisuratore {
 public:
  virtual ~IOMisuratore() = default;
  // Width of a text (already shaped, in visual order) including trailing blanks.
  virtual double Larghezza(std::string_view testo, const OStile& stile) = 0;
  // Distance from the top of a line box of the style to its baseline.
  virtual double Ascendente(const OStile& stile) = 0;
  // Height of a line box of `line-height: normal`: ascent + descent + line gap of the style's
  // face, widened by the fallback faces that the glyphs of `testo` (may be empty) come from.
  virtual double AltezzaRigaNormale(const OStile& stile, std::string_view testo) = 0;
  // Above and below the baseline, what the glyphs of `testo` in the style take (a normal line
  // adds the line gap to them); by default the ascent and the rest of a normal line.
  virtual std::pair<double, double> AreaTesto(const OStile& stile, std::string_view testo) {
    const double a = Ascendente(stile);
    return {a, AltezzaRigaNormale(stile, testo) - a};
  }
  virtual OMisuraImmagine Immagine(const std::string& sorgente) = 0;
};

}  // namespace vel
