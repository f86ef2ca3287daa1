// Style sheets into rules, and rules matched against nodes.
#include <algorithm>

#include "core/OTesto.h"
#include "render/OCss.h"

namespace vel {

namespace {

using css::Bianco;
using css::Trim;

bool Elemento(const OHtmlNodo* n) { return n && !n->Testo; }

// Declared ahead because the calls form a ring: Match asks Qui, Qui asks ContieneB for :has(), and
// ContieneB asks Match again for each descendant.
bool Qui(const OCssRegola& r, const OHtmlNodo& n, int& budget);

// Matches from right to left: r is the rightmost compound and Precedente leads to the one on its
// left. The budget is one counter passed by reference through the whole recursion; once it goes
// below zero, everything answers false, so an exhausted search counts as no match.
bool Match(const OCssRegola& r, const OHtmlNodo& n, int& budget) {
  if (--budget < 0) return false;
  if (!Qui(r, n, budget)) return false;
  if (!r.Precedente) return true;
  const OCssRegola& p = *r.Precedente;
  switch (r.Combinatore) {
    // The parent must have a parent itself, so the topmost node of the tree never satisfies '>'.
    case '>': return n.Padre && n.Padre->Padre && Match(p, *n.Padre, budget);
    case '+': {
      const OHtmlNodo* f = OCssRegola::FratelloPrima(n);
      return f && Match(p, *f, budget);
    }
    case '~': {
      const OHtmlNodo* padre = n.Padre;
      if (!padre) return false;
      size_t k = 0;
      while (k < padre->Figli.size() && padre->Figli[k].get() != &n) ++k;
      // Nearest sibling first. If one fits p but the rest of the chain fails from there, the loop
      // goes on to an earlier one, which is where the number of steps can multiply.
      while (k-- > 0) {
        const OHtmlNodo* f = padre->Figli[k].get();
        if (Elemento(f) && Match(p, *f, budget)) return true;
        // A false answer may mean "no match" or "out of steps"; this check tells them apart and
        // ends the walk instead of trying every remaining sibling.
        if (budget < 0) return false;
      }
      return false;
    }
    default:
      // Blank combinator: any ancestor will do, the topmost node included, again with a retry
      // further up when the rest of the chain fails.
      for (const OHtmlNodo* a = n.Padre; a; a = a->Padre) {
        if (Match(p, *a, budget)) return true;
        if (budget < 0) return false;
      }
      return false;
  }
}

// Depth-first search below n; n itself is not tested. With soloFigli it stays on the direct
// children, as :has(> x) asks.
bool ContieneB(const OHtmlNodo& n, const OCssRegola& r, bool soloFigli, int& budget) {
  for (const auto& c : n.Figli) {
    if (c->Testo) continue;
    if (Match(r, *c, budget)) return true;
    if (budget < 0) return false;
    if (!soloFigli && ContieneB(*c, r, false, budget)) return true;
  }
  return false;
}

// Compares whole words, so "not" is not found in "nota grande": the piece at 0 is 4 characters
// long and must be equal as a whole. Case counts, and only the blank separates.
bool HaClasse(const std::string& attr, const std::string& c) {
  size_t i = 0;
  while (i <= attr.size()) {
    size_t e = attr.find(' ', i);
    if (e == std::string::npos) e = attr.size();
    // Two blanks in a row give an empty piece (e == i), which must not be compared.
    if (e > i && attr.compare(i, e - i, c) == 0) return true;
    i = e + 1;
  }
  return false;
}

// Tests one compound on one node, without looking at Precedente. Conditions that are absent from
// the rule are skipped, so a rule with none of them fits every element.
bool Qui(const OCssRegola& r, const OHtmlNodo& n, int& budget) {
  if (n.Testo) return false;
  // Composto lower-cases the tag of the rule, so the node's tag has to be in lower case to match.
  if (r.Tag && *r.Tag != n.Tag) return false;
  if (r.Id) {
    const std::string* id = n.Attributo("id");
    if (!id || *id != *r.Id) return false;
  }
  if (!r.Classi.empty()) {
    const std::string* cl = n.Attributo("class");
    if (!cl) return false;
    for (const auto& c : r.Classi)
      if (!HaClasse(*cl, c)) return false;
  }
  if (r.PrimoFiglio || r.UltimoFiglio || r.FiglioUnico) {
    if (!n.Padre) return false;
    const OHtmlNodo* primo = nullptr;
    const OHtmlNodo* ultimo = nullptr;
    // Text nodes do not count as children here: in a paragraph holding some text and then one b,
    // that b is first, last and only child.
    for (const auto& c : n.Padre->Figli)
      if (!c->Testo) {
        if (!primo) primo = c.get();
        ultimo = c.get();
      }
    if (r.PrimoFiglio && primo != &n) return false;
    if (r.UltimoFiglio && ultimo != &n) return false;
    if (r.FiglioUnico && (primo != &n || ultimo != &n)) return false;
  }
  // Comes last because it is the one condition that walks a subtree and spends budget; the cheap
  // tests above reject most candidates before it.
  if (r.Ha && !ContieneB(n, *r.Ha, r.HaSoloFigli, budget)) return false;
  return true;
}

}  // namespace

// Names stay unique. A repeated name takes the later value but keeps its first position: a, b, a
// gives the order a, b with the second value of a.
void ODichiarazioni::Imposta(std::string nome, std::string valore) {
  for (auto& [k, v] : v_)
    if (k == nome) {
      v = std::move(valore);
      return;
    }
  v_.emplace_back(std::move(nome), std::move(valore));
}

// The comparison is exact and Dichiarazioni stores names in lower case, so ask in lower case. The
// pointer leads into v_ and holds only while this object lives unchanged.
const std::string* ODichiarazioni::Trova(std::string_view nome) const {
  for (const auto& [k, v] : v_)
    if (k == nome) return &v;
  return nullptr;
}

bool OCssRegola::Corrisponde(const OCssRegola& r, const OHtmlNodo& n) {
  int budget = kPassiMassimi;
  return Match(r, n, budget);
}

// Like the overload above, but the steps are also charged to totale, which the caller can carry
// across many calls to bound their sum.
bool OCssRegola::Corrisponde(const OCssRegola& r, const OHtmlNodo& n, int64_t& totale) {
  // At least one step is granted even when totale is used up, so a rule of a single compound can
  // still be decided; a chain then fails at its second compound.
  int budget = static_cast<int>(std::min<int64_t>(kPassiMassimi, std::max<int64_t>(totale, 1)));
  int inizio = budget;
  bool esito = Match(r, n, budget);
  // An exhausted budget ends below zero; cut to 0, the charge never exceeds what was granted.
  totale -= inizio - std::max(budget, 0);
  return esito;
}

// Checks the rightmost compound alone: combinators and ancestors are ignored, while :has() is
// still evaluated.
bool OCssRegola::CorrispondeQui(const OCssRegola& r, const OHtmlNodo& n) {
  int budget = kPassiMassimi;
  return Qui(r, n, budget);
}

// Finds n among its parent's children by address, then walks back over text nodes. Null for a node
// without parent or with no element before it.
const OHtmlNodo* OCssRegola::FratelloPrima(const OHtmlNodo& n) {
  if (!n.Padre) return nullptr;
  const auto& f = n.Padre->Figli;
  size_t k = 0;
  while (k < f.size() && f[k].get() != &n) ++k;
  while (k-- > 0)
    if (!f[k]->Testo) return f[k].get();
  return nullptr;
}

bool OCssRegola::Contiene(const OHtmlNodo& n, const OCssRegola& r, bool soloFigli) {
  int budget = kPassiMassimi;
  return ContieneB(n, r, soloFigli, budget);
}

std::string OCss::TogliCommenti(std::string_view t) {
  std::string r;
  r.reserve(t.size());
  size_t i = 0;
  while (i < t.size()) {
    size_t a = t.find("/*", i);
    if (a == std::string_view::npos) {
      r.append(t.substr(i));
      break;
    }
    r.append(t.substr(i, a - i));
    size_t b = t.find("*/", a + 2);
    // An unclosed comment swallows the rest of the sheet.
    if (b == std::string_view::npos) break;
    i = b + 2;
  }
  // Only the HTML comment marks go; the rules between them stay.
  r = testo::Sostituisci(r, "<!--", "");
  return testo::Sostituisci(r, "-->", "");
}

// Expects aperta at the opening brace and returns the index just past its partner: for "{a{b}}"
// from 0 that is 6. Without a partner it returns the end of the text.
size_t OCss::FineBlocco(std::string_view t, size_t aperta) {
  int livello = 0;
  for (size_t i = aperta; i < t.size(); ++i) {
    if (t[i] == '{') ++livello;
    else if (t[i] == '}' && --livello == 0) return i + 1;
  }
  return t.size();
}

bool OCss::PerStampa(std::string_view testa) {
  return testa.size() >= 6 && testo::IniziaIgnoraCase(testa, "@media") &&
         testo::TrovaIgnoraCase(testa, "print") != std::string_view::npos;
}

ODichiarazioni OCss::Dichiarazioni(std::string_view t) {
  ODichiarazioni d;
  size_t i = 0;
  while (i <= t.size()) {
    size_t e = t.find(';', i);
    if (e == std::string_view::npos) e = t.size();
    std::string_view pezzo = t.substr(i, e - i);
    i = e + 1;
    size_t c = pezzo.find(':');
    // Pieces with no colon or no name are dropped; only the first colon separates, so "a:b:c"
    // gives the name a and the value "b:c".
    if (c == std::string_view::npos || c == 0) continue;
    std::string nome = testo::Minuscolo(Trim(pezzo.substr(0, c)));
    std::string valore(pezzo.substr(c + 1));
    for (size_t k; (k = testo::TrovaIgnoraCase(valore, "!important")) != std::string::npos;) valore.erase(k, 10);
    std::string v(Trim(valore));
    if (!nome.empty() && !v.empty()) d.Imposta(std::move(nome), std::move(v));
  }
  return d;
}

// Parses one compound without blanks or combinators, such as "p.nota#x", whose weight is 1 + 10 +
// 100 = 111. Null means it is not supported, and the whole selector falls with it; ignoring just
// the unknown part would make the rule fit too many nodes.
std::shared_ptr<OCssRegola> OCss::Composto(std::string_view t) {
  auto r = std::make_shared<OCssRegola>();
  size_t i = 0;
  bool primo = true;
  while (i < t.size()) {
    char k = t[i];
    bool segno = k == '#' || k == '.' || k == ':';
    if (!segno && !primo) return nullptr;
    size_t s = segno ? i + 1 : i;
    size_t e = s;
    while (e < t.size() && t[e] != '#' && t[e] != '.' && t[e] != ':') ++e;
    std::string_view nome = t.substr(s, e - s);
    // A mark with nothing after it, as in "a..b" or the first colon of "::x", rejects the
    // compound.
    if (nome.empty()) return nullptr;
    if (k == '#') {
      r->Id = std::string(nome);
      r->Specificita += 100;
    } else if (k == '.') {
      r->Classi.emplace_back(nome);
      r->Specificita += 10;
    } else if (k == ':') {
      if (nome == "first-child") r->PrimoFiglio = true;
      else if (nome == "last-child") r->UltimoFiglio = true;
      else if (nome == "only-child") r->FiglioUnico = true;
      else return nullptr;
      r->Specificita += 10;
    } else {
      r->Tag = testo::Minuscolo(nome);
      r->Specificita += 1;
    }
    primo = false;
    i = e;
  }
  return r;
}

// Peels the selector from its end: first the pseudo-element, then a closing :has(), then the chain
// of compounds. Null means not supported, and Regole then skips this selector while keeping the
// others of the same list.
std::shared_ptr<OCssRegola> OCss::Selettore(std::string_view testoSel, int profondita) {
  if (profondita > kAnnidamentoMassimo) return nullptr;
  std::string t(Trim(testoSel));
  t = testo::Sostituisci(t, ":root", "html");
  std::optional<std::string> pseudo;
  // The double-colon forms come first: ":after" also ends "::after" and would leave a stray colon
  // that Composto rejects.
  for (auto [fine, nome] : {std::pair<std::string_view, const char*>{"::after", "after"},
                            {"::before", "before"},
                            {":after", "after"},
                            {":before", "before"}}) {
    if (std::string_view(t).ends_with(fine)) {
      t.resize(t.size() - fine.size());
      pseudo = nome;
      break;
    }
  }
  std::shared_ptr<OCssRegola> ha;
  bool haSoloFigli = false;
  size_t h = t.find(":has(");
  if (h != std::string::npos) {
    // Points at the opening parenthesis, so the level goes to 1 at the first turn. In "div:has(>
    // p)" h is 3, a is 7 and chiusa is 11; the argument "> p" becomes "p" with haSoloFigli set.
    size_t a = h + 4;
    int livello = 0;
    size_t chiusa = std::string::npos;
    for (size_t i = a; i < t.size(); ++i) {
      if (t[i] == '(') ++livello;
      else if (t[i] == ')' && --livello == 0) {
        chiusa = i;
        break;
      }
    }
    if (chiusa == std::string::npos) return nullptr;
    // :has() is accepted only at the end of the selector, since its condition is attached to the
    // last compound.
    if (!Trim(std::string_view(t).substr(chiusa + 1)).empty()) return nullptr;
    std::string_view arg = Trim(std::string_view(t).substr(a + 1, chiusa - a - 1));
    if (!arg.empty() && arg[0] == '>') {
      haSoloFigli = true;
      arg.remove_prefix(1);
    }
    ha = Selettore(arg, profondita + 1);
    if (!ha) return nullptr;
    t.resize(h);
  }
  if (Trim(t).empty()) return nullptr;
  if (t.find('[') != std::string::npos || t.find('*') != std::string::npos) return nullptr;
  std::string sp;
  sp.reserve(t.size() + 8);
  // Blanks around each combinator make "a>b" split into the same three pieces as "a > b".
  for (char c : t) {
    if (c == '>' || c == '+' || c == '~') {
      sp += ' ';
      sp += c;
      sp += ' ';
    } else {
      sp += c;
    }
  }
  std::shared_ptr<OCssRegola> ultimo;
  char comb = 0;
  size_t i = 0;
  while (i < sp.size()) {
    while (i < sp.size() && (sp[i] == ' ' || sp[i] == '\t' || sp[i] == '\r' || sp[i] == '\n')) ++i;
    if (i >= sp.size()) break;
    size_t e = i;
    while (e < sp.size() && !(sp[e] == ' ' || sp[e] == '\t' || sp[e] == '\r' || sp[e] == '\n')) ++e;
    std::string_view pezzo = std::string_view(sp).substr(i, e - i);
    i = e;
    if (pezzo == ">" || pezzo == "+" || pezzo == "~") {
      if (!ultimo) return nullptr;
      comb = pezzo[0];
      continue;
    }
    auto c = Composto(pezzo);
    if (!c) return nullptr;
    // Each compound points to the one on its left and holds the combinator between them, adding up
    // the weights: "ul > li .x" gives 1, 2 and 12, with '>' kept on li and a blank on .x.
    if (ultimo) {
      c->Precedente = ultimo;
      c->Combinatore = comb ? comb : ' ';
      c->Specificita += ultimo->Specificita;
    }
    comb = 0;
    ultimo = c;
  }
  // A combinator with nothing to its right rejects the selector.
  if (!ultimo || comb) return nullptr;
  ultimo->PseudoElemento = pseudo;
  if (ha) {
    ultimo->Ha = ha;
    ultimo->HaSoloFigli = haSoloFigli;
    ultimo->Specificita += ha->Specificita;
  }
  return ultimo;
}

// Appends to regole in source order. The counter is shared by nested blocks and by all sheets of
// one Foglio call, so Ordine tells which of two rules came later.
void OCss::Regole(std::string_view t, bool stampa, ORegole& regole, int32_t& contatore, int profondita) {
  size_t n = 0;
  while (n < t.size()) {
    size_t a = t.find('{', n);
    if (a == std::string_view::npos) return;
    std::string_view sel = Trim(t.substr(n, a - n));
    if (!sel.empty() && sel[0] == '@') {
      // At-blocks are passed over as a whole, inner braces included, except print media when
      // stampa is set, whose content is read as rules of its own.
      size_t f = FineBlocco(t, a);
      if (stampa && PerStampa(sel) && profondita < kAnnidamentoMassimo) {
        // Leaves out the closing brace if there is one; an unclosed block runs to the end of the
        // text.
        size_t fineInterno = (f > a + 1 && f <= t.size() && t[f - 1] == '}') ? f - 1 : f;
        Regole(t.substr(a + 1, fineInterno - a - 1), stampa, regole, contatore, profondita + 1);
      }
      n = f;
      continue;
    }
    size_t c = t.find('}', a);
    if (c == std::string_view::npos) c = t.size();
    // One declaration block shared by every selector of the comma list, hence const.
    auto dich = std::make_shared<const ODichiarazioni>(Dichiarazioni(t.substr(a + 1, c - a - 1)));
    size_t i = 0;
    while (i <= sel.size()) {
      size_t e = sel.find(',', i);
      if (e == std::string_view::npos) e = sel.size();
      if (auto r = Selettore(sel.substr(i, e - i))) {
        // The number is taken only by accepted selectors, so Ordine has no gaps.
        r->Ordine = contatore++;
        r->Dichiarazioni = dich;
        regole.push_back(std::move(r));
      }
      i = e + 1;
    }
    n = c + 1;
  }
}

// The rules come out in source order, not sorted by weight; ConfrontaRegole gives that order.
ORegole OCss::Foglio(const std::vector<std::string>& fogli, bool stampa) {
  ORegole r;
  int32_t contatore = 0;
  for (const auto& f : fogli) Regole(TogliCommenti(f), stampa, r, contatore);
  return r;
}

// Weaker rules sort first, so applying them in sequence lets the last one win: weight 11 comes
// before 100, and equal weights go by position.
bool OCss::ConfrontaRegole(const OCssRegola& a, const OCssRegola& b) {
  if (a.Specificita != b.Specificita) return a.Specificita < b.Specificita;
  return a.Ordine < b.Ordine;
}

}  // namespace vel
