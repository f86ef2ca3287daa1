// MathML boxes: tokens, rows with operator spacing, stretchy fences, large operators and primes.
#include "render/OMath.h"

#include <algorithm>
#include <cmath>

#include "core/OTesto.h"
#include "render/OUnicode.h"

namespace vel {

namespace {

bool Vale(const OHtmlNodo& e, std::string_view nome, std::string_view valore) {
  const std::string* v = e.Attributo(nome);
  return v && *v == valore;
}

// Trimming works on code points rather than bytes, so a multi-byte space counts as one character
// and no UTF-8 sequence is cut in half. For text made only of spaces both indexes meet at the end
// and the result is an empty string.
std::string Taglio(const std::string& t) {
  std::u32string p = unicode::InPunti(t);
  size_t a = 0, b = p.size();
  while (a < b && unicode::Spazio(p[a])) ++a;
  while (b > a && unicode::Spazio(p[b - 1])) --b;
  return unicode::InUtf8(std::u32string_view(p).substr(a, b - a));
}

std::string TestoDi(const OHtmlNodo& e) { return Taglio(e.TestoCompleto()); }

bool Tra(char32_t c, std::u32string_view insieme) { return insieme.find(c) != std::u32string_view::npos; }

// Number of primes when the text is made only of prime characters, else 0.
int ContaPrimi(const std::string& t) {
  // Characters may be mixed: U+2032 followed by U+2033 gives 3. Empty text also gives 0, so
  // callers can use the result as a yes/no test.
  int n = 0;
  for (char32_t c : unicode::InPunti(t)) {
    if (c == U'\u2032') n += 1;
    else if (c == U'\u2033') n += 2;
    else if (c == U'\u2034') n += 3;
    else return 0;
  }
  return n;
}

bool EScriptOLimite(const OHtmlNodo& e) {
  const std::string& t = e.Tag;
  return t == "msub" || t == "msup" || t == "msubsup" || t == "munder" || t == "mover" || t == "munderover";
}

const OHtmlNodo* PrimoElemento(const OHtmlNodo& e) {
  for (const auto& c : e.Figli)
    if (!c->Testo) return c.get();
  return nullptr;
}

// Tells a named function such as "sin" from a one-letter variable by the length of its identifier.
// A scripted element is judged by its first child, so a squared "sin" gets the same spacing in
// Riga as a bare one.
bool Funzione(const OHtmlNodo& e) {
  if (e.Tag == "mi") return unicode::NumeroPunti(TestoDi(e)) > 1;
  if (EScriptOLimite(e))
    if (const OHtmlNodo* p = PrimoElemento(e)) return p->Tag == "mi" && unicode::NumeroPunti(TestoDi(*p)) > 1;
  return false;
}

// Judges a scripted element by its base, so a sum with limits is followed by the same thin space
// in Riga as a sum without them.
bool GrandeOperatore(const OHtmlNodo& e) {
  if (e.Tag == "mo") return Vale(e, "largeop", "true");
  if (EScriptOLimite(e))
    if (const OHtmlNodo* p = PrimoElemento(e)) return p->Tag == "mo" && Vale(*p, "largeop", "true");
  return false;
}

// Looks at the element itself or at the first element of an mrow, one level deep. Riga uses the
// answer to leave out the space between a function name and its bracketed argument.
bool ApreParentesi(const OHtmlNodo& e) {
  auto apre = [](const OHtmlNodo& n) {
    if (n.Tag != "mo") return false;
    std::string t = TestoDi(n);
    return t == "(" || t == "[" || t == "{" || t == "|" || t == "\u27E8";
  };
  if (apre(e)) return true;
  if (e.Tag == "mrow")
    if (const OHtmlNodo* p = PrimoElemento(e)) return apre(*p);
  return false;
}

bool ChiudeParentesi(const std::string& t) {
  return t == ")" || t == "]" || t == "|" || t == "}" || t == "\u27E9" || t == "\u2016";
}

// Returns the ink above and below the baseline as fractions of the font size: a 'g' set at 20
// reaches 0.53 * 20 = 10.6 up and 0.22 * 20 = 4.4 down. The tests run from specific to general,
// and the last return covers any character that none of them claimed.
std::pair<double, double> InchiostroDi(char32_t c) {
  if (unicode::Spazio(c)) return {0, 0};
  if (unicode::CifraDecimale(c)) return {0.72, 0};
  if (c >= 'A' && c <= 'Z') return {0.72, c == 'Q' ? 0.18 : 0};
  if (c >= 'a' && c <= 'z') {
    if (Tra(c, U"bdfhkl")) return {0.76, c == 'f' ? 0.22 : 0};
    if (c == 'i' || c == 'j') return {0.72, c == 'j' ? 0.22 : 0};
    if (c == 't') return {0.66, 0};
    return {0.53, Tra(c, U"gpqy") ? 0.22 : 0};
  }
  if (c >= 0x391 && c <= 0x3A9) return {0.72, 0};
  if ((c >= 0x3B1 && c <= 0x3C9) || Tra(c, U"\u03F5\u03D1\u03D5\u03D6\u03F1")) {
    // Letters in the first set have ascenders and letters in the second have descenders. Beta,
    // zeta and xi are in both, so they are tall and deep at once.
    double a = Tra(c, U"\u03B2\u03B4\u03B6\u03B8\u03BB\u03BE\u03D1") ? 0.76 : 0.53;
    double d = Tra(c, U"\u03B2\u03B3\u03B6\u03B7\u03BC\u03BE\u03C1\u03C2\u03C6\u03C7\u03C8\u03D5\u03F1") ? 0.22 : 0;
    return {a, d};
  }
  if (c == ',' || c == ';') return {0.12, 0.16};
  if (Tra(c, U".\u2026\u22EF")) return {0.12, 0};
  if (c == '/' || c == '\\') return {0.76, 0.18};
  if (c == ':') return {0.5, 0};
  if (c == '=') return {0.47, 0};
  if (Tra(c, U"()[]{|}\u2016\u27E8\u27E9")) return {0.76, 0.22};
  if (Tra(c, U"\u00B7\u2212\u2217\u22C5")) return {0.38, 0};
  if (Tra(c,
          U"+<>\u00B1\u00D7\u00F7\u2208\u2209\u2213\u221D\u223C\u2248\u2260\u2261\u2264\u2265\u2282\u2283\u2286\u2287"))
    return {0.6, 0.04};
  if (c == 0x2032 || c == 0x2033) return {0.74, 0};
  if (Tra(c, U"\u2190\u2192\u2194\u21D0\u21D2\u21D4\u21A6\u27F9\u27FA")) return {0.48, 0};
  if (c == 0x2202) return {0.74, 0};
  if (c == 0x221E) return {0.5, 0};
  return {0.72, 0.1};
}

// Raises the counter for the lifetime of a scope and lowers it on every way out, early returns and
// exceptions included. Nodo has many returns, and a missed decrement would make later, shallow
// elements look too deeply nested.
struct Guardia {
  int& p;
  explicit Guardia(int& x) : p(x) { ++p; }
  ~Guardia() { --p; }
};

}  // namespace

// Pieces are shifted in place, so a piece must belong to one box at a time. Only the pieces move:
// the width, height and depth of both boxes stay as they were, and the caller has to enlarge the
// target itself.
void OMathScatola::Metti(OMathScatola& d, OMathScatola& s, double dx, double dy) {
  for (auto& p : s.Pezzi) {
    p->X += dx;
    p->Y += dy;
    // A stroke stores its second end as an absolute point, so that end must move together with the
    // first or the stroke would change its slope.
    if (p->Tipo == OTipoMathPezzo::Linea) {
      auto& l = static_cast<OMathLinea&>(*p);
      l.X2 += dx;
      l.Y2 += dy;
    }
    d.Pezzi.push_back(std::move(p));
  }
  s.Pezzi.clear();
}

// Text nodes among the children, such as the white space between tags, are skipped, so positions
// in the result match the element's arguments. The pointers are borrowed from the tree and are
// valid only while it lives.
std::vector<const OHtmlNodo*> OMath::Elementi(const OHtmlNodo& n) {
  std::vector<const OHtmlNodo*> r;
  for (const auto& c : n.Figli)
    if (!c->Testo) r.push_back(c.get());
  return r;
}

std::string OMath::Variante(const OHtmlNodo& e) {
  const std::string* v = e.Attributo("mathvariant");
  return v ? testo::Minuscolo(*v) : std::string();
}

// Accepts exactly a hash and six hex digits, in either case, and makes the colour opaque:
// "#ff8000" becomes 0xFFFF8000. Names and the three-digit form give no value, and the text then
// keeps the surrounding colour.
std::optional<uint32_t> OMath::Colore(std::string_view t) {
  if (t.size() != 7 || t[0] != '#') return std::nullopt;
  uint32_t v = 0;
  for (size_t i = 1; i < 7; ++i) {
    char c = t[i];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + uint32_t(d);
  }
  return 0xFF000000u | v;
}

// Converts a length to layout units. With a font size of 14, "1.5em" gives 21, "3px" gives 3, and
// a bare "2" counts as a multiple of the font size and gives 28. Callers supply their own default
// when nothing is returned.
std::optional<double> OMath::Em(std::string_view t, double dimensione) {
  std::string_view v = testo::Trim(t);
  if (v.empty()) return std::nullopt;
  auto numero = [](std::string_view n) -> std::optional<double> {
    auto r = unicode::Numero(n);
    // An infinite or NaN length would spread through every sum and maximum of the enclosing boxes,
    // so it is treated as unreadable.
    if (r && !std::isfinite(*r)) return std::nullopt;
    return r;
  };
  if (v.size() >= 2 && v.substr(v.size() - 2) == "em") {
    auto n = numero(v.substr(0, v.size() - 2));
    if (!n) return std::nullopt;
    return *n * dimensione;
  }
  if (v.size() >= 2 && v.substr(v.size() - 2) == "px") return numero(v.substr(0, v.size() - 2));
  auto n = numero(v);
  if (!n) return std::nullopt;
  return *n * dimensione;
}

// The first script level shrinks more than the later ones, and nothing goes below half of the
// surrounding font. From 20 the sizes run 14.2, 10.65 and then 10, because 7.99 is under the
// floor. Scripts also leave display style, which keeps their operators small and moves movable
// limits to the side.
OMath::Ambiente OMath::Indice(const Ambiente& a) {
  Ambiente r = a;
  r.Dimensione = std::max(a.Stile->DimensioneFont / 2, a.Dimensione * (a.Livello == 0 ? 0.71 : 0.75));
  r.Livello = a.Livello + 1;
  r.Esteso = false;
  return r;
}

std::pair<double, double> OMath::Inchiostro(std::string_view t) {
  double a = 0, d = 0;
  for (char32_t c : unicode::InPunti(t)) {
    auto [x, y] = InchiostroDi(c);
    a = std::max(a, x);
    d = std::max(d, y);
  }
  // Empty or blank text still gets a nominal height, so scripts and fences around it have
  // something to measure against.
  if (a == 0 && d == 0) return {0.5, 0};
  return {a, d};
}

bool OMath::Cresce(const OHtmlNodo& e) {
  return e.Tag == "mo" && (Vale(e, "stretchy", "true") || e.HaAttributo("minsize")) && !e.HaAttributo("accent");
}

// Returns a shared style for this size and these flags, building it on first use. The result is
// cached and handed to many pieces, so it must not be changed afterwards.
std::shared_ptr<const OStile> OMath::Derivato(const Ambiente& a, bool corsivo, bool grassetto,
                                              std::optional<uint32_t> colore, bool mono) {
  std::string chiave = unicode::TestoNumero(a.Dimensione, 3);
  if (corsivo) chiave += 'i';
  if (grassetto) chiave += 'b';
  if (mono) chiave += 'm';
  if (colore) chiave += std::to_string(*colore);
  chiave += '|';
  auto k = std::make_pair(std::move(chiave), a.Stile.get());
  auto it = Stili.find(k);
  if (it != Stili.end()) return it->second.second;
  auto s = a.Stile->Eredita();
  s->DimensioneFont = a.Dimensione;
  s->Corsivo = corsivo;
  s->Grassetto = grassetto;
  s->Monospazio = mono;
  // Underline, strike-through, baseline shift and letter spacing belong to the surrounding text.
  // Kept here, they would act on each small piece separately and upset positions that the boxes
  // have already worked out.
  s->Sottolineato = s->Barrato = false;
  s->SpostamentoBase = 0;
  s->Spaziatura = 0;
  if (colore) s->Colore = *colore;
  Stili.emplace(std::move(k), std::make_pair(a.Stile, s));
  return s;
}

// The style must already carry the final size, because both the measured width and the estimated
// height and depth are taken from it. Passing the undecorated surrounding style would ignore the
// script level.
OMathScatola OMath::Testo(const std::string& testo, const std::shared_ptr<const OStile>& stile) {
  OMathScatola b;
  b.Larghezza = Misuratore.Larghezza(testo, *stile);
  auto [a, d] = Inchiostro(testo);
  b.Altezza = stile->DimensioneFont * a;
  b.Profondita = stile->DimensioneFont * d;
  auto t = std::make_shared<OMathTesto>();
  t->Testo = testo;
  t->Stile = stile;
  b.Pezzi.push_back(t);
  return b;
}

// Entry point for a whole formula: it starts at script level 0 with the font size of the
// surrounding text and sets the children as one row. Only display="block" turns on display style
// here.
OMathScatola OMath::Impagina(const OHtmlNodo& math, const std::shared_ptr<const OStile>& stile) {
  Ambiente a;
  a.Stile = stile;
  a.Dimensione = stile->DimensioneFont;
  const std::string* d = math.Attributo("display");
  a.Esteso = d && testo::Minuscolo(*d) == "block";
  return Riga(Elementi(math), a);
}

// Central dispatcher: the row and construct methods call it for their children, and it calls them
// back, so one depth counter covers the whole recursion. Tags without a case of their own, mrow
// and mtd among them, are set as a row of their children.
OMathScatola OMath::Nodo(const OHtmlNodo& e, const Ambiente& a) {
  Guardia g(Profondita);
  if (Profondita > kProfonditaMassima) return Testo(TestoDi(e), Derivato(a, false, false));
  const std::string& t = e.Tag;
  const std::string v = Variante(e);
  if (t == "mi") return Mi(e, a);
  if (t == "mn") return Testo(TestoDi(e), Derivato(a, v == "italic", v == "bold"));
  // A goal of 0 means there is nothing to stretch to. Operators that must match their neighbours
  // are held back by Riga, which calls Mo itself with the real height.
  if (t == "mo") return Mo(e, a, 0);
  if (t == "mtext") {
    std::optional<uint32_t> c;
    if (const std::string* mc = e.Attributo("mathcolor")) c = Colore(*mc);
    // Unlike the other tokens, the text is not trimmed, because spaces at its ends separate the
    // words from the neighbouring formula.
    return Testo(e.TestoCompleto(), Derivato(a, v == "italic", v == "bold", c, v == "monospace"));
  }
  if (t == "mspace") {
    OMathScatola b;
    if (const std::string* w = e.Attributo("width")) b.Larghezza = Em(*w, a.Dimensione).value_or(0);
    return b;
  }
  if (t == "mstyle") {
    Ambiente b = a;
    if (Vale(e, "displaystyle", "true")) b.Esteso = true;
    else if (Vale(e, "displaystyle", "false")) b.Esteso = false;
    return Riga(Elementi(e), b);
  }
  if (t == "mfrac") return Frazione(e, a);
  if (t == "msqrt") return Radice(Riga(Elementi(e), a), std::nullopt, a);
  if (t == "mroot") {
    auto f = Elementi(e);
    if (f.size() < 2) return Riga(f, a);
    OMathScatola base = Nodo(*f[0], a);
    // The root index goes down two script levels at once, so in a formula of size 20 it is set at
    // 10.65.
    OMathScatola indice = Nodo(*f[1], Indice(Indice(a)));
    return Radice(std::move(base), std::move(indice), a);
  }
  if (t == "msub" || t == "msup" || t == "msubsup") return Indici(e, a);
  if (t == "munder" || t == "mover" || t == "munderover") return SottoSopra(e, a);
  if (t == "mtable") return Tabella(e, a);
  return Riga(Elementi(e), a);
}

OMathScatola OMath::Mi(const OHtmlNodo& e, const Ambiente& a) {
  std::string t = TestoDi(e);
  std::string v = Variante(e);
  std::u32string p = unicode::InPunti(t);
  // Without a mathvariant, a single letter is italic as a variable and a longer name such as "sin"
  // stays upright. An explicit variant overrides this whatever the length.
  bool corsivo = v == "italic" || v == "bold-italic" || (v.empty() && p.size() == 1 && unicode::Lettera(p[0]));
  bool grassetto = v == "bold" || v == "bold-italic";
  OMathScatola b = Testo(t, Derivato(a, corsivo, grassetto));
  if (corsivo) {
    // The extra width leaves room for the slant. The flag lets ConIndici, Accento and Riga adjust
    // what they put next to the letter.
    b.Larghezza += 0.03 * a.Dimensione;
    b.Corsivo = true;
  }
  return b;
}

OMathScatola OMath::Mo(const OHtmlNodo& e, const Ambiente& a, double obiettivo) {
  std::string t = TestoDi(e);
  // Function application and invisible times have no ink. The empty box still passes through Riga,
  // which may add space around it.
  if (t.empty() || t == "\u2061" || t == "\u2062") return {};
  if (Vale(e, "largeop", "true")) return Grande(t, a);
  if (int n = ContaPrimi(t)) return Primi(n, a);
  // An operator marked stretchy can grow from its minsize alone, while one that is only a fence
  // also needs a goal. From Riga such a fence gets a goal only if it has a minsize, since Cresce
  // does not hold it back otherwise.
  bool cresce =
      Vale(e, "stretchy", "true") || (Vale(e, "fence", "true") && !Vale(e, "stretchy", "false") && obiettivo > 0);
  std::optional<double> m;
  if (const std::string* ms = e.Attributo("minsize")) m = Em(*ms, a.Dimensione);
  if (cresce && (m || obiettivo > 0)) return Parentesi(t, a, std::max(obiettivo, m.value_or(0)));
  return Testo(t, Derivato(a, false, false));
}

// Grows a bracket by setting it in a larger font and then squeezing it sideways. With size 20 and
// a goal of 40 the font is 40 * 1.22 + 2.4 = 51.2, which is also the total of height and depth.
OMathScatola OMath::Parentesi(const std::string& testo, const Ambiente& a, double obiettivo) {
  const double s = a.Dimensione;
  // Bounded so that a huge minsize cannot ask the measurer for absurd fonts.
  const double S = std::min(std::max(s, obiettivo * 1.22 + s * 0.12), 100 * s);
  Ambiente g = a;
  g.Dimensione = S;
  auto stile = Derivato(g, false, false);
  // The squeeze holds the width near that of a font 1.25 times the normal size: for 51.2 the
  // factor is 25 / 51.2, about 0.49. Slight enlargements keep their natural shape, and the factor
  // never exceeds 1.
  double k = (S <= s * 1.05 || 1.25 * s / S > 1) ? 1 : 1.25 * s / S;
  // Moves the glyph so that it stays centred near the math axis, 0.34 of the size above the
  // baseline. The shift is positive, downwards, for large brackets and slightly upwards at normal
  // size.
  double b = S * 0.281 - s * 0.34;
  OMathScatola r;
  r.Larghezza = Misuratore.Larghezza(testo, *stile) * k;
  r.Altezza = S * 0.8 - b;
  r.Profondita = S * 0.2 + b;
  auto t = std::make_shared<OMathTesto>();
  t->Testo = testo;
  t->Stile = stile;
  t->Y = b;
  t->Scala = k;
  r.Pezzi.push_back(t);
  return r;
}

// The enlarged symbol is centred on the axis. In display style at size 20 the font is 32 and half
// the height 15.68, so the box reaches 22.48 above the baseline and 8.88 below.
OMathScatola OMath::Grande(const std::string& testo, const Ambiente& a) {
  const double s = a.Dimensione;
  const double S = a.Esteso ? s * 1.6 : s * 1.15;
  Ambiente g = a;
  g.Dimensione = S;
  auto stile = Derivato(g, false, false);
  OMathScatola r;
  r.Larghezza = Misuratore.Larghezza(testo, *stile) + 0.04 * s;
  const double asse = 0.34 * s, h = 0.49 * S;
  r.Altezza = h + asse;
  r.Profondita = h - asse;
  auto t = std::make_shared<OMathTesto>();
  t->Testo = testo;
  t->Stile = stile;
  t->Y = 0.238 * S - asse;
  r.Pezzi.push_back(t);
  return r;
}

// Draws each prime as two strokes, a thin one over the full length and a thicker one over the
// upper part, giving a wedge. Two primes at size 20 are 0.6 + 8 + 0.6 = 9.2 wide. The cap on the
// count bounds the number of pieces.
OMathScatola OMath::Primi(int n, const Ambiente& a) {
  const double s = a.Dimensione, w = std::max(0.055 * s, 0.6);
  const uint32_t colore = a.Stile->Colore;
  OMathScatola r;
  double x = 0.03 * s;
  auto linea = [&](double x1, double y1, double x2, double y2, double sp) {
    auto l = std::make_shared<OMathLinea>();
    l->X = x1, l->Y = y1, l->X2 = x2, l->Y2 = y2;
    l->Spessore = sp;
    l->Colore = colore;
    r.Pezzi.push_back(l);
  };
  for (int i = 0; i < std::min(n, 64); ++i) {
    linea(x, -0.46 * s, x + 0.1 * s, -0.74 * s, w);
    linea(x + 0.04 * s, -0.58 * s, x + 0.12 * s, -0.74 * s, 1.4 * w);
    x += 0.2 * s;
  }
  r.Larghezza = x + 0.03 * s;
  r.Altezza = 0.76 * s;
  return r;
}

std::pair<double, double> OMath::Spazio(const OHtmlNodo& e, const Ambiente& a, bool prefisso) {
  const double s = a.Dimensione;
  std::optional<double> l, r;
  if (const std::string* v = e.Attributo("lspace")) l = Em(*v, s);
  if (const std::string* v = e.Attributo("rspace")) r = Em(*v, s);
  // One readable attribute switches off the built-in table for both sides, and the other side
  // becomes 0. An unreadable value counts as absent.
  if (l || r) return {l.value_or(0), r.value_or(0)};
  std::string t = TestoDi(e);
  std::u32string p = unicode::InPunti(t);
  const bool virgola = t == "," || t == ";";
  if (!Vale(e, "fence", "true") && !Vale(e, "largeop", "true") && p.size() == 1) {
    const char32_t c = p[0];
    if (virgola) return a.Livello == 0 ? std::make_pair(0.0, s * 0.1667) : std::make_pair(0.0, 0.0);
    // Relations get 5/18 of the size on both sides and binary operators 4/18, but only at level 0,
    // so scripts stay compact. A sign in prefix position gets none, which keeps "-b" tight while
    // "a - b" is spaced.
    if (a.Livello == 0 &&
        Tra(c,
            U"=<>\u2264\u2265\u2260\u2248\u2261\u223C\u2243\u2245\u221D\u226A\u226B\u2192\u2190\u2194\u21D2\u21D0"
            U"\u21D4\u27F9\u27FA\u21A6\u2208\u2209\u220B\u2282\u2283\u2286\u2287\u2223\u2225\u22A5:"))
      return {s * 0.2778, s * 0.2778};
    if (a.Livello == 0 && !prefisso &&
        Tra(c,
            U"+\u2212\u00B1\u2213\u00D7\u00B7\u00F7\u2217\u22C6\u2218\u2022\u2295\u2297\u222A\u2229\u2216\u2227\u2228"))
      return {s * 0.2222, s * 0.2222};
    return {0, 0};
  }
  return virgola ? std::make_pair(0.0, s * 0.1667) : std::make_pair(0.0, 0.0);
}

// Works in two passes, because a stretchy operator needs the extent of its neighbours, including
// those to its right. The first pass sets everything else, and the second creates the stretchy
// ones and places all boxes from left to right.
OMathScatola OMath::Riga(const std::vector<const OHtmlNodo*>& figli, const Ambiente& a) {
  const double s = a.Dimensione, u = s * 0.1667;
  OMathScatola r;
  // An empty row keeps the height of a normal line, so an empty numerator or cell does not
  // collapse.
  if (figli.empty()) {
    r.Altezza = 0.75 * s;
    r.Profondita = 0.25 * s;
    return r;
  }
  std::vector<std::optional<OMathScatola>> scatole(figli.size());
  double A = 0, D = 0;
  for (size_t k = 0; k < figli.size(); ++k) {
    if (Cresce(*figli[k])) continue;
    scatole[k] = Nodo(*figli[k], a);
    A = std::max(A, scatole[k]->Altezza);
    D = std::max(D, scatole[k]->Profondita);
  }
  // Twice the larger reach from the axis, so a centred fence covers both sides. At size 20 with
  // height 30 and depth 10 the reaches are 23.2 and 16.8, and the goal is 46.4.
  const double T = 2 * std::max(A - 0.34 * s, D + 0.34 * s);
  bool prefisso = true, corsivo = false;
  double w = 0;
  for (size_t k = 0; k < figli.size(); ++k) {
    const OHtmlNodo& c = *figli[k];
    OMathScatola b = scatole[k] ? std::move(*scatole[k]) : Mo(c, a, T);
    const bool mo = c.Tag == "mo";
    const std::string t = mo ? TestoDi(c) : std::string();
    double prima = 0, dopo = 0;
    if (mo) std::tie(prima, dopo) = Spazio(c, a, prefisso && !Vale(c, "fence", "true"));
    // A function name is set off from an operand before it, as in "2 sin x", but not from an
    // operator, which brings its own space.
    if (Funzione(c) && k > 0 && !prefisso) prima += u;
    if (!mo && k > 0 && GrandeOperatore(*figli[k - 1])) prima += u;
    if (mo && ContaPrimi(t) > 0 && corsivo) prima += 0.1 * s;
    // The invisible application sign carries the gap of "sin x". No gap is added before an opening
    // bracket or at the end of the row.
    if (mo && t == "\u2061" && k + 1 < figli.size() && !ApreParentesi(*figli[k + 1])) dopo += u;
    const double bw = b.Larghezza, bh = b.Altezza, bd = b.Profondita;
    corsivo = b.Corsivo;
    OMathScatola::Metti(r, b, w + prima, 0);
    w += prima + bw + dopo;
    r.Altezza = std::max(r.Altezza, bh);
    r.Profondita = std::max(r.Profondita, bd);
    // Decides whether the next operator is a sign or a binary one. After an operator it is a sign,
    // while a closing fence counts as the end of an operand, so the minus in "(a) - b" keeps its
    // spaces.
    prefisso = mo && t != "\u2061" && !(ChiudeParentesi(t) && Vale(c, "fence", "true"));
  }
  r.Larghezza = w;
  return r;
}

}  // namespace vel
