// Inline content into pieces (words, images, breaks, inline-block boxes) and intrinsic widths.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "render/OHtmlLayout.h"
#include "render/OMath.h"
#include "render/OTestoBidi.h"
#include "render/OUnicode.h"

namespace vel {

namespace {

// Bounds the two recursive walks over the tree. Past 300 levels Raccogli adds no pieces and Misura
// adds no width, so very deep markup loses its innermost content instead of exhausting the stack.
constexpr int kProfonditaMassima = 300;

// True where a blank would open a line: nothing collected yet, or the last piece is a forced
// break. Normal text drops its blank there, preserved text keeps it inside the word.
bool InizioRiga(const std::vector<OHtmlLayout::Pezzo>& p) {
  return p.empty() || p.back().Tipo == OHtmlLayout::TipoPezzo::ACapo;
}

// A missing attribute counts as blank, like one holding only ASCII whitespace. A no-break space is
// a multi-byte character in UTF-8 and so counts as content.
bool Vuoto(const std::string* s) {
  if (!s) return true;
  for (char c : *s)
    if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')) return false;
  return true;
}

// Callers reach this only after Vuoto has returned false, so the pointer they dereference is not
// null and the trimmed text keeps at least one character.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\n' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\n' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

// The result has at least one entry, and a final newline yields a last empty one: "a\r\nb\n" gives
// "a", "b", "". Raccogli relies on this to emit one break per newline, a closing newline included.
std::vector<std::string> Linee(const std::string& t) {
  std::string u;
  u.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') continue;
    u += t[i];
  }
  std::vector<std::string> r;
  size_t i = 0;
  for (;;) {
    size_t e = u.find('\n', i);
    if (e == std::string::npos) {
      r.push_back(u.substr(i));
      break;
    }
    r.push_back(u.substr(i, e - i));
    i = e + 1;
  }
  return r;
}

// A tab becomes four blanks wherever it stands; it does not advance to a tab stop.
std::string Tabulazioni(const std::string& s) {
  if (s.find('\t') == std::string::npos) return s;
  std::string r;
  for (char c : s) {
    if (c == '\t') r += "    ";
    else r += c;
  }
  return r;
}

}  // namespace

// The box is cached by element alone, so the style passed on the first call decides it, and later
// calls share that box whatever style they bring.
std::shared_ptr<const OMathScatola> OHtmlLayout::Formula(const OHtmlNodo& n, const std::shared_ptr<const OStile>& s) {
  auto it = Formule.find(&n);
  if (it != Formule.end()) return it->second;
  auto b = std::make_shared<OMathScatola>(OMath(Misuratore).Impagina(n, s));
  Formule.emplace(&n, b);
  return b;
}

// Leaves out the blank announced by SpazioPrima. Blanks stored inside Testo, as PezziPre does, are
// part of the measured width.
double OHtmlLayout::Lp(const Pezzo& p) { return Misuratore.Larghezza(p.Testo, *p.Stile) + p.PadPrima + p.PadDopo; }

// Horizontal padding of an inline element goes to the first and last words among the pieces from
// primo on; they may be the same word. The amounts add up: a span padded 4 inside one padded 3
// gives their shared first word a PadPrima of 7. Without a word among those pieces the padding has
// no effect.
void OHtmlLayout::Imbottisci(std::vector<Pezzo>& pezzi, size_t primo, const OStile& s) {
  for (size_t k = primo; k < pezzi.size(); ++k)
    if (pezzi[k].Tipo == TipoPezzo::Parola) {
      pezzi[k].PadPrima += s.PaddingSinistra;
      break;
    }
  // The test runs before the decrement, so the unsigned index stops correctly even when primo is
  // 0.
  for (size_t k = pezzi.size(); k-- > primo;)
    if (pezzi[k].Tipo == TipoPezzo::Parola) {
      pezzi[k].PadDopo += s.PaddingDestra;
      break;
    }
}

