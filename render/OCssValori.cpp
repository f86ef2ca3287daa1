// Value parsers of the CSS engine: lengths, font sizes, colours, shadows, families, shorthands,
// custom properties, flex and generated content. None of them throws on outside input.
#include <algorithm>
#include <cmath>

#include "core/OTesto.h"
#include "render/OCss.h"
#include "render/OUnicode.h"

namespace vel {

namespace {

using css::Bianco;
using css::Trim;

// Blank-separated pieces; blanks inside parentheses (calc(1em + 2px)) do not separate.
std::vector<std::string_view> Pezzi(std::string_view s) {
  // The pieces are views into s, whose text must outlive them.
  std::vector<std::string_view> r;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && Bianco(s[i])) ++i;
    size_t e = i;
    int livello = 0;
    // An unclosed parenthesis keeps the level above zero, so the last piece runs to the end. "1px
    // calc(1em + 2px) red" gives three pieces.
    while (e < s.size() && (livello > 0 || !Bianco(s[e]))) {
      if (s[e] == '(') ++livello;
      else if (s[e] == ')' && livello > 0) --livello;
      ++e;
    }
    if (e > i) r.push_back(s.substr(i, e - i));
    i = e;
  }
  return r;
}

// A calc() expression of lengths and numbers: its value and whether it is a length. A length
// keeps its share in % of the property's reference apart, where such shares are allowed; anything
// not understood makes it fail.
struct Calcolo {
  // The parser moves i forward over t and stops at the first character it cannot use; whoever
  // calls it must check that everything was read.
  std::string_view t;
  const OUnita& u;
  bool percento = false;
  size_t i = 0;
  // Raised by every factor and never lowered, so it limits the length of an expression as well as
  // its nesting: the 33rd factor fails.
  int profondita = 0;
  // v holds pixels or a plain number and p the share in %; lunghezza tells the two kinds apart.
  struct Valore {
    double v = 0;
    double p = 0;
    bool lunghezza = false;
  };
  void Salta() {
    while (i < t.size() && Bianco(t[i])) ++i;
  }
  // Adds terms from left to right. Both sides must be of the same kind: "1em + 2px" works, "1em +
  // 2" fails.
  std::optional<Valore> Somma() {
    auto a = Prodotto();
    for (;;) {
      Salta();
      if (!a || i >= t.size() || (t[i] != '+' && t[i] != '-')) return a;
      const bool meno = t[i++] == '-';
      auto b = Prodotto();
      if (!b || b->lunghezza != a->lunghezza) return std::nullopt;
      a->v += meno ? -b->v : b->v;
      a->p += meno ? -b->p : b->p;
    }
  }
  // Called by Somma for each of its terms, so products bind tighter than sums: "1px + 2 * 3px"
  // gives 7px. Two lengths cannot be multiplied, and a divisor must be a plain number other than
  // zero.
  std::optional<Valore> Prodotto() {
    auto a = Fattore();
    for (;;) {
      Salta();
      if (!a || i >= t.size() || (t[i] != '*' && t[i] != '/')) return a;
      const bool per = t[i++] == '*';
      auto b = Fattore();
      // A length times a number, a number times a length, a length over a number.
      if (!b || (a->lunghezza && b->lunghezza) || (!per && (b->lunghezza || b->v == 0))) return std::nullopt;
      const double k = a->lunghezza ? b->v : a->v;
      Valore& l = a->lunghezza ? *a : *b;
      *a = Valore{per ? l.v * k : l.v / k, per ? l.p * k : l.p / k, a->lunghezza || b->lunghezza};
    }
  }
  std::optional<Valore> Fattore() {
    Salta();
    if (++profondita > 32) return std::nullopt;
    // Steps to the parenthesis only, so a nested calc( and a bare ( take the same path below.
    if (t.substr(i).starts_with("calc(")) i += 4;
    if (i < t.size() && t[i] == '(') {
      ++i;
      auto v = Somma();
      Salta();
      if (!v || i >= t.size() || t[i] != ')') return std::nullopt;
      ++i;
      return v;
    }
    size_t e = i;
    // A leading sign belongs to the factor. Further on '+' and '-' do not end the token, so as
    // operators they need a blank in front of them.
    if (e < t.size() && (t[e] == '-' || t[e] == '+')) ++e;
    while (e < t.size() && !Bianco(t[e]) && t[e] != ')' && t[e] != '*' && t[e] != '/') ++e;
    std::string_view p = t.substr(i, e - i);
    i = e;
    // Plain numbers have to be tried before lengths: Lunghezza reads a number without unit as
    // pixels, and "2 * 3px" would turn into a product of two lengths.
    if (auto n = unicode::Numero(p)) return Valore{*n, 0, false};
    if (percento && p.ends_with('%')) {
      auto n = unicode::Numero(p.substr(0, p.size() - 1));
      if (!n) return std::nullopt;
      return Valore{0, *n, true};
    }
    // Lunghezza refuses negative values, so the sign is taken off here and put back on the result.
    const bool negativo = p.starts_with('-');
    OLunghezza l = OCss::Lunghezza(negativo ? p.substr(1) : p, u);
    if (!l.Valida || p.find('(') != std::string_view::npos) return std::nullopt;
    return Valore{negativo ? -l.Pixel : l.Pixel, 0, true};
  }
};

