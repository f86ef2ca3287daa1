#pragma once
// The CSS engine: style sheets into rules, selector matching, the cascade and the values and
// properties that write computed styles. A hostile sheet cannot stall it: rules are indexed by
// their rightmost simple selector, matching work is bounded and every nesting is limited.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "render/OHtmlNodo.h"
#include "render/OStile.h"

namespace vel {

namespace css {
// CSS white space: space, tab, line feed, carriage return and form feed (a vertical tab is not).
constexpr bool Bianco(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }
constexpr std::string_view Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && Bianco(s[a])) ++a;
  while (b > a && Bianco(s[b - 1])) --b;
  return s.substr(a, b - a);
}
}  // namespace css

// Declarations in the order their names first appeared; a later value replaces an earlier one.
class ODichiarazioni {
 public:
  void Imposta(std::string nome, std::string valore);
  const std::string* Trova(std::string_view nome) const;
  size_t size() const { return v_.size(); }
  bool empty() const { return v_.empty(); }
  auto begin() const { return v_.begin(); }
  auto end() const { return v_.end(); }

 private:
  std::vector<std::pair<std::string, std::string>> v_;
};

class OCssRegola {
 public:
  std::optional<std::string> Tag;
  std::optional<std::string> Id;
  std::optional<std::string> PseudoElemento;
  std::vector<std::string> Classi;
  std::shared_ptr<const ODichiarazioni> Dichiarazioni = std::make_shared<ODichiarazioni>();
  std::shared_ptr<OCssRegola> Precedente;
  std::shared_ptr<OCssRegola> Ha;
  int32_t Specificita = 0;
  int32_t Ordine = 0;
  char Combinatore = ' ';
  bool PrimoFiglio = false, UltimoFiglio = false, FiglioUnico = false;
  bool HaSoloFigli = false;

  // Upper bound of elementary steps one match may take (descendant backtracking, :has()).
  static constexpr int kPassiMassimi = 20000;

  static bool Corrisponde(const OCssRegola& r, const OHtmlNodo& n);
  // The same, drawing its steps from a budget shared by a whole cascade.
  static bool Corrisponde(const OCssRegola& r, const OHtmlNodo& n, int64_t& budget);
  static bool CorrispondeQui(const OCssRegola& r, const OHtmlNodo& n);
  static const OHtmlNodo* FratelloPrima(const OHtmlNodo& n);
  static bool Contiene(const OHtmlNodo& n, const OCssRegola& r, bool soloFigli);
};

using ORegole = std::vector<std::shared_ptr<OCssRegola>>;
using OMappaStili = std::unordered_map<const OHtmlNodo*, std::shared_ptr<OStile>>;

struct OLunghezza {
  bool Valida = false;
  double Pixel = 0;
  // The share in % of the property's reference length (only where one was allowed).
  double Percento = 0;
};
// The viewport vw and vh are of; 0 wide: none known, and viewport lengths are not lengths.
struct OVista {
  double Larghezza = 0, Altezza = 0;
};
// What relative lengths are of: the element's font size and the viewport.
struct OUnita {
  double Em = 16;
  OVista Vista;
  OUnita(double em = 16, OVista vista = {}) : Em(em), Vista(vista) {}
};
struct OColoreCss {
  bool Valido = false;
  uint32_t Argb = 0;
};

class OCss {
 public:
  static constexpr int kAnnidamentoMassimo = 8;
  // Steps of selector matching one cascade may take in all; past it only rules whose first
  // steps decide still match.
  static constexpr int64_t kPassiCascata = 20'000'000;  // @media print blocks inside each other, :has() inside :has()

  // Sheets and selectors.
  static ORegole Foglio(const std::vector<std::string>& fogli, bool stampa);
  static void Regole(std::string_view testo, bool stampa, ORegole& regole, int32_t& contatore, int profondita = 0);
  static bool PerStampa(std::string_view testa);
  static size_t FineBlocco(std::string_view testo, size_t aperta);
  static std::string TogliCommenti(std::string_view testo);
  static ODichiarazioni Dichiarazioni(std::string_view testo);
  static std::shared_ptr<OCssRegola> Selettore(std::string_view testo, int profondita = 0);
  static std::shared_ptr<OCssRegola> Composto(std::string_view testo);
  static bool ConfrontaRegole(const OCssRegola& a, const OCssRegola& b);  // a before b

  // Cascade.
  static OMappaStili Calcola(const OHtmlDocumento& doc, std::shared_ptr<OStile> base, bool stampa, OVista vista = {});
  // Whether a sheet or style attribute may use viewport lengths: its styles change with the width.
  static bool UsaVista(const OHtmlDocumento& doc);
  static void Predefiniti(const OHtmlNodo& n, OStile& s, const OStile& padre);
  static void AttributiHtml(const OHtmlNodo& n, OStile& s, const OStile& padre);
  // em: the element's own font size that em lengths are of; none: the one this block leaves.
  static void Applica(const ODichiarazioni& d, OStile& s, const OStile& padre, std::optional<double> em = {},
                      OVista vista = {});
  // The font size `attuale` becomes through the block's font-size and font declarations.
  static double DimensioneDichiarata(const ODichiarazioni& d, const OStile& s, double attuale, double padre,
                                     OVista vista = {});
  static void Rientri(OStile& s);
  static void ImpostaLati(OStile& s, int maschera, uint32_t colore, double larghezza);

  // Values.
  // percento: a share of the property's reference (50%, calc(100% - 2em)) is allowed, in Percento.
  static OLunghezza Lunghezza(std::string_view v, const OUnita& u, bool percento = false);
  static OLunghezza DimensioneFont(std::string_view v, double padre, OVista vista = {});
  static OColoreCss Colore(std::string_view v);
  static OColoreCss ColoreConAlfa(std::string_view v);
  static std::optional<OOmbra> Ombra(std::string_view v, const OUnita& u);
  static void Famiglia(std::string_view v, OStile& s);
  // percenti: where the shares in % of the four sides go (none: a share is no length).
  static void Quattro(std::string_view v, double& sopra, double& destra, double& sotto, double& sinistra,
                      bool& automatico, const OUnita& u, double* percenti = nullptr);
  static void Larghezza(std::string_view v, OStile& s, const OUnita& u);
  static std::string Variabile(std::string_view v, const OVariabili* variabili, int profondita);
  static void Flex(std::string_view v, OStile& s, const OUnita& u);
  static std::optional<std::string> Contenuto(std::string_view v);
};

}  // namespace vel
