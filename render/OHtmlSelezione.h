/*
 * Declares the position and rectangle types and the stateless functions that work on them. A
 * caller builds the item list with Pezzi, turns points into positions with Punto, and passes pairs
 * of positions to Testo or Riquadri, which accept them in either order. The list shares ownership
 * of the items.
 */
#pragma once
// Selection over the laid-out text: positions, words, selected text and highlight rectangles.
// Works on the display list's text items only; widths come from the measurer.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "render/IOMisuratore.h"
#include "render/OHtmlImpaginato.h"

namespace vel {

// Ordered by item first, then by offset. In a right-to-left item the offset counts through the
// stored visual order, so 0 is its left edge.
struct OPuntoTesto {
  int32_t Pezzo = 0;
  int32_t Posizione = 0;  // UTF-16 code units inside the item's text
  int CompareTo(const OPuntoTesto& o) const {
    if (Pezzo != o.Pezzo) return Pezzo < o.Pezzo ? -1 : 1;
    if (Posizione != o.Posizione) return Posizione < o.Posizione ? -1 : 1;
    return 0;
  }
  bool operator==(const OPuntoTesto&) const = default;
  std::string ToString() const { return "(" + std::to_string(Pezzo) + ", " + std::to_string(Posizione) + ")"; }
};

struct ORiquadro {
  double X = 0, Y = 0, L = 0, A = 0;
  bool operator==(const ORiquadro&) const = default;
};

using OPezziTesto = std::vector<std::shared_ptr<const OTestoDisegno>>;

class OHtmlSelezione {
 public:
  static OPezziTesto Pezzi(const OHtmlImpaginato& imp);
  static std::optional<OPuntoTesto> Punto(const OPezziTesto& pezzi, IOMisuratore& m, double x, double y);
  static int Carattere(const OTestoDisegno& p, IOMisuratore& m, double dx);
  static std::string Testo(const OPezziTesto& pezzi, OPuntoTesto a, OPuntoTesto b);
  static std::string Separatore(const OTestoDisegno& prima, const OTestoDisegno& ora, const std::string& finora);
  static std::vector<ORiquadro> Riquadri(const OPezziTesto& pezzi, OPuntoTesto a, OPuntoTesto b, IOMisuratore& m);
  static std::pair<OPuntoTesto, OPuntoTesto> Parola(const OPezziTesto& pezzi, OPuntoTesto p);
  static std::pair<OPuntoTesto, OPuntoTesto> Tutto(const OPezziTesto& pezzi);
};

}  // namespace vel

template <>
struct std::hash<vel::OPuntoTesto> {
  size_t operator()(const vel::OPuntoTesto& p) const noexcept {
    // The cast to unsigned keeps a negative offset from sign-extending over the item index in the
    // upper half.
    return std::hash<int64_t>()((int64_t(p.Pezzo) << 32) ^ uint32_t(p.Posizione));
  }
};
