// Flex containers as one row of items with grow, shrink and cross-axis alignment; multi-column
// blocks laid out in one narrow column and balanced once the whole document is laid out.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/OTesto.h"
#include "render/OHtmlLayout.h"
#include "render/OUnicode.h"

namespace vel {

namespace {

// True for an empty string as well, so RigaFlex makes no item from the whitespace between
// elements.
bool Bianco(const std::string& t) {
  for (char32_t c : unicode::InPunti(t))
    if (!unicode::Spazio(c)) return false;
  return true;
}

// Strips whitespace at both ends and keeps inner runs. Text that is all whitespace leaves a equal
// to b and gives an empty string.
std::string Taglio(const std::string& t) {
  std::u32string p = unicode::InPunti(t);
  size_t a = 0, b = p.size();
  while (a < b && unicode::Spazio(p[a])) ++a;
  while (b > a && unicode::Spazio(p[b - 1])) --b;
  return unicode::InUtf8(std::u32string_view(p).substr(a, b - a));
}

// NaN first, then ascending.
bool PerY(const PDisegno& a, const PDisegno& b) {
  // A plain < is false both ways for NaN, which would make it equivalent to unequal numbers and
  // break the ordering that stable_sort requires.
  if (std::isnan(a->Y)) return !std::isnan(b->Y);
  if (std::isnan(b->Y)) return false;
  return a->Y < b->Y;
}

}  // namespace

// Width a flex item asks for when its style sets neither FlexBase nor Larghezza. The contents of
// Prima and Dopo are measured in their own styles and added to the figure from Misura.
double OHtmlLayout::Naturale(const OHtmlNodo& n, const std::shared_ptr<const OStile>& t) {
  double m = Misura(n, t).second;
  if (t->Prima && t->Prima->Contenuto) m += Misuratore.Larghezza(*t->Prima->Contenuto, *t->Prima);
  if (t->Dopo && t->Dopo->Contenuto) m += Misuratore.Larghezza(*t->Dopo->Contenuto, *t->Dopo);
  return m;
}

// Draws the element as a single line of text cut to fit w, and returns the line height even when
// nothing is drawn, so the row keeps its height. One style covers the whole line: that of Dopo if
// it has content, else that of Prima, else the element's own.
double OHtmlLayout::Troncato(const OHtmlNodo& n, const std::shared_ptr<const OStile>& t, double x, double y, double w) {
  std::shared_ptr<const OStile> ts = t;
  if (t->Dopo && t->Dopo->Contenuto) ts = t->Dopo;
  else if (t->Prima && t->Prima->Contenuto) ts = t->Prima;
  std::string testo;
  if (t->Prima && t->Prima->Contenuto) testo += *t->Prima->Contenuto;
  testo += n.TestoCompleto();
  if (t->Dopo && t->Dopo->Contenuto) testo += *t->Dopo->Contenuto;
  std::u32string p = unicode::InPunti(testo);
  // Wide letter spacing is imitated with real spaces between characters: at font size 10 a spacing
  // of 2 exceeds 1.5, so "ABC" becomes "A B C".
  if (ts->Spaziatura > 0.15 * ts->DimensioneFont && p.size() > 1) {
    std::u32string r;
    r.reserve(p.size() * 2);
    for (size_t i = 0; i < p.size(); ++i) {
      if (i) r.push_back(' ');
      r.push_back(p[i]);
    }
    p = std::move(r);
  }
  const double h = ts->AltezzaRiga(Misuratore);
  if (p.empty() || w <= 0) return h;
  double larg = Misuratore.Larghezza(unicode::InUtf8(p), *ts);
  if (larg > w) {
    // A proportional guess saves measuring once per dropped character: 40 characters 200 wide in a
    // w of 90 start at 18. The loop below then shortens the text until it really fits, as
    // characters differ in width.
    double k = std::floor(double(p.size()) * w / larg);
    p.resize(size_t(std::clamp(k, 0.0, double(p.size()))));
    for (;;) {
      while (!p.empty() && unicode::Spazio(p.back())) p.pop_back();
      if (p.empty()) break;
      if (Misuratore.Larghezza(unicode::InUtf8(p), *ts) <= w) break;
      p.pop_back();
    }
  }
  if (p.empty() || !ts->Visibile()) return h;
  auto d = std::make_shared<OTestoDisegno>();
  d->Testo = unicode::InUtf8(p);
  d->X = x;
  const double f = ts->DimensioneFont;
  // Centres a text box of 1.2 times the font size in the line: with size 10 and a line of 20, the
  // 12 high box starts 4 below y.
  d->Y = y + (h - f * 1.2) / 2;
  d->L = Misuratore.Larghezza(d->Testo, *ts);
  d->A = f * 1.2;
  d->Stile = ts;
  Risultato.Disegni.push_back(d);
  return h;
}

// Works in passes because each needs totals from the one before: collect the items, sum their base
// widths, share out the free space, lay them out left to right, then align them once the row
// height is known. Returns the row height, or 0 without items.
double OHtmlLayout::RigaFlex(const OHtmlNodo& nodo, const std::shared_ptr<const OStile>& sp,
                             const std::optional<std::string>& link, const OHtmlNodo* ancora, double x, double y,
                             double larghezza) {
  // One item of the row: B is its width, N its natural width if that was measured, H its height.
  // D0 to D1 and A0 to A1 are the half-open ranges of drawings and link areas it added.
  struct Voce {
    const OHtmlNodo* Nodo;
    std::shared_ptr<const OStile> Stile;
    bool Elemento;
    double B = 0, N = 0, H = 0;
    size_t D0 = 0, D1 = 0, A0 = 0, A1 = 0;
  };
  std::vector<Voce> voci;
  for (const auto& c : nodo.Figli) {
    if (c->Testo) {
      // Bare text becomes an item with the container's style and no margins, growth or shrinking
      // of its own.
      if (!Bianco(*c->Testo)) voci.push_back({c.get(), sp, false});
      continue;
    }
    auto t = Risolto(Stile(*c, sp), larghezza);
    if (t->Display != OTipoBox::Nessuno) voci.push_back({c.get(), t, true});
  }
  if (voci.empty()) return 0;
  double U = 0, Gs = 0, Ss = 0;
  for (Voce& v : voci) {
    const OStile& t = *v.Stile;
    if (!v.Elemento) {
      v.B = Misuratore.Larghezza(Taglio(*v.Nodo->Testo), *sp);
    } else if (t.FlexBase) {
      // FlexBase wins over Larghezza, and the natural width is measured only when both are
      // missing. N stays 0 in the first two cases.
      v.B = *t.FlexBase;
    } else if (t.Larghezza) {
      v.B = *t.Larghezza;
    } else {
      v.B = Naturale(*v.Nodo, v.Stile);
      v.N = v.B;
    }
    U += v.B;
    if (v.Elemento) {
      U += t.MargineSinistra + t.MargineDestra;
      Gs += t.FlexCrescita;
      // Shrinking is weighted by base width, so wide items give up more than narrow ones.
      Ss += t.FlexRiduzione * v.B;
    }
  }
  // Free space when positive, overflow when negative.
  const double F = larghezza - U;
  for (Voce& v : voci) {
    if (!v.Elemento) continue;
    const OStile& t = *v.Stile;
    // With 300 available and bases of 100 and 50, F is 150; growth factors 1 and 2 add 50 and 100,
    // making both items 150 wide.
    if (F > 0 && Gs > 0) v.B += F * t.FlexCrescita / Gs;
    else if (F < 0 && Ss > 0) v.B = std::max(0.0, v.B + F * t.FlexRiduzione * v.B / Ss);
  }
  double a = x, H = 0;
  for (Voce& v : voci) {
    const OStile& t = *v.Stile;
    if (v.Elemento) a += t.MargineSinistra;
    v.D0 = Risultato.Disegni.size();
    v.A0 = Risultato.Aree.size();
    // An element at least as wide as its natural width gets a small allowance, about one space. It
    // is shared state on the layout, so it goes back to 0 before the next item.
    Tolleranza = v.Elemento && v.B >= v.N - 0.01 ? Misuratore.Larghezza(" ", t) + 0.5 : 0;
    if (v.Elemento && t.Ritaglia && t.NonAcapo) v.H = Troncato(*v.Nodo, v.Stile, a, y, v.B);
    else v.H = Righe({v.Nodo}, sp, link, ancora, a, y, std::max(v.B, 1.0));
    Tolleranza = 0;
    // The ranges hold because nested boxes append or insert at positions from D0 on.
    v.D1 = Risultato.Disegni.size();
    v.A1 = Risultato.Aree.size();
    H = std::max(H, v.H);
    a += v.B;
    if (v.Elemento) a += t.MargineDestra;
  }
  const std::string allinea = sp->AllineaElementi.value_or("stretch");
  for (const Voce& v : voci) {
    double off = 0;
    // In a row 40 high, an item 20 high moves down 20 for "flex-end" and 10 for "center". Other
    // values, "stretch" included, leave it at the top.
    if (allinea == "flex-end" || allinea == "end") off = H - v.H;
    else if (allinea == "center") off = (H - v.H) / 2;
    if (off <= 0) continue;
    for (size_t q = v.D0; q < v.D1; ++q) Risultato.Disegni[q]->Y += off;
    for (size_t q = v.A0; q < v.A1; ++q) Risultato.Aree[q]->Y += off;
  }
  Destra = std::max(Destra, x + larghezza);
  return H;
}

// Lays the content out as one tall column of the final column width and records what it added, so
// that Piega can fold it later. The height returned is that of the unfolded column.
double OHtmlLayout::Colonne(const OHtmlNodo& n, const std::shared_ptr<const OStile>& sp,
                            const std::optional<std::string>& link, const OHtmlNodo* ancora, double x, double y,
                            double w) {
  const OStile& s = *sp;
  const double g = s.SpazioColonne ? *s.SpazioColonne : s.DimensioneFont;
  const int32_t k = std::max(s.Colonne, 1);
  // With w 640, a gap of 20 and 3 columns, each is (640 - 40) / 3 = 200 wide and Passo is 220. The
  // floor of 10 keeps a width to lay out in when the gaps use up the space.
  const double cw = std::max((w - g * (k - 1)) / k, 10.0);
  // Sizes taken before the content is laid out mark where this block's own entries begin.
  const size_t d0 = Risultato.Disegni.size(), a0 = Risultato.Aree.size(), b0 = Risultato.Blocchi.size();
  std::vector<const OHtmlNodo*> figli;
  for (const auto& c : n.Figli) figli.push_back(c.get());
  double h = Contenuto(figli, sp, link, ancora, x, y, cw);
  auto b = std::make_shared<OColonneBlocco>();
  b->Alto = y;
  b->Basso = y + h;
  b->Numero = k;
  b->Passo = cw + g;
  // The copies share their objects with Risultato, so a move made through either list shows in
  // both.
  b->Disegni.assign(Risultato.Disegni.begin() + long(std::min(d0, Risultato.Disegni.size())), Risultato.Disegni.end());
  b->Aree.assign(Risultato.Aree.begin() + long(std::min(a0, Risultato.Aree.size())), Risultato.Aree.end());
  b->Blocchi.assign(Risultato.Blocchi.begin() + long(std::min(b0, Risultato.Blocchi.size())), Risultato.Blocchi.end());
  // Recorded after its content, so a nested block stands before the one around it and is folded
  // first.
  Risultato.BlocchiColonne.push_back(b);
  return h;
}

// Finds the last row whose top is at most y + 0.5: with tops 0, 20 and 40, a y of 19.6 gives row
// 1. A y above the first row gives 0. The list must not be empty.
size_t OHtmlLayout::Riga(const std::vector<RigaColonne>& righe, double y) {
  // Rows are in ascending order of their tops.
  auto it =
      std::upper_bound(righe.begin(), righe.end(), y + 0.5, [](double v, const RigaColonne& r) { return v < r.Alto; });
  size_t n = size_t(it - righe.begin());
  return n == 0 ? 0 : n - 1;
}

// Counts the columns of height h that the rows from i on would fill. A row opens a new column when
// its bottom passes h, unless it already stands at the column's top, so a row taller than h still
// gets placed. Piega breaks columns by the same tests, and the two must stay in step.
int32_t OHtmlLayout::ColonneServono(const std::vector<RigaColonne>& righe, size_t i, double h) {
  int32_t conta = 1;
  double top = righe[i].Alto;
  size_t primo = i;
  for (size_t j = i; j < righe.size(); ++j) {
    if (righe[j].Basso - top > h && righe[j].Alto > top + 0.01) {
      // A heading row moves to the new column with the row after it, unless it is the first row of
      // its column; moving that one would leave the column empty.
      size_t inizio = (j - 1 > primo && righe[j - 1].Titolo) ? j - 1 : j;
      ++conta;
      top = righe[inizio].Alto;
      primo = inizio;
    }
  }
  return conta;
}

// Searches by halving for the smallest height at which k columns suffice. Three rows of 20 in 2
// columns start between 30 and 60 and settle at 40, since at 39 they would need 3 columns.
double OHtmlLayout::Bilancia(const std::vector<RigaColonne>& righe, size_t i, int32_t k, double hmax, double basso) {
  double c = basso - righe[i].Alto;
  double lo = c / k, hi = std::min(hmax, c);
  if (lo >= hi) return hi;
  for (int passo = 0; passo < 30; ++passo) {
    double mid = (lo + hi) / 2;
    if (ColonneServono(righe, i, mid) > k) lo = mid;
    else hi = mid;
  }
  // hi is returned rather than lo because lo moves only to heights found too small.
  return hi;
}

// Folds the tall column into b.Numero columns and closes the gap this leaves below. It groups
// drawings into rows, picks a height, gives each row a column and a shift, adjusts the rest of the
// page, and moves the block's own items last. Piegato makes a second call do nothing.
void OHtmlLayout::Piega(OHtmlImpaginato& r, OColonneBlocco& b, double altezzaPrima, double) {
  if (b.Piegato || b.Numero < 2) return;
  b.Piegato = true;
  std::vector<PDisegno> voci;
  for (const auto& d : b.Disegni)
    if (d->Tipo != OTipoDisegno::Rettangolo) voci.push_back(d);
  if (voci.empty()) return;
  std::stable_sort(voci.begin(), voci.end(), PerY);
  std::vector<RigaColonne> righe;
  for (const auto& d : voci) {
    bool unisci = false;
    if (!righe.empty()) {
      RigaColonne& u = righe.back();
      // Items overlapping the last row by more than 0.5 join it, so text of mixed sizes on a line
      // stays together.
      unisci = d->Y < u.Basso - 0.5;
      if (!unisci)
        for (const auto& k : b.Blocchi)
          if (k->Indivisibile && k->Alto - 0.5 <= u.Alto && k->Alto < d->Y && d->Y < k->Basso - 0.5) {
            unisci = true;
            break;
          }
    }
    if (unisci) righe.back().Basso = std::max(righe.back().Basso, d->Y + d->A);
    else righe.push_back({d->Y, d->Y + d->A});
  }
  for (RigaColonne& q : righe)
    for (const auto& k : b.Blocchi)
      if (k->ConSeguente && k->Alto - 0.5 <= q.Alto && q.Alto < k->Basso - 0.5) {
        // Marks rows that start inside a block which must stay with what follows it.
        q.Titolo = true;
        break;
      }
  const double hc = Bilancia(righe, 0, b.Numero, altezzaPrima, b.Basso);
  int32_t col = 0;
  double ct = righe[0].Alto, T = 0;
  size_t primo = 0;
  for (size_t j = 0; j < righe.size(); ++j) {
    size_t da = j;
    if (righe[j].Basso - ct > hc && righe[j].Alto > ct + 0.01) {
      // The heading was already placed in the previous column, so the loop below starts at da and
      // assigns it again.
      if (j > 0 && j - 1 > primo && righe[j - 1].Titolo) da = j - 1;
      ++col;
      ct = righe[da].Alto;
      primo = da;
    }
    for (size_t q = da; q <= j; ++q) {
      // Moves the first row of the column up to the top of the block.
      righe[q].Spostamento = b.Alto - ct;
      righe[q].Colonna = col;
      T = std::max(T, righe[q].Basso - ct);
    }
  }
  // Change in the block's height: from 100 to 700 with columns 300 high gives -300.
  const double f = b.Alto + T - b.Basso;
  std::unordered_set<const ODisegno*> propri;
  // The block's own items must be known by identity, because their positions overlap those of the
  // page around them.
  for (const auto& d : b.Disegni) propri.insert(d.get());
  std::unordered_set<const OLinkArea*> proprie;
  for (const auto& a : b.Aree) proprie.insert(a.get());
  std::unordered_set<const OBloccoStampa*> suoi;
  for (const auto& k : b.Blocchi) suoi.insert(k.get());
  for (const auto& d : r.Disegni) {
    if (propri.count(d.get())) continue;
    if (d->Y >= b.Basso - 0.01) d->Y += f;
    else if (d->Y < b.Alto + 0.01 && b.Alto + 0.01 < d->Y + d->A) d->A += f;
  }
  for (const auto& a : r.Aree)
    if (!proprie.count(a.get()) && a->Y >= b.Basso - 0.01) a->Y += f;
  for (const auto& k : r.Blocchi) {
    if (suoi.count(k.get())) {
      // Once folded, the range from Alto to Basso no longer describes one stretch of the page, so
      // both hints are dropped.
      k->ConSeguente = k->Indivisibile = false;
    } else if (k->Alto >= b.Basso - 0.01) {
      k->Alto += f;
      k->Basso += f;
    } else if (k->Basso > b.Alto + 0.01) {
      k->Basso += f;
    }
  }
  for (const auto& altro : r.BlocchiColonne) {
    if (altro.get() == &b) continue;
    if (altro->Alto >= b.Basso - 0.01) {
      altro->Alto += f;
      altro->Basso += f;
    } else if (altro->Alto < b.Alto + 0.01 && altro->Basso > b.Alto + 0.01) {
      // an enclosing block is balanced later from its own bottom
      altro->Basso += f;
    }
  }
  for (const auto& d : b.Disegni) {
    // Rows are looked up by the old Y, so each item is looked up before it is moved. A rectangle
    // follows the row where its top lies.
    const RigaColonne& q = righe[Riga(righe, d->Y)];
    d->Y += q.Spostamento;
    d->X += q.Colonna * b.Passo;
  }
  for (const auto& a : b.Aree) {
    const RigaColonne& q = righe[Riga(righe, a->Y)];
    a->Y += q.Spostamento;
    a->X += q.Colonna * b.Passo;
  }
  b.Basso = b.Alto + T;
  r.Altezza += f;
}

}  // namespace vel
