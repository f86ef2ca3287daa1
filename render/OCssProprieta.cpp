// The supported CSS properties and what each writes into a computed style.
#include <algorithm>
#include <cmath>

#include "core/OTesto.h"
#include "render/OCss.h"
#include "render/OUnicode.h"

namespace vel {

namespace {

using css::Bianco;
using css::Trim;

// Turns CSS declarations into fields of a computed style. For an element the cascade first runs
// DimensioneDichiarata over all its blocks to learn the final font size, then calls Applica on
// each block in order, so that later declarations overwrite earlier ones. Applica stores custom
// properties first, then expands var() and picks the fields to write by property name. The border
// properties all end in ImpostaLati, which keeps the values per side and their summary in step.
// Values are cut into pieces that are views of the original text, so that text must outlive them.
std::vector<std::string_view> Pezzi(std::string_view s, bool barra = false) {
  std::vector<std::string_view> r;
  size_t i = 0;
  auto sep = [&](char c) { return Bianco(c) || (barra && c == '/'); };
  while (i < s.size()) {
    while (i < s.size() && sep(s[i])) ++i;
    size_t e = i;
    while (e < s.size() && !sep(s[e])) ++e;
    if (e > i) r.push_back(s.substr(i, e - i));
    i = e;
  }
  return r;
}

// A leading sign does not count, so a negative value is not taken for a size or a border width.
bool IniziaCifra(std::string_view p) { return !p.empty() && ((p[0] >= '0' && p[0] <= '9') || p[0] == '.'); }

bool ParolaInterruzione(std::string_view v) {
  return v == "page" || v == "always" || v == "left" || v == "right" || v == "recto" || v == "verso";
}

bool StileLinea(std::string_view p) {
  return p == "solid" || p == "dashed" || p == "dotted" || p == "double" || p == "groove" || p == "ridge" ||
         p == "inset" || p == "outset";
}

// `lati` is a bit mask of sides: 1 top, 2 right, 4 bottom, 8 left. The parts may come in any
// order, and a missing colour falls back to the text colour.
void Scorciatoia(std::string_view v, OStile& s, int lati, const OUnita& em) {
  uint32_t colore = s.Colore;
  double larghezza = 0;
  bool nessuno = false, stile = false;
  for (std::string_view p : Pezzi(v)) {
    if (p == "none" || p == "hidden") nessuno = true;
    else if (StileLinea(p)) stile = true;
    else if (IniziaCifra(p) && OCss::Lunghezza(p, em).Valida) larghezza = std::min(OCss::Lunghezza(p, em).Pixel, 8.0);
    else if (p == "thin") larghezza = 1;
    else if (p == "medium") larghezza = 3;
    else if (p == "thick") larghezza = 5;
    else if (auto c = OCss::Colore(p); c.Valido) colore = c.Argb;
  }
  // A style without a width gets the medium width, so `solid red` is 3 pixels wide. The test for a
  // leading 0 keeps `0 solid` at zero, which could not otherwise be told from a missing width.
  if (stile && larghezza == 0 && !nessuno && !v.starts_with('0')) larghezza = 3;
  // Comes last so that `none` beats a width given anywhere in the same value.
  if (nessuno) larghezza = 0;
  OCss::ImpostaLati(s, lati, colore, larghezza);
}

void PerLato(std::string_view nome, std::string_view v, OStile& s, const OUnita& em) {
  auto p = Pezzi(v);
  if (p.empty()) return;
  size_t n = p.size();
  // The usual CSS expansion in the order top, right, bottom, left: two values `1px 2px` give 1, 2,
  // 1, 2, and three values `1px 2px 3px` give 1, 2, 3, 2.
  std::string_view per[4] = {p[0], n >= 2 ? p[1] : p[0], n >= 3 ? p[2] : p[0], n >= 4 ? p[3] : (n >= 2 ? p[1] : p[0])};
  for (int lato = 0; lato < 4; ++lato) {
    // Both current values are read first because ImpostaLati writes width and colour together; the
    // one the property does not name goes back unchanged.
    double w = s.BordoLato(lato);
    uint32_t c = s.ColoriBordo ? (*s.ColoriBordo)[size_t(lato)] : s.ColoreBordo;
    std::string_view q = per[lato];
    if (nome == "border-width") {
      if (IniziaCifra(q)) {
        OLunghezza l = OCss::Lunghezza(q, em);
        if (l.Valida) w = std::min(l.Pixel, 8.0);
      }
    } else if (nome == "border-color") {
      if (auto cc = OCss::Colore(q); cc.Valido) c = cc.Argb;
    } else if (q == "none" || q == "hidden") {
      w = 0;
    }
    OCss::ImpostaLati(s, 1 << lato, c, w);
  }
}

void Sfondo(std::string_view nome, std::string_view v, OStile& s) {
  bool vuoto = testo::TrovaIgnoraCase(v, "none") != std::string_view::npos ||
               testo::TrovaIgnoraCase(v, "transparent") != std::string_view::npos;
  if (!vuoto) {
    // The first piece that is a colour wins and the rest is ignored; with no colour at all the
    // background stays as it was.
    for (std::string_view p : Pezzi(v))
      if (auto c = OCss::Colore(p); c.Valido) {
        s.Sfondo = c.Argb;
        return;
      }
    return;
  }
  if (nome == "background-color" || testo::UgualeIgnoraCase(v, "none") || testo::UgualeIgnoraCase(v, "transparent"))
    s.Sfondo.reset();
}

}  // namespace

// Writes one width and colour to the sides in `maschera`, then rebuilds the summary in Bordo,
// LatiBordo and ColoreBordo. Changing the arrays elsewhere would leave that summary stale.
void OCss::ImpostaLati(OStile& s, int maschera, uint32_t colore, double larghezza) {
  if (!s.LarghezzeBordo) {
    std::array<double, 4> w{};
    std::array<uint32_t, 4> c{};
    for (int k = 0; k < 4; ++k) {
      // The first call spreads the uniform border over the four sides, so those outside the mask
      // keep their look. With Bordo 1 on all sides, setting the left one to 3 gives widths 1, 1,
      // 1, 3.
      w[size_t(k)] = (s.LatiBordo & (1 << k)) ? s.Bordo : 0;
      c[size_t(k)] = s.ColoreBordo;
    }
    s.LarghezzeBordo = w;
    s.ColoriBordo = c;
  }
  if (!s.ColoriBordo)
    s.ColoriBordo = std::array<uint32_t, 4>{s.ColoreBordo, s.ColoreBordo, s.ColoreBordo, s.ColoreBordo};
  for (int k = 0; k < 4; ++k)
    if (maschera & (1 << k)) {
      (*s.LarghezzeBordo)[size_t(k)] = larghezza;
      (*s.ColoriBordo)[size_t(k)] = colore;
    }
  // Bordo becomes the widest side, LatiBordo the mask of visible sides and ColoreBordo the colour
  // of the first visible one. Widths 0, 2, 0, 5 give 5, mask 10 and the right side's colour. With
  // no visible side the old colour stays.
  double mx = 0;
  int lati = 0;
  bool primo = true;
  for (int k = 0; k < 4; ++k) {
    double w = (*s.LarghezzeBordo)[size_t(k)];
    if (w > 0) {
      mx = std::max(mx, w);
      lati |= 1 << k;
      if (primo) {
        s.ColoreBordo = (*s.ColoriBordo)[size_t(k)];
        primo = false;
      }
    }
  }
  s.Bordo = mx;
  s.LatiBordo = lati;
}

// Reads the same two properties as the font cases in Applica but writes nothing; the two must
// agree, or em lengths would be of a size the element does not have. `P` is the parent's font
// size, so two declarations of `1.5em` do not compound: with a parent of 16 both give 24. An
// invalid value leaves `attuale` as it was.
double OCss::DimensioneDichiarata(const ODichiarazioni& d, const OStile& s, double attuale, double P, OVista vista) {
  for (const auto& [nome, grezzo] : d) {
    if (nome != "font-size" && nome != "font") continue;
    std::string espanso = grezzo.find("var(") != std::string::npos ? Variabile(grezzo, s.Variabili.get(), 0) : grezzo;
    std::string_view v = Trim(espanso);
    if (nome == "font-size") {
      if (OLunghezza l = DimensioneFont(v, P, vista); l.Valida) attuale = l.Pixel;
      continue;
    }
    // In the shorthand the size is the piece that starts with a digit, cut at the slash:
    // `12px/1.5` is read as `12px`.
    for (std::string_view p : Pezzi(v))
      if (IniziaCifra(p))
        if (OLunghezza l = DimensioneFont(p.substr(0, std::min(p.find('/'), p.size())), P, vista); l.Valida)
          attuale = l.Pixel;
  }
  return attuale;
}

// The caller passes `em` when other blocks may still change the font size; without it the size
// this block leads to is used.
void OCss::Applica(const ODichiarazioni& d, OStile& s, const OStile& padre, std::optional<double> em, OVista vista) {
  const double P = padre.DimensioneFont;
  // Lengths in em (other than the font size's own) are of the element's font size.
  const OUnita E(em ? *em : DimensioneDichiarata(d, s, s.DimensioneFont, P, vista), vista);
  // A margin or padding side (k as in Percenti): its length now, its share of the width at layout.
  auto lato = [&](int k, double& campo, OLunghezza l) {
    // Percenti is created only for a share other than zero. Once it exists zeros are stored too,
    // so `margin-left: 5px` after `margin-left: 10%` clears the old share.
    campo = l.Valida ? l.Pixel : 0.0;
    const double p = l.Valida ? l.Percento : 0.0;
    if (p == 0 && !s.Percenti) return;
    if (!s.Percenti) s.Percenti.emplace();
    (*s.Percenti)[size_t(k)] = p;
  };
  // `k0` is the first slot in Percenti, 0 for margins and 4 for padding. Quattro has already
  // resolved the sides, so each is passed on as valid, just to record its share.
  auto quattro = [&](int k0, double& a, double& b, double& c, double& d, std::string_view x) {
    bool automatico = false;
    double p[4];
    Quattro(x, a, b, c, d, automatico, E, p);
    OLunghezza l{true};
    double* campi[4] = {&a, &b, &c, &d};
    for (int k = 0; k < 4; ++k) {
      l.Pixel = *campi[k];
      l.Percento = p[k];
      lato(k0 + k, *campi[k], l);
    }
    return automatico;
  };
  // Custom properties go in before anything else, so a var() can use one that is declared further
  // down in the same block.
  for (const auto& [nome, valore] : d) {
    if (nome.size() >= 2 && nome[0] == '-' && nome[1] == '-') {
      // The map is shared with the parent until the first write, then copied. Writing into the
      // shared one would change the parent and, through it, the siblings.
      if (!s.Variabili) s.Variabili = std::make_shared<OVariabili>();
      else if (s.Variabili == padre.Variabili) s.Variabili = std::make_shared<OVariabili>(*padre.Variabili);
      (*s.Variabili)[nome] = std::string(Trim(valore));
    }
  }
  for (const auto& [nome, grezzo] : d) {
    if (nome.size() >= 2 && nome[0] == '-' && nome[1] == '-') continue;
    // Owns the expanded text that `v` looks into, so it has to stay in scope for the whole
    // iteration.
    std::string espanso;
    std::string_view v;
    if (grezzo.find("var(") != std::string::npos) {
      espanso = Variabile(grezzo, s.Variabili.get(), 0);
      v = Trim(espanso);
    } else {
      v = Trim(grezzo);
    }
    const std::string& n = nome;
    // Allows shares in %. Properties that call Lunghezza directly do not, so `height: 50%` is no
    // length there and leaves the height alone.
    auto L = [&](std::string_view x) { return Lunghezza(x, E, true); };
    if (n == "margin") {
      if (quattro(0, s.MargineSopra, s.MargineDestra, s.MargineSotto, s.MargineSinistra, v)) s.Centrato = true;
    } else if (n == "margin-top") lato(0, s.MargineSopra, L(v));
    else if (n == "margin-right") lato(1, s.MargineDestra, L(v));
    else if (n == "margin-bottom") lato(2, s.MargineSotto, L(v));
    else if (n == "margin-left") {
      if (v == "auto") s.Centrato = true;
      else lato(3, s.MargineSinistra, L(v));
    } else if (n == "padding") quattro(4, s.PaddingSopra, s.PaddingDestra, s.PaddingSotto, s.PaddingSinistra, v);
    else if (n == "padding-top") lato(4, s.PaddingSopra, L(v));
    else if (n == "padding-right") lato(5, s.PaddingDestra, L(v));
    else if (n == "padding-bottom") lato(6, s.PaddingSotto, L(v));
    else if (n == "padding-left") lato(7, s.PaddingSinistra, L(v));
    else if (n == "width") Larghezza(v, s, E);
    else if (n == "height") {
      OLunghezza l = Lunghezza(v, E);
      if (l.Valida) s.Altezza = l.Pixel;
    } else if (n == "max-width") {
      if (v == "none") {
        s.LarghezzaMassima.reset();
        s.LarghezzaMassimaPercento.reset();
      } else if (OLunghezza l = L(v); l.Valida && (l.Percento != 0 || v.ends_with('%'))) {
        s.LarghezzaMassimaPercento = l.Percento;
        s.LarghezzaMassimaAggiunta = l.Pixel;
        s.LarghezzaMassima.reset();
      } else if (l.Valida) {
        s.LarghezzaMassima = l.Pixel;
        s.LarghezzaMassimaPercento.reset();
      }
    } else if (n == "max-height") {
      OLunghezza l = Lunghezza(v, E);
      if (v != "none" && l.Valida) s.AltezzaMassima = l.Pixel;
      else s.AltezzaMassima.reset();
    } else if (n == "color") {
      // On `color` itself currentcolor means the inherited colour, hence the parent's value for
      // both words.
      if (v == "inherit" || v == "currentcolor") s.Colore = padre.Colore;
      else if (auto c = Colore(v); c.Valido) s.Colore = c.Argb;
    } else if (n == "font-size") {
      // Of the parent's size, not of `E`, which already holds the element's own.
      if (OLunghezza l = DimensioneFont(v, P, vista); l.Valida) s.DimensioneFont = l.Pixel;
    } else if (n == "font-family") Famiglia(v, s);
    else if (n == "font-style") s.Corsivo = v == "italic" || v == "oblique";
    else if (n == "font-weight") {
      auto i = unicode::Intero(v);
      s.Grassetto = v == "bold" || v == "bolder" || (i && *i >= 600);
      // A weight of 600 sets both flags, 550 only this one and 700 only Grassetto.
      s.SemiGrassetto = i && *i >= 550 && *i <= 649;
    } else if (n == "font") {
      for (std::string_view p : Pezzi(v)) {
        if (p == "bold") s.Grassetto = true;
        else if (p == "italic") s.Corsivo = true;
        else if (IniziaCifra(p)) {
          std::string_view q = p.substr(0, std::min(p.find('/'), p.size()));
          if (OLunghezza l = DimensioneFont(q, P, vista); l.Valida) s.DimensioneFont = l.Pixel;
        }
      }
    } else if (n == "line-height") {
      // Interlinea is a factor of the font size and InterlineaPx a fixed height, with -1 for none.
      // In a 16 pixel font `24px` and `150%` both give 1.5 and 24, while a bare `1.5` gives 1.5
      // and -1, so that it stays a factor for descendants with other font sizes.
      if (v == "normal") {
        s.Interlinea = -1;
        s.InterlineaPx = -1;
      } else if (v.ends_with("px")) {
        OLunghezza l = Lunghezza(v, E);
        if (l.Valida && E.Em > 0) {
          // The factor is clamped before the pixel height is derived from it, so both respect the
          // limit of 20 times the font size.
          s.Interlinea = std::clamp(l.Pixel / E.Em, 0.0, 20.0);
          s.InterlineaPx = E.Em * s.Interlinea;
        }
      } else if (v.ends_with('%')) {
        if (auto x = unicode::Numero(v.substr(0, v.size() - 1))) {
          s.Interlinea = std::clamp(*x / 100, 0.0, 20.0);
          s.InterlineaPx = E.Em * s.Interlinea;
        }
      } else if (auto x = unicode::Numero(v)) {
        s.Interlinea = std::clamp(*x, 0.0, 20.0);
        s.InterlineaPx = -1;
      }
    } else if (n == "letter-spacing") {
      if (v == "normal") s.Spaziatura = 0;
      else {
        OLunghezza l = Lunghezza(v, E);
        s.Spaziatura = l.Valida ? std::min(l.Pixel, 100.0) : 0;
      }
    } else if (n == "text-align") {
      if (v.starts_with("center")) s.Allineamento = OAllineamento::Centro;
      else if (v.starts_with("right")) s.Allineamento = OAllineamento::Destra;
      else if (v.starts_with("justify")) s.Allineamento = OAllineamento::Giustificato;
      else if (v.starts_with("left")) s.Allineamento = OAllineamento::Sinistra;
      else if (v.starts_with("end")) s.Allineamento = OAllineamento::Fine;
      else s.Allineamento = OAllineamento::Inizio;
    } else if (n == "text-decoration" || n == "text-decoration-line") {
      // Searching for words lets `underline line-through` set both flags; each declaration
      // rewrites both, so `none` clears them.
      s.Sottolineato = v.find("underline") != std::string_view::npos;
      s.Barrato = v.find("line-through") != std::string_view::npos;
    } else if (n == "vertical-align") {
      std::string m = testo::Minuscolo(v);
      s.AllineamentoVerticale = m;
      // The shift is of the parent's font size: with 20 pixels super is 7 and sub is -4. Other
      // keywords leave it unchanged.
      if (m == "super") s.SpostamentoBase = 0.35 * P;
      else if (m == "sub") s.SpostamentoBase = -0.2 * P;
      else if (m == "baseline") s.SpostamentoBase = 0;
    } else if (n == "white-space") {
      // All four flags are rewritten each time: `pre` sets only the first, `pre-wrap` also
      // AcapoConservato, `pre-line` PreLinea as well, and `normal` clears them all.
      s.Preformattato = v.starts_with("pre");
      s.NonAcapo = v == "nowrap";
      s.AcapoConservato = v == "pre-wrap" || v == "pre-line" || v == "break-spaces";
      s.PreLinea = v == "pre-line";
    } else if (n == "word-break") s.SpezzaParole = v == "break-word" || v == "break-all";
    else if (n == "overflow-wrap" || n == "word-wrap") s.SpezzaParole = v == "anywhere" || v == "break-word";
    else if (n == "hyphens" || n == "-webkit-hyphens") s.Sillabazione = v == "auto";
    else if (n == "direction") {
      if (v == "rtl" || v == "ltr") {
        s.DaDestra = v == "rtl";
        // The direction may change after the default indents were placed, so they are moved to the
        // new start side at once.
        Rientri(s);
      }
    } else if (n == "display") {
      if (v == "inline" || v == "inline-block") s.Display = OTipoBox::Inline;
      else if (v == "block" || v == "flex" || v == "grid") s.Display = OTipoBox::Blocco;
      else if (v == "list-item") s.Display = OTipoBox::ElementoLista;
      else if (v == "table") s.Display = OTipoBox::Tabella;
      else if (v == "table-row") s.Display = OTipoBox::RigaTabella;
      else if (v == "table-cell") s.Display = OTipoBox::CellaTabella;
      else if (v == "none") s.Display = OTipoBox::Nessuno;
      // Flex and inline-block are flags beside a block or inline Display, so each declaration
      // rewrites them; otherwise a later `display: block` would still be a flex container.
      s.Flex = v == "flex";
      s.InlineBlock = v == "inline-block";
    } else if (n == "visibility") s.Nascosto = v == "hidden" || v == "collapse";
    else if (n == "opacity") {
      std::string_view q = v;
      bool perc = q.ends_with('%');
      while (q.ends_with('%')) q.remove_suffix(1);
      // Opacity is reduced to visible or not, with 0.01 as the limit: `0.5` counts as visible and
      // `0` does not. A transparent parent keeps its children transparent whatever they declare.
      if (auto x = unicode::Numero(q)) s.Trasparente = padre.Trasparente || (perc ? *x / 100 : *x) <= 0.01;
    } else if (n == "overflow") s.Ritaglia = v.starts_with("hidden") || v.starts_with("clip");
    else if (n == "list-style" || n == "list-style-type") s.SenzaMarcatore = v.starts_with("none");
    else if (n == "content") s.Contenuto = Contenuto(v);
    else if (n == "background" || n == "background-color") Sfondo(n, v, s);
    else if (n == "box-shadow") s.Ombra = Ombra(v, E);
    else if (n == "flex") Flex(v, s, E);
    else if (n == "flex-grow") {
      if (auto x = unicode::Numero(v)) s.FlexCrescita = std::clamp(*x, 0.0, 10000.0);
    } else if (n == "flex-shrink") {
      if (auto x = unicode::Numero(v)) s.FlexRiduzione = std::clamp(*x, 0.0, 10000.0);
    } else if (n == "flex-basis") {
      OLunghezza l = Lunghezza(v, E);
      // `auto` and invalid values both clear the base size instead of keeping an earlier one.
      if (v != "auto" && l.Valida) s.FlexBase = l.Pixel;
      else s.FlexBase.reset();
    } else if (n == "align-items") s.AllineaElementi = std::string(v);
    else if (n == "column-count" || n == "columns") {
      // Pieces that are not integers, such as `auto`, are passed over, and the count is held
      // within 1 to 6, so 12 becomes 6.
      for (std::string_view p : Pezzi(v))
        if (auto i = unicode::Intero(p)) s.Colonne = std::clamp(*i, 1, 6);
    } else if (n == "column-gap") {
      if (OLunghezza l = Lunghezza(v, E); l.Valida) s.SpazioColonne = l.Pixel;
    } else if (n == "break-before" || n == "page-break-before") {
      // `left` and `verso` also force a break, but only `right` and `recto` ask for a right-hand
      // page.
      s.InterruzionePrima = ParolaInterruzione(v);
      s.PaginaDestra = v == "right" || v == "recto";
    } else if (n == "break-after" || n == "page-break-after") {
      s.EvitaInterruzioneDopo = v == "avoid";
      s.InterruzioneDopo = ParolaInterruzione(v);
    } else if (n == "break-inside" || n == "page-break-inside") s.EvitaInterruzioneDentro = v == "avoid";
    else if (n == "orphans" || n == "widows") {
      // Zero and negative counts are ignored and large ones are cut to 20.
      if (auto i = unicode::Intero(v); i && *i >= 1) (n == "orphans" ? s.Orfane : s.Vedove) = std::min(*i, 20);
    } else if (n == "border") Scorciatoia(v, s, 15, E);
    else if (n == "border-top") Scorciatoia(v, s, 1, E);
    else if (n == "border-right") Scorciatoia(v, s, 2, E);
    else if (n == "border-bottom") Scorciatoia(v, s, 4, E);
    else if (n == "border-left") Scorciatoia(v, s, 8, E);
    else if (n == "border-width" || n == "border-color" || n == "border-style") PerLato(n, v, s, E);
    else if (n == "border-radius") {
      // One radius serves all corners, so only the first piece counts: `4px 8px / 2px` gives 4.
      // Splitting at the slash as well keeps `4px/2px` from being read as one length.
      auto p = Pezzi(v, true);
      if (!p.empty()) {
        OLunghezza l = Lunghezza(p[0], E);
        if (l.Valida) s.Raggio = std::min(l.Pixel, 100.0);
      }
    } else if (n == "border-collapse") s.BordiUniti = v == "collapse";
  }
}

}  // namespace vel
