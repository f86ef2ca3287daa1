// The cascade: inherited values, built-in defaults, HTML attributes, sheet rules, style attribute.
#include <algorithm>
#include <array>

#include "core/OTesto.h"
#include "render/OCss.h"
#include "render/OUnicode.h"

namespace vel {

namespace {

// Gives each element node of a document its computed style by walking the tree from the root's
// children downwards. Calcola sorts the sheet rules, puts them in an index and starts the
// recursive walk. For each element the walk copies what is inherited, then lets the built-in
// defaults, the HTML attributes, the matching rules and the style attribute write over it in that
// order. Later writers replace earlier ones, so the order of these calls is the cascade itself.
// Children are visited last because they inherit from the finished style of their parent. One
// budget of matching steps is shared by the whole walk.
constexpr std::array<std::string_view, 31> kBlocchi = {
    "html",   "body", "div",  "p",     "h1",         "h2",     "h3",         "h4",       "h5",      "h6",      "ul",
    "ol",     "dl",   "dt",   "dd",    "blockquote", "pre",    "hr",         "center",   "section", "article", "header",
    "footer", "nav",  "main", "aside", "address",    "figure", "figcaption", "fieldset", "legend"};

// Rules indexed by the rightmost compound's most selective simple selector, so that an element
// is tested only against rules that can match it.
class Indice {
 public:
  // Each rule is filed once, under its id, else its first class, else its tag, so `p.a.b` is found
  // under `a` alone. What is stored is the position in `r`, which must already be in cascade
  // order.
  explicit Indice(const ORegole& r) : regole_(r) {
    for (int k = 0; k < static_cast<int>(r.size()); ++k) {
      const OCssRegola& x = *r[size_t(k)];
      if (x.Id) perId_[*x.Id].push_back(k);
      else if (!x.Classi.empty()) perClasse_[x.Classi.front()].push_back(k);
      else if (x.Tag) perTag_[*x.Tag].push_back(k);
      else altri_.push_back(k);
    }
  }

