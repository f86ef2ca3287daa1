#pragma once
// The computed style of one element, written only by the cascade and read by layout,
// measuring and painting. Lengths are device-independent pixels; colours are ARGB.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vel {

class IOMisuratore;

enum class OTipoBox {
  Inline = 0,
  Blocco = 1,
  ElementoLista = 2,
  Tabella = 3,
  RigaTabella = 4,
  CellaTabella = 5,
  Nessuno = 6
};
enum class OAllineamento { Sinistra = 0, Centro = 1, Destra = 2, Giustificato = 3, Inizio = 4, Fine = 5 };

struct OOmbra {
  double X = 0, Y = 0, Sfocatura = 0, Allarga = 0;
  uint32_t Colore = 0;
  bool operator==(const OOmbra&) const = default;
  std::string ToString() const;
};

using OVariabili = std::unordered_map<std::string, std::string>;

class OStile {
 public:
  std::optional<std::string> FamigliaGenerica;
  std::optional<std::string> AllineamentoVerticale;
  std::optional<std::string> NomeFont;
  std::shared_ptr<OVariabili> Variabili;
  std::optional<std::string> AllineaElementi;
  std::optional<std::string> Contenuto;
  std::shared_ptr<OStile> Prima;
  std::shared_ptr<OStile> Dopo;
  std::optional<std::array<double, 4>> LarghezzeBordo;
  std::optional<std::array<uint32_t, 4>> ColoriBordo;
  std::optional<OOmbra> Ombra;
  double DimensioneFont = 14;
  // A unitless line-height: the ratio to the font size; < 0: normal, the face's own line spacing.
  double Interlinea = -1;
  // An old-style <body link=…>: the colour of the links inside it (inherited).
  std::optional<uint32_t> ColoreLink;
  // line-height given as a length (px or %): inherited as that length, not as a ratio; < 0: none.
  double InterlineaPx = -1;
  bool InterlineaNormale() const { return InterlineaPx < 0 && Interlinea < 0; }
  // The height of a line box of this style (of `testo` in it); `normal` asks the measurer for the
  // used faces'.
  double AltezzaRiga(IOMisuratore& m, std::string_view testo = {}) const;
  // From the top of that line to the baseline: the glyphs' ascent plus half the leading, the
  // difference between the line and what the glyphs take.
  double SopraBase(IOMisuratore& m, std::string_view testo = {}) const;
  double MargineSopra = 0, MargineDestra = 0, MargineSotto = 0, MargineSinistra = 0;
  double PaddingSopra = 0, PaddingDestra = 0, PaddingSotto = 0, PaddingSinistra = 0;
  // Shares in % of the containing block's width that layout adds to the margins (0-3) and
  // paddings (4-7) above, each top, right, bottom, left.
  std::optional<std::array<double, 8>> Percenti;
  double Bordo = 0;
  double SpostamentoBase = 0;
  double FlexCrescita = 0;
  double FlexRiduzione = 1;
  double Spaziatura = 0;
  double Raggio = 0;
  OTipoBox Display = OTipoBox::Inline;
  uint32_t Colore = 0xFF202020;
  OAllineamento Allineamento = OAllineamento::Inizio;
  int32_t LatiBordo = 15;
  uint32_t ColoreBordo = 0xFFC0C0C0;
  int32_t Colonne = 1;
  int32_t Orfane = 2;
  int32_t Vedove = 2;
  bool Grassetto = false, Corsivo = false, Sottolineato = false, Barrato = false, Monospazio = false;
  bool Preformattato = false, SemiGrassetto = false, DaDestra = false, RientriLogici = false;
  bool RientriADestra = false, Centrato = false, InterruzionePrima = false, PaginaDestra = false;
  bool BordiUniti = false, EvitaInterruzioneDopo = false, EvitaInterruzioneDentro = false;
  bool InterruzioneDopo = false, Sillabazione = false, Flex = false, InlineBlock = false;
  bool Ritaglia = false, NonAcapo = false, SenzaMarcatore = false, Nascosto = false;
  bool Trasparente = false, AcapoConservato = false, PreLinea = false, SpezzaParole = false;
  std::optional<uint32_t> Sfondo;
  std::optional<double> Larghezza;
  std::optional<double> LarghezzaPercento;
  std::optional<double> Altezza;
  std::optional<double> LarghezzaMassima;
  std::optional<double> LarghezzaMassimaPercento;
  // The length a calc() adds to LarghezzaPercento (LarghezzaMassimaPercento) of the width.
  double LarghezzaAggiunta = 0, LarghezzaMassimaAggiunta = 0;
  std::optional<double> FlexBase;
  std::optional<double> SpazioColonne;
  std::optional<double> AltezzaMassima;

  // A new style with the defaults and the parent's inherited fields.
  std::shared_ptr<OStile> Eredita() const;
  double BordoLato(int lato) const;
  bool Visibile() const { return !Nascosto && !Trasparente; }
  // Key under which measurers cache fonts: size with one decimal, weight, italic, mono, family.
  std::string ChiaveTesto() const;
};

}  // namespace vel

template <>
struct std::hash<vel::OOmbra> {
  size_t operator()(const vel::OOmbra& o) const noexcept {
    size_t h = std::hash<uint32_t>()(o.Colore);
    for (double d : {o.X, o.Y, o.Sfocatura, o.Allarga}) h = h * 31 + std::hash<double>()(d);
    return h;
  }
};
