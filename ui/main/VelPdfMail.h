#pragma once
// A message as a printable page: its HTML, the page images photographed from it, the PDF of
// those images, and where a PDF opened for viewing is kept (a private folder emptied at exit).
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "engine/messaggi/VelMessaggioVista.h"

class QImage;

#include "render/OHtmlImpaginato.h"

namespace vel {
class OMisuratoreQt;
}  // namespace vel

namespace vel::ui {

struct VelPdfMail {
  static constexpr double kLarghezzaMinima = 680.32;  // 180 mm at 96 per inch
  static constexpr double kScala = 1.5625;            // 150 dots per inch
  static constexpr int kMassimoPagine = 200;

  // The header block (subject, sender, recipients, date, attachments) over the body.
  static std::string Html(const VelMessaggioVista& v);
  static void Riga(std::string& html, const std::string& etichetta, const std::string& valore);
  // One A4 page per image, 180 mm wide at 15, 15 mm.
  static std::string Componi(const std::vector<std::string>& pagine, const std::string& titolo);
  static std::string NomeFile(const std::string& oggetto);
  // Writes the PDF into CartellaStampa under NomeFile; its path.
  static std::string SalvaPerStampa(const std::string& pdf, const std::string& oggetto);
  // "velmaris/stampa" in $XDG_RUNTIME_DIR, else in the user's cache folder; only this user's.
  static std::filesystem::path CartellaStampa();
  static void PulisciStampa();

  struct Pagine {
    std::vector<std::string> Png;
    bool Tagliate = false;  // content beyond the last page was dropped
  };
  // The message laid out at the page width and photographed slice by slice (any thread).
  static Pagine PagineDi(const VelMessaggioVista& v);
  static Pagine PdfDi(const VelMessaggioVista& v, std::string& pdf);

  // The steps, for the tests.
  struct Area {
    double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  };
  // All an item can paint, with room for glyphs, pen widths and shadow rings.
  static Area Estensione(const ODisegno& d);
  // The items that can paint between `alto` and `basso` and to the right of `destra`, in order.
  static OHtmlImpaginato Ritaglio(const OHtmlImpaginato& imp, double alto, double basso,
                                  double destra = -std::numeric_limits<double>::infinity());
  static double LarghezzaPagina(const OHtmlImpaginato& imp, OMisuratoreQt& m, double minima);
  static QImage Disegna(const OHtmlImpaginato& imp, OMisuratoreQt& m, double top, double larghezza, double altezza,
                        double scala);
  static double TaglioSuRigaBianca(const OHtmlImpaginato& imp, OMisuratoreQt& m, double top, double larghezza,
                                   double altezza, double scala);
};

}  // namespace vel::ui
