#pragma once
// Presentation MathML as boxes and glue: every element becomes a box with a width, a height above
// and a depth below its baseline, and a flat list of positioned texts, rules and strokes. Widths
// come from the measurer; glyph heights come from a table of ink extents, so no font metrics are
// needed. Inside a box x grows to the right from its left edge and y downwards from the baseline.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/IOMisuratore.h"
#include "render/OHtmlNodo.h"
#include "render/OStile.h"

namespace vel {

enum class OTipoMathPezzo { Testo, Filetto, Linea };

class OMathPezzo {
 public:
  explicit OMathPezzo(OTipoMathPezzo t) : Tipo(t) {}
  virtual ~OMathPezzo() = default;
  const OTipoMathPezzo Tipo;
  double X = 0, Y = 0;
};

// A text whose baseline starts at (X, Y); Scala stretches the glyphs horizontally.
class OMathTesto : public OMathPezzo {
 public:
  OMathTesto() : OMathPezzo(OTipoMathPezzo::Testo) {}
  std::string Testo;
  std::shared_ptr<const OStile> Stile;
  double Scala = 1;
};

// A filled rectangle whose top-left corner is (X, Y).
class OMathFiletto : public OMathPezzo {
 public:
  OMathFiletto() : OMathPezzo(OTipoMathPezzo::Filetto) {}
  double Larghezza = 0, Altezza = 0;
  uint32_t Colore = 0;
};

// A stroked segment from (X, Y) to (X2, Y2).
class OMathLinea : public OMathPezzo {
 public:
  OMathLinea() : OMathPezzo(OTipoMathPezzo::Linea) {}
  double X2 = 0, Y2 = 0, Spessore = 1;
  uint32_t Colore = 0;
};

struct OMathScatola {
  std::vector<std::shared_ptr<OMathPezzo>> Pezzi;
  double Larghezza = 0, Altezza = 0, Profondita = 0;
  bool Corsivo = false;  // an italic identifier: scripts and primes sit further right
  // Moves every item of the source into the target, shifted by (dx, dy); the source is spent.
  static void Metti(OMathScatola& destinazione, OMathScatola& sorgente, double dx, double dy);
};

class OMath {
 public:
  struct Ambiente {
    std::shared_ptr<const OStile> Stile;
    double Dimensione = 14;
    int32_t Livello = 0;
    bool Esteso = false;
  };

  explicit OMath(IOMisuratore& m) : Misuratore(m) {}
  OMathScatola Impagina(const OHtmlNodo& math, const std::shared_ptr<const OStile>& stile);
  OMathScatola Nodo(const OHtmlNodo& e, const Ambiente& a);

  // Tokens, rows and operators.
  OMathScatola Riga(const std::vector<const OHtmlNodo*>& figli, const Ambiente& a);
  OMathScatola Mi(const OHtmlNodo& e, const Ambiente& a);
  OMathScatola Mo(const OHtmlNodo& e, const Ambiente& a, double obiettivo);
  OMathScatola Testo(const std::string& testo, const std::shared_ptr<const OStile>& stile);
  OMathScatola Parentesi(const std::string& testo, const Ambiente& a, double obiettivo);
  OMathScatola Grande(const std::string& testo, const Ambiente& a);
  OMathScatola Primi(int n, const Ambiente& a);
  std::pair<double, double> Spazio(const OHtmlNodo& e, const Ambiente& a, bool prefisso);
  std::shared_ptr<const OStile> Derivato(const Ambiente& a, bool corsivo, bool grassetto,
                                         std::optional<uint32_t> colore = std::nullopt, bool mono = false);

  // Scripts, limits, accents, fractions, radicals and tables.
  OMathScatola Indici(const OHtmlNodo& e, const Ambiente& a);
  OMathScatola ConIndici(OMathScatola base, std::optional<OMathScatola> sopra, std::optional<OMathScatola> sotto,
                         const Ambiente& a);
  OMathScatola SottoSopra(const OHtmlNodo& e, const Ambiente& a);
  OMathScatola Accento(OMathScatola base, const OHtmlNodo& accento, const Ambiente& a);
  OMathScatola Frazione(const OHtmlNodo& e, const Ambiente& a);
  OMathScatola Radice(OMathScatola base, std::optional<OMathScatola> indice, const Ambiente& a);
  OMathScatola Tabella(const OHtmlNodo& e, const Ambiente& a);

  static std::vector<const OHtmlNodo*> Elementi(const OHtmlNodo& n);
  static std::string Variante(const OHtmlNodo& e);
  static std::optional<uint32_t> Colore(std::string_view testo);
  static std::optional<double> Em(std::string_view testo, double dimensione);
  static Ambiente Indice(const Ambiente& a);
  static std::pair<double, double> Inchiostro(std::string_view testo);
  static bool Cresce(const OHtmlNodo& e);

  // Elements nested deeper than this are set as the plain text they hold.
  static constexpr int kProfonditaMassima = 48;

 private:
  IOMisuratore& Misuratore;
  // Keyed by the text key and the surrounding style object itself (held alive by the entry), so
  // two different surrounding styles can never share a derived style.
  std::map<std::pair<std::string, const OStile*>,
           std::pair<std::shared_ptr<const OStile>, std::shared_ptr<const OStile>>>
      Stili;
  int Profondita = 0;
};

}  // namespace vel
