#pragma once
// Page painting: the drawing sink that paints a page on a raster canvas (QPainter on QImage),
// with glyphs from the embedded font programs or from system typefaces, and the first-page PNG
// thumbnails. The only part of the PDF reader that links Qt.
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTransform>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf/reader/OPdfLDisegno.h"

namespace vel {

class OPdfSkia : public IOPdfLTela {
 public:
  // Columns [Da, A) of one row of the canvas that may not be white.
  struct Tratto {
    int32_t Da = 0, A = 0;
  };
  using Macchie = std::vector<Tratto>;

  // With the document, what each code of each font draws is worked out once for all its pages.
  // With bianca, the canvas (a QImage) is still to be filled white: each band of rows is filled
  // just before the first drawing that reaches it, the rest when the painter ends. With macchie
  // too, one per row, only those columns are filled (none given: all of them), and the painter
  // leaves there the columns it drew in.
  OPdfSkia(QPainter& canvas, const OPdfLPagina& pagina, double scala, OPdfLDocumento* documento = nullptr,
           bool bianca = false, Macchie* macchie = nullptr);

  QPainter& Canvas;
  QTransform MatricePagina;
  // Typeface of each font's embedded program; an invalid one remembers a failed load. The
  // typefaces themselves live in the store below.
  std::unordered_map<const OPdfLCarattere*, const QRawFont*> Incorporati;
  std::unordered_map<uint32_t, const QRawFont*> Ripieghi;
  std::unordered_map<int, const QRawFont*> PerStile;

  void Riempi(const OPdfLPercorso& p, bool pariDispari, double r, double g, double b, double a) override;
  void Ritaglia(const OPdfLPercorso& p, bool pariDispari) override;
  ~OPdfSkia() override;
  void Salva() override;
  void Ripristina() override;
  void Traccia(const OPdfLPercorso& p, double spessore, double r, double g, double b, double a) override;
  void Immagine(const OPdfLImmagine& img, const OPdfLMatrice& m) override;
  void Glifo(const std::string& testo, uint32_t codice, const OPdfLMatrice& m, const OPdfLCarattere& font,
             double avanzamento, double r, double g, double b, double a) override;

  static QPainterPath Percorso(const OPdfLPercorso& p, bool pariDispari);
  static QTransform Matrice(const OPdfLMatrice& m) { return QTransform(m.A, m.B, m.C, m.D, m.E, m.F); }
  static QImage Bitmap(const OPdfLImmagine& img);
  static QColor Colore(double r, double g, double b, double a);

  // Typefaces, their sized copies and so their rasterised glyphs, kept from page to page on the
  // GUI thread (one store there, emptied when the application ends or between pages once it
  // grows large); a painter on another thread has a store of its own.
  struct Programma;
  struct Riserva;
  struct RiservaDocumento;
  struct Maschere;
  static constexpr size_t kProgrammiMassimi = 64;
  static constexpr size_t kByteProgrammiMassimi = 64u << 20;

 private:
  // How one code of one font is drawn: its glyphs, their positions at size 1 and their width
  // (none drawn when glifi is empty). Worked out once a document, or once a page where it rests
  // on the page's own choice of fallback typeface.
  struct Forma {
    std::string Testo;
    const QRawFont* Carattere = nullptr;
    QList<quint32> Glifi;
    QList<QPointF> Posizioni;
    double Larghezza = 0;
    QRectF Riquadro;  // of its glyphs at size 1, y down
  };
  struct ChiaveForma {
    const OPdfLCarattere* Font;
    uint32_t Codice;
    bool operator==(const ChiaveForma&) const = default;
  };
  struct HashForma {
    size_t operator()(const ChiaveForma& k) const {
      return std::hash<const void*>()(k.Font) ^ (std::hash<uint32_t>()(k.Codice) * 0x9E3779B97F4A7C15ull);
    }
  };
  using Forme = std::unordered_map<ChiaveForma, Forma, HashForma>;
  // Glyphs of one typeface, size, colour and glyph shape waiting to be drawn in one call; any
  // other drawing, a clip or a state change draws them first. Runs of one colour wait together,
  // drawn in the order they began: text whose glyphs alternate between width stretches (a
  // fallback typeface standing in for the file's own) is drawn in a few calls a line, not one a
  // glyph.
  static constexpr size_t kCorseMassime = 32;
  struct Corsa {
    const QRawFont* Base = nullptr;
    double Px = 0;
    double K = 1;
    QRawFont Carattere;
    QTransform Matrice;
    QTransform Inversa;
    QColor Colore;
    QList<quint32> Glifi;
    QList<QPointF> Posizioni;
    // Where every one of its glyphs may reach, from the glyph's origin, in pixels before Matrice.
    QRectF Scatola;
  };