// Returns -1 for anything that is not a hexadecimal digit; callers test this before shifting the
// digit in.
int Esa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value is 0xRRGGBB without alpha; Colore adds the opaque byte.
struct Nome {
  const char* n;
  uint32_t v;
};
const Nome kColori[] = {
    {"black", 0x000000},      {"white", 0xFFFFFF},     {"red", 0xFF0000},      {"green", 0x008000},
    {"blue", 0x0000FF},       {"yellow", 0xFFFF00},    {"gray", 0x808080},     {"grey", 0x808080},
    {"silver", 0xC0C0C0},     {"maroon", 0x800000},    {"navy", 0x000080},     {"olive", 0x808000},
    {"purple", 0x800080},     {"teal", 0x008080},      {"orange", 0xFFA500},   {"lime", 0x00FF00},
    {"aqua", 0x00FFFF},       {"fuchsia", 0xFF00FF},   {"darkgray", 0xA9A9A9}, {"lightgray", 0xD3D3D3},
    {"lightgrey", 0xD3D3D3},  {"darkblue", 0x00008B},  {"darkred", 0x8B0000},  {"darkgreen", 0x006400},
    {"whitesmoke", 0xF5F5F5}, {"gainsboro", 0xDCDCDC}, {"dimgray", 0x696969},  {"royalblue", 0x4169E1},
    {"steelblue", 0x4682B4},  {"lightblue", 0xADD8E6}, {"skyblue", 0x87CEEB},  {"pink", 0xFFC0CB},
    {"brown", 0xA52A2A},      {"gold", 0xFFD700},
};

// Strips outer blanks, then any number of quotes at either end, without asking that they pair up.
// The result is a view into the argument.
std::string_view Smonta(std::string_view v) {
  v = Trim(v);
  while (!v.empty() && (v.front() == '"' || v.front() == '\'')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '"' || v.back() == '\'')) v.remove_suffix(1);
  return v;
}

// The pieces between the parentheses of rgb(...): split at commas, blanks and '/'.
std::optional<std::vector<std::string_view>> PezziRgb(std::string_view v) {
  size_t a = v.find('('), b = v.find(')');
  if (a == std::string_view::npos || b == std::string_view::npos || b < a) return std::nullopt;
  std::vector<std::string_view> r;
  std::string_view in = v.substr(a + 1, b - a - 1);
  size_t i = 0;
  while (i < in.size()) {
    size_t e = i;
    while (e < in.size() && in[e] != ',' && !Bianco(in[e]) && in[e] != '/') ++e;
    // Separators in a row yield no empty piece, so "1, 2, 3" and "1 2 3" read the same. In "rgb(1
    // 2 3 / 50%)" the alpha is piece 3, just as in the comma form.
    if (e > i) r.push_back(in.substr(i, e - i));
    i = e + 1;
  }
  return r;
}

}  // namespace

