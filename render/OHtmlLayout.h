#pragma once
// The layout engine: a styled document into a display list for one width. One synchronous
// call; measures only through IOMisuratore; never fails on document content.
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "render/IOMisuratore.h"
#include "render/OCss.h"
#include "render/OHtmlImpaginato.h"
#include "render/OHtmlNodo.h"

namespace vel {

struct OMathScatola;

class OHtmlLayout {
 public:
  enum class TipoPezzo { Parola, Immagine, ACapo, Scatola, Formula };

  // One inline piece; immutable once collected (a changed piece is a copy).
  struct Pezzo {
    TipoPezzo Tipo = TipoPezzo::Parola;
    std::shared_ptr<const OStile> Stile;
    std::optional<std::string> Link;
    const OHtmlNodo* Ancora = nullptr;  // the "a" element the link comes from
    // Parola
    std::string Testo;
    bool SpazioPrima = false;
    // The style of the text the blank before it was in (a blank belongs to its own run); none:
    // the piece before's.
    std::shared_ptr<const OStile> StileSpazio;
    bool Rottura = false;
    double PadPrima = 0, PadDopo = 0;
    // Immagine
    std::string Sorgente;
    double L = 0, A = 0;
    bool Disponibile = false;
    std::optional<std::string> Alt;
    // Scatola
    std::vector<PDisegno> Disegni;
    std::vector<PLinkArea> Aree;
    double Base = 0;
    // Parola: the run was right to left in the line's visual order.
    bool Rtl = false;
    // Formula: the laid-out MathML box.
    std::shared_ptr<const OMathScatola> Formula;
  };

  struct Voce {
    Pezzo P;
    double Avanzamento = 0;
    bool Spazio = false;
    // The blank's width inside Avanzamento: measured in the style of the text it follows.
    double Bianco = 0;
  };

  static OHtmlImpaginato Impagina(const OHtmlDocumento& doc, const OMappaStili& stili, IOMisuratore& misuratore,
                                  bool piega, double larghezza, double margine);

  // Internal steps, public for the tests of each step.
  OHtmlLayout(const OMappaStili& stili, IOMisuratore& m) : Stili(stili), Misuratore(m) {}
  std::shared_ptr<const OStile> Stile(const OHtmlNodo& n, const std::shared_ptr<const OStile>& padre) const;
  // titolare: the element whose content this is, when its margins may join its children's.
  double Contenuto(const std::vector<const OHtmlNodo*>& figli, const std::shared_ptr<const OStile>& stile,
                   const std::optional<std::string>& link, const OHtmlNodo* ancora, double x, double y,
                   double larghezza, const OHtmlNodo* titolare = nullptr);
  double Elemento(const OHtmlNodo& n, const std::shared_ptr<const OStile>& s, const std::optional<std::string>& link,
                  const OHtmlNodo* ancora, double x, double y, double larghezza);
  void Sfondo(size_t indice, const OStile& s, double x, double y, double l, double a);
  static double Lato(const OStile& s, int lato);
  void Taglia(size_t pd, size_t pa, double limite);
  bool ContieneBlocchi(const OHtmlNodo& n);
  // Margin collapsing between a block and its children: whether the top (bottom) margin of its
  // first (last) child goes through the block's edge; that child, when only blanks lie before
  // (after) it; the margin a block shows outside once joined with those of its children.
  static bool MarginePassa(const OStile& s, bool sopra);
  const OHtmlNodo* BloccoEstremo(const OHtmlNodo& n, const std::shared_ptr<const OStile>& s, bool sopra);
  // larghezza: the width of the block's container.
  double MargineUnito(const OHtmlNodo& n, const std::shared_ptr<const OStile>& s, bool sopra, double larghezza,
                      int profondita = 0);
  // The style with its margins and paddings in % made lengths of the containing block's width
  // (the style itself when it has none).
  std::shared_ptr<const OStile> Risolto(const std::shared_ptr<const OStile>& s, double larghezza);
  std::unordered_map<const OStile*, std::pair<double, std::shared_ptr<const OStile>>> Risolti;
  // The border-box width of a block in a container that wide; av: what its margins leave.
  double LarghezzaBlocco(const OHtmlNodo& n, const OStile& s, double larghezza, double av);
  void Marcatore(const OHtmlNodo& n, const std::shared_ptr<const OStile>& s, double cx, double cy, double cw);

  // Inline pieces and intrinsic widths.
  void Raccogli(const OHtmlNodo& n, const std::shared_ptr<const OStile>& stile, const std::optional<std::string>& link,
                const OHtmlNodo* ancora, std::vector<Pezzo>& pezzi, bool& spazio, double larghezza, int profondita = 0);
  void PezziPre(std::string_view testo, const std::shared_ptr<const OStile>& s, const std::optional<std::string>& link,
                const OHtmlNodo* ancora, std::vector<Pezzo>& pezzi);
  static void Imbottisci(std::vector<Pezzo>& pezzi, size_t primo, const OStile& s);
  Pezzo ScatolaInRiga(const OHtmlNodo& n, const std::shared_ptr<const OStile>& s,
                      const std::optional<std::string>& link, const OHtmlNodo* ancora, bool spazioPrima, double x);
  double Lp(const Pezzo& p);
  std::pair<double, double> Misura(const OHtmlNodo& n, const std::shared_ptr<const OStile>& s, int profondita = 0);