  int salvati_ = 0;
  // One for each level of saved state: whether the painter was saved for it.
  std::vector<bool> livelli_;
  // The clip as far as our own glyph blending needs it: none, a rectangle on the device, or
  // another shape (where the painter draws the glyphs); one saved for each level.
  struct Ritaglio {
    enum class Tipo : uint8_t { Nessuno, Rettangolo, Altro } Forma = Tipo::Nessuno;
    QRectF R;
  };
  Ritaglio ritaglio_;
  std::vector<Ritaglio> ritagli_;
  Forme forme_;
  Forme* formeDocumento_ = nullptr;
  // The one-byte codes of each font, found without hashing (the maps' entries stay put); those of
  // the font drawn last at hand.
  const OPdfLCarattere* fontRapido_ = nullptr;
  std::array<const Forma*, 256>* rapide_ = nullptr;
  std::unordered_map<const OPdfLCarattere*, std::array<const Forma*, 256>> rapidePerFont_;
  std::vector<Corsa> corse_;
  // The colour of the glyph drawn last, as given and as made (none yet: not a number).
  std::array<double, 4> coloreGlifi_{std::nan(""), 0, 0, 0};
  QColor qColoreGlifi_;
  size_t attive_ = 0;
  size_t ultima_ = 0;
  double rigaY_ = 0;
  // Where the waiting glyphs' origins stand on the device, and their largest size.
  double rigaX0_ = 0, rigaX1_ = 0, rigaY0_ = 0, rigaY1_ = 0, rigaPx_ = 0;
  // Where the waiting glyphs reach on the device; rows above bianca_ are white (none still to be,
  // at -1).
  double rigaAlto_ = 0, rigaBasso_ = 0, rigaSinistra_ = 0, rigaDestra_ = 0;
  int bianca_ = -1;
  // The columns to fill of each row (all of them when empty), and those drawn in so far.
  Macchie prima_, ora_;
  Macchie* macchie_ = nullptr;
  QImage* immagine_ = nullptr;
  std::unordered_map<const OPdfLCarattere*, int> conteggioGlifi_;
  // Type 1 programs, whose glyphs are found by name.
  std::unordered_map<const OPdfLCarattere*, const Programma*> type1_;
  // Programs whose cmap maps the font's codes, not Unicode.
  std::unordered_map<const OPdfLCarattere*, bool> soloCodici_;
  std::unique_ptr<Riserva> propria_;
  Riserva* riserva_ = nullptr;

  const QRawFont* Incorporato(const OPdfLCarattere& font);
  uint32_t GlifoType1(const OPdfLCarattere& font, uint32_t codice);
  uint32_t GlifoIncorporato(const QRawFont& tf, const OPdfLCarattere& font, const std::string& testo, uint32_t codice);
  double LarghezzaVera(const QRawFont& tf, uint32_t glifo);
  // LarghezzaVera and Riquadro of one glyph of a Type 1 program, from the program's own face (one
  // glyph load, not two); false when the face cannot load it.
  bool MisureType1(const Programma& p, uint32_t glifo, double& larghezza, QRectF& riquadro);
  const QRawFont& Carattere(const OPdfLCarattere& font);
  const QRawFont& Ripiego(const QRawFont& tf, const QString& testo);
  // The same typeface at a pixel size, for glyphs stretched by k: a copy of its own for each k,
  // as the rasteriser keeps the glyphs of only a few transforms per copy.
  const QRawFont& ADimensione(const QRawFont& tf, double px, double k = 1);
  // The typeface itself, for a Type 1 program whose typeface waits until it is needed.
  const QRawFont& Caricato(const QRawFont& tf);
  QRectF Riquadro(const QRawFont& tf, const QList<quint32>& glifi, const QList<QPointF>& posizioni);
  const Forma& FormaDi(const std::string& testo, uint32_t codice, const OPdfLCarattere& font);
  // t: from the glyphs' pixel-size space to the device.
  // r: where the glyphs reach on the device; scatola: at size 1, before t.
  void DisegnaGlifi(const QRawFont& tf, const QList<quint32>& glifi, const QList<QPointF>& posizioni,
                    const QTransform& t, double px, double k, const QColor& c, const QRectF& r, const QRectF& scatola);
  // Pixels of the canvas, [X0, X1) × [Y0, Y1).
  struct Pixel {
    int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  };
  Pixel PixelDi(const QRectF& r) const;
  // Every row of the canvas above `fino` white (and a few below it, for anti-aliasing).
  void Imbianca(double fino);
  // White under r, and r kept among the places drawn in.
  void Imbianca(const QRectF& r);
  // p kept among the places drawn in.
  void Segna(const Pixel& p);
  void Svuota();
  void Precarica();
  // The run's glyphs blended into the canvas from masks of our own (rasterised by the painter once
  // per typeface, size, transform, glyph and quarter pixel), or false when the painter must draw
  // them itself: a clip, a size the painter fills as outlines, glyphs in colour.
  // The run's sized typeface, made when the painter first draws the run.
  const QRawFont& Dimensionato(Corsa& k);
  bool Fondi(Corsa& k);
  // Where a glyph's mask goes: its pixel origin on the canvas and its slot in the masks' table.
  struct Posto {
    int32_t X = 0, Y = 0;
    uint32_t Posizione = 0;
  };
  std::vector<Posto> posti_;
};

class OPdfAnteprima {
 public:
  // PNG bytes of the first page fitted into the size, or none when the file cannot be shown.
  static std::optional<std::string> Png(std::string_view pdf, int32_t larghezzaMax, int32_t altezzaMax);
  static std::string Disegna(OPdfLDocumento& doc, const OPdfLPagina& pagina, int32_t larghezzaMax, int32_t altezzaMax);
  // The painted page itself (what Disegna encodes), read-only: a change made to it goes to a copy
  // of its own.
  static QImage Raster(OPdfLDocumento& doc, const OPdfLPagina& pagina, int32_t larghezzaMax, int32_t altezzaMax);
  // An image to paint a page of that size on (its pixels undefined: what another page left).
  static QImage Tela(int32_t larghezza, int32_t altezza);
};

}  // namespace vel
