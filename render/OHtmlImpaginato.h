/*
 * Holds the output of a layout as flat lists: drawings in paint order, link areas, ranges that
 * matter for page breaks, and column blocks. Layout code appends to these lists and later moves
 * entries in place. Entries are held by shared pointers because a column block keeps its own list
 * of the same objects, so a shift made while folding it shows in the whole page. The concrete
 * drawings share one base with a position, a size and a fixed type tag, so code can choose a case
 * without a cast.
 */
#pragma once
// The display list: what a layout produced for one width, painted item by item in list order.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "render/OStile.h"

namespace vel {

enum class OTipoDisegno { Rettangolo, Testo, Immagine, Marcatore, Linea, Ombra };

class ODisegno {
 public:
  explicit ODisegno(OTipoDisegno t) : Tipo(t) {}
  virtual ~ODisegno() = default;
  const OTipoDisegno Tipo;
  // Left, top, width and height in page coordinates.
  double X = 0, Y = 0, L = 0, A = 0;
};

class ORettangoloDisegno : public ODisegno {
 public:
  ORettangoloDisegno() : ODisegno(OTipoDisegno::Rettangolo) {}
  double Bordo = 0;
  double Raggio = 0;
  uint32_t Colore = 0;
  int32_t Lati = 15;
  bool Squadrato = false;
};

class OTestoDisegno : public ODisegno {
 public:
  OTestoDisegno() : ODisegno(OTipoDisegno::Testo), Stile(std::make_shared<OStile>()) {}
  std::string Testo;
  std::shared_ptr<const OStile> Stile;
  std::optional<std::string> Link;
  double Scala = 1;
  // The run was laid out right to left (its characters are reversed and shaped); selection
  // gives back the logical text.
  bool Rtl = false;
};

class OImmagineDisegno : public ODisegno {
 public:
  OImmagineDisegno() : ODisegno(OTipoDisegno::Immagine) {}
  std::string Sorgente;
  std::optional<std::string> Alt;
  double Raggio = 0;
  bool Disponibile = false;
};

class OMarcatoreDisegno : public ODisegno {
 public:
  OMarcatoreDisegno() : ODisegno(OTipoDisegno::Marcatore), Stile(std::make_shared<OStile>()) {}
  std::string Testo;
  std::shared_ptr<const OStile> Stile;
};

class OLineaDisegno : public ODisegno {
 public:
  OLineaDisegno() : ODisegno(OTipoDisegno::Linea) {}
  // Both ends are relative to X and Y, so moving the drawing leaves them as they are.
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  double Spessore = 1;
  uint32_t Colore = 0;
};

class OOmbraDisegno : public ODisegno {
 public:
  OOmbraDisegno() : ODisegno(OTipoDisegno::Ombra) {}
  double Raggio = 0;
  double Sfocatura = 0;
  uint32_t Colore = 0;
  // Rings (offset, opacity) painted in order; together they give the colour's opacity.
  std::vector<std::pair<double, double>> Gradi() const;
  static double Quantile(double p);
  static double CodaNormale(double z);
};

struct OLinkArea {
  std::string Href;
  std::string Testo;
  double X = 0, Y = 0, L = 0, A = 0;
  bool operator==(const OLinkArea&) const = default;
  std::string ToString() const;
};

// Vertical range of a block with a hint about breaks: ConSeguente ties it to what follows,
// Indivisibile keeps it in one piece.
struct OBloccoStampa {
  double Alto = 0, Basso = 0;
  bool ConSeguente = false;
  bool Indivisibile = false;
  bool operator==(const OBloccoStampa&) const = default;
};

using PDisegno = std::shared_ptr<ODisegno>;
using PLinkArea = std::shared_ptr<OLinkArea>;
using PBlocco = std::shared_ptr<OBloccoStampa>;

struct OColonneBlocco {
  std::vector<PDisegno> Disegni;
  std::vector<PLinkArea> Aree;
  std::vector<PBlocco> Blocchi;
  // Passo is the distance between the left edges of neighbouring columns, gap included.
  double Alto = 0, Basso = 0, Passo = 0;
  int32_t Numero = 1;
  bool Piegato = false;
};

struct OHtmlImpaginato {
  std::vector<PDisegno> Disegni;
  std::vector<PLinkArea> Aree;
  std::vector<PBlocco> Blocchi;
  std::vector<std::shared_ptr<OColonneBlocco>> BlocchiColonne;
  double Larghezza = 0;
  double Altezza = 0;
  std::optional<uint32_t> Sfondo;
};

}  // namespace vel

template <>
struct std::hash<vel::OLinkArea> {
  // Uses the same six fields as operator==, so equal areas get equal hashes.
  size_t operator()(const vel::OLinkArea& a) const noexcept {
    size_t h = std::hash<std::string>()(a.Href) ^ (std::hash<std::string>()(a.Testo) << 1);
    for (double d : {a.X, a.Y, a.L, a.A}) h = h * 31 + std::hash<double>()(d);
    return h;
  }
};
