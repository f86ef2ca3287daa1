#pragma once
// Paints a display list over any QPainter (a widget, a printer, a QImage), in list order.
#include <QPainter>
#include <vector>

#include "render/OHtmlImpaginato.h"
#include "render/OHtmlSelezione.h"
#include "render/view/OMisuratoreQt.h"

namespace vel {

class OPittore {
 public:
  static constexpr uint32_t kColoreSelezione = 0x603388FF;

  // Fills (0, 0, larghezza, altezza) with the page background, then paints every item and
  // the selection rectangles over them. Without a display list the area is painted white.
  static void Dipingi(QPainter& p, const OHtmlImpaginato* imp, OMisuratoreQt& m, double larghezza, double altezza,
                      const std::vector<ORiquadro>& selezione = {});
  static void Rettangolo(QPainter& p, const ORettangoloDisegno& r);
  static void Testo(QPainter& p, OMisuratoreQt& m, const std::string& testo, const OStile& s, double x, double y,
                    bool decora);
  static void Immagine(QPainter& p, OMisuratoreQt& m, const OImmagineDisegno& i);
  static void Ombra(QPainter& p, const OOmbraDisegno& o);
};

}  // namespace vel