// Splits one preserved line into words without losing blanks. After the start of a line, one blank
// of a run becomes SpazioPrima and the others go in front of the word: "a   b" gives "a", then "
// b" with SpazioPrima set, three blanks in all. At the start of a line they all go into the text,
// since SpazioPrima stays false there.
void OHtmlLayout::PezziPre(std::string_view t, const std::shared_ptr<const OStile>& s,
                           const std::optional<std::string>& link, const OHtmlNodo* ancora, std::vector<Pezzo>& pezzi) {
  bool inizio = InizioRiga(pezzi);
  // Blanks left over at the end of the previous line must not indent the new one.
  if (inizio) SpaziPendenti = 0;
  size_t pos = 0;
  bool primaParola = true;
  while (pos <= t.size()) {
    size_t i = pos;
    while (i < t.size() && t[i] == ' ') ++i;
    int bianchi = SpaziPendenti + static_cast<int>(i - pos);
    SpaziPendenti = 0;
    size_t j = i;
    while (j < t.size() && t[j] != ' ') ++j;
    bool inizioQui = inizio && primaParola;
    // Trailing blanks have no word to attach to yet, so they wait in SpaziPendenti for the next
    // text node on the same line. At the start of a line they go on instead and become a piece of
    // their own, unless PreLinea is set.
    if (j == i && !inizioQui) {
      SpaziPendenti = std::min(bianchi, 10000);
      return;
    }
    std::string parola(t.substr(i, j - i));
    // With PreLinea the extra blanks are not copied into the word, so a run shrinks to the single
    // blank of SpazioPrima, and to nothing at the start of a line.
    if (!s->PreLinea) {
      int davanti = inizioQui ? bianchi : (bianchi > 1 ? bianchi - 1 : 0);
      parola.insert(0, static_cast<size_t>(std::min(davanti, 10000)), ' ');
    }
    if (!parola.empty()) {
      Pezzo p;
      p.Tipo = TipoPezzo::Parola;
      p.Stile = s;
      p.Link = link;
      p.Ancora = ancora;
      p.Testo = OTestoBidi::Forme(parola);
      p.SpazioPrima = !inizioQui && bianchi > 0;
      pezzi.push_back(std::move(p));
    }
    primaParola = false;
    if (j >= t.size()) return;
    pos = j;
  }
}