// Converts one value to pixels. An invalid result stands for empty, auto, unknown, negative or
// more than 10000 pixels; callers that allow a sign strip it first. Percentages are accepted only
// with percento and come back in Percento, not in Pixel. A number without unit counts as pixels.
OLunghezza OCss::Lunghezza(std::string_view v, const OUnita& u, bool percento) {
  std::string t = testo::Minuscolo(Trim(v));
  if (t.empty() || t == "auto") return {};
  std::string_view s = t;
  if (s.starts_with("calc(") && s.ends_with(')')) {
    Calcolo c{s, u, percento};
    auto v = c.Somma();
    c.Salta();
    // The whole text must have been read, and a result without unit passes only if it is zero:
    // calc(0) is valid, calc(5) is not.
    if (!v || c.i != s.size() || !(v->lunghezza || v->v == 0)) return {};
    // With a share the length part may be negative (100% - 2em); what they give is known at layout.
    if (v->p != 0) {
      // Written as a negated condition so that NaN, which fails every comparison, is rejected too.
      if (!(std::fabs(v->v) <= 10000 && std::fabs(v->p) <= 1000)) return {};
      return {true, v->v, v->p};
    }
    if (!(v->v >= 0 && v->v <= 10000)) return {};
    return {true, v->v};
  }
  double f = 1;
  const OVista& w = u.Vista;
  // Cuts the unit off s and sets f to one hundredth of the given side: 50vw on a width of 800
  // gives f = 8 and 400 pixels. A side that is not positive makes the length invalid.
  auto vista = [&](size_t lettere, double lato) {
    s.remove_suffix(lettere);
    f = lato / 100;
    return lato > 0;
  };
  // The order of the suffix tests matters: vmin also ends in "in" and rem in "em", so the longer
  // unit has to be asked for first, or letters would be left on the number.
  if (s.ends_with("vw")) {
    if (!vista(2, w.Larghezza)) return {};
  } else if (s.ends_with("vh")) {
    if (!vista(2, w.Altezza)) return {};
  } else if (s.ends_with("vmin")) {
    if (!vista(4, std::min(w.Larghezza, w.Altezza))) return {};
  } else if (s.ends_with("vmax")) {
    if (!vista(4, std::max(w.Larghezza, w.Altezza)) || w.Altezza <= 0) return {};
  } else if (s.ends_with("px")) s.remove_suffix(2);
  else if (s.ends_with("pt")) {
    s.remove_suffix(2);
    // There are 72 points and 96 pixels to the inch, so 12pt is 16 pixels.
    f = 4.0 / 3.0;
  } else if (s.ends_with("rem")) {
    s.remove_suffix(3);
    // The root size is fixed at 16 pixels here, whatever font size the document sets.
    f = 16;
  } else if (s.ends_with("em")) {
    s.remove_suffix(2);
    f = u.Em;
  } else if (s.ends_with("ex")) {
    // The x-height and the digit advance of the sans face text is set in.
    s.remove_suffix(2);
    f = 0.528 * u.Em;
  } else if (s.ends_with("ch")) {
    s.remove_suffix(2);
    f = 0.556 * u.Em;
  } else if (s.ends_with("mm")) {
    s.remove_suffix(2);
    f = 96 / 25.4;
  } else if (s.ends_with("cm")) {
    s.remove_suffix(2);
    f = 96 / 2.54;
  } else if (s.ends_with("in")) {
    s.remove_suffix(2);
    f = 96;
  } else if (s.ends_with("%")) {
    if (!percento) return {};
    auto n = unicode::Numero(s.substr(0, s.size() - 1));
    if (!n || !(*n >= 0 && *n <= 1000)) return {};
    // The share is handed on unresolved, because its reference is not known here; Pixel stays 0.
    return {true, 0, *n};
  }
  auto n = unicode::Numero(s);
  if (!n) return {};
  double px = *n * f;
  // Negated like the checks above, which also catches NaN.
  if (!(px >= 0 && px <= 10000)) return {};
  return {true, px};
}

