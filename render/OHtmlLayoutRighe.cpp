// Line breaking, bidirectional reordering, alignment and justification, and line drawing.
#include <algorithm>
#include <cmath>

#include "render/OHtmlLayout.h"
#include "render/OMath.h"
#include "render/OSillabe.h"
#include "render/OTestoBidi.h"
#include "render/OUnicode.h"

namespace vel {

namespace {

// Width a piece takes on the line, not counting the blank before it. A formula piece without a
// formula, and a kind not listed here, counts 0.
double Avanzamento(OHtmlLayout& l, const OHtmlLayout::Pezzo& p) {
  switch (p.Tipo) {
    case OHtmlLayout::TipoPezzo::Parola: return l.Lp(p);
    case OHtmlLayout::TipoPezzo::Immagine:
    case OHtmlLayout::TipoPezzo::Scatola: return p.L;
    case OHtmlLayout::TipoPezzo::Formula: return p.Formula ? p.Formula->Larghezza : 0;
    default: return 0;
  }
}

// The anchor node counts as well as the target, so two neighbouring anchors that lead to the same
// place are not merged into one run of text.
bool StessoLink(const OHtmlLayout::Pezzo& a, const OHtmlLayout::Pezzo& b) {
  return a.Link == b.Link && a.Ancora == b.Ancora;
}

}  // namespace

// Binary search, counted in code points, for the longest prefix whose width plus the left padding
// fits in spazio. It relies on the width not shrinking as the prefix grows. The result is at least
// 1 even when nothing fits, so a caller that cuts there always moves forward.
int OHtmlLayout::Entra(const Pezzo& t, double spazio) {
  const std::string& s = t.Testo;
  int n = static_cast<int>(unicode::NumeroPunti(s));
  int lo = 1, hi = n;
  while (lo < hi) {
    // Rounds up on purpose: with lo = 4 and hi = 5 it gives 5. Rounding down would give 4, and lo
    // = mid would then repeat forever.
    int mid = (lo + hi + 1) / 2;
    double w = Misuratore.Larghezza(std::string_view(s).substr(0, unicode::ByteDaPunto(s, size_t(mid))), *t.Stile) +
               t.PadPrima;
    if (w <= spazio + Tolleranza) lo = mid;
    else hi = mid - 1;
  }
  return std::max(lo, 1);
}

// Splits a word at a hyphenation point into a head that fits in spazio, hyphen included, and a
// tail for the next line. Only the first run of letters is considered: signs before it stay with
// the head, and whatever follows it goes with the tail. Returns nullopt when no point qualifies,
// and the caller then wraps the whole word.
std::optional<std::pair<OHtmlLayout::Pezzo, OHtmlLayout::Pezzo>> OHtmlLayout::TagliaParola(const Pezzo& t,
                                                                                           double spazio) {
  std::u32string cp = unicode::InPunti(t.Testo);
  size_t i = 0;
  while (i < cp.size() && !unicode::Lettera(cp[i])) ++i;
  size_t j = i;
  while (j < cp.size() && unicode::Lettera(cp[j])) ++j;
  // A run of four letters or fewer is left whole, and so is a word for which no room remains.
  if (j - i <= 4 || spazio <= 0) return std::nullopt;
  auto punti = OSillabe::Tagli(std::u32string_view(cp).substr(i, j - i));
  // Goes through the points from last to first, so with points in rising order the longest head
  // that fits is taken.
  for (size_t k = punti.size(); k-- > 0;) {
    size_t p = i + size_t(punti[k]);
    // At least three letters must go to the next line: with j = 8, a cut at 6 leaves two and is
    // skipped, while a cut at 5 leaves three and is tried.
    if (j - p <= 2) continue;
    std::string testa = unicode::InUtf8(std::u32string_view(cp).substr(0, p)) + "-";
    if (Misuratore.Larghezza(testa, *t.Stile) + t.PadPrima <= spazio) {
      Pezzo h = t, c = t;
      h.Testo = std::move(testa);
      h.Rottura = false;
      h.PadDopo = 0;
      c.Testo = unicode::InUtf8(std::u32string_view(cp).substr(p));
      // The tail continues the same word, so it takes no blank and no left padding. The right
      // padding was removed from the head and stays here, so each side is counted once.
      c.SpazioPrima = false;
      c.Rottura = false;
      c.PadPrima = 0;
      return std::make_pair(std::move(h), std::move(c));
    }
  }
  return std::nullopt;
}

// Puts the entries of a line in left-to-right drawing order. The line is written out as one
// logical text, its levels are computed, entries are cut into runs of one level, and the reordered
// runs become entries again. A left-to-right line without right-to-left text comes back unchanged.
std::vector<OHtmlLayout::Voce> OHtmlLayout::Visiva(const std::vector<Voce>& voci, bool rtl) {
  if (voci.empty()) return voci;
  std::u32string testo;
  struct Pos {
    // npos means that no blank precedes the entry.
    size_t spazio = std::string::npos;
    size_t inizio = 0, fine = 0;
  };
  std::vector<Pos> pos(voci.size());
  std::vector<std::u32string> parole(voci.size());
  bool rtlTesto = false;
  for (size_t k = 0; k < voci.size(); ++k) {
    if (voci[k].Spazio) {
      pos[k].spazio = testo.size();
      testo.push_back(' ');
    }
    pos[k].inizio = testo.size();
    if (voci[k].P.Tipo == TipoPezzo::Parola) {
      parole[k] = unicode::InPunti(voci[k].P.Testo);
      testo += parole[k];
    } else {
      // U+FFFC, the object replacement character, stands for an image, box or formula, so every
      // such item has one position and one level in the text.
      testo.push_back(0xFFFC);
    }
    pos[k].fine = testo.size();
  }
  if (!rtl) rtlTesto = OTestoBidi::ContieneRtl(testo);
  if (!rtl && !rtlTesto) return voci;
  auto livelli = OTestoBidi::Livelli(testo, rtl);
  // A stretch of one entry with a single level. Blanks are runs of their own because reordering
  // can put them next to a different entry.
  struct Corsa {
    size_t voce;
    bool spazio;
    size_t da, a;  // within the logical text
    uint8_t livello;
  };
  std::vector<Corsa> corse;
  for (size_t k = 0; k < voci.size(); ++k) {
    if (pos[k].spazio != std::string::npos)
      corse.push_back({k, true, pos[k].spazio, pos[k].spazio + 1, livelli[pos[k].spazio]});
    size_t a = pos[k].inizio, b = pos[k].fine;
    // An empty word has no code point and therefore no level. It gets the base level of the line
    // so that it still comes out as an entry.
    if (a == b) {
      corse.push_back({k, false, a, b, uint8_t(rtl ? 1 : 0)});
      continue;
    }
    // Cuts the entry wherever the level changes: levels 0 0 1 1 1 give one run of two code points
    // and one of three.
    for (size_t i = a; i < b;) {
      size_t j = i;
      while (j < b && livelli[j] == livelli[i]) ++j;
      corse.push_back({k, false, i, j, livelli[i]});
      i = j;
    }
  }
  std::vector<uint8_t> lc(corse.size());
  for (size_t k = 0; k < corse.size(); ++k) lc[k] = corse[k].livello;
  std::vector<Voce> out;
  // Width of the blank waiting for the next entry. -1 means none, which keeps a blank of zero
  // width distinct from no blank.
  double pb = -1;
  for (int idx : OTestoBidi::OrdineVisivo(lc)) {
    const Corsa& c = corse[size_t(idx)];
    const Voce& v = voci[c.voce];
    if (c.spazio) {
      // A blank that would open the line visually is dropped. One still waiting after the last run
      // is dropped too.
      if (!out.empty()) pb = v.Bianco;
      continue;
    }
    // Starts from the width without its logical blank. The blank that precedes the run visually is
    // added further down, and it may come from another entry.
    Voce o{v.P, v.Avanzamento - v.Bianco, false};
    if (v.P.Tipo == TipoPezzo::Parola && pos[c.voce].fine > pos[c.voce].inizio) {
      std::u32string_view parte = std::u32string_view(testo).substr(c.da, c.a - c.da);
      std::vector<uint8_t> lv(livelli.begin() + long(c.da), livelli.begin() + long(c.a));
      std::u32string ordinato = OTestoBidi::Ordina(parte, lv);
      bool intera = c.da == pos[c.voce].inizio && c.a == pos[c.voce].fine;
      // Odd levels run right to left.
      o.P.Rtl = (c.livello & 1) != 0;
      // A fragment keeps padding only on the sides where the entry really begins or ends, and is
      // measured again because its text is shorter. For a word of five code points cut at 2, the
      // first part loses PadDopo and the second PadPrima.
      if (!intera) {
        o.P.Testo = unicode::InUtf8(ordinato);
        if (c.da != pos[c.voce].inizio) o.P.PadPrima = 0;
        if (c.a != pos[c.voce].fine) o.P.PadDopo = 0;
        o.Avanzamento = Lp(o.P);
      } else if (ordinato != parte) {
        o.P.Testo = unicode::InUtf8(ordinato);
      }
    }
    o.Avanzamento += std::max(pb, 0.0);
    o.Spazio = pb >= 0;
    o.Bianco = std::max(pb, 0.0);
    pb = -1;
    out.push_back(std::move(o));
  }
  return out;
}

// Appends the drawings and link areas of one line, moving the cursor a rightwards from x0. All
// items share the baseline at top + K. e is the extra width for each blank of a justified line, 0
// otherwise. Neighbouring words with the same style, link and direction become a single text
// drawing.
void OHtmlLayout::Disegna(const std::vector<Voce>& voci, const OStile& b, double x0, double top, double K, double e) {
  const double yb = top + K;
  double a = x0;
  auto& D = Risultato.Disegni;
  for (size_t i = 0; i < voci.size();) {
    const Voce& v = voci[i];
    const Pezzo& p = v.P;
    if (p.Tipo == TipoPezzo::Scatola) {
      double extra = (v.Spazio && e > 0) ? e : 0;
      // The advance includes the blank, so taking p.L off the end puts the box after it. With an
      // advance of 54, a width of 50 and an extra of 3, the box starts 7 to the right of the
      // cursor.
      double dx = a + v.Avanzamento + extra - p.L, dy = yb - p.Base;
      if (p.Stile->Visibile()) {
        // The drawings are shared objects moved in place from item-relative to final coordinates,
        // so a piece may be drawn only once: a second pass would shift them again.
        for (const auto& d : p.Disegni) {
          d->X += dx;
          d->Y += dy;
          if (d->Tipo == OTipoDisegno::Linea) {
            // end points are relative to the item; nothing else to move
          }
          D.push_back(d);
        }
        for (const auto& ar : p.Aree) {
          ar->X += dx;
          ar->Y += dy;
          Risultato.Aree.push_back(ar);
        }
        Destra = std::max(Destra, dx + p.L);
      }
      a += v.Avanzamento + extra;
      ++i;
      continue;
    }
    if (p.Tipo == TipoPezzo::Formula) {
      double extra = (v.Spazio && e > 0) ? e : 0;
      if (p.Formula && p.Stile->Visibile()) {
        const OMathScatola& f = *p.Formula;
        const double bx = a + v.Avanzamento - f.Larghezza + extra;
        for (const auto& q : f.Pezzi) {
          if (q->Tipo == OTipoMathPezzo::Testo) {
            const auto& t = static_cast<const OMathTesto&>(*q);
            auto td = std::make_shared<OTestoDisegno>();
            td->X = bx + t.X;
            td->Y = yb + t.Y - Misuratore.Ascendente(*t.Stile);
            td->L = Misuratore.Larghezza(t.Testo, *t.Stile) * t.Scala;
            td->A = t.Stile->DimensioneFont * 1.2;
            td->Testo = t.Testo;
            td->Stile = t.Stile;
            td->Scala = t.Scala;
            td->Link = p.Link;
            D.push_back(td);
          } else if (q->Tipo == OTipoMathPezzo::Filetto) {
            const auto& t = static_cast<const OMathFiletto&>(*q);
            auto r = std::make_shared<ORettangoloDisegno>();
            r->X = bx + t.X, r->Y = yb + t.Y, r->L = t.Larghezza, r->A = t.Altezza;
            r->Colore = t.Colore;
            D.push_back(r);
          } else {
            const auto& t = static_cast<const OMathLinea&>(*q);
            double x1 = bx + t.X, y1 = yb + t.Y, x2 = bx + t.X2, y2 = yb + t.Y2;
            auto l = std::make_shared<OLineaDisegno>();
            // A line is stored as its bounding box plus end points relative to the box corner.
            // From (10, 8) to (4, 12) the box is at (4, 8), 6 wide and 4 high, with points (6, 0)
            // and (0, 4).
            l->X = std::min(x1, x2), l->Y = std::min(y1, y2);
            l->L = std::fabs(x2 - x1), l->A = std::fabs(y2 - y1);
            l->X1 = x1 - l->X, l->Y1 = y1 - l->Y, l->X2 = x2 - l->X, l->Y2 = y2 - l->Y;
            l->Spessore = t.Spessore;
            l->Colore = t.Colore;
            D.push_back(l);
          }
        }
      }
      a += v.Avanzamento + extra;
      ++i;
      continue;
    }
    if (p.Tipo == TipoPezzo::Immagine) {
      double C = p.L, h = p.A;
      double ai = a + v.Avanzamento - C, yi = yb - h;
      const OStile& s = *p.Stile;
      if (s.Visibile()) {
        double bt = 0, br = 0, bb = 0, bl = 0;
        if (s.Bordo > 0 && s.LatiBordo != 0) {
          bt = Lato(s, 0), br = Lato(s, 1), bb = Lato(s, 2), bl = Lato(s, 3);
        }
        if (s.Ombra) {
          const OOmbra& o = *s.Ombra;
          auto od = std::make_shared<OOmbraDisegno>();
          // The spread widens the shadow on every side: with 2, a box 100 wide gets a shadow 104
          // wide that starts 2 further left. A negative spread shrinks it, hence the radius is
          // held at 0 or above.
          od->X = ai + o.X - o.Allarga;
          od->Y = yi + o.Y - o.Allarga;
          od->L = C + 2 * o.Allarga;
          od->A = h + 2 * o.Allarga;
          od->Raggio = std::max(0.0, s.Raggio + o.Allarga);
          od->Sfocatura = o.Sfocatura;
          od->Colore = o.Colore;
          D.push_back(od);
        }
        // Position after the shadow and before the image, kept for the Sfondo call that follows
        // once the image is in the list.
        size_t k = D.size();
        auto im = std::make_shared<OImmagineDisegno>();
        im->X = ai + bl;
        im->Y = yi + bt;
        im->L = C - bl - br;
        im->A = h - bt - bb;
        im->Sorgente = p.Sorgente;
        im->Alt = p.Alt;
        im->Disponibile = p.Disponibile;
        // The picture lies inside the borders, so its corners are tighter than the outer ones:
        // radius 8 with borders of 3 leaves 5.
        im->Raggio = std::max(0.0, s.Raggio - std::max(bt, bl));
        D.push_back(im);
        if ((s.Bordo > 0 && s.LatiBordo != 0) || s.Sfondo) Sfondo(k, s, ai, yi, C, h);
        if (p.Link) {
          auto ar = std::make_shared<OLinkArea>();
          ar->X = ai, ar->Y = yi, ar->L = C, ar->A = h;
          ar->Href = *p.Link;
          ar->Testo = p.Ancora ? TestoAncora(p.Ancora) : p.Alt.value_or("");
          // A link around nothing but a picture can have an empty anchor text; the alternative
          // text then names it.
          if (ar->Testo.empty()) ar->Testo = p.Alt.value_or("");
          Risultato.Aree.push_back(ar);
        }
      }
      a += v.Avanzamento;
      ++i;
      continue;
    }
    if (p.Tipo != TipoPezzo::Parola) {
      ++i;
      continue;
    }
    size_t j = i;
    std::string testo;
    double largo = 0, P1 = 0, P2 = 0;
    while (j < voci.size()) {
      const Voce& w = voci[j];
      if (w.P.Tipo != TipoPezzo::Parola || w.P.Stile != p.Stile || !StessoLink(w.P, p) || w.P.Rtl != p.Rtl) break;
      // On a stretched line a run ends before every blank, since the widened gap is made by moving
      // the cursor and cannot be a space character in the text.
      if (j > i && e > 0 && w.Spazio) break;
      double avanz = w.Avanzamento;
      if (w.Spazio) {
        // The blank before the first word of a run becomes cursor movement: an advance of 34 with
        // a blank of 4 and e = 2 moves the cursor by 6 and leaves 30 for the text. Later blanks
        // stay in the text and in its width.
        if (j == i) {
          double bl = w.Bianco;
          a += bl + e;
          avanz -= bl;
        } else {
          testo += ' ';
        }
      }
      testo += w.P.Testo;
      largo += avanz;
      P1 += w.P.PadPrima;
      P2 += w.P.PadDopo;
      ++j;
    }
    a += P1;
    // Width of the text alone. The left padding has already moved the cursor, and the right
    // padding moves it after drawing.
    double tw = largo - P1 - P2;
    const auto& u = p.Stile;
    if (u->Visibile()) {
      double kr = Misuratore.Ascendente(*u), fr = u->DimensioneFont;
      // Places the top so that the ascent ends on the common baseline; a positive shift raises the
      // text. K = 20, an ascent of 12 and a shift of 3 give top + 5.
      double yt = top + (K - kr) - u->SpostamentoBase;
      // Styles are compared by address: text in the block's own style gets no box here. A colour
      // whose top byte is 0 is not drawn either.
      if (u.get() != &b && u->Sfondo && (*u->Sfondo >> 24) != 0) {
        // The box reaches past the text by the real padding of the run, else by the padding of the
        // style, else by 15% of the font size, which is 3 for a font of 20.
        double m = P1 > 0 ? P1 : u->PaddingSinistra > 0 ? u->PaddingSinistra : 0.15 * fr;
        double o = P2 > 0 ? P2 : u->PaddingDestra > 0 ? u->PaddingDestra : 0.15 * fr;
        auto r = std::make_shared<ORettangoloDisegno>();
        r->X = a - m;
        r->Y = yt - u->PaddingSopra;
        r->L = tw + m + o;
        r->A = 0.25 * fr + u->PaddingSotto + kr + u->PaddingSopra;
        r->Colore = *u->Sfondo;
        r->Raggio = u->Raggio;
        D.push_back(r);
      }
      auto td = std::make_shared<OTestoDisegno>();
      td->X = a;
      td->Y = yt;
      td->L = tw;
      td->A = 1.2 * fr;
      td->Testo = testo;
      td->Stile = u;
      td->Link = p.Link;
      td->Rtl = p.Rtl;
      D.push_back(td);
      // One area for each drawn run, so a link wrapped over two lines gets two, each carrying the
      // whole anchor text when the anchor is known.
      if (p.Link) {
        auto ar = std::make_shared<OLinkArea>();
        ar->X = a, ar->Y = yt, ar->L = tw, ar->A = 1.2 * fr;
        ar->Href = *p.Link;
        ar->Testo = p.Ancora ? TestoAncora(p.Ancora) : testo;
        Risultato.Aree.push_back(ar);
      }
    }
    a += tw + P2;
    i = j;
  }
}

// Lays out inline content in lines from (x, y) and returns the height used, 0 when there is
// nothing to place. Raccogli first flattens the nodes into pieces; the loop then fills riga and
// calls chiudi whenever the next piece does not fit.
double OHtmlLayout::Righe(const std::vector<const OHtmlNodo*>& nodi, const std::shared_ptr<const OStile>& stile,
                          const std::optional<std::string>& link, const OHtmlNodo* ancora, double x, double y,
                          double larghezza) {
  std::vector<Pezzo> pezzi;
  bool spazio = false;
  for (const OHtmlNodo* n : nodi) Raccogli(*n, stile, link, ancora, pezzi, spazio, larghezza);
  if (pezzi.empty()) return 0;
  const OStile& b = *stile;
  std::vector<Voce> riga;
  double usato = 0, top = y;
  // Finishes the current line: finds its baseline, reorders, aligns, draws, then resets riga and
  // usato. forzata gives an empty line its height, as two breaks in a row need. giustificabile is
  // true only for lines ended by wrapping or hyphenation, so a last line is not stretched.
  auto chiudi = [&](bool forzata, bool giustificabile) {
    const double f = b.DimensioneFont;
    if (riga.empty()) {
      if (forzata) top += b.AltezzaRiga(Misuratore);
      return;
    }
    const double meno = -std::numeric_limits<double>::infinity();
    // Every inline box keeps half its leading above and half below; the line holds them all on
    // one baseline, starting from the block's own strut.
    double H = b.AltezzaRiga(Misuratore), K = 0, Dd = 0;
    // K is the part above the baseline and Dd the part below. Preformatted blocks have no strut: H
    // and K start at minus infinity there, so the items alone decide.
    if (!b.Preformattato && f > 0) {
      K = b.SopraBase(Misuratore);
      Dd = H - K;
    } else H = K = meno;
    double immagini = meno;
    for (const Voce& v : riga) {
      double alt = 0, asc = 0;
      const OStile& p = *v.P.Stile;
      if (v.P.Tipo == TipoPezzo::Parola) {
        alt = p.AltezzaRiga(Misuratore, v.P.Testo);
        asc = p.SopraBase(Misuratore, v.P.Testo) + p.SpostamentoBase;
      } else if (v.P.Tipo == TipoPezzo::Immagine) {
        // An image sits on the baseline and adds no descent of its own.
        immagini = std::max(immagini, v.P.A);
        continue;
      } else if (v.P.Tipo == TipoPezzo::Scatola) {
        alt = v.P.A;
        asc = v.P.Base;
      } else if (v.P.Tipo == TipoPezzo::Formula && v.P.Formula) {
        const double pf = p.DimensioneFont, kp = p.SopraBase(Misuratore);
        // A formula takes at least the room of normal text, with 15% of the font size as margin
        // above and below: height 30 in a font of 20 asks for 33.
        asc = std::max(kp, v.P.Formula->Altezza + 0.15 * pf);
        alt = std::max(p.AltezzaRiga(Misuratore) - kp, v.P.Formula->Profondita + 0.15 * pf) + asc;
      }
      K = std::max(K, asc);
      Dd = std::max(Dd, alt - asc);
    }
    H = std::max({H, immagini, K + Dd});
    K = std::max(K, immagini);
    std::vector<Voce> v = Visiva(riga, b.DaDestra);
    double u = 0;
    // Summed after the reordering, because Visiva measures split words again and may drop a blank.
    for (const Voce& q : v) u += q.Avanzamento;
    double e = 0;
    if (giustificabile && b.Allineamento == OAllineamento::Giustificato) {
      int n = 0;
      for (const Voce& q : v)
        if (q.Spazio) ++n;
      // Shares the free width among the blanks: 300 available, 280 used and 4 blanks give 5 each.
      // Without blanks, or on an overfull line, e stays 0 and the line is aligned to its start.
      if (n > 0 && u < larghezza) e = (larghezza - u) / n;
    }
    OAllineamento al = b.Allineamento;
    if ((al == OAllineamento::Giustificato && e <= 0) || al == OAllineamento::Inizio)
      al = b.DaDestra ? OAllineamento::Destra : OAllineamento::Sinistra;
    else if (al == OAllineamento::Fine) al = b.DaDestra ? OAllineamento::Sinistra : OAllineamento::Destra;
    double x0 = x;
    // The clamp keeps a line wider than the block starting at x, so it overflows on the right
    // only.
    if (al == OAllineamento::Centro) x0 = x + std::max(0.0, (larghezza - u) / 2);
    else if (al == OAllineamento::Destra) x0 = x + std::max(0.0, larghezza - u);
    Disegna(v, b, x0, top, K, e);
    Destra = std::max(Destra, e > 0 ? x + larghezza : x0 + u);
    top += std::max(H, K);
    riga.clear();
    usato = 0;
  };
  // The tolerance keeps rounding in the measured widths from wrapping a line that just fits.
  const double limite = larghezza + Tolleranza;
  for (const Pezzo& originale : pezzi) {
    if (originale.Tipo == TipoPezzo::ACapo) {
      chiudi(true, false);
      continue;
    }
    Pezzo t = originale;
    // Repeats for the same piece: when it is cut, t becomes the tail and is tried again on the new
    // line.
    for (;;) {
      double w = Avanzamento(*this, t);
      // A blank is measured in the text it is in ("calls <code>puts</code> here": neither blank
      // is a monospace one).
      double s = (t.SpazioPrima && t.Tipo != TipoPezzo::Immagine && !riga.empty())
                     ? Misuratore.Larghezza(" ", t.StileSpazio ? *t.StileSpazio : *riga.back().P.Stile)
                     : 0;
      if (!riga.empty() && usato + s + w > limite && !t.Stile->NonAcapo) {
        if (t.Tipo == TipoPezzo::Parola && t.Stile->Sillabazione) {
          if (auto tagli = TagliaParola(t, larghezza - usato - s)) {
            // Measured here because the next statement moves the head away.
            double av = s + Lp(tagli->first);
            riga.push_back({std::move(tagli->first), av, s > 0, s});
            usato += av;
            chiudi(false, true);
            t = std::move(tagli->second);
            continue;
          }
        }
        std::vector<Voce> prese;
        // With no blank or break before it, the piece belongs to the word already on the line, as
        // when a bold part follows plain letters. Wrapping it alone would break inside that word.
        bool incollato = (t.Tipo == TipoPezzo::Parola && !t.SpazioPrima && !t.Rottura) ||
                         (t.Tipo == TipoPezzo::Formula && !t.SpazioPrima);
        const TipoPezzo ultimo = riga.back().P.Tipo;
        if (incollato && (ultimo == TipoPezzo::Parola || ultimo == TipoPezzo::Formula)) {
          // Looks back for the last place where a break is allowed and carries everything from
          // there to the next line. Index 0 is excluded because the old line would be left empty;
          // if no place is found, only the new piece wraps.
          for (size_t i = riga.size() - 1; i >= 1; --i) {
            const Voce& q = riga[i];
            if (q.Spazio || (q.P.Tipo == TipoPezzo::Parola && q.P.Rottura)) {
              prese.assign(riga.begin() + long(i), riga.end());
              riga.resize(i);
              for (const Voce& z : prese) usato -= z.Avanzamento;
              break;
            }
          }
        }
        chiudi(false, true);
        for (size_t k = 0; k < prese.size(); ++k) {
          Voce q = std::move(prese[k]);
          // The first entry carried over now opens a line, so its blank goes: an advance of 34
          // with a blank of 4 becomes 30.
          if (k == 0 && q.Spazio) {
            q.Avanzamento -= q.Bianco;
            q.Spazio = false;
            q.Bianco = 0;
          }
          usato += q.Avanzamento;
          riga.push_back(std::move(q));
        }
        // Either the line is empty now, or the piece is glued to what was carried over; no blank
        // precedes it in both cases.
        s = 0;
      }
      const OStile& ts = *t.Stile;
      if (usato + s + w > limite && t.Tipo == TipoPezzo::Parola && ts.SpezzaParole &&
          unicode::NumeroPunti(t.Testo) >= 2 && !ts.NonAcapo && !(ts.Preformattato && !ts.AcapoConservato)) {
        double primo = Misuratore.Larghezza(std::string_view(t.Testo).substr(0, unicode::ByteDaPunto(t.Testo, 1)), ts);
        // On a line with content the cut is made only if the first character fits. On an empty
        // line it is made regardless, and the minimum of 1 from Entra ensures progress.
        if (riga.empty() || primo + usato + s <= larghezza) {
          int n = Entra(t, larghezza - usato - s);
          int lung = static_cast<int>(unicode::NumeroPunti(t.Testo));
          if (n > 0 && n < lung) {
            size_t cut = unicode::ByteDaPunto(t.Testo, size_t(n));
            Pezzo h = t, c = t;
            h.Testo = t.Testo.substr(0, cut);
            h.PadDopo = 0;
            c.Testo = t.Testo.substr(cut);
            c.SpazioPrima = false;
            c.PadPrima = 0;
            double av = s + Lp(h);
            riga.push_back({std::move(h), av, s > 0, s});
            usato += av;
            chiudi(false, false);
            t = std::move(c);
            continue;
          }
        }
      }
      // Reached also by a piece wider than the whole line that may not be cut; it is placed and
      // overflows.
      riga.push_back({t, s + w, s > 0, s});
      usato += s + w;
      break;
    }
  }
  // If the text ended with a break, riga is empty and this adds no height.
  chiudi(false, false);
  return top - y;
}

}  // namespace vel