// Lays the box out at the origin in the shared Risultato, then cuts what was appended out into the
// returned piece, whose drawings and link areas are therefore relative to the box's corner. The
// parameter x is the width available, not a position.
OHtmlLayout::Pezzo OHtmlLayout::ScatolaInRiga(const OHtmlNodo& n, const std::shared_ptr<const OStile>& sp,
                                              const std::optional<std::string>& link, const OHtmlNodo* ancora,
                                              bool spazioPrima, double x) {
  const OStile& s = *sp;
  double bt = Lato(s, 0), br = Lato(s, 1), bb = Lato(s, 2), bl = Lato(s, 3);
  double eh = bl + br + s.PaddingSinistra + s.PaddingDestra;
  std::optional<double> controllo = LarghezzaControllo(n, s);
  // b is the border-box width. The first source present wins: fixed width, percentage, control
  // size, then the widest content plus edges. With x = 200, a 50 percent width and an addition of
  // -10 give 90. The maximum width and x then cap it.
  double b = s.Larghezza           ? *s.Larghezza
             : s.LarghezzaPercento ? std::max(x * *s.LarghezzaPercento / 100 + s.LarghezzaAggiunta, 0.0)
             : controllo           ? *controllo
                                   : Misura(n, sp).second + eh;
  if (s.LarghezzaMassima) b = std::min(b, *s.LarghezzaMassima);
  b = std::min(b, x);
  // These sizes mark where the box's own output begins; the cuts below depend on them, so they
  // must be taken before the content is laid out.
  size_t nd = Risultato.Disegni.size(), na = Risultato.Aree.size(), nb = Risultato.Blocchi.size();
  double destra = Destra;
  std::vector<const OHtmlNodo*> figli = FigliScatola(n);
  double ch = 0;
  // The content can hold further inline boxes that come back here. From the 33rd nested level on,
  // the content is skipped, but the box still gets its edges and background.
  if (ProfonditaScatole < 32) {
    ++ProfonditaScatole;
    // The floor of 4 keeps the content width positive when edges exceed the box: b = 10 with eh =
    // 12 would otherwise give -2.
    ch = Contenuto(figli, sp, link, ancora, bl + s.PaddingSinistra, bt + s.PaddingSopra, std::max(b - eh, 4.0));
    --ProfonditaScatole;
  }
  // The content was placed at the origin, so a right edge recorded meanwhile is not a position on
  // the page.
  Destra = destra;
  Risultato.Blocchi.resize(std::min(nb, Risultato.Blocchi.size()));
  double ev = s.PaddingSopra + s.PaddingSotto + bt + bb;
  if (int righe = RigheControllo(n)) {
    // A text box keeps its lines when empty; a textarea shows only its rows.
    double lim = righe * s.AltezzaRiga(Misuratore);
    // Here the height is exact, not a minimum: with two rows of 18, content 54 high is cut at 36
    // and ch becomes 36. A style height replaces the rows. The cut is given in box coordinates,
    // hence the top border and padding.
    if (n.Tag == "textarea") {
      if (s.Altezza) lim = std::max(*s.Altezza - ev, 0.0);
      if (ch > lim) Taglia(nd, na, bt + s.PaddingSopra + lim);
      ch = lim;
    }
    ch = std::max(ch, lim);
  }
  // The style height includes the edges, so ev comes off first. It acts as a minimum: taller
  // content makes the box grow.
  if (s.Altezza) ch = std::max(ch, *s.Altezza - ev);
  double a = ch + ev;
  // The background needs the final height, so it comes after the content; nd tells it where the
  // box's drawings begin. Both calls must precede the extraction below, or their drawings would
  // miss the piece.
  Sfondo(nd, s, 0, 0, b, a);
  SegniControllo(n, s, 0, 0, b, a);
  Pezzo p;
  p.Tipo = TipoPezzo::Scatola;
  p.Stile = sp;
  p.Link = link;
  p.Ancora = ancora;
  p.Disegni.assign(Risultato.Disegni.begin() + static_cast<long>(nd), Risultato.Disegni.end());
  Risultato.Disegni.resize(nd);
  p.Aree.assign(Risultato.Aree.begin() + static_cast<long>(na), Risultato.Aree.end());
  Risultato.Aree.resize(na);
  // With content, the baseline is that of a first line in the box's style: border 1, padding 2 and
  // 12 above the baseline give 15. Without content the bottom edge sits on the line's baseline.
  double base = ch > 0 ? bt + s.PaddingSopra + s.SopraBase(Misuratore) : a;
  p.Base = std::min(base, a);
  p.L = b;
  p.A = a;
  p.SpazioPrima = spazioPrima;
  return p;
}