// p is the size that relative values refer to: with p = 20, "150%" gives 30 and "smaller" 16.6.
// Relative sizes and lengths end between 6 and 96 pixels; the keywords have fixed sizes.
OLunghezza OCss::DimensioneFont(std::string_view v, double p, OVista vista) {
  std::string t = testo::Minuscolo(Trim(v));
  if (t == "xx-small") return {true, 9};
  if (t == "x-small") return {true, 10};
  if (t == "small") return {true, 13};
  if (t == "medium") return {true, 16};
  if (t == "large") return {true, 18};
  if (t == "x-large") return {true, 24};
  if (t == "xx-large") return {true, 32};
  if (t == "smaller") return {true, std::clamp(0.83 * p, 6.0, 96.0)};
  if (t == "larger") return {true, std::clamp(1.2 * p, 6.0, 96.0)};
  if (std::string_view(t).ends_with('%')) {
    if (auto n = unicode::Numero(std::string_view(t).substr(0, t.size() - 1)))
      // Clamped like every other size, so nesting cannot grow fonts without bound.
      return {true, std::clamp(p * *n / 100, 6.0, 96.0)};
  }
  OLunghezza l = Lunghezza(t, OUnita(p, vista));
  if (!l.Valida) return l;
  // Even a valid 0 is raised to 6 here.
  l.Pixel = std::clamp(l.Pixel, 6.0, 96.0);
  return l;
}

// Returns an opaque ARGB value and ignores any alpha piece of rgb(); ColoreConAlfa builds on this
// and adds the alpha. The forms are tried in the order #, rgb, names.
OColoreCss OCss::Colore(std::string_view valore) {
  std::string_view v = Smonta(valore);
  if (v.empty()) return {};
  if (v[0] == '#') {
    std::string_view h = v.substr(1);
    if (h.size() != 3 && h.size() != 6) return {};
    uint32_t c = 0;
    for (char k : h) {
      int d = Esa(k);
      if (d < 0) return {};
      // With three digits each is doubled: 'a' is 10, and 10 * 17 = 170 = 0xAA. With six, each
      // digit simply fills the next four bits.
      c = h.size() == 3 ? (c << 8) | uint32_t(d * 17) : (c << 4) | uint32_t(d);
    }
    return {true, 0xFF000000u | c};
  }
  // The prefix also covers rgba(...).
  if (v.size() >= 3 && testo::IniziaIgnoraCase(v, "rgb")) {
    auto p = PezziRgb(v);
    if (!p || p->size() < 3) return {};
    uint32_t c = 0;
    for (int k = 0; k < 3; ++k) {
      std::string_view s = (*p)[size_t(k)];
      double x = 0;
      if (s.ends_with('%')) x = unicode::Numero(s.substr(0, s.size() - 1)).value_or(0) * 2.55;
      else x = unicode::Numero(s).value_or(0);
      // The limits must come before the conversion, since turning a negative double into an
      // unsigned integer is undefined.
      x = std::clamp(x, 0.0, 255.0);
      c = (c << 8) | uint32_t(std::trunc(x));
    }
    return {true, 0xFF000000u | c};
  }
  for (const auto& n : kColori)
    if (testo::UgualeIgnoraCase(v, n.n)) return {true, 0xFF000000u | n.v};
  return {};
}