  // Collects the positions of the rules that could match `n`; the caller still has to test each
  // one with Corrisponde.
  void Candidati(const OHtmlNodo& n, std::vector<int>& out) const {
    out.clear();
    auto prendi = [&](const std::unordered_map<std::string, std::vector<int>>& m, const std::string& k) {
      auto it = m.find(k);
      if (it != m.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    };
    if (const std::string* id = n.Attributo("id"); id && !perId_.empty()) prendi(perId_, *id);
    if (const std::string* cl = n.Attributo("class"); cl && !perClasse_.empty()) {
      size_t i = 0;
      int quante = 0;
      // At most 64 class names are looked up per element, which bounds the work for an attribute
      // with a huge list.
      while (i <= cl->size() && quante < 64) {
        size_t e = cl->find(' ', i);
        if (e == std::string::npos) e = cl->size();
        if (e > i) {
          prendi(perClasse_, cl->substr(i, e - i));
          ++quante;
        }
        // When the last name ends at the end of the string, this puts `i` past size() and ends the
        // loop.
        i = e + 1;
      }
    }
    prendi(perTag_, n.Tag);
    out.insert(out.end(), altri_.begin(), altri_.end());
    // The hits come grouped by id, class, tag and the rest. Sorting the positions restores cascade
    // order, and unique drops the repeats that an attribute such as class="a a" brings in.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }

  const OCssRegola& operator[](int k) const { return *regole_[size_t(k)]; }

 private:
  // Only a reference is held, so the vector must outlive the index and must not be reordered after
  // it is built.
  const ORegole& regole_;
  std::unordered_map<std::string, std::vector<int>> perId_, perClasse_, perTag_;
  std::vector<int> altri_;
};

struct Cascata {
  OMappaStili& stili;
  const Indice& indice;
  OVista vista;
  // Scratch shared by the whole recursion: visiting a child overwrites it, so Visita has to finish
  // reading it before it descends.
  std::vector<int> candidati;
  int64_t budget = OCss::kPassiCascata;

  // Text nodes get no entry in the map. For an element the style is stored before its children are
  // visited.
  void Visita(const OHtmlNodo& n, const OStile& padre) {
    if (n.Testo) return;
    auto s = padre.Eredita();
    OCss::Predefiniti(n, *s, padre);
    OCss::AttributiHtml(n, *s, padre);
    indice.Candidati(n, candidati);
    // Rules for pseudo-elements are set aside, since their styles inherit from the element's own
    // style, which must be complete first.
    std::vector<int> pseudo;
    std::vector<const ODichiarazioni*> blocchi;
    for (int k : candidati) {
      const OCssRegola& r = indice[k];
      if (!OCssRegola::Corrisponde(r, n, budget)) continue;
      if (r.PseudoElemento) pseudo.push_back(k);
      else blocchi.push_back(r.Dichiarazioni.get());
    }
    // `blocchi` keeps a pointer to this object, so it must live until the blocks have been
    // applied. It goes in last, which lets the style attribute win over the sheet rules.
    ODichiarazioni inlinea;
    if (const std::string* st = n.Attributo("style")) {
      inlinea = OCss::Dichiarazioni(*st);
      blocchi.push_back(&inlinea);
    }
    // Every em of the element is of its final font size, whichever rule sets it.
    double em = s->DimensioneFont;
    // The size is settled over all blocks before any of them is applied. With `margin: 2em` in an
    // early rule and `font-size: 20px` in a later one, the margin is 40 pixels.
    for (const ODichiarazioni* d : blocchi) em = OCss::DimensioneDichiarata(*d, *s, em, padre.DimensioneFont, vista);
    for (const ODichiarazioni* d : blocchi) OCss::Applica(*d, *s, padre, em, vista);
    for (int k : pseudo) {
      const OCssRegola& r = indice[k];
      auto& dest = *r.PseudoElemento == "before" ? s->Prima : s->Dopo;
      // Created at the first matching rule and then reused, so several rules for the same
      // pseudo-element add up. No em is passed on, so each block works out its own font size.
      if (!dest) dest = s->Eredita();
      OCss::Applica(*r.Dichiarazioni, *dest, *s, {}, vista);
    }
    stili[&n] = s;
    for (const auto& c : n.Figli) Visita(*c, *s);
  }
};

// Returns `se` both when the attribute is missing and when it is not a number.
double Numero(const std::string* v, double se) {
  if (!v) return se;
  auto d = unicode::Numero(*v);
  return d ? *d : se;
}

// Form controls, drawn as static boxes with the look browsers give them; author rules come after.
void Controllo(const OHtmlNodo& n, OStile& s) {
  const std::string& t = n.Tag;
  if (t != "input" && t != "button" && t != "select" && t != "textarea") return;
  const std::string* ta = n.Attributo("type");
  std::string tipo = t == "input" && ta ? testo::Minuscolo(testo::Trim(*ta)) : std::string();
  // A hidden input makes no box, so none of the control look is written.
  if (tipo == "hidden") {
    s.Display = OTipoBox::Nessuno;
    return;
  }
  s.InlineBlock = true;
  // Size, line height and colour are fixed here instead of being inherited, so a control looks the
  // same inside a heading as in a paragraph. The two -1 values are what `line-height: normal`
  // writes.
  s.DimensioneFont = 13.333;
  s.Interlinea = -1;
  s.InterlineaPx = -1;
  s.Colore = 0xFF000000;
  s.Bordo = 1;
  s.ColoreBordo = 0xFF767676;
  s.Allineamento = OAllineamento::Inizio;
  if (tipo == "checkbox" || tipo == "radio") {
    s.Larghezza = s.Altezza = 13;
    s.Sfondo = 0xFFFFFFFF;
    if (tipo == "radio") s.Raggio = 6.5;
    return;
  }
  auto padding = [&](double v, double o) {
    s.PaddingSopra = s.PaddingSotto = v;
    s.PaddingSinistra = s.PaddingDestra = o;
  };
  if (t == "button" || tipo == "submit" || tipo == "reset" || tipo == "button") {
    padding(1, 6);
    s.Sfondo = 0xFFEFEFEF;
    s.Raggio = 2;
    s.Allineamento = OAllineamento::Centro;
    return;
  }
  s.Sfondo = 0xFFFFFFFF;
  // Written for each remaining control, so a textarea also undoes a no-wrap setting it may have
  // inherited.
  s.NonAcapo = t != "textarea";
  if (t == "textarea") {
    padding(2, 2);
    s.Monospazio = s.Preformattato = s.AcapoConservato = true;
  } else if (t == "select") {
    padding(1, 4);
    s.PaddingDestra = 20;  // room for the arrow
  } else {
    padding(1, 2);
    const std::string* v = n.Attributo("value");
    const std::string* ph = n.Attributo("placeholder");
    // The grey applies only while the placeholder would show, that is with a missing or empty
    // value.
    if ((!v || v->empty()) && ph && !ph->empty()) s.Colore = 0xFF757575;
  }
}

}  // namespace

// Sizes and margins are multiples of the parent's font size. An h2 in a 16 pixel parent gets a 24
// pixel font and margins of 20.
void OCss::Predefiniti(const OHtmlNodo& n, OStile& s, const OStile& padre) {
  const double P = padre.DimensioneFont;
  const std::string& t = n.Tag;
  if (std::find(kBlocchi.begin(), kBlocchi.end(), t) != kBlocchi.end()) s.Display = OTipoBox::Blocco;
  auto margini = [&](double m) { s.MargineSopra = s.MargineSotto = m; };
  if (t == "cite" || t == "em" || t == "i" || t == "var" || t == "dfn") s.Corsivo = true;
  else if (t == "b" || t == "strong") s.Grassetto = true;
  else if (t == "ins" || t == "u") s.Sottolineato = true;
  else if (t == "strike" || t == "del" || t == "s") s.Barrato = true;
  else if (t == "tt" || t == "kbd" || t == "samp" || t == "code") s.Monospazio = true;
  else if (t == "center") s.Allineamento = OAllineamento::Centro;
  else if (t == "script" || t == "head" || t == "style") s.Display = OTipoBox::Nessuno;
  else if (t == "p") margini(P);
  else if (t == "pre") {
    s.Monospazio = s.Preformattato = true;
    margini(P);
  } else if (t == "ul" || t == "ol") {
    // A list inside a list item adds no space of its own above or below.
    bool annidata = false;
    // The search climbs through all ancestors, so a list counts as nested however deep it sits in
    // the outer one.
    for (const OHtmlNodo* a = n.Padre; a && !annidata; a = a->Padre) annidata = a->Tag == "ul" || a->Tag == "ol";
    margini(annidata ? 0 : P);
    s.PaddingSinistra = 32;
    // Marks the indent as belonging to the start side. It is written on the left here, and Rientri
    // moves it once the direction is known.
    s.RientriLogici = true;
  } else if (t == "dl") margini(P);
  else if (t == "dd") {
    s.MargineSinistra = 40;
    s.RientriLogici = true;
  } else if (t == "blockquote") {
    margini(P);
    s.MargineSinistra = 12;
    s.PaddingSinistra = 10;
    s.RientriLogici = true;
  } else if (t == "li") s.Display = OTipoBox::ElementoLista;
  else if (t == "table") {
    s.Display = OTipoBox::Tabella;
    s.Allineamento = OAllineamento::Inizio;
  } else if (t == "tr") s.Display = OTipoBox::RigaTabella;
  else if (t == "td" || t == "th") {
    s.Display = OTipoBox::CellaTabella;
    s.PaddingSopra = s.PaddingDestra = s.PaddingSotto = s.PaddingSinistra = 1;
    if (t == "th") {
      s.Grassetto = true;
      s.Allineamento = OAllineamento::Centro;
    }
  } else if (t == "img") s.Display = OTipoBox::Inline;
  else if (t == "hr") {
    margini(0.5 * P);
    s.Altezza = 1;
    s.Sfondo = 0xFFC8C8C8;
  } else if (t == "a") {
    if (n.HaAttributo("href")) {
      // The link colour arrives through the parent's style, where the `link` attribute of body put
      // it; the constant serves when there is none.
      s.Colore = padre.ColoreLink.value_or(0xFF1A66CC);
      s.Sottolineato = true;
    }
  } else if (t == "big") s.DimensioneFont = 1.17 * P;
  else if (t == "small") s.DimensioneFont = 0.83 * P;
  else if (t == "sup") {
    s.DimensioneFont = 0.75 * P;
    // Positive raises the text and negative lowers it: in a 16 pixel parent sup moves by 5.6 and
    // sub by -3.2.
    s.SpostamentoBase = 0.35 * P;
  } else if (t == "sub") {
    s.DimensioneFont = 0.75 * P;
    s.SpostamentoBase = -0.2 * P;
  } else if (t == "h1") {
    s.DimensioneFont = 2 * P;
    s.Grassetto = true;
    margini(1.34 * P);
  } else if (t == "h2") {
    s.DimensioneFont = 1.5 * P;
    s.Grassetto = true;
    margini(1.25 * P);
  } else if (t == "h3") {
    s.DimensioneFont = 1.17 * P;
    s.Grassetto = true;
    margini(1.17 * P);
  } else if (t == "h4") {
    s.Grassetto = true;
    margini(1.33 * P);
  } else if (t == "h5") {
    s.DimensioneFont = 0.83 * P;
    s.Grassetto = true;
    margini(1.67 * 0.83 * P);
  } else if (t == "h6") {
    s.DimensioneFont = 0.67 * P;
    s.Grassetto = true;
    margini(2.33 * 0.67 * P);
  }
  // Comes before the clamp, so the font size of a control passes through the same limits.
  Controllo(n, s);
  // Nested big/h1 elements must not grow fonts without bound.
  s.DimensioneFont = std::clamp(s.DimensioneFont, 1.0, 192.0);
}

// Runs after Predefiniti, whose values it replaces, and before the sheet rules, which therefore
// win over HTML attributes.
void OCss::AttributiHtml(const OHtmlNodo& n, OStile& s, const OStile& padre) {
  const std::string& t = n.Tag;
  if (const std::string* d = n.Attributo("dir")) {
    std::string v = testo::Minuscolo(testo::Trim(*d));
    if (v == "rtl") s.DaDestra = true;
    else if (v == "ltr") s.DaDestra = false;
  }
  // Called even without a `dir` attribute, because the direction may be inherited while the
  // default indents were just written on the left.
  Rientri(s);
  if (const std::string* b = n.Attributo("bgcolor"))
    if (auto c = Colore(*b); c.Valido) s.Sfondo = c.Argb;
  if (const std::string* a = n.Attributo("align")) {
    std::string v = testo::Minuscolo(*a);
    // On a table or an image `align` places the box itself; on other elements it aligns the text
    // inside.
    if (t == "table" || t == "img") {
      if (v == "center") s.Centrato = true;
    } else if (v == "center") s.Allineamento = OAllineamento::Centro;
    else if (v == "right") s.Allineamento = OAllineamento::Destra;
    else s.Allineamento = OAllineamento::Sinistra;
  }
  if (t == "table" || t == "td" || t == "th" || t == "img" || t == "div" || t == "hr") {
    // The font size converts to an OUnita with no viewport, so vw and vh are not lengths in these
    // attributes.
    if (const std::string* w = n.Attributo("width")) Larghezza(*w, s, padre.DimensioneFont);
    if (t == "img" || t == "hr")
      if (const std::string* h = n.Attributo("height"))
        if (OLunghezza l = Lunghezza(*h, padre.DimensioneFont); l.Valida) s.Altezza = l.Pixel;
  }
  if (t == "table")
    if (const std::string* b = n.Attributo("border"))
      if (auto d = unicode::Numero(*b)) s.Bordo = std::clamp(*d, 0.0, 100.0);
  if (t == "td" || t == "th") {
    for (const OHtmlNodo* a = n.Padre; a; a = a->Padre)
      if (a->Tag == "table") {
        // -1 stands for a missing or unreadable value and keeps the default padding of 1. The
        // climb stops at the nearest table, so an outer table's cellpadding does not reach the
        // cells of an inner one.
        double cp = Numero(a->Attributo("cellpadding"), -1);
        if (cp >= 0) s.PaddingSopra = s.PaddingDestra = s.PaddingSotto = s.PaddingSinistra = std::min(cp, 1000.0);
        break;
      }
  }
  if (t == "body") {
    if (const std::string* c = n.Attributo("text"))
      if (auto cc = Colore(*c); cc.Valido) s.Colore = cc.Argb;
    if (const std::string* c = n.Attributo("link"))
      if (auto cc = Colore(*c); cc.Valido) s.ColoreLink = cc.Argb;
  }
  if (t == "font") {
    if (const std::string* c = n.Attributo("color"))
      if (auto cc = Colore(*c); cc.Valido) s.Colore = cc.Argb;
    if (const std::string* f = n.Attributo("face")) Famiglia(*f, s);
    if (const std::string* z = n.Attributo("size")) {
      std::string_view v = *z;
      std::string_view senzaPiu = v;
      while (!senzaPiu.empty() && senzaPiu.front() == '+') senzaPiu.remove_prefix(1);
      if (auto i = unicode::Intero(senzaPiu)) {
        std::optional<int32_t> k = i;
        std::string_view tt = testo::Trim(v);
        // A sign makes the size relative to 3: "-1" gives step 2, which is 13 pixels, while a
        // plain "5" gives 24. The clamp to 100 either way keeps the sum from overflowing, and the
        // step is later held within 1 to 7.
        if (!tt.empty() && (tt.front() == '+' || tt.front() == '-')) {
          auto r = unicode::Intero(tt);
          k = r ? std::optional<int32_t>(3 + std::clamp(*r, -100, 100)) : std::nullopt;
        }
        if (k) {
          static constexpr double kMisure[] = {10, 13, 16, 18, 24, 32, 48};
          s.DimensioneFont = kMisure[std::clamp(*k, 1, 7) - 1];
        }
      }
    }
  }
}

// RientriADestra records the side the indents are on, so repeated calls change nothing and a
// change of direction swaps them back. For a right-to-left list the 32 pixels of left padding
// become right padding.
void OCss::Rientri(OStile& s) {
  if (!s.RientriLogici || s.DaDestra == s.RientriADestra) return;
  std::swap(s.MargineSinistra, s.MargineDestra);
  std::swap(s.PaddingSinistra, s.PaddingDestra);
  if (s.Percenti) {
    // The shares run top, right, bottom, left, with margins at 0 to 3 and padding at 4 to 7, so
    // these pairs are right and left.
    std::swap((*s.Percenti)[1], (*s.Percenti)[3]);
    std::swap((*s.Percenti)[5], (*s.Percenti)[7]);
  }
  s.RientriADestra = s.DaDestra;
}

// A plain text search: it may say yes because of a class name that contains "vh", so a yes means
// only that the width may matter.
bool OCss::UsaVista(const OHtmlDocumento& doc) {
  auto usa = [](std::string_view t) {
    for (std::string_view u : {"vw", "vh", "vmin", "vmax"})
      if (testo::TrovaIgnoraCase(t, u) != std::string_view::npos) return true;
    return false;
  };
  for (const std::string& f : doc.Fogli)
    if (usa(f)) return true;
  // An explicit stack replaces recursion, so a deeply nested document does not use up the call
  // stack here.
  std::vector<const OHtmlNodo*> pila{doc.Radice.get()};
  while (!pila.empty()) {
    const OHtmlNodo* n = pila.back();
    pila.pop_back();
    if (const std::string* st = n->Attributo("style"); st && usa(*st)) return true;
    for (const auto& c : n->Figli)
      if (!c->Testo) pila.push_back(c.get());
  }
  return false;
}

OMappaStili OCss::Calcola(const OHtmlDocumento& doc, std::shared_ptr<OStile> base, bool stampa, OVista vista) {
  ORegole regole = Foglio(doc.Fogli, stampa);
  // The stable sort keeps sheet order between rules that compare equal. It must come before the
  // index, which stores positions.
  std::stable_sort(regole.begin(), regole.end(), [](const auto& a, const auto& b) { return ConfrontaRegole(*a, *b); });
  for (const auto& r : regole) {
    // The walk starts below the root, so custom properties of plain `html` rules are put into
    // `base` for every element to inherit. This writes into the caller's style object, and the
    // sort makes the strongest rule the last to write.
    if (r->Tag && *r->Tag == "html" && !r->Precedente && r->Classi.empty() && !r->Id) {
      for (const auto& [k, v] : *r->Dichiarazioni)
        if (k.size() >= 2 && k[0] == '-' && k[1] == '-') {
          if (!base->Variabili) base->Variabili = std::make_shared<OVariabili>();
          (*base->Variabili)[k] = std::string(testo::Trim(v));
        }
    }
  }
  OMappaStili stili;
  stili[doc.Radice.get()] = base;
  Indice indice(regole);
  Cascata c{stili, indice, vista, {}, OCss::kPassiCascata};
  for (const auto& f : doc.Radice->Figli) c.Visita(*f, *base);
  return stili;
}

}  // namespace vel
