// Block flow: the display list, block boxes, backgrounds and borders, markers and clipping.
#include "render/OHtmlLayout.h"

#include <algorithm>
#include <cmath>

#include "render/OTestoBidi.h"
#include "render/OUnicode.h"

namespace vel {

namespace {

// Finds the first child with this tag, looking deeper only through "html" elements, so body is
// found directly under the root or inside html. A match without a style entry ends the search. The
// depth limit bounds the recursion.
std::optional<uint32_t> SfondoDi(const OHtmlLayout& l, const OHtmlNodo& nodo, std::string_view tag, int prof = 0) {
  if (prof > 8) return std::nullopt;
  for (const auto& c : nodo.Figli) {
    if (c->Testo) continue;
    if (c->Tag == tag) {
      auto it = l.Stili.find(c.get());
      if (it == l.Stili.end()) return std::nullopt;
      return it->second->Sfondo;
    }
    if (c->Tag == "html") {
      if (auto r = SfondoDi(l, *c, tag, prof + 1)) return r;
    }
  }
  return std::nullopt;
}

// True for a paragraph whose sole content is one bold element, which Contenuto treats as a heading
// to keep with what follows. A no-break space counts as text here, since its UTF-8 bytes are not
// among the listed characters.
bool SoloGrassetto(const OHtmlNodo& p) {
  int forti = 0;
  for (const auto& c : p.Figli) {
    if (c->Testo) {
      for (char k : *c->Testo)
        if (!(k == ' ' || k == '\t' || k == '\n' || k == '\r' || k == '\f')) return false;
      continue;
    }
    if (c->Tag == "strong" || c->Tag == "b") ++forti;
    else return false;
  }
  return forti == 1;
}

std::vector<const OHtmlNodo*> Figli(const OHtmlNodo& n) {
  std::vector<const OHtmlNodo*> r;
  r.reserve(n.Figli.size());
  for (const auto& c : n.Figli) r.push_back(c.get());
  return r;
}

}  // namespace

// Text nodes and elements without an entry take the parent's style, so the result is as valid as
// padre.
std::shared_ptr<const OStile> OHtmlLayout::Stile(const OHtmlNodo& n, const std::shared_ptr<const OStile>& padre) const {
  if (n.Testo) return padre;
  auto it = Stili.find(&n);
  return it == Stili.end() ? padre : it->second;
}

// Sides run 0 top, 1 right, 2 bottom, 3 left, and lato must lie in that range. Widths set per side
// replace the common Bordo.
double OHtmlLayout::Lato(const OStile& s, int lato) {
  if (s.LarghezzeBordo) return (*s.LarghezzeBordo)[size_t(lato)];
  return s.Bordo;
}

// Collapses whitespace and drops explicit direction controls, so "  Read\n more " gives "Read
// more". The result is cached by node, because one link can cover many pieces of text.
const std::string& OHtmlLayout::TestoAncora(const OHtmlNodo* a) {
  auto it = TestiAncore.find(a);
  if (it != TestiAncore.end()) return it->second;
  std::string t = a->TestoCompleto();
  std::string r;
  bool spazio = false;
  for (char32_t c : unicode::InPunti(t)) {
    if (unicode::Spazio(c)) {
      spazio = !r.empty();
      continue;
    }
    if (OTestoBidi::ControlloEsplicito(c)) continue;
    if (spazio) r += ' ';
    spazio = false;
    unicode::Aggiungi(r, c);
  }
  return TestiAncore.emplace(a, std::move(r)).first->second;
}

// Tells whether a block, list item or table lies at some depth below n, which makes an inline
// element flow as a block. Results are cached per node, as several steps ask again for the same
// subtree.
bool OHtmlLayout::ContieneBlocchi(const OHtmlNodo& n) {
  auto it = ConBlocchi.find(&n);
  if (it != ConBlocchi.end()) return it->second;
  bool r = false;
  for (const auto& c : n.Figli) {
    if (c->Testo) continue;
    auto s = Stili.find(c.get());
    if (s != Stili.end()) {
      OTipoBox d = s->second->Display;
      if (d == OTipoBox::Blocco || d == OTipoBox::ElementoLista || d == OTipoBox::Tabella) {
        r = true;
        break;
      }
    }
    if (ContieneBlocchi(*c)) {
      r = true;
      break;
    }
  }
  ConBlocchi[&n] = r;
  return r;
}

// Runs one layout on a fresh object, so its caches last for a single call. Content comes first,
// then the folding of columns, which changes the height, and last the width. Without piega the
// column blocks stay tall and remain listed in the result.
OHtmlImpaginato OHtmlLayout::Impagina(const OHtmlDocumento& doc, const OMappaStili& stili, IOMisuratore& misuratore,
                                      bool piega, double larghezza, double margine) {
  OHtmlLayout l(stili, misuratore);
  const OHtmlNodo& radice = *doc.Radice;
  std::shared_ptr<const OStile> s;
  auto it = stili.find(&radice);
  s = it != stili.end() ? std::shared_ptr<const OStile>(it->second) : std::make_shared<OStile>();
  // An infinite or NaN width would spread into the positions, so 800 stands in. With a width of
  // 600 and a margin of 10 the content gets 580.
  if (!std::isfinite(larghezza)) larghezza = 800;
  double w = std::max(larghezza - 2 * margine, 40.0);
  double h = l.Contenuto(Figli(radice), s, std::nullopt, nullptr, margine, margine, w);
  l.Risultato.Altezza = 2 * margine + h;
  if (piega) {
    auto blocchi = l.Risultato.BlocchiColonne;
    const double inf = std::numeric_limits<double>::infinity();
    // No limit on column height, so the columns are balanced by content alone. The list order
    // folds nested blocks first.
    for (const auto& b : blocchi) Piega(l.Risultato, *b, inf, inf);
  }
  // Content that sticks out on the right widens the page beyond the width asked for.
  l.Risultato.Larghezza = std::max(larghezza, l.Destra + margine);
  l.Risultato.Sfondo = SfondoDi(l, radice, "html");
  if (!l.Risultato.Sfondo) l.Risultato.Sfondo = SfondoDi(l, radice, "body");
  return std::move(l.Risultato);
}

// Tells whether a child's margin can join this box's own on the given side. A border or padding
// there separates the two, and so do flex, columns, clipping and inline blocks. At the bottom a
// set height does so too, since the last child need not reach that edge.
bool OHtmlLayout::MarginePassa(const OStile& s, bool sopra) {
  if ((s.Display != OTipoBox::Blocco && s.Display != OTipoBox::ElementoLista && s.Display != OTipoBox::Inline) ||
      s.Flex || s.Colonne > 1 || s.Ritaglia || s.InlineBlock)
    return false;
  if (sopra) return Lato(s, 0) <= 0 && s.PaddingSopra <= 0;
  return Lato(s, 2) <= 0 && s.PaddingSotto <= 0 && !s.Altezza && !s.AltezzaMassima;
}

// Finds the child block that touches the top or bottom edge, scanning from that end. Blank text
// and undisplayed elements are passed over; visible text or inline content before a block gives
// nullptr. In preformatted text even blank characters count, as does a no-break space elsewhere.
const OHtmlNodo* OHtmlLayout::BloccoEstremo(const OHtmlNodo& n, const std::shared_ptr<const OStile>& s, bool sopra) {
  const size_t k = n.Figli.size();
  for (size_t i = 0; i < k; ++i) {
    const OHtmlNodo& c = *n.Figli[sopra ? i : k - 1 - i];
    if (c.Testo) {
      if (s->Preformattato) return nullptr;
      for (char32_t p : unicode::InPunti(*c.Testo))
        if (p == 0xA0 || !unicode::Spazio(p)) return nullptr;
      continue;
    }
    auto cs = Stile(c, s);
    if (cs->Display == OTipoBox::Nessuno) continue;
    if (cs->Display == OTipoBox::Inline && !ContieneBlocchi(c)) return nullptr;
    return &c;
  }
  return nullptr;
}

// Margin that results when a block's own joins those of the blocks at its edge: a div with 10
// whose first child has 16 shows 16. Cached per node and side.
double OHtmlLayout::MargineUnito(const OHtmlNodo& n, const std::shared_ptr<const OStile>& s0, bool sopra,
                                 double larghezza, int profondita) {
  auto& cache = sopra ? MarginiSopra : MarginiSotto;
  if (auto it = cache.find(&n); it != cache.end()) return it->second;
  auto s = Risolto(s0, larghezza);
  double m = sopra ? s->MargineSopra : s->MargineSotto;
  // The depth limit bounds the recursion in deeply nested markup; beyond it a block's own margin
  // counts alone.
  if (profondita < 64 && MarginePassa(*s, sopra))
    if (const OHtmlNodo* c = BloccoEstremo(n, s, sopra)) {
      // The child's container is this block's content box.
      double bw = LarghezzaBlocco(n, *s, larghezza, larghezza - s->MargineSinistra - s->MargineDestra);
      double cw = std::max(bw - Lato(*s, 1) - Lato(*s, 3) - s->PaddingSinistra - s->PaddingDestra, 10.0);
      m = std::max(m, MargineUnito(*c, Stile(*c, s), sopra, cw, profondita + 1));
    }
  cache[&n] = m;
  return m;
}

// Turns percentages into lengths for one container width: 10 plus 5% of 400 gives 30. A style
// without percentages comes back unchanged, and the result has none left, so resolving it again
// does not add the share twice. The last result per style is kept and reused while the width stays
// the same.
std::shared_ptr<const OStile> OHtmlLayout::Risolto(const std::shared_ptr<const OStile>& s, double larghezza) {
  if (!s->Percenti) return s;
  auto& [riferimento, risolto] = Risolti[s.get()];
  if (risolto && riferimento == larghezza) return risolto;
  auto r = std::make_shared<OStile>(*s);
  // This order must match that of Percenti, since the two are paired by index.
  double* lati[8] = {&r->MargineSopra, &r->MargineDestra, &r->MargineSotto, &r->MargineSinistra,
                     &r->PaddingSopra, &r->PaddingDestra, &r->PaddingSotto, &r->PaddingSinistra};
  // Negative margins are not laid out, so a share that leaves less than nothing is none.
  for (size_t k = 0; k < 8; ++k) *lati[k] = std::clamp(*lati[k] + (*s->Percenti)[k] * larghezza / 100, 0.0, 100000.0);
  r->Percenti.reset();
  riferimento = larghezza;
  risolto = r;
  return r;
}

// Border-box width of a block: the fixed width, else the percentage of the container, else the
// space between the margins. Half of 600 with LarghezzaAggiunta at -20 gives 280. Maximum widths
// apply after that, so they win.
double OHtmlLayout::LarghezzaBlocco(const OHtmlNodo& n, const OStile& s, double larghezza, double av) {
  const bool tabella = s.Display == OTipoBox::Tabella;
  double bw = s.Larghezza           ? *s.Larghezza
              : s.LarghezzaPercento ? larghezza * *s.LarghezzaPercento / 100 + s.LarghezzaAggiunta
                                    : av;
  // A fixed width, or a table, may exceed the space available; other blocks are cut back to it.
  if (!tabella && !s.Larghezza && bw > av) bw = av;
  if (s.LarghezzaMassima && bw > *s.LarghezzaMassima) bw = *s.LarghezzaMassima;
  if (s.LarghezzaMassimaPercento)
    bw = std::min(bw, larghezza * *s.LarghezzaMassimaPercento / 100 + s.LarghezzaMassimaAggiunta);
  // A form control shrinks to its own width only when the style gives none.
  if (!s.Larghezza && !s.LarghezzaPercento)
    if (auto w = LarghezzaControllo(n, s)) bw = std::min(bw, *w);
  return std::max(bw, 0.0);
}

// Stacks children downwards and returns the height used. Text and inline children gather in
// pendenti until a block or the end sends them to Righe as one run. y is the bottom of what has
// been placed and mb the margin still owed below it, held back so that it can join the next one.
double OHtmlLayout::Contenuto(const std::vector<const OHtmlNodo*>& figli, const std::shared_ptr<const OStile>& stile,
                              const std::optional<std::string>& link, const OHtmlNodo* ancora, double x, double y0,
                              double larghezza, const OHtmlNodo* titolare) {
  std::vector<const OHtmlNodo*> pendenti;
  double y = y0, mb = 0;
  bool primo = true;
  // The children whose outer margins the owner shows outside its own edges.
  const OHtmlNodo* inCima = titolare && MarginePassa(*stile, true) ? BloccoEstremo(*titolare, stile, true) : nullptr;
  const OHtmlNodo* inFondo = titolare && MarginePassa(*stile, false) ? BloccoEstremo(*titolare, stile, false) : nullptr;
  const OHtmlNodo* ultimo = nullptr;
  auto svuota = [&] {
    if (pendenti.empty()) return;
    double h = Righe(pendenti, stile, link, ancora, x, y + mb, larghezza);
    // Blank text between two blocks has no height, so it must not use up mb or the margins around
    // it would no longer join.
    if (h > 0) {
      y += mb + h;
      mb = 0;
      primo = false;
      ultimo = nullptr;
    }
    pendenti.clear();
  };
  for (const OHtmlNodo* c : figli) {
    if (c->Testo) {
      pendenti.push_back(c);
      continue;
    }
    auto s = Stile(*c, stile);
    if (s->Display == OTipoBox::Nessuno) continue;
    if (s->Display == OTipoBox::Inline && !ContieneBlocchi(*c)) {
      pendenti.push_back(c);
      continue;
    }
    s = Risolto(s, larghezza);
    // The waiting inline run comes before this block and must be placed before y is read.
    svuota();
    // The owner's own margin already includes this child's, through MargineUnito, so adding it
    // here would count it twice.
    const double sopra = primo && c == inCima ? 0 : MargineUnito(*c, s, true, larghezza);
    // Neighbouring margins join into the larger one: 16 below and 10 above give 16, not 26.
    double mt = primo ? sopra : std::max(mb, sopra);
    std::optional<std::string> l = link;
    const OHtmlNodo* a = ancora;
    if (c->Tag == "a")
      if (const std::string* h = c->Attributo("href")) {
        // A nested link replaces the outer one for its content.
        l = *h;
        a = c;
      }
    double hb = Elemento(*c, s, l, a, x, y + mt, larghezza);
    bool conSeguente = s->EvitaInterruzioneDopo || (c->Tag == "p" && SoloGrassetto(*c));
    if (conSeguente || s->EvitaInterruzioneDentro) {
      auto b = std::make_shared<OBloccoStampa>();
      b->Alto = y + mt;
      b->Basso = y + mt + hb;
      b->ConSeguente = conSeguente;
      b->Indivisibile = s->EvitaInterruzioneDentro;
      Risultato.Blocchi.push_back(b);
    }
    ultimo = c;
    if (hb <= 0 && MarginePassa(*s, true) && MarginePassa(*s, false)) {
      // An empty block: its margins join each other and the ones around it.
      mb = std::max(mt, MargineUnito(*c, s, false, larghezza));
      continue;
    }
    y += mt + hb;
    mb = MargineUnito(*c, s, false, larghezza);
    primo = false;
  }
  svuota();
  // The last child's bottom margin is shown outside the owner by the same rule, so it is left out
  // of the height.
  if (ultimo && ultimo == inFondo) return y - y0;
  return y - y0 + mb;
}

// Lays out one block with its border box starting at y and returns the height without margins. It
// fixes width and position, lays out the content, corrects the height, and adds the background
// last, when the size is known.
double OHtmlLayout::Elemento(const OHtmlNodo& n, const std::shared_ptr<const OStile>& s0,
                             const std::optional<std::string>& link, const OHtmlNodo* ancora, double x, double y,
                             double larghezza) {
  const auto sp = Risolto(s0, larghezza);
  const OStile& s = *sp;
  const bool tabella = s.Display == OTipoBox::Tabella;
  double av = larghezza - s.MargineSinistra - s.MargineDestra;
  double bw = LarghezzaBlocco(n, s, larghezza, av);
  double bx = x + s.MargineSinistra;
  // Space left over goes to both sides when centred: with av 600 and bw 200 the box moves right by
  // 200. Otherwise right-to-left boxes go to the far edge.
  if (bw < av) {
    bool padreCentrato = false;
    if (tabella && n.Padre) {
      auto ps = Stili.find(n.Padre);
      padreCentrato = ps != Stili.end() && ps->second->Allineamento == OAllineamento::Centro;
    }
    if (s.Centrato) bx = x + s.MargineSinistra + (av - bw) / 2;
    else if (padreCentrato) bx = x + (av - bw) / 2;
    else if (s.DaDestra) bx = x + s.MargineSinistra + av - bw;
  }
  if (tabella) return Tabella(n, sp, link, ancora, bx, y, bw);
  if (n.Tag == "img") {
    double h = Righe({&n}, sp, link, ancora, bx, y, std::max(bw, 10.0));
    Destra = std::max(Destra, bx + bw);
    return h;
  }
  // Remembers where this box's drawings begin, so that clipping leaves earlier ones alone and the
  // background can go beneath the content.
  size_t pd = Risultato.Disegni.size(), pa = Risultato.Aree.size();
  double bt = Lato(s, 0), br = Lato(s, 1), bb = Lato(s, 2), bl = Lato(s, 3);
  double cx = bx + bl + s.PaddingSinistra, cy = y + bt + s.PaddingSopra;
  double cw = std::max(bw - bl - br - s.PaddingSinistra - s.PaddingDestra, 10.0);
  if (s.Display == OTipoBox::ElementoLista && !s.SenzaMarcatore) Marcatore(n, sp, cx, cy, cw);
  // The flex row is used only when the container holds no blocks; otherwise its children go
  // through columns or the normal flow.
  double ch = s.Flex && !ContieneBlocchi(n) ? RigaFlex(n, sp, link, ancora, cx, cy, cw)
              : s.Colonne > 1               ? Colonne(n, sp, link, ancora, cx, cy, cw)
                                            : Contenuto(FigliScatola(n), sp, link, ancora, cx, cy, cw, &n);
  if (int righe = RigheControllo(n)) ch = std::max(ch, righe * s.AltezzaRiga(Misuratore));
  double ev = s.PaddingSopra + s.PaddingSotto + bt + bb;
  // Altezza includes padding and borders: 100 with 20 of them asks for at least 80 of content.
  // Taller content still grows the box unless it clips.
  if (s.Altezza) ch = std::max(ch, *s.Altezza - ev);
  if (s.Ritaglia && (s.Altezza || s.AltezzaMassima)) {
    double lim = std::numeric_limits<double>::infinity();
    if (s.Altezza) lim = std::min(lim, *s.Altezza);
    if (s.AltezzaMassima) lim = std::min(lim, *s.AltezzaMassima);
    lim = std::max(lim - ev, 0.0);
    if (ch > lim) {
      // Content may show in the bottom padding, hence the added term. Clipping comes before Sfondo
      // so that the box's own background is not cut.
      Taglia(pd, pa, cy + lim + s.PaddingSotto);
      ch = lim;
    }
  }
  double h = ch + ev;
  Sfondo(pd, s, bx, y, bw, h);
  SegniControllo(n, s, bx, y, bw, h);
  Destra = std::max(Destra, bx + bw);
  return h;
}

// Cuts the drawings and areas added since pd and pa at a horizontal limit. With a limit of 100, a
// rectangle from 80 to 130 is shortened to 20, while a text line from 95 to 107 is removed whole,
// so no half line remains. Going backwards keeps the indices still to visit valid after an erase.
void OHtmlLayout::Taglia(size_t pd, size_t pa, double limite) {
  auto& d = Risultato.Disegni;
  for (size_t k = d.size(); k-- > pd;) {
    ODisegno& it = *d[k];
    if (it.Tipo == OTipoDisegno::Rettangolo && it.Y < limite - 0.01) {
      if (it.Y + it.A > limite) it.A = limite - it.Y;
      continue;
    }
    if (limite + 0.5 < it.Y + it.A) d.erase(d.begin() + static_cast<long>(k));
  }
  auto& a = Risultato.Aree;
  for (size_t k = a.size(); k-- > pa;)
    if (limite + 0.5 < a[k]->Y + a[k]->A) a.erase(a.begin() + static_cast<long>(k));
}

// Inserts the background at pd, below the content, and appends the borders above it. Equal borders
// become one outline; mixed ones are built from separate strips.
void OHtmlLayout::Sfondo(size_t pd, const OStile& s, double x, double y, double l, double a) {
  if (!s.Visibile()) return;
  auto& d = Risultato.Disegni;
  pd = std::min(pd, d.size());
  if (s.Sfondo) {
    auto r = std::make_shared<ORettangoloDisegno>();
    r->X = x, r->Y = y, r->L = l, r->A = a;
    r->Colore = *s.Sfondo;
    r->Raggio = s.Raggio;
    d.insert(d.begin() + static_cast<long>(pd), r);
  }
  if (s.Bordo <= 0 || s.LatiBordo == 0) return;
  auto rett = [&](double rx, double ry, double rl, double ra, double bordo, uint32_t c, int lati, double raggio) {
    auto r = std::make_shared<ORettangoloDisegno>();
    r->X = rx, r->Y = ry, r->L = rl, r->A = ra;
    r->Bordo = bordo;
    r->Colore = c;
    r->Lati = lati;
    r->Raggio = raggio;
    d.push_back(r);
    return r;
  };
  if (!s.LarghezzeBordo) {
    rett(x, y, l, a, s.Bordo, s.ColoreBordo, s.LatiBordo, s.LatiBordo == 15 ? s.Raggio : 0);
    return;
  }
  const auto& w = *s.LarghezzeBordo;
  std::array<uint32_t, 4> c{s.ColoreBordo, s.ColoreBordo, s.ColoreBordo, s.ColoreBordo};
  if (s.ColoriBordo) c = *s.ColoriBordo;
  double wmin = std::numeric_limits<double>::infinity(), wmax = 0;
  std::optional<uint32_t> c0;
  bool tuttiC0 = true;
  int positivi = 0;
  // Sides without width are left out, so they affect neither the narrowest width nor the colour
  // comparison.
  for (size_t k = 0; k < 4; ++k) {
    if (w[k] <= 0) continue;
    ++positivi;
    wmin = std::min(wmin, w[k]);
    wmax = std::max(wmax, w[k]);
    if (!c0) c0 = c[k];
    else if (c[k] != *c0) tuttiC0 = false;
  }
  if (!positivi) return;
  if (tuttiC0 && wmax - wmin < 0.01) {
    rett(x, y, l, a, wmin, *c0, s.LatiBordo, s.LatiBordo == 15 ? s.Raggio : 0);
    return;
  }
  bool quattro = positivi == 4;
  // With four sides, an outline of the narrowest width in the top colour comes first, and only
  // differing sides get a strip over it: widths 1, 1, 3, 1 in one colour need just the bottom
  // strip.
  if (quattro) rett(x, y, l, a, wmin, c[0], 15, s.Raggio);
  for (size_t k = 0; k < 4; ++k) {
    double v = w[k];
    if (v <= 0) continue;
    if (quattro && v <= wmin + 0.01 && c[k] == c[0]) continue;
    std::shared_ptr<ORettangoloDisegno> r;
    switch (k) {
      case 0: r = rett(x, y, l, v, 0, c[k], 15, 0); break;
      case 1: r = rett(x + l - v, y, v, a, 0, c[k], 15, 0); break;
      case 2: r = rett(x, y + a - v, l, v, 0, c[k], 15, 0); break;
      default: r = rett(x, y, v, a, 0, c[k], 15, 0); break;
    }
    if (s.Raggio > 0) {
      r->Squadrato = true;
      r->Raggio = s.Raggio;
    }
  }
}

// Draws the bullet or number outside the content box, 6 away from it, on the right for
// right-to-left items.
void OHtmlLayout::Marcatore(const OHtmlNodo& n, const std::shared_ptr<const OStile>& sp, double cx, double cy,
                            double cw) {
  const OStile& s = *sp;
  std::string t;
  if (n.Padre && n.Padre->Tag == "ol") {
    int64_t k = 1;
    for (const auto& c : n.Padre->Figli) {
      if (c.get() == &n) break;
      if (!c->Testo && c->Tag == "li") ++k;
    }
    if (const std::string* st = n.Padre->Attributo("start"))
      if (auto v = unicode::Intero(*st)) k += int64_t(*v) - 1;
    t = std::to_string(k) + ".";
  } else {
    t = "\u2022";
  }
  if (s.DaDestra) t = OTestoBidi::Visuale(t, true);
  double tw = Misuratore.Larghezza(t, s);
  if (!s.Visibile()) return;
  auto m = std::make_shared<OMarcatoreDisegno>();
  const double f = s.DimensioneFont;
  m->X = s.DaDestra ? cx + cw + 6 : cx - tw - 6;
  // On the baseline of the item's first line.
  m->Y = cy + s.SopraBase(Misuratore) - Misuratore.Ascendente(s);
  m->L = tw;
  m->A = f * 1.2;
  m->Testo = t;
  m->Stile = sp;
  Risultato.Disegni.push_back(m);
}

// Share of a normal distribution lying above z, by a polynomial approximation of the error
// function: about 0.5 at 0 and 0.025 at 1.96. The fit is for positive arguments, so negative z
// uses symmetry.
double OOmbraDisegno::CodaNormale(double z) {
  double t = std::fabs(z) / std::sqrt(2.0);
  double k = 1 / (1 + 0.3275911 * t);
  double e = 1 - std::exp(-t * t) * k *
                     (0.254829592 + k * (-0.284496736 + k * (1.421413741 + k * (-1.453152027 + k * 1.061405429))));
  return z >= 0 ? (1 - e) / 2 : (1 + e) / 2;
}

// Inverts CodaNormale by halving, as that function falls while z rises: 0.025 gives about 1.96.
// Results stay between -8 and 8.
double OOmbraDisegno::Quantile(double p) {
  double lo = -8, hi = 8;
  for (int i = 0; i < 60; ++i) {
    double m = (lo + hi) / 2;
    if (p < CodaNormale(m)) lo = m;
    else hi = m;
  }
  return (lo + hi) / 2;
}

// Imitates a blurred edge with stacked rings whose offsets follow the normal curve. Small tail
// shares come first, so the widest ring is painted first.
std::vector<std::pair<double, double>> OOmbraDisegno::Gradi() const {
  double alfa = double(Colore >> 24) / 255;
  // A blur this small gives a single sharp shape.
  if (Sfocatura < 0.5) return {{0, alfa}};
  // The ring count grows with opacity: an alpha byte of 51 gives 17 rings, and 96 or more reaches
  // the limit of 32.
  int n = std::clamp(static_cast<int>(std::nearbyint(alfa * 255 / 3)), 1, 32);
  std::vector<std::pair<double, double>> r;
  double qPrima = 0;
  for (int i = 1; i <= n; ++i) {
    double z = Quantile((i - 0.5) / n);
    double qi = alfa * i / n;
    // Each ring adds just enough to reach the total qi over those below: going from 0.25 to 0.5
    // takes 1 - 0.5 / 0.75, about 0.33.
    r.emplace_back(Sfocatura * 0.5 * z, 1 - (1 - qi) / (1 - qPrima));
    qPrima = qi;
  }
  return r;
}

std::string OLinkArea::ToString() const {
  return "OLinkArea(" + Href + ", \"" + Testo + "\", " + unicode::TestoNumero(X, 2) + ", " +
         unicode::TestoNumero(Y, 2) + ", " + unicode::TestoNumero(L, 2) + ", " + unicode::TestoNumero(A, 2) + ")";
}

}  // namespace vel