  // Lines.
  double Righe(const std::vector<const OHtmlNodo*>& nodi, const std::shared_ptr<const OStile>& stile,
               const std::optional<std::string>& link, const OHtmlNodo* ancora, double x, double y, double larghezza);
  std::vector<Voce> Visiva(const std::vector<Voce>& voci, bool rtl);
  void Disegna(const std::vector<Voce>& voci, const OStile& b, double x0, double top, double K, double extra);
  std::optional<std::pair<Pezzo, Pezzo>> TagliaParola(const Pezzo& t, double spazio);
  int Entra(const Pezzo& t, double spazio);

  // Tables.
  struct Cella {
    const OHtmlNodo* Nodo = nullptr;
    std::shared_ptr<const OStile> Stile;
    double Minima = 0, Massima = 0;
    int32_t Colonna = 0, Colspan = 1;
    std::optional<double> Fissa;
  };
  double Tabella(const OHtmlNodo& n, const std::shared_ptr<const OStile>& s, const std::optional<std::string>& link,
                 const OHtmlNodo* ancora, double x, double y, double larghezza);
  std::pair<double, double> MisuraTabella(const OHtmlNodo& n, const std::shared_ptr<const OStile>& s);
  static int32_t LatiCella(const Cella& c, bool tutti, bool uniti, size_t riga, size_t righe, int32_t colonne);

  // Flex rows and multi-column blocks.
  double RigaFlex(const OHtmlNodo& n, const std::shared_ptr<const OStile>& s, const std::optional<std::string>& link,
                  const OHtmlNodo* ancora, double x, double y, double larghezza);
  double Naturale(const OHtmlNodo& n, const std::shared_ptr<const OStile>& t);
  double Troncato(const OHtmlNodo& n, const std::shared_ptr<const OStile>& t, double x, double y, double larghezza);
  double Colonne(const OHtmlNodo& n, const std::shared_ptr<const OStile>& s, const std::optional<std::string>& link,
                 const OHtmlNodo* ancora, double x, double y, double larghezza);
  struct RigaColonne {
    double Alto = 0, Basso = 0;
    bool Titolo = false;
    double Spostamento = 0;
    int32_t Colonna = 0;
  };
  static void Piega(OHtmlImpaginato& r, OColonneBlocco& blocco, double altezzaPrima, double altezzaAltre);
  static double Bilancia(const std::vector<RigaColonne>& righe, size_t i, int32_t k, double hmax, double basso);
  static int32_t ColonneServono(const std::vector<RigaColonne>& righe, size_t i, double h);
  static size_t Riga(const std::vector<RigaColonne>& righe, double y);

  const OMappaStili& Stili;
  IOMisuratore& Misuratore;
  OHtmlImpaginato Risultato;
  std::unordered_map<const OHtmlNodo*, std::pair<double, double>> Misure;
  double Destra = 0;
  double Tolleranza = 0;
  int SpaziPendenti = 0;
  // The style of the text the pending blank was seen in, while collecting pieces.
  std::shared_ptr<const OStile> StileBianco;
  // The visible text of an anchor, blanks collapsed, for the link areas of all its runs.
  const std::string& TestoAncora(const OHtmlNodo* a);
  std::unordered_map<const OHtmlNodo*, std::string> TestiAncore;
  std::unordered_map<const OHtmlNodo*, bool> ConBlocchi;
  std::unordered_map<const OHtmlNodo*, double> MarginiSopra, MarginiSotto;
  // Nested boxes laid out through inline-blocks are bounded like the tree.
  int ProfonditaScatole = 0;
  // Formula boxes by math element, laid out once for measuring and drawing.
  std::shared_ptr<const OMathScatola> Formula(const OHtmlNodo& n, const std::shared_ptr<const OStile>& s);
  std::unordered_map<const OHtmlNodo*, std::shared_ptr<const OMathScatola>> Formule;
  // Form controls, drawn as static boxes. The text a void control shows lives here as a text node.
  std::vector<const OHtmlNodo*> FigliScatola(const OHtmlNodo& n);
  // Border-box width from its size, columns, options or label; none for other elements.
  std::optional<double> LarghezzaControllo(const OHtmlNodo& n, const OStile& s);
  // Lines of text a control's box holds at least (textarea rows, else one; 0: not a text box).
  static int RigheControllo(const OHtmlNodo& n);
  // The tick, dot or arrow drawn over a control's box of size l x a at (x, y).
  void SegniControllo(const OHtmlNodo& n, const OStile& s, double x, double y, double l, double a);
  std::unordered_map<const OHtmlNodo*, std::unique_ptr<OHtmlNodo>> TestiControlli;
  // Tables in tables are bounded; deeper ones flow as plain blocks.
  int ProfonditaTabelle = 0;
};

}  // namespace vel