// Flattens a subtree into pieces in document order. The flag spazio carries a pending blank across
// element boundaries, so blanks ending one node and opening the next count once; the piece that
// follows consumes it or drops it.
void OHtmlLayout::Raccogli(const OHtmlNodo& n, const std::shared_ptr<const OStile>& stile,
                           const std::optional<std::string>& link, const OHtmlNodo* ancora, std::vector<Pezzo>& pezzi,
                           bool& spazio, double larghezza, int profondita) {
  if (profondita > kProfonditaMassima) return;
  if (n.Testo) {
    const std::string& t = *n.Testo;
    if (stile->Preformattato) {
      auto linee = Linee(t);
      for (size_t k = 0; k < linee.size(); ++k) {
        // The break goes in before the line's own text because PezziPre looks at the last piece to
        // know whether it starts a line.
        if (k > 0) {
          Pezzo a;
          a.Tipo = TipoPezzo::ACapo;
          a.Stile = stile;
          pezzi.push_back(std::move(a));
        }
        if (linee[k].empty()) continue;
        std::string l = Tabulazioni(linee[k]);
        // When lines may wrap, the text is split into words; otherwise the whole line stays one
        // piece.
        if (stile->AcapoConservato) {
          PezziPre(l, stile, link, ancora, pezzi);
        } else {
          Pezzo p;
          p.Stile = stile;
          p.Link = link;
          p.Ancora = ancora;
          p.Testo = OTestoBidi::Forme(l);
          pezzi.push_back(std::move(p));
        }
      }
      return;
    }
    std::u32string cp = unicode::InPunti(t);
    size_t i = 0;
    while (i < cp.size()) {
      // A no-break space does not end a word. It stays inside the piece and becomes an ordinary
      // blank only after splitting, so the two sides stay together.
      if (cp[i] != 0xA0 && unicode::Spazio(cp[i])) {
        // Only the first blank of a run sets the style, so a run crossing into another element
        // keeps the style where it began.
        if (!spazio) StileBianco = stile;
        spazio = true;
        ++i;
        continue;
      }
      size_t j = i;
      while (j < cp.size() && !(cp[j] != 0xA0 && unicode::Spazio(cp[j]))) ++j;
      std::u32string w = cp.substr(i, j - i);
      i = j;
      bool inizio = InizioRiga(pezzi);
      for (auto& c : w)
        if (c == 0xA0) c = ' ';
      std::string forma = unicode::InUtf8(OTestoBidi::Forme(w));
      // Text with CJK characters may break without blanks: each later segment is marked Rottura,
      // and only the first can carry the blank before the word.
      auto segmenti = OTestoBidi::SegmentiCjk(forma);
      for (size_t k = 0; k < segmenti.size(); ++k) {
        Pezzo p;
        p.Stile = stile;
        p.Link = link;
        p.Ancora = ancora;
        p.Testo = std::move(segmenti[k]);
        p.SpazioPrima = spazio && k == 0 && !inizio;
        if (p.SpazioPrima) p.StileSpazio = StileBianco;
        p.Rottura = k > 0;
        pezzi.push_back(std::move(p));
      }
      spazio = false;
    }
    return;
  }
  auto s = Risolto(Stile(n, stile), larghezza);
  if (s->Display == OTipoBox::Nessuno) return;
  if (n.Tag == "br") {
    Pezzo a;
    a.Tipo = TipoPezzo::ACapo;
    a.Stile = s;
    pezzi.push_back(std::move(a));
    spazio = false;
    return;
  }
  if (n.Tag == "math") {
    Pezzo p;
    p.Tipo = TipoPezzo::Formula;
    p.Stile = s;
    p.Link = link;
    p.Ancora = ancora;
    p.Formula = Formula(n, s);
    p.SpazioPrima = spazio && !InizioRiga(pezzi);
    pezzi.push_back(std::move(p));
    spazio = false;
    return;
  }
  if (n.Tag == "img") {
    const std::string* srcp = n.Attributo("src");
    std::string src = srcp ? *srcp : std::string();
    OMisuraImmagine im = Misuratore.Immagine(src);
    std::optional<double> w, h;
    if (s->Larghezza) w = *s->Larghezza;
    else if (s->LarghezzaPercento) w = std::max(larghezza * *s->LarghezzaPercento / 100 + s->LarghezzaAggiunta, 0.0);
    if (s->Altezza) h = *s->Altezza;
    // A missing dimension follows the natural proportions: a 400 x 200 image with height 100
    // becomes 200 wide. If both are set, the natural size is ignored.
    if (im.Disponibile && im.L > 0 && im.A > 0) {
      if (!w) {
        if (h) w = *h * im.L / im.A;
        else {
          w = im.L;
          h = im.A;
        }
      } else if (!h) {
        h = *w * im.A / im.L;
      }
    }
    const std::string* alt = n.Attributo("alt");
    // Reached when the size remains unknown. An unavailable image whose width and height are both
    // styled skips this and still becomes an image piece.
    if (!w || !h) {
      if (Vuoto(alt)) return;
      // The bracketed alt text, word by word, so that it wraps inside the width it is offered
      // (a narrow cell) instead of running over its neighbour.
      std::string testo = "[" + Trim(*alt) + "]";
      for (size_t i = 0; i < testo.size();) {
        if (std::strchr(" \t\r\n", testo[i])) {
          spazio = true;
          ++i;
          continue;
        }
        size_t j = testo.find_first_of(" \t\r\n", i);
        if (j == std::string::npos) j = testo.size();
        Pezzo p;
        p.Stile = s;
        p.Link = link;
        p.Ancora = ancora;
        p.Testo = testo.substr(i, j - i);
        p.SpazioPrima = spazio;
        pezzi.push_back(std::move(p));
        spazio = false;
        i = j;
      }
      return;
    }
    double W = *w, H = *h;
    if (W <= 2 && H <= 2) return;
    // Each limit scales the height by the same ratio, and H must be updated before W, which it
    // divides by. An 800 x 400 image with a maximum of 600 becomes 600 x 300, then 300 x 150 in a
    // container 300 wide.
    if (s->LarghezzaMassima && W > *s->LarghezzaMassima) {
      H = H * *s->LarghezzaMassima / W;
      W = *s->LarghezzaMassima;
    }
    if (s->LarghezzaMassimaPercento) {
      double m = std::max(larghezza * *s->LarghezzaMassimaPercento / 100 + s->LarghezzaMassimaAggiunta, 0.0);
      if (W > m && W > 0) {
        H = H * m / W;
        W = m;
      }
    }
    if (larghezza < W && W > 0) {
      H = H * larghezza / W;
      W = larghezza;
    }
    double bh = 0, bv = 0;
    if (s->Bordo > 0 && s->LatiBordo != 0) {
      bh = Lato(*s, 1) + Lato(*s, 3);
      bv = Lato(*s, 0) + Lato(*s, 2);
    }
    // Borders lie outside the picture, so it shrinks again to make room: in a width of 300 with
    // side borders totalling 10, a 300 x 150 picture becomes 290 x 145.
    if (larghezza < W + bh && W > bh) {
      double w2 = larghezza - bh;
      H = w2 * H / W;
      W = w2;
    }
    Pezzo p;
    p.Tipo = TipoPezzo::Immagine;
    p.Stile = s;
    p.Link = link;
    p.Ancora = ancora;
    p.Sorgente = src;
    p.L = std::min(W + bh, 100000.0);
    p.A = std::min(H + bv, 100000.0);
    p.Disponibile = im.Disponibile;
    if (alt) p.Alt = *alt;
    pezzi.push_back(std::move(p));
    // The pending blank is discarded without setting SpazioPrima; Misura drops it too, so that
    // both agree on the line's width.
    spazio = false;
    return;
  }
  std::optional<std::string> l = link;
  const OHtmlNodo* a = ancora;
  // Only an "a" with an href replaces the inherited link, and the innermost one wins. The link and
  // its element change together.
  if (n.Tag == "a")
    if (const std::string* h = n.Attributo("href")) {
      l = *h;
      a = &n;
    }
  // An inline-block that contains blocks does not become a box here; its children are collected
  // one by one below.
  if (s->InlineBlock && !ContieneBlocchi(n)) {
    pezzi.push_back(ScatolaInRiga(n, s, l, a, spazio && !InizioRiga(pezzi), larghezza));
    spazio = false;
    return;
  }
  // Remembers where this element's pieces start, so that padding cannot land on words of an
  // earlier sibling.
  size_t n0 = pezzi.size();
  auto generato = [&](const std::shared_ptr<OStile>& g, bool spazioPrima) {
    if (!g || !g->Contenuto || g->Contenuto->empty()) return;
    Pezzo p;
    p.Stile = g;
    p.Link = l;
    p.Ancora = a;
    p.Testo = *g->Contenuto;
    p.SpazioPrima = spazioPrima;
    pezzi.push_back(std::move(p));
    spazio = false;
  };
  generato(s->Prima, spazio && n0 > 0);
  for (const auto& c : n.Figli) Raccogli(*c, s, l, a, pezzi, spazio, larghezza, profondita + 1);
  generato(s->Dopo, spazio && !pezzi.empty());
  if (s->Display == OTipoBox::Inline && s->PaddingSinistra + s->PaddingDestra > 0) Imbottisci(pezzi, n0, *s);
}

