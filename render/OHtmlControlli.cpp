// Form controls in mail: never run, drawn as static boxes with their value or label.
#include <algorithm>
#include <cmath>

#include "core/OTesto.h"
#include "render/OHtmlLayout.h"
#include "render/OUnicode.h"

namespace vel {

namespace {

// Falls back to "text" when the attribute is missing or blank. An unlisted type comes back as it
// is, and the methods below then treat it like a text field.
std::string TipoInput(const OHtmlNodo& n) {
  const std::string* t = n.Attributo("type");
  std::string v = t ? testo::Minuscolo(testo::Trim(*t)) : std::string();
  return v.empty() ? "text" : v;
}

bool Pulsante(const std::string& tipo) {
  return tipo == "submit" || tipo == "reset" || tipo == "button" || tipo == "image";
}

// Yields se when the attribute is missing, unreadable, zero or negative, and caps larger values,
// so cols="5000" counts as 1000.
int AttributoIntero(const OHtmlNodo& n, std::string_view nome, int se) {
  const std::string* v = n.Attributo(nome);
  auto i = v ? unicode::Intero(testo::Trim(*v)) : std::nullopt;
  return i && *i > 0 ? std::min(*i, 1000) : se;
}

// Collects options in document order, descending into groups. The pointers are borrowed from the
// tree.
void Opzioni(const OHtmlNodo& n, std::vector<const OHtmlNodo*>& r) {
  for (const auto& c : n.Figli) {
    if (c->Tag == "option") r.push_back(c.get());
    else if (c->Tag == "optgroup") Opzioni(*c, r);
  }
}

std::string TestoOpzione(const OHtmlNodo& o) {
  if (const std::string* l = o.Attributo("label"); l && !testo::Trim(*l).empty()) return std::string(testo::Trim(*l));
  std::string r;
  bool spazio = false;
  for (char32_t c : unicode::InPunti(o.TestoCompleto())) {
    if (unicode::Spazio(c)) {
      // A space is only noted here and written before the next visible character, so leading and
      // trailing runs vanish: "  New \n York " gives "New York".
      spazio = !r.empty();
      continue;
    }
    if (spazio) r += ' ';
    spazio = false;
    unicode::Aggiungi(r, c);
  }
  return r;
}

// What a void control shows: a value, a placeholder, a default label or the chosen option.
std::string TestoMostrato(const OHtmlNodo& n) {
  if (n.Tag == "select") {
    std::vector<const OHtmlNodo*> op;
    Opzioni(n, op);
    if (op.empty()) return {};
    // The first option marked selected wins; with none marked, the first option is shown.
    auto scelta = std::find_if(op.begin(), op.end(), [](const OHtmlNodo* o) { return o->HaAttributo("selected"); });
    return TestoOpzione(**(scelta == op.end() ? op.begin() : scelta));
  }
  std::string tipo = TipoInput(n);
  if (tipo == "checkbox" || tipo == "radio" || tipo == "hidden") return {};
  const std::string* v = n.Attributo("value");
  if (Pulsante(tipo)) {
    // An explicit value is kept even when empty, so value="" gives a button without the default
    // label.
    if (v) return *v;
    return tipo == "reset" ? "Reset" : tipo == "button" ? "" : "Submit";
  }
  // Unlike for buttons, an empty value here falls through to the placeholder.
  if (v && !v->empty()) {
    if (tipo != "password") return *v;
    std::string punti;
    // One bullet per code point, not per byte, so an accented letter does not count twice.
    for (size_t k = unicode::NumeroPunti(*v); k-- > 0;) punti += "\u2022";
    return punti;
  }
  const std::string* ph = n.Attributo("placeholder");
  return ph ? *ph : std::string();
}

}  // namespace

// Gives the children to lay out, replacing those of input and select with one made-up text node.
// TestiControlli owns that node, so the pointer stays the same on later calls; a null entry
// records that the control shows nothing.
std::vector<const OHtmlNodo*> OHtmlLayout::FigliScatola(const OHtmlNodo& n) {
  std::vector<const OHtmlNodo*> r;
  if (n.Tag != "input" && n.Tag != "select") {
    for (const auto& c : n.Figli) r.push_back(c.get());
    return r;
  }
  auto it = TestiControlli.find(&n);
  if (it == TestiControlli.end()) {
    std::unique_ptr<OHtmlNodo> t;
    if (std::string s = TestoMostrato(n); !s.empty()) {
      t = std::make_unique<OHtmlNodo>();
      t->Testo = std::move(s);
    }
    it = TestiControlli.emplace(&n, std::move(t)).first;
  }
  if (it->second) r.push_back(it->second.get());
  return r;
}

// Border-box width a control would take by itself, which LarghezzaBlocco uses as an upper limit.
// An input without size, with "0" 8 wide and 6 of padding and borders, gives 20 * 8 + 6 = 166.
std::optional<double> OHtmlLayout::LarghezzaControllo(const OHtmlNodo& n, const OStile& s) {
  double eh = Lato(s, 1) + Lato(s, 3) + s.PaddingSinistra + s.PaddingDestra;
  if (n.Tag == "textarea") return AttributoIntero(n, "cols", 20) * Misuratore.Larghezza("0", s) + eh;
  if (n.Tag == "select") {
    std::vector<const OHtmlNodo*> op;
    Opzioni(n, op);
    double w = 0;
    // Measures the options not shown too, so the box does not depend on which one is chosen.
    for (const OHtmlNodo* o : op) w = std::max(w, Misuratore.Larghezza(TestoOpzione(*o), s));
    return w + eh;
  }
  if (n.Tag != "input") return std::nullopt;
  std::string tipo = TipoInput(n);
  if (tipo == "checkbox" || tipo == "radio") return std::nullopt;
  if (Pulsante(tipo)) return Misuratore.Larghezza(TestoMostrato(n), s) + eh;
  return AttributoIntero(n, "size", 20) * Misuratore.Larghezza("0", s) + eh;
}

// Lines of text the box must have room for, even when empty; 0 sets no minimum.
int OHtmlLayout::RigheControllo(const OHtmlNodo& n) {
  if (n.Tag == "textarea") return AttributoIntero(n, "rows", 2);
  if (n.Tag == "select" || n.Tag == "button") return 1;
  if (n.Tag != "input") return 0;
  std::string tipo = TipoInput(n);
  return tipo == "checkbox" || tipo == "radio" ? 0 : 1;
}

void OHtmlLayout::SegniControllo(const OHtmlNodo& n, const OStile& s, double x, double y, double l, double a) {
  if (!s.Visibile()) return;
  auto& d = Risultato.Disegni;
  auto linea = [&](double x1, double y1, double x2, double y2, double spessore) {
    auto r = std::make_shared<OLineaDisegno>();
    // The ends arrive relative to the box. They are made absolute first, then stored relative to
    // the line's own bounding box, so moving X and Y later moves the whole line.
    x1 += x, x2 += x, y1 += y, y2 += y;
    r->X = std::min(x1, x2), r->Y = std::min(y1, y2);
    r->L = std::fabs(x2 - x1), r->A = std::fabs(y2 - y1);
    r->X1 = x1 - r->X, r->Y1 = y1 - r->Y, r->X2 = x2 - r->X, r->Y2 = y2 - r->Y;
    r->Spessore = spessore;
    r->Colore = s.Colore;
    d.push_back(r);
  };
  if (n.Tag == "select") {
    // With l 100, a 20 and a right border of 1, the arrow runs (85,8), (89,12), (93,8).
    double cx = l - Lato(s, 1) - 10, cy = a / 2;
    linea(cx - 4, cy - 2, cx, cy + 2, 1.5);
    linea(cx, cy + 2, cx + 4, cy - 2, 1.5);
    return;
  }
  if (n.Tag != "input" || !n.HaAttributo("checked")) return;
  std::string tipo = TipoInput(n);
  if (tipo == "checkbox") {
    linea(0.22 * l, 0.5 * a, 0.42 * l, 0.72 * a, 2);
    linea(0.42 * l, 0.72 * a, 0.8 * l, 0.28 * a, 2);
  } else if (tipo == "radio") {
    auto r = std::make_shared<ORettangoloDisegno>();
    r->X = x + 0.25 * l, r->Y = y + 0.25 * a, r->L = 0.5 * l, r->A = 0.5 * a;
    // A quarter of the shorter side is half the dot's own size: a 12 by 12 box gets a 6 by 6 dot
    // with radius 3.
    r->Raggio = 0.25 * std::min(l, a);
    r->Colore = s.Colore;
    d.push_back(r);
  }
}

}  // namespace vel
