#pragma once
// What the layout asks of fonts and images. The layout never touches either directly.
#include <string>
#include <string_view>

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
  virtual OMisuraImmagine Immagine(const std::string& sorgente) = 0;
};

}  // namespace vel