// Returns the narrowest and widest content widths, without the node's own edges, which callers
// add. m is the widest unbreakable item, M the widest line if nothing wraps, c the line so far.
// Words of 30, 50 and 25 with blanks of 5 give m = 50 and M = 115. The cache key is the node
// alone, so the first style measured decides.
std::pair<double, double> OHtmlLayout::Misura(const OHtmlNodo& nodo, const std::shared_ptr<const OStile>& s0,
                                              int profondita) {
  auto it = Misure.find(&nodo);
  if (it != Misure.end()) return it->second;
  double M = 0, m = 0, c = 0;
  // A blank counts once between two things on a line, never at its start, in the style of the
  // text it follows.
  bool vuota = true;
  double bianco = 0;
  auto avanza = [&](double w) {
    if (!vuota) c += bianco;
    bianco = 0;
    vuota = false;
    c += w;
  };
  auto aCapo = [&] {
    c = 0;
    vuota = true;
    bianco = 0;
  };
  std::function<void(const OHtmlNodo&, const std::shared_ptr<const OStile>&, int)> visita;
  visita = [&](const OHtmlNodo& n, const std::shared_ptr<const OStile>& s, int prof) {
    if (prof > kProfonditaMassima) return;
    if (n.Testo) {
      const std::string& t = *n.Testo;
      if (s->Preformattato) {
        for (const std::string& linea : Linee(t)) {
          double w = Misuratore.Larghezza(linea, *s);
          M = std::max(M, w);
          if (!s->AcapoConservato) m = std::max(m, w);
          else if (s->SpezzaParole) {
            if (!linea.empty()) m = std::max(m, Misuratore.Larghezza("M", *s));
          } else {
            size_t i = 0;
            while (i < linea.size()) {
              size_t e = linea.find(' ', i);
              if (e == std::string::npos) e = linea.size();
              if (e > i) m = std::max(m, Misuratore.Larghezza(std::string_view(linea).substr(i, e - i), *s));
              i = e + 1;
            }
          }
        }
        return;
      }
      std::u32string cp = unicode::InPunti(t);
      size_t i = 0;
      const double blank = Misuratore.Larghezza(" ", *s);
      while (i < cp.size()) {
        if (unicode::Spazio(cp[i])) {
          // Assigned, not added, so a run of blanks counts once. It joins the line only when
          // something follows.
          bianco = blank;
          ++i;
          continue;
        }
        size_t j = i;
        while (j < cp.size() && !unicode::Spazio(cp[j])) ++j;
        std::string forma = unicode::InUtf8(OTestoBidi::Forme(std::u32string_view(cp).substr(i, j - i)));
        i = j;
        double w = Misuratore.Larghezza(forma, *s);
        double rigido = w;
        // Such a word can break between segments, so only the widest one bounds the minimum: four
        // segments of 16 in a word 64 wide raise m to 16 while the line grows by 64.
        if (OTestoBidi::ContieneCjk(forma)) {
          rigido = 0;
          for (const auto& seg : OTestoBidi::SegmentiCjk(forma))
            rigido = std::max(rigido, Misuratore.Larghezza(seg, *s));
        }
        m = std::max(m, rigido);
        avanza(w);
      }
      // c is not reset, because the next inline sibling continues the same line.
      M = std::max(M, c);
      return;
    }
    // Shares of the width are of a width not known yet: nothing here.
    auto t = Risolto(Stile(n, s), 0);
    if (t->Display == OTipoBox::Nessuno) return;
    if (n.Tag == "br") {
      aCapo();
      return;
    }
    if (n.Tag == "math") {
      double w = Formula(n, t)->Larghezza;
      m = std::max(m, w);
      avanza(w);
      M = std::max(M, c);
      return;
    }
    if (n.Tag == "img") {
      double w = 0;
      if (t->Larghezza) w = *t->Larghezza;
      else {
        const std::string* src = n.Attributo("src");
        OMisuraImmagine im = Misuratore.Immagine(src ? *src : std::string());
        if (im.Disponibile) w = (t->Altezza && im.A > 0) ? *t->Altezza * im.L / im.A : im.L;
      }
      const std::string* alt = n.Attributo("alt");
      if (w <= 0 && !Vuoto(alt)) {
        // Shown as its bracketed alt text, which wraps like words.
        std::string testo = "[" + Trim(*alt) + "]";
        const double blank = Misuratore.Larghezza(" ", *t);
        for (size_t i = 0; i < testo.size();) {
          size_t j = testo.find_first_of(" \t\r\n", i);
          if (j == std::string::npos) j = testo.size();
          if (j > i) {
            double pw = Misuratore.Larghezza(std::string_view(testo).substr(i, j - i), *t);
            m = std::max(m, pw);
            avanza(pw);
          }
          if (j < testo.size()) bianco = blank;
          i = j + 1;
        }
        M = std::max(M, c);
        return;
      }
      if (t->LarghezzaMassima) w = std::min(w, *t->LarghezzaMassima);
      bool soloPercento = !t->Larghezza && t->LarghezzaPercento;
      // An image sized only by percentage can shrink with its container, so it does not raise the
      // minimum, though its width still counts on the line.
      if (!soloPercento) m = std::max(m, w);
      bianco = 0;  // an image drops the blank before it, as on its line
      avanza(w);
      M = std::max(M, c);
      return;
    }
    // A block closes the current line and is measured separately, so its content never adds to c
    // and what follows starts on an empty line.
    if (t->Display == OTipoBox::Blocco || t->Display == OTipoBox::ElementoLista || t->Display == OTipoBox::Tabella) {
      aCapo();
      auto [mn, mx] = t->Display == OTipoBox::Tabella ? MisuraTabella(n, t) : Misura(n, t, prof + 1);
      double e =
          t->MargineSinistra + t->MargineDestra + t->PaddingSinistra + t->PaddingDestra + Lato(*t, 1) + Lato(*t, 3);
      if (t->Larghezza) {
        // A clipped block is exactly its set width; otherwise that width is a floor. With 100 set
        // and a content minimum of 140, the minimum is 100 when clipped and 140 when not.
        if (t->Ritaglia) mn = mx = *t->Larghezza;
        else {
          mn = std::max(mn, *t->Larghezza);
          mx = std::max(mx, *t->Larghezza);
        }
      }
      M = std::max(M, mx + e);
      m = std::max(m, mn + e);
      return;
    }
    if (t->InlineBlock && (n.Tag == "input" || n.Tag == "select" || n.Tag == "textarea")) {
      // A control is one box, as wide as its size or label.
      double w = t->Larghezza ? *t->Larghezza : LarghezzaControllo(n, *t).value_or(Lato(*t, 1) + Lato(*t, 3));
      if (t->Larghezza || !t->LarghezzaPercento) m = std::max(m, w);
      avanza(w);
      M = std::max(M, c);
      return;
    }
    double pl = t->PaddingSinistra + (t->InlineBlock ? Lato(*t, 3) : 0);
    double pr = t->PaddingDestra + (t->InlineBlock ? Lato(*t, 1) : 0);
    if (pl + pr <= 0) {
      for (const auto& f : n.Figli) visita(*f, t, prof + 1);
      return;
    }
    double m0 = m;
    avanza(pl);
    // Starting from zero ties the edges to this element's own widest item: with 60 found earlier,
    // 40 inside and edges of 10, the minimum stays 60 instead of growing to 70.
    m = 0;
    for (const auto& f : n.Figli) visita(*f, t, prof + 1);
    m = std::max(m0, m + pl + pr);
    // Added directly, because avanza would also count a blank still pending at the element's end,
    // which must wait for whatever follows.
    c += pr;
    M = std::max(M, c);
  };
  if (profondita <= kProfonditaMassima)
    for (const auto& f : nodo.Figli) visita(*f, s0, profondita + 1);
  auto r = std::make_pair(m, std::max(M, m));
  Misure[&nodo] = r;
  return r;
}

}  // namespace vel