OColoreCss OCss::ColoreConAlfa(std::string_view valore) {
  std::string_view v = Smonta(valore);
  // Only '#' with eight digits is handled here. If a digit is bad, the value goes on to Colore,
  // which accepts three or six digits and so rejects it.
  if (v.size() == 9 && v[0] == '#') {
    uint32_t c = 0;
    bool ok = true;
    for (char k : v.substr(1)) {
      int d = Esa(k);
      if (d < 0) {
        ok = false;
        break;
      }
      c = (c << 4) | uint32_t(d);
    }
    // The alpha is written last but stored on top: "#11223380" gives 0x80112233.
    if (ok) return {true, (c >> 8) | ((c & 0xFF) << 24)};
  }
  OColoreCss c = Colore(v);
  if (!c.Valido) {
    // Colore does not know this word. It is a valid colour with alpha 0, which differs from no
    // colour at all.
    if (testo::UgualeIgnoraCase(v, "transparent")) return {true, 0};
    return {};
  }
  if (testo::IniziaIgnoraCase(v, "rgb")) {
    auto p = PezziRgb(v);
    if (p && p->size() >= 4) {
      std::string_view s = (*p)[3];
      double a = 0;
      if (s.ends_with('%')) a = unicode::Numero(s.substr(0, s.size() - 1)).value_or(0) / 100;
      else a = unicode::Numero(s).value_or(0);
      // 0.5 becomes 127.5 and is rounded to 128, so "rgb(255, 0, 0, 0.5)" gives 0x80FF0000. An
      // alpha that cannot be read counts as 0.
      a = std::clamp(a, 0.0, 1.0) * 255;
      uint32_t al = uint32_t(std::nearbyint(a));
      return {true, (c.Argb & 0xFFFFFF) | (al << 24)};
    }
  }
  return c;
}

// Reads the first shadow of a list. The lengths are taken by position as X, Y, blur and spread,
// while the colour may stand anywhere: "2px -3px 4px red" gives 2, -3, 4, 0 and 0xFFFF0000. No
// result means that no shadow is to be drawn.
std::optional<OOmbra> OCss::Ombra(std::string_view valore, const OUnita& u) {
  std::string_view v = Trim(valore);
  if (v.empty() || v == "none") return std::nullopt;
  int livello = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '(') ++livello;
    else if (v[i] == ')') --livello;
    else if (v[i] == ',' && livello <= 0) {
      v = v.substr(0, i);
      break;
    }
  }
  std::string t(v);
  uint32_t colore = 0xFF000000;
  size_t r = testo::TrovaIgnoraCase(t, "rgb");
  if (r != std::string::npos) {
    size_t c = t.find(')', r);
    if (c == std::string::npos) return std::nullopt;
    OColoreCss cc = ColoreConAlfa(std::string_view(t).substr(r, c - r + 1));
    if (cc.Valido) colore = cc.Argb;
    // A blank takes the place of the colour so that the pieces on either side of it do not run
    // together.
    t.replace(r, c - r + 1, " ");
  }
  std::vector<double> numeri;
  for (std::string_view p : Pezzi(t)) {
    if (p == "inset") return std::nullopt;
    // Offsets may be negative but Lunghezza refuses that, so the sign is handled apart.
    bool neg = !p.empty() && p[0] == '-';
    std::string_view q = neg ? p.substr(1) : p;
    if (!q.empty() && ((q[0] >= '0' && q[0] <= '9') || q[0] == '.')) {
      OLunghezza l = Lunghezza(q, u);
      if (l.Valida) {
        numeri.push_back(neg ? -l.Pixel : l.Pixel);
        continue;
      }
    }
    OColoreCss cc = ColoreConAlfa(p);
    // A word that is no colour is ignored, and the colour stays as it was, black by default.
    if (cc.Valido) colore = cc.Argb;
  }
  // Both offsets are required, and a fully transparent shadow is treated as none.
  if (numeri.size() < 2 || (colore >> 24) == 0) return std::nullopt;
  OOmbra o;
  o.X = numeri[0];
  o.Y = numeri[1];
  o.Sfocatura = numeri.size() > 2 ? std::clamp(numeri[2], 0.0, 100.0) : 0;
  o.Allarga = numeri.size() > 3 ? std::clamp(numeri[3], -100.0, 100.0) : 0;
  o.Colore = colore;
  return o;
}

