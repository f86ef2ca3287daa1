// MathML stacking constructs: scripts, limits, accents, fractions, radicals and tables.
#include <algorithm>
#include <cmath>

#include "core/OTesto.h"
#include "render/OMath.h"
#include "render/OUnicode.h"

namespace vel {

namespace {

bool Vale(const OHtmlNodo& e, std::string_view nome, std::string_view valore) {
  const std::string* v = e.Attributo(nome);
  return v && *v == valore;
}

std::string TestoDi(const OHtmlNodo& e) { return std::string(testo::Trim(e.TestoCompleto())); }

std::shared_ptr<OMathLinea> Linea(double x1, double y1, double x2, double y2, double sp, uint32_t c) {
  auto l = std::make_shared<OMathLinea>();
  l->X = x1, l->Y = y1, l->X2 = x2, l->Y2 = y2;
  l->Spessore = sp;
  l->Colore = c;
  return l;
}

std::shared_ptr<OMathFiletto> Filetto(double x, double y, double w, double h, uint32_t c) {
  auto f = std::make_shared<OMathFiletto>();
  f->X = x, f->Y = y, f->Larghezza = w, f->Altezza = h;
  f->Colore = c;
  return f;
}

// Splits an attribute at white space, and runs of spaces yield no empty entries. A missing
// attribute gives an empty list, which Tabella replaces with its default.
std::vector<std::string> Pezzi(const std::string* v) {
  std::vector<std::string> r;
  if (!v) return r;
  std::string pezzo;
  for (char c : *v) {
    if (testo::IsSpazio(c)) {
      if (!pezzo.empty()) r.push_back(std::move(pezzo));
      // A moved-from string has unspecified content, so it is emptied explicitly before the next
      // word is collected.
      pezzo.clear();
    } else {
      pezzo += c;
    }
  }
  if (!pezzo.empty()) r.push_back(std::move(pezzo));
  return r;
}

}  // namespace

// Sets the base at the current size and the scripts one level smaller. Children come in the order
// base, lower, upper. A script that is absent stays unset, so an incomplete element still shows
// the parts it has.
OMathScatola OMath::Indici(const OHtmlNodo& e, const Ambiente& a) {
  auto f = Elementi(e);
  if (f.empty()) return {};
  OMathScatola base = Nodo(*f[0], a);
  Ambiente i = Indice(a);
  std::optional<OMathScatola> sopra, sotto;
  if (e.Tag == "msub") {
    if (f.size() > 1) sotto = Nodo(*f[1], i);
  } else if (e.Tag == "msup") {
    if (f.size() > 1) sopra = Nodo(*f[1], i);
  } else {
    if (f.size() > 1) sotto = Nodo(*f[1], i);
    if (f.size() > 2) sopra = Nodo(*f[2], i);
  }
  return ConIndici(std::move(base), std::move(sopra), std::move(sotto), a);
}

// Attaches an upper box P and a lower box Q to the right of the base B. SottoSopra also comes here
// when limits move to the side, so both cases share the same placement.
OMathScatola OMath::ConIndici(OMathScatola B, std::optional<OMathScatola> P, std::optional<OMathScatola> Q,
                              const Ambiente& a) {
  const double s = a.Dimensione;
  OMathScatola r;
  r.Larghezza = B.Larghezza;
  r.Altezza = B.Altezza;
  r.Profondita = B.Profondita;
  const bool corsivo = B.Corsivo;
  const double bw = B.Larghezza, bh = B.Altezza, bd = B.Profondita;
  OMathScatola::Metti(r, B, 0, 0);
  // After a slanted base the upper script moves right to clear the top of the letter and the lower
  // one tucks in under it. With size 20 and an italic base 10 wide they start at 10.8 and 9.6.
  double px = corsivo ? bw + 0.04 * s : bw + 0.01 * s;
  double qx = corsivo ? bw - 0.02 * s : bw + 0.01 * s;
  double ph = P ? P->Altezza : 0, pd = P ? P->Profondita : 0, pw = P ? P->Larghezza : 0;
  double qh = Q ? Q->Altezza : 0, qd = Q ? Q->Profondita : 0, qw = Q ? Q->Larghezza : 0;
  // Both shifts have a minimum for ordinary letters and follow the edges of a tall or deep base.
  // At size 20, a base 30 high with a script 10 high raises it by 30 - 5.5 = 24.5 instead of 7.6.
  double up = std::max(0.38 * s, bh - 0.55 * ph);
  double dn = std::max(0.15 * s, bd + 0.25 * qh - 0.1 * s);
  if (P && Q) {
    // This is the clear space between the bottom of the upper script and the top of the lower one,
    // negative when they overlap. Only the lower one gives way: at size 20 a gap of -1.4 pushes it
    // down by 3.8, which leaves exactly 2.4.
    double g = up - pd - (qh - dn);
    if (g < 0.12 * s) dn += 0.12 * s - g;
  }
  if (P) {
    OMathScatola::Metti(r, *P, px, -up);
    r.Altezza = std::max(r.Altezza, up + ph);
  }
  if (Q) {
    OMathScatola::Metti(r, *Q, qx, dn);
    r.Profondita = std::max(r.Profondita, dn + qd);
  }
  // The lower script may start further left, so its width is first reduced by that offset, and the
  // box then ends after whichever script reaches further right.
  if (P || Q) r.Larghezza = px + std::max(pw, qw - (px - qx)) + 0.03 * s;
  else r.Larghezza = px + 0.03 * s;
  r.Corsivo = false;
  return r;
}

OMathScatola OMath::SottoSopra(const OHtmlNodo& e, const Ambiente& a) {
  auto f = Elementi(e);
  if (f.empty()) return {};
  const double s = a.Dimensione;
  // The accent is passed as an element and not as a finished box, because Accento draws most marks
  // from strokes chosen by their character.
  if (e.Tag == "mover" && Vale(e, "accent", "true") && f.size() == 2) return Accento(Nodo(*f[0], a), *f[1], a);
  OMathScatola base = Nodo(*f[0], a);
  Ambiente i = Indice(a);
  std::optional<OMathScatola> sopra, sotto;
  if (e.Tag == "munder") {
    if (f.size() > 1) sotto = Nodo(*f[1], i);
  } else if (e.Tag == "mover") {
    if (f.size() > 1) sopra = Nodo(*f[1], i);
  } else {
    if (f.size() > 1) sotto = Nodo(*f[1], i);
    if (f.size() > 2) sopra = Nodo(*f[2], i);
  }
  // Either the element itself or its base operator can ask for movable limits. Outside display
  // style they are then set as scripts, which keeps a sum in running text from spreading the
  // lines.
  bool mobili = Vale(e, "movablelimits", "true") ||
                (!Vale(e, "movablelimits", "true") && f[0]->Tag == "mo" && Vale(*f[0], "movablelimits", "true"));
  if (mobili && !a.Esteso) return ConIndici(std::move(base), std::move(sopra), std::move(sotto), a);
  // The widest of the three boxes sets the width and the others are centred in it: a base 20 wide
  // under a limit 30 wide starts at x = 5.
  double W = base.Larghezza;
  if (sopra) W = std::max(W, sopra->Larghezza);
  if (sotto) W = std::max(W, sotto->Larghezza);
  OMathScatola r;
  r.Larghezza = W;
  r.Altezza = base.Altezza;
  r.Profondita = base.Profondita;
  const double bh = base.Altezza, bd = base.Profondita;
  OMathScatola::Metti(r, base, (W - base.Larghezza) / 2, 0);
  const double gap = 0.18 * s;
  if (sopra) {
    // The limit's own depth is added so that its lowest ink, not its baseline, stays the gap above
    // the base. Below the base, its height plays the same part.
    double y = bh + gap + sopra->Profondita;
    double h = sopra->Altezza;
    OMathScatola::Metti(r, *sopra, (W - sopra->Larghezza) / 2, -y);
    r.Altezza = y + h;
  }
  if (sotto) {
    double y = bd + gap + sotto->Altezza;
    double d = sotto->Profondita;
    OMathScatola::Metti(r, *sotto, (W - sotto->Larghezza) / 2, y);
    r.Profondita = y + d;
  }
  return r;
}

// Places a mark over the base without moving the base. Known marks are drawn as strokes or
// rectangles so that they can follow its width, and any other character is set as text at the end.
OMathScatola OMath::Accento(OMathScatola B, const OHtmlNodo& acc, const Ambiente& a) {
  const double s = a.Dimensione, c = 0.05 * s, m = std::max(0.055 * s, 0.6), o = 0.1 * s;
  const uint32_t colore = a.Stile->Colore;
  const std::string t = TestoDi(acc);
  OMathScatola r;
  r.Larghezza = B.Larghezza;
  r.Altezza = B.Altezza;
  r.Profondita = B.Profondita;
  const double bw = B.Larghezza, bh = B.Altezza;
  const bool corsivo = B.Corsivo;
  OMathScatola::Metti(r, B, 0, 0);
  if (t == "\u00AF") {
    double k = std::max(c, 0.6);
    r.Pezzi.push_back(Filetto(0.03 * s, -(bh + 0.08 * s) - k, bw - 0.03 * s, k, colore));
    r.Altezza = bh + 0.08 * s + k;
    return r;
  }
  // A stretchy mark follows the base, while a normal one stays between 0.3 and 0.45 of the size.
  // Over a base 30 wide at size 20 that gives 27 against 9.
  double h =
      Vale(acc, "stretchy", "true") ? std::max(0.9 * bw, 0.35 * s) : std::min(std::max(0.7 * bw, 0.3 * s), 0.45 * s);
  double d = bw / 2 + (corsivo ? c : 0);
  // The value e is the lower edge of the mark, negative because it lies above the baseline, and v
  // is the height of the mark above it. Flatter marks lower v below, since the final box height
  // depends on it.
  double e = -(bh + o), mt = h / 2, u = d + mt, v = 0.16 * s;
  bool disegnato = true;
  if (t == "^") {
    r.Pezzi.push_back(Linea(d - mt, e, d, e - v, m, colore));
    r.Pezzi.push_back(Linea(d, e - v, u, e, m, colore));
  } else if (t == "\u02C7") {
    r.Pezzi.push_back(Linea(d - mt, e - v, d, e, m, colore));
    r.Pezzi.push_back(Linea(d, e, u, e - v, m, colore));
  } else if (t == "~") {
    double h6 = h / 6;
    r.Pezzi.push_back(Linea(d - mt, e - 0.25 * o, d - h6, e - o, m, colore));
    r.Pezzi.push_back(Linea(d - h6, e - o, d + h6, e, m, colore));
    r.Pezzi.push_back(Linea(d + h6, e, u, e - 0.75 * o, m, colore));
    v = o;
  } else if (t == "\u02D9") {
    r.Pezzi.push_back(Filetto(d - o / 2, e - o, o, o, colore));
    v = o;
  } else if (t == "\u00A8") {
    r.Pezzi.push_back(Filetto(d - 0.12 * s - o / 2, e - o, o, o, colore));
    r.Pezzi.push_back(Filetto(d + 0.12 * s - o / 2, e - o, o, o, colore));
    v = o;
  } else if (t == "\u2192") {
    double w = e - v / 2;
    r.Pezzi.push_back(Linea(d - mt, w, u, w, m, colore));
    r.Pezzi.push_back(Linea(u - o, w - 0.08 * s, u, w, m, colore));
    r.Pezzi.push_back(Linea(u - o, w + 0.08 * s, u, w, m, colore));
  } else {
    disegnato = false;
  }
  if (disegnato) {
    // Subtracting the negative edge adds it: with a base 10 high at size 20, a hat gives 3.2 + 12
    // + 1.1 = 16.3. The last term leaves room for the stroke thickness.
    r.Altezza = v - e + m;
    r.Larghezza = std::max(bw, u);
    return r;
  }
  auto stile = Derivato(a, false, false);
  auto testo = std::make_shared<OMathTesto>();
  testo->Testo = t;
  testo->Stile = stile;
  // The mark is centred over the base but never starts left of the box, even when it is wider than
  // the base.
  testo->X = std::max(d - Misuratore.Larghezza(t, *stile) / 2, 0.0);
  testo->Y = 0.4 * s - bh;
  r.Pezzi.push_back(testo);
  r.Altezza = bh + 0.45 * s;
  return r;
}

OMathScatola OMath::Frazione(const OHtmlNodo& e, const Ambiente& a) {
  auto f = Elementi(e);
  if (f.size() < 2) return Riga(f, a);
  const double s = a.Dimensione;
  bool esteso = Vale(e, "displaystyle", "true") ? true : Vale(e, "displaystyle", "false") ? false : a.Esteso;
  Ambiente p = a;
  // In display style both parts keep the full size but lose display style, so a fraction nested
  // inside them is set at script size. In any other case the parts shrink at once.
  if (esteso) p.Esteso = false;
  else p = Indice(a);
  OMathScatola N = Nodo(*f[0], p);
  OMathScatola M = Nodo(*f[1], p);
  const double spessore = Vale(e, "linethickness", "0") ? 0 : std::max(0.05 * s, 0.6);
  const double W = std::max(N.Larghezza, M.Larghezza) + 0.2 * s;
  const double asse = 0.34 * s, g = esteso ? 0.15 * s : 0.1 * s;
  // These are the distances from the baseline up to the numerator's baseline and down to the
  // denominator's. In display style at size 20, with a bar of 1, a numerator depth of 4 and a
  // denominator height of 14, they are 14.3 and 10.7.
  const double su = asse + spessore / 2 + g + N.Profondita;
  const double giu = spessore / 2 - asse + g + M.Altezza;
  OMathScatola r;
  r.Larghezza = W;
  r.Altezza = su + N.Altezza;
  r.Profondita = giu + M.Profondita;
  OMathScatola::Metti(r, N, (W - N.Larghezza) / 2, -su);
  OMathScatola::Metti(r, M, (W - M.Larghezza) / 2, giu);
  // The rectangle is placed by its top edge, so half the thickness is added to centre the bar on
  // the axis. With a linethickness of "0" nothing is drawn, but the gaps remain.
  if (spessore > 0) r.Pezzi.push_back(Filetto(0.05 * s, -asse - spessore / 2, W - 0.1 * s, spessore, a.Stile->Colore));
  return r;
}

// Builds the sign from three strokes and a bar around the finished base. Here b is the lowest
// point below the baseline and e the top of the bar above it: a base of height 14 and depth 4 at
// size 20 gives 5.2 and 17.4.
OMathScatola OMath::Radice(OMathScatola B, std::optional<OMathScatola> I, const Ambiente& a) {
  const double s = a.Dimensione;
  const uint32_t colore = a.Stile->Colore;
  const double b = B.Profondita + 0.06 * s, c = std::max(0.05 * s, 0.6), d = 0.12 * s, e = B.Altezza + d + c;
  // The hook starts 0.45 of the size above the lowest point, or halfway up when the whole sign is
  // shorter than 0.9 of the size.
  const double y0 = b - std::min(0.45 * s, (e + b) / 2);
  const double f = 0.42 * s + 0.08 * (e + b);
  // An index pushes the sign to the right by its width, less the part that may hang over the hook.
  // A narrow index needs no extra room.
  const double g = I ? std::max(I->Larghezza - 0.22 * s, 0.0) : 0.02 * s;
  OMathScatola r;
  r.Altezza = e;
  if (I) {
    // The bottom of the index is kept just above the hook. A tall index can rise past the bar, so
    // the box height is raised to include it.
    double iy = y0 - d - I->Profondita;
    r.Altezza = std::max(r.Altezza, -iy + I->Altezza);
    OMathScatola::Metti(r, *I, 0, iy);
  }
  const double x1 = g + d, y1 = y0 - 0.03 * s, x2 = g + 0.48 * f;
  r.Pezzi.push_back(Linea(g, y0 + 0.04 * s, x1, y1, c, colore));
  r.Pezzi.push_back(Linea(x1, y1, x2, b, 1.6 * c, colore));
  // The long stroke ends at half the bar's thickness below its top, so the two meet without a
  // step.
  r.Pezzi.push_back(Linea(x2, b, g + f, c / 2 - e, c, colore));
  r.Pezzi.push_back(Filetto(g + f, -e, B.Larghezza + 0.16 * s, c, colore));
  const double bw = B.Larghezza;
  OMathScatola::Metti(r, B, g + f + 0.08 * s, 0);
  r.Larghezza = g + f + 0.08 * s + bw + 0.14 * s;
  r.Profondita = b + c;
  return r;
}

// Sets every cell before placing any, because a column's width depends on all rows. Rows may
// differ in length, and a missing cell leaves its column blank without shifting the later ones.
OMathScatola OMath::Tabella(const OHtmlNodo& e, const Ambiente& a) {
  const double s = a.Dimensione;
  std::vector<std::vector<OMathScatola>> righe;
  for (const OHtmlNodo* r : Elementi(e)) {
    if (r->Tag != "mtr") continue;
    std::vector<OMathScatola> celle;
    for (const OHtmlNodo* c : Elementi(*r)) celle.push_back(Nodo(*c, a));
    righe.push_back(std::move(celle));
  }
  if (righe.empty()) return {};
  size_t colonne = 0;
  for (const auto& r : righe) colonne = std::max(colonne, r.size());
  std::vector<double> larg(colonne, 0);
  for (const auto& r : righe)
    for (size_t j = 0; j < r.size(); ++j) larg[j] = std::max(larg[j], r[j].Larghezza);
  auto allinea = Pezzi(e.Attributo("columnalign"));
  if (allinea.empty()) allinea = {"center"};
  auto spazi = Pezzi(e.Attributo("columnspacing"));
  if (spazi.empty()) spazi = {"0.8em"};
  OMathScatola t;
  double y = 0;
  for (size_t i = 0; i < righe.size(); ++i) {
    auto& r = righe[i];
    // These minimums keep a row without cells, or with only low ones, as high as a normal line.
    double H = 0.75 * s, D = 0.25 * s;
    for (const auto& c : r) H = std::max(H, c.Altezza), D = std::max(D, c.Profondita);
    double x = 0;
    for (size_t j = 0; j < colonne; ++j) {
      // The last entry of a short list repeats for the remaining columns: "left right" over four
      // columns aligns them left, right, right, right. The spacing list is read one place back,
      // because gaps lie between columns.
      if (j > 0) x += Em(spazi[std::min(j - 1, spazi.size() - 1)], s).value_or(0);
      if (j < r.size()) {
        const std::string& al = allinea[std::min(j, allinea.size() - 1)];
        double off = al == "left" ? 0 : al == "right" ? larg[j] - r[j].Larghezza : (larg[j] - r[j].Larghezza) / 2;
        OMathScatola::Metti(t, r[j], x + off, y + H);
      }
      x += larg[j];
    }
    t.Larghezza = std::max(t.Larghezza, x);
    y += H + D;
    if (i + 1 < righe.size()) y += a.Esteso ? 0.6 * s : 0.35 * s;
  }
  // The rows were stacked downwards from 0, so the whole table is now lifted until its middle lies
  // on the axis. With a total height of 100 at size 20 it reaches 56.8 above the baseline and 43.2
  // below.
  const double su = y / 2 + 0.34 * s;
  for (auto& p : t.Pezzi) {
    p->Y -= su;
    if (p->Tipo == OTipoMathPezzo::Linea) static_cast<OMathLinea&>(*p).Y2 -= su;
  }
  t.Altezza = su;
  t.Profondita = y / 2 - 0.34 * s;
  return t;
}

}  // namespace vel
