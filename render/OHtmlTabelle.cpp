// Table layout: a grid of rows and cells with column spans, cell spacing, column widths from the
// cells' intrinsic widths, collapsed borders and right-to-left mirroring.
#include <algorithm>
#include <cmath>

#include "core/OTesto.h"
#include "render/OHtmlLayout.h"
#include "render/OUnicode.h"

namespace vel {

namespace {

// Span arithmetic stays bounded whatever the markup says: cells starting beyond the last column
// and rows beyond the last row are not laid out.
constexpr int32_t kSpanMassimo = 50;
constexpr int32_t kColonneMassime = 1000;
constexpr size_t kRigheMassime = 100000;
constexpr int kTabelleAnnidate = 32;

// Rows come in document order, those of a tfoot too. Rows of nested tables stay out, because the
// search goes no deeper than the table's sections.
std::vector<const OHtmlNodo*> RigheDi(const OHtmlNodo& t) {
  std::vector<const OHtmlNodo*> r;
  for (const auto& c : t.Figli) {
    if (c->Testo) continue;
    if (c->Tag == "tr") r.push_back(c.get());
    else if (c->Tag == "thead" || c->Tag == "tbody" || c->Tag == "tfoot")
      for (const auto& g : c->Figli)
        if (!g->Testo && g->Tag == "tr") r.push_back(g.get());
    if (r.size() >= kRigheMassime) break;
  }
  if (r.size() > kRigheMassime) r.resize(kRigheMassime);
  return r;
}

bool ECella(const OHtmlNodo& n) { return !n.Testo && (n.Tag == "td" || n.Tag == "th"); }

int32_t Colspan(const OHtmlNodo& n) {
  const std::string* a = n.Attributo("colspan");
  if (!a) return 1;
  auto v = unicode::Intero(*a);
  // Missing, unreadable, zero and negative values count as 1, and 80 is cut to 50.
  if (!v || *v < 2) return 1;
  return std::min(*v, kSpanMassimo);
}

std::vector<const OHtmlNodo*> Figli(const OHtmlNodo& n) {
  std::vector<const OHtmlNodo*> r;
  r.reserve(n.Figli.size());
  for (const auto& c : n.Figli) r.push_back(c.get());
  return r;
}

// Side masks use 1 for top, 2 for right, 4 for bottom and 8 for left. Mirroring 9 (top and left)
// gives 3 (top and right).
int32_t ScambiaLati(int32_t l) { return (l & ~(2 | 8)) | ((l & 2) ? 8 : 0) | ((l & 8) ? 2 : 0); }

}  // namespace

// With collapsed borders, a cell with a top side gives up its bottom unless it is in the last row,
// and one with a left side gives up its right unless it reaches the last column. Neighbours with
// the same sides then draw a shared edge once: the first cell of a full 2 by 2 grid goes from 15
// to 9.
int32_t OHtmlLayout::LatiCella(const Cella& c, bool tutti, bool uniti, size_t riga, size_t righe, int32_t colonne) {
  int32_t l = tutti ? 15 : c.Stile->LatiBordo;
  if (uniti) {
    if ((l & 1) && riga + 1 < righe) l &= ~4;
    if ((l & 8) && c.Colonna + c.Colspan < colonne) l &= ~2;
  }
  return l;
}

// The widest row decides both the minimum and the maximum. This sums cells without building
// columns, so spans and cell spacing play no part; an explicit table width skips the walk.
std::pair<double, double> OHtmlLayout::MisuraTabella(const OHtmlNodo& n, const std::shared_ptr<const OStile>& s) {
  if (s->Larghezza) return {*s->Larghezza, *s->Larghezza};
  double mn = 0, mx = 0;
  for (const OHtmlNodo* r : RigheDi(n)) {
    auto rs = Stile(*r, s);
    double rmn = 0, rmx = 0;
    for (const auto& c : r->Figli) {
      if (!ECella(*c)) continue;
      auto t = Stile(*c, rs);
      auto [a, b] = Misura(*c, t);
      rmn += (t->Larghezza ? std::max(a, *t->Larghezza) : a) + 4;
      rmx += (t->Larghezza ? std::max(b, *t->Larghezza) : b) + 4;
    }
    mn = std::max(mn, rmn);
    mx = std::max(mx, rmx);
  }
  return {mn, mx};
}

double OHtmlLayout::Tabella(const OHtmlNodo& nodo, const std::shared_ptr<const OStile>& sp,
                            const std::optional<std::string>& link, const OHtmlNodo* ancora, double x, double y,
                            double larghezza) {
  const OStile& s = *sp;
  if (ProfonditaTabelle >= kTabelleAnnidate) {
    // Too deep: the cells' content flows as plain blocks, which cannot recurse further as tables.
    size_t pd = Risultato.Disegni.size();
    double h = 0;
    for (const OHtmlNodo* r : RigheDi(nodo))
      for (const auto& c : r->Figli)
        if (ECella(*c)) {
          auto t = Stile(*c, sp);
          if (t->Display == OTipoBox::Nessuno) continue;
          h += Contenuto(Figli(*c), t, link, ancora, x, y + h, std::max(larghezza, 4.0));
        }
    Sfondo(pd, s, x, y, larghezza, h);
    return h;
  }
  const bool uniti = s.BordiUniti;
  int32_t sp0 = uniti ? 0 : 2;
  // The attribute overrides the default even with collapsed borders, and may be negative. An
  // unreadable value leaves the default in place.
  if (const std::string* a = nodo.Attributo("cellspacing"))
    if (auto v = unicode::Intero(*a)) sp0 = std::clamp(*v, -1000, 1000);
  const double spz = sp0;
  const double tb = s.Bordo;
  const bool bordo = tb > 0;
  const bool rtl = s.DaDestra;

  struct Riga {
    const OHtmlNodo* Nodo;
    std::vector<Cella> Celle;
  };
  std::vector<Riga> righe;
  int32_t n = 0;
  for (const OHtmlNodo* r : RigheDi(nodo)) {
    Riga riga{r, {}};
    auto rs = Stile(*r, sp);
    int32_t col = 0;
    for (const auto& c : r->Figli) {
      if (!ECella(*c)) continue;
      auto t = Stile(*c, rs);
      if (t->Display == OTipoBox::Nessuno) continue;
      if (col >= kColonneMassime) break;
      Cella k;
      k.Nodo = c.get();
      k.Stile = t;
      k.Colonna = col;
      // A span is cut at the column limit: at column 990, 50 becomes 10.
      k.Colspan = std::min(Colspan(*c), kColonneMassime - col);
      col += k.Colspan;
      riga.Celle.push_back(std::move(k));
    }
    if (!riga.Celle.empty()) n = std::max(n, riga.Celle.back().Colonna + riga.Celle.back().Colspan);
    righe.push_back(std::move(riga));
  }
  if (n == 0) return 0;
  ++ProfonditaTabelle;
  const size_t N = size_t(n);

  std::vector<double> cmin(N, 0), cmax(N, 0), perc(N, 0);
  std::vector<std::optional<double>> fissa(N);
  for (auto& r : righe)
    for (Cella& c : r.Celle) {
      const OStile& t = *c.Stile;
      double g = std::max(0.0, t.PaddingSinistra) + std::max(0.0, t.PaddingDestra) + (bordo ? 2 : 0);
      auto [mn, mx] = Misura(*c.Nodo, c.Stile);
      c.Minima = mn + g;
      c.Massima = std::max(mx + g, c.Minima);
      if (t.Larghezza) {
        c.Fissa = std::max(*t.Larghezza, c.Minima);
        c.Massima = std::max(c.Massima, *c.Fissa);
      } else if (t.LarghezzaPercento && c.Colspan == 1) {
        perc[size_t(c.Colonna)] = std::max(perc[size_t(c.Colonna)], *t.LarghezzaPercento);
      }
      if (c.Colspan == 1) {
        size_t j = size_t(c.Colonna);
        cmin[j] = std::max(cmin[j], c.Minima);
        // An explicit width replaces the natural maximum: a cell set to 100 whose text would run
        // to 300 asks for 100, unless its minimum is larger.
        cmax[j] = std::max(cmax[j], c.Fissa ? *c.Fissa : c.Massima);
        if (c.Fissa) fissa[j] = std::max(fissa[j].value_or(0.0), *c.Fissa);
      }
    }
  for (const auto& r : righe)
    for (const Cella& c : r.Celle) {
      // Spanning cells come after the single ones have set their columns, and add just what is
      // lacking, in equal shares. A span of 2 needing 100 over columns of 30 and 40 adds 15 to
      // each.
      if (c.Colspan < 2) continue;
      size_t a = size_t(c.Colonna), b = std::min(N, a + size_t(c.Colspan));
      double tmin = 0, tmax = 0;
      for (size_t j = a; j < b; ++j) tmin += cmin[j], tmax += cmax[j];
      double obiettivo = c.Fissa ? *c.Fissa : c.Massima;
      for (size_t j = a; j < b; ++j) {
        if (tmin < c.Minima) cmin[j] += (c.Minima - tmin) / c.Colspan;
        if (tmax < obiettivo) cmax[j] += (obiettivo - tmax) / c.Colspan;
      }
    }

  auto somma = [](const std::vector<double>& v) {
    double t = 0;
    for (double d : v) t += d;
    return t;
  };
  // Space not available to columns: three columns with spacing 2 and border 1 take 2 * 4 + 2 = 10.
  const double F = spz * (n + 1) + 2 * tb;
  // The block layout has already resolved a percentage width into larghezza.
  double W = s.Larghezza ? *s.Larghezza : s.LarghezzaPercento ? larghezza : std::min(larghezza, somma(cmax) + F);
  if (s.LarghezzaMassima) W = std::min(W, *s.LarghezzaMassima);
  // The columns' minimum widths win over both the requested and the maximum width, so the table
  // can become wider than the space offered.
  const double I = std::max(W, somma(cmin) + F);
  const double G = I - F;
  // Percentages can be resolved only now that the column space G is known: 25 of 400 gives 100, or
  // the column's minimum if larger. An explicit width in the same column takes precedence.
  for (size_t j = 0; j < N; ++j)
    if (perc[j] > 0 && !fissa[j]) {
      fissa[j] = std::max(cmin[j], G * perc[j] / 100);
      cmax[j] = *fissa[j];
    }

  std::vector<double> larg(N, 0);
  const double S = somma(cmax);
  // Everything fits, so the surplus goes to the columns without a fixed width in proportion to
  // their maximum: 100 and 300 in a space of 500 become 125 and 375. With none to take it, all
  // columns share it equally.
  if (S <= G) {
    double D = G - S, T = 0;
    for (size_t j = 0; j < N; ++j)
      if (!fissa[j]) T += cmax[j];
    for (size_t j = 0; j < N; ++j) {
      if (T == 0) larg[j] = cmax[j] + D / n;
      else larg[j] = cmax[j] + (fissa[j] ? 0 : cmax[j] * D / T);
    }
  } else {
    double Tf = 0, Mn = 0, Mx = 0, Smin = somma(cmin);
    for (size_t j = 0; j < N; ++j) {
      if (fissa[j]) Tf += std::max(*fissa[j], cmin[j]);
      else Mn += cmin[j], Mx += cmax[j];
    }
    // Fixed columns keep their width if the minimums of the others still fit beside them. With G =
    // 300, one fixed at 100 and one free column from 50 to 400, the free one gets 200.
    if (Tf > 0 && Mn <= G - Tf) {
      for (size_t j = 0; j < N; ++j)
        larg[j] = fissa[j] ? std::max(*fissa[j], cmin[j])
                           : cmin[j] + (Mx - Mn > 0 ? (cmax[j] - cmin[j]) * (G - Tf - Mn) / (Mx - Mn) : 0);
    } else {
      // Otherwise each column moves from its minimum towards its maximum by the same fraction:
      // minimums 50 and 100, maximums 100 and 300 and G = 250 give 0.4, so 70 and 180.
      for (size_t j = 0; j < N; ++j)
        larg[j] = cmin[j] + (S - Smin > 0 ? (cmax[j] - cmin[j]) * (G - Smin) / (S - Smin) : 0);
    }
  }
  std::vector<double> inizio(N + 1, 0);  // sum of (width + spacing) of the columns before j
  for (size_t j = 0; j < N; ++j) inizio[j + 1] = inizio[j] + larg[j] + spz;

  auto& D = Risultato.Disegni;
  auto& Ar = Risultato.Aree;
  const size_t inizioTabella = D.size();
  double ry = y + tb + spz;
  for (size_t i = 0; i < righe.size(); ++i) {
    const Riga& riga = righe[i];
    auto rs = Stile(*riga.Nodo, sp);
    const size_t inizioRiga = D.size();
    struct Posata {
      double cx, cw, ch;
      size_t d0, d1, a0, a1;
      double u;
    };
    std::vector<Posata> posate;
    double rh = 0;
    for (const Cella& c : riga.Celle) {
      // A cell's paddings in % are of the table's width.
      const auto ts = Risolto(c.Stile, I);
      const OStile& t = *ts;
      size_t a = size_t(c.Colonna), b = std::min(N, a + size_t(c.Colspan));
      double cx = x + tb + spz + inizio[a];
      // Taking off one spacing leaves the inner gaps in a spanning cell: columns of 50 and 60 with
      // spacing 2 give 114 - 0 - 2 = 112.
      double cw = inizio[b] - inizio[a] - spz;
      // Mirrors the cell inside the table: with x = 10 and I = 200, a cell of width 50 at 12 moves
      // to 158, keeping its distance of 2 from the edge.
      if (rtl) cx = 2 * x + I - cx - cw;
      double pl = std::max(0.0, t.PaddingSinistra), pt = std::max(0.0, t.PaddingSopra);
      double pr = std::max(0.0, t.PaddingDestra), pb = std::max(0.0, t.PaddingSotto);
      double u = bordo ? 1 : t.Bordo;
      int32_t lati = u > 0 ? LatiCella(c, bordo, uniti, i, righe.size(), n) : 0;
      double top = (lati & 1) ? u : 0, bottom = (lati & 4) ? u : 0;
      double left = (lati & 8) ? u : 0, right = (lati & 2) ? u : 0;
      if (rtl) std::swap(left, right);
      size_t d0 = D.size(), a0 = Ar.size();
      double h = Contenuto(Figli(*c.Nodo), ts, link, ancora, cx + left + pl, ry + top + pt,
                           std::max(cw - pl - pr - left - right, 4.0));
      double ch = h + pt + pb + top + bottom;
      if (t.Altezza) ch = std::max(ch, *t.Altezza);
      rh = std::max(rh, ch);
      posate.push_back({cx, cw, ch, d0, D.size(), a0, Ar.size(), u});
    }
    // Runs backwards because backgrounds are inserted at d0, which shifts the items behind it; the
    // index ranges of earlier cells stay valid. It needs its own pass, since alignment depends on
    // the final row height.
    for (size_t k = posate.size(); k-- > 0;) {
      const Cella& c = riga.Celle[k];
      const OStile& t = *c.Stile;
      const Posata& p = posate[k];
      std::string va;
      if (t.AllineamentoVerticale) va = *t.AllineamentoVerticale;
      else if (const std::string* v = c.Nodo->Attributo("valign")) va = *v;
      else va = "middle";
      va = testo::Minuscolo(va);
      double off = va == "top" ? 0 : va == "bottom" ? rh - p.ch : (rh - p.ch) / 2;
      if (off > 0) {
        for (size_t q = p.d0; q < p.d1; ++q) D[q]->Y += off;
        for (size_t q = p.a0; q < p.a1; ++q) {
          OLinkArea& a = *Ar[q];
          if (a.Y >= ry && a.Y <= ry + p.ch && a.X >= p.cx && a.X <= p.cx + p.cw) a.Y += off;
        }
      }
      if (!t.Visibile()) continue;
      if (t.Sfondo) {
        auto r = std::make_shared<ORettangoloDisegno>();
        r->X = p.cx, r->Y = ry, r->L = p.cw, r->A = rh;
        r->Colore = *t.Sfondo;
        r->Raggio = t.Raggio;
        // Without spacing, two adjoining backgrounds overlap by 1 so that fractional column widths
        // leave no seam. In a right-to-left table the next cell lies to the left, so the rectangle
        // grows that way.
        if (spz == 0 && k + 1 < riga.Celle.size()) {
          const OStile& v = *riga.Celle[k + 1].Stile;
          if (v.Visibile() && v.Sfondo) {
            r->L += 1;
            if (rtl) r->X -= 1;
          }
        }
        D.insert(D.begin() + static_cast<long>(p.d0), r);
      }
      if (!bordo && t.Bordo <= 0) continue;
      auto r = std::make_shared<ORettangoloDisegno>();
      r->X = p.cx, r->Y = ry, r->L = p.cw, r->A = rh;
      r->Bordo = p.u;
      r->Colore = t.ColoreBordo;
      int32_t lati = LatiCella(c, bordo, uniti, i, righe.size(), n);
      r->Lati = rtl ? ScambiaLati(lati) : lati;
      D.push_back(r);
    }
    // Goes in after the cells are finished, at the row's first index, so it precedes their items
    // without disturbing the ranges used above.
    if (rs->Sfondo && rs->Visibile()) {
      auto r = std::make_shared<ORettangoloDisegno>();
      r->X = x + tb, r->Y = ry, r->L = I - 2 * tb, r->A = rh;
      r->Colore = *rs->Sfondo;
      D.insert(D.begin() + static_cast<long>(inizioRiga), r);
    }
    auto b = std::make_shared<OBloccoStampa>();
    b->Alto = ry;
    b->Basso = ry + rh;
    b->Indivisibile = true;
    Risultato.Blocchi.push_back(b);
    ry += rh + spz;
  }
  --ProfonditaTabelle;
  double H = ry - y + tb;
  Sfondo(inizioTabella, s, x, y, I, H);
  // Records the real right edge, which may lie beyond the width offered.
  Destra = std::max(Destra, x + I);
  return H;
}

}  // namespace vel