// The font name comes from the first family alone, the generic kind from words anywhere in the
// list.
void OCss::Famiglia(std::string_view v, OStile& s) {
  // Without a comma find returns npos, and min turns that into the whole length.
  std::string_view primo = v.substr(0, std::min(v.find(','), v.size()));
  primo = Smonta(primo);
  s.NomeFont = std::string(primo);
  std::string l = testo::Minuscolo(v);
  auto ha = [&](const char* x) { return l.find(x) != std::string::npos; };
  s.Monospazio = ha("mono") || ha("courier") || ha("consolas");
  // "sans-serif" contains "serif", hence the test for "sans". Serif goes before mono: "Courier,
  // serif" is generic serif while Monospazio stays true.
  if ((ha("serif") && !ha("sans")) || ha("times") || ha("georgia")) s.FamigliaGenerica = "serif";
  else if (s.Monospazio) s.FamigliaGenerica = "mono";
  else s.FamigliaGenerica.reset();
}

// Expands shorthands of one to four values. Sides that cannot be read become 0. If percenti is
// given, it must hold four entries, ordered top, right, bottom, left, and only then are
// percentages accepted.
void OCss::Quattro(std::string_view v, double& sopra, double& destra, double& sotto, double& sinistra, bool& automatico,
                   const OUnita& u, double* percenti) {
  auto p = Pezzi(v);
  double* lati[4] = {&sopra, &destra, &sotto, &sinistra};
  // Each side from the piece CSS gives it: one for all, top-bottom and sides, then each alone.
  static constexpr size_t kPezzo[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
  for (size_t k = 0; k < 4; ++k) {
    OLunghezza l;
    // The row is chosen by the number of pieces, and those after the fourth are ignored: "1px 2px
    // 3px" uses row 2 and gives 1, 2, 3, 2.
    if (!p.empty()) l = Lunghezza(p[kPezzo[std::min(p.size(), size_t(4)) - 1][k]], u, percenti != nullptr);
    *lati[k] = l.Valida ? l.Pixel : 0.0;
    if (percenti) percenti[k] = l.Valida ? l.Percento : 0.0;
  }
  // Of several pieces the second one, the right side, decides: "0 auto" sets the flag, "auto 0"
  // does not.
  automatico = (p.size() == 1 && p[0] == "auto") || (p.size() > 1 && p[1] == "auto");
}

// Keeps either a fixed width or a share with added pixels, and setting one clears the other. An
// invalid value, auto included, leaves the style as it was.
void OCss::Larghezza(std::string_view valore, OStile& s, const OUnita& u) {
  OLunghezza l = Lunghezza(Trim(valore), u, true);
  if (!l.Valida) return;
  // The second test keeps "0%" a percentage, though its share is zero.
  if (l.Percento != 0 || Trim(valore).ends_with('%')) {
    // Bounded so that no product of widths can overflow.
    s.LarghezzaPercento = std::clamp(l.Percento, -1000.0, 1000.0);
    // The pixel part can be negative: calc(100% - 2em) with an em of 16 stores 100 and -32.
    s.LarghezzaAggiunta = l.Pixel;
    s.Larghezza.reset();
    return;
  }
  s.Larghezza = l.Pixel;
  s.LarghezzaPercento.reset();
  s.LarghezzaAggiunta = 0;
}

// Replaces the first var() and searches again from the start, so references inside an inserted
// value are resolved in turn.
std::string OCss::Variabile(std::string_view v, const OVariabili* var, int profondita) {
  std::string r(v);
  for (;;) {
    size_t a = r.find("var(");
    // Counts replacements, not nesting: starting from 0, nine are made. This ends circular
    // references, whose remaining text is returned as it stands.
    if (a == std::string::npos || profondita > 8) return r;
    int livello = 0;
    size_t c = std::string::npos;
    // Starts at the parenthesis of var( and counts levels, so a fallback such as rgb(1,2,3) does
    // not close the reference early.
    for (size_t i = a + 3; i < r.size(); ++i) {
      if (r[i] == '(') ++livello;
      else if (r[i] == ')' && --livello == 0) {
        c = i;
        break;
      }
    }
    if (c == std::string::npos) return r;
    std::string_view dentro = std::string_view(r).substr(a + 4, c - a - 4);
    // Only the first comma separates the name from the fallback, which may contain commas of its
    // own.
    size_t virgola = dentro.find(',');
    std::string nome(Trim(dentro.substr(0, std::min(virgola, dentro.size()))));
    std::string sost;
    const std::string* trovato = nullptr;
    if (var) {
      auto it = var->find(nome);
      if (it != var->end()) trovato = &it->second;
    }
    // A defined variable wins over the fallback; with neither, the reference is replaced by
    // nothing.
    if (trovato) sost = *trovato;
    else if (virgola != std::string_view::npos) sost = std::string(Trim(dentro.substr(virgola + 1)));
    // Bounded growth: a value never becomes larger than 64 KiB through references.
    if (r.size() + sost.size() > 65536) return r;
    r = r.substr(0, a) + sost + r.substr(c + 1);
    ++profondita;
  }
}

// An unset FlexBase stands for auto. Parts the value does not mention keep what the style held
// before, except the base, which a first number sets to 0.
void OCss::Flex(std::string_view valore, OStile& s, const OUnita& u) {
  std::string_view v = Trim(valore);
  if (v == "none") {
    s.FlexCrescita = 0;
    s.FlexRiduzione = 0;
    s.FlexBase.reset();
    return;
  }
  if (v == "auto") {
    s.FlexCrescita = 1;
    s.FlexRiduzione = 1;
    s.FlexBase.reset();
    return;
  }
  int numeri = 0;
  for (std::string_view p : Pezzi(v)) {
    // The first two plain numbers are growth and shrinkage; a third is read as the base, so "2 0
    // 10" gives 2, 0 and 10 pixels.
    if (numeri < 2) {
      if (auto n = unicode::Numero(p)) {
        if (numeri == 0) {
          s.FlexCrescita = std::clamp(*n, 0.0, 10000.0);
          s.FlexBase = 0;
        } else {
          s.FlexRiduzione = std::clamp(*n, 0.0, 10000.0);
        }
        ++numeri;
        continue;
      }
    }
    if (p == "auto") {
      s.FlexBase.reset();
      continue;
    }
    OLunghezza l = Lunghezza(p, u);
    if (l.Valida) s.FlexBase = l.Pixel;
    else s.FlexBase.reset();
  }
}

// Joins the quoted strings and passes over everything between them: "a" counter(n) 'b' gives ab.
std::optional<std::string> OCss::Contenuto(std::string_view v) {
  std::string_view t = Trim(v);
  if (t == "none" || t == "normal") return std::nullopt;
  std::string r;
  size_t i = 0;
  while (i < v.size()) {
    char q = v[i];
    if (q == '"' || q == '\'') {
      // A string ends at the same kind of quote that opened it, so an apostrophe can stand inside
      // double quotes.
      size_t e = v.find(q, i + 1);
      if (e == std::string_view::npos) {
        // A quote without partner is skipped, and reading goes on with the next character.
        ++i;
        continue;
      }
      r.append(v.substr(i + 1, e - i - 1));
      i = e + 1;
    } else {
      ++i;
    }
  }
  // Content made only of empty strings gives no result, just like none.
  if (r.empty()) return std::nullopt;
  return r;
}

}  // namespace vel
