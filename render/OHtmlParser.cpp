/*
 * Turns HTML text into a node tree in one forward scan, tolerating broken markup. Analizza keeps a
 * stack of open elements with the root at the bottom: text and new nodes go under the top one,
 * while ChiusureImplicite and Chiudi shorten the stack. Style sheets are collected in Fogli, and
 * excluded elements are only counted in Rimossi. LeggiAttributi filters attributes before they
 * reach a node, and ImmaginiRemote later walks the finished tree for the images that would have to
 * be fetched.
 */
#include "render/OHtmlParser.h"

#include <algorithm>
#include <array>

#include "core/OEntitaHtml.h"
#include "core/OTesto.h"
#include "render/OUnicode.h"

namespace vel {

namespace {

using testo::MinuscoloAscii;

bool LetteraAscii(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool CifraAscii(char c) { return c >= '0' && c <= '9'; }
bool Bianco(char c) { return testo::IsSpazio(c); }

template <size_t N>
bool In(const std::array<std::string_view, N>& t, std::string_view s) {
  return std::find(t.begin(), t.end(), s) != t.end();
}

// Elements without content: they are added to the tree but not opened on the stack.
constexpr std::array<std::string_view, 14> kVuoti = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                                     "input", "link", "meta", "param", "source", "track", "wbr"};
// Their content is not read as markup but taken as one block up to the first matching end tag.
constexpr std::array<std::string_view, 7> kTestoGrezzo = {"script", "noscript", "template", "title",
                                                          "style",  "xmp",      "textarea"};
// Form controls stay in the tree: they are only drawn as static boxes; the form itself, which
// could send anything, is left out.
constexpr std::array<std::string_view, 15> kEsclusi = {"script", "iframe",   "object",   "applet",   "frameset",
                                                       "frame",  "noscript", "template", "svg",      "audio",
                                                       "video",  "canvas",   "noembed",  "noframes", "title"};
// Only the tag itself is dropped: what stands inside a form is still parsed and lands in the
// enclosing element.
constexpr std::array<std::string_view, 8> kEsclusiContenuto = {"form", "embed", "link",   "meta",
                                                               "base", "param", "source", "track"};
constexpr std::array<std::string_view, 20> kChiudonoP = {
    "p",  "div", "ul",         "ol",  "dl", "table",  "h1",      "h2",      "h3",     "h4",
    "h5", "h6",  "blockquote", "pre", "hr", "center", "section", "article", "header", "footer"};

using Pila = std::vector<OHtmlNodo*>;

// Closes the nearest open nome with everything inside it, unless a tag in fermi is met first. With
// table, tr, td, p open, a new td closes both p and td; inside a nested table the search stops at
// the inner tr and the outer cell stays open. Index 0, the root, is never removed.
void ChiudiSeApertoFinoA(Pila& pila, std::string_view nome, std::initializer_list<std::string_view> fermi) {
  for (size_t k = pila.size(); k-- > 1;) {
    const std::string& t = pila[k]->Tag;
    if (t == nome) {
      pila.resize(k);
      return;
    }
    if (std::find(fermi.begin(), fermi.end(), t) != fermi.end()) return;
  }
}

void ChiusureImplicite(Pila& pila, std::string_view tag) {
  if (In(kChiudonoP, tag)) ChiudiSeApertoFinoA(pila, "p", {"td", "th", "li", "div", "table", "blockquote"});
  if (tag == "td" || tag == "th") {
    ChiudiSeApertoFinoA(pila, "td", {"tr", "table"});
    ChiudiSeApertoFinoA(pila, "th", {"tr", "table"});
  } else if (tag == "li") {
    ChiudiSeApertoFinoA(pila, "li", {"ul", "ol"});
  } else if (tag == "tr") {
    ChiudiSeApertoFinoA(pila, "tr", {"table"});
  } else if (tag == "dt" || tag == "dd") {
    // Both are tried, since a term ends an open description and the other way round.
    ChiudiSeApertoFinoA(pila, "dt", {"dl"});
    ChiudiSeApertoFinoA(pila, "dd", {"dl"});
  } else if (tag == "thead" || tag == "tbody" || tag == "tfoot") {
    ChiudiSeApertoFinoA(pila, "thead", {"table"});
    ChiudiSeApertoFinoA(pila, "tbody", {"table"});
    ChiudiSeApertoFinoA(pila, "tfoot", {"table"});
  } else if (tag == "option") {
    ChiudiSeApertoFinoA(pila, "option", {"select"});
  } else if (tag == "button" || tag == "select") {
    // Neither nests: a second one closes the first.
    ChiudiSeApertoFinoA(pila, tag, {"td", "th", "table"});
  }
}

// Handles an end tag: everything opened inside the element is closed with it, and an end tag with
// no open match is ignored. Cells, rows and list items are not searched beyond the nearest table,
// so a stray one in an inner table cannot close the outer cell.
void Chiudi(Pila& pila, std::string_view nome) {
  bool cella = nome == "td" || nome == "th" || nome == "tr" || nome == "li";
  for (size_t k = pila.size(); k-- > 1;) {
    const std::string& t = pila[k]->Tag;
    if (t == nome) {
      pila.resize(k);
      return;
    }
    if (cella && t == "table") return;
  }
}

void AggiungiTesto(OHtmlNodo* nodo, std::string_view pezzo) {
  if (pezzo.empty()) return;
  std::string t = OHtmlParser::Decodifica(pezzo);
  // Joins text that the scan delivers in pieces: "a < b" arrives as three and becomes one node.
  if (!nodo->Figli.empty() && nodo->Figli.back()->Testo) {
    *nodo->Figli.back()->Testo += t;
    return;
  }
  auto n = std::make_unique<OHtmlNodo>();
  n->Testo = std::move(t);
  nodo->Aggiungi(std::move(n));
}

// End of a tag from pos: (end position, whether a '>' was found there).
std::pair<size_t, bool> FineTag(std::string_view h, size_t pos) {
  const size_t n = h.size();
  char q = 0;
  for (size_t j = pos; j < n; ++j) {
    char c = h[j];
    // Inside quotes a '>' is part of the value, except when a '<' follows at once: the quote is
    // then taken as never closed and the tag ends there.
    if (q) {
      if (c == q) q = 0;
      else if (c == '>' && j + 1 < n && h[j + 1] == '<') return {j, true};
      continue;
    }
    // Outside quotes, a '<' that starts another tag ends this one without a '>'. The position
    // returned is that '<', so the caller goes on with the next tag.
    if (c == '"' || c == '\'') q = c;
    else if (c == '>') return {j, true};
    else if (c == '<' && j + 1 < n && (LetteraAscii(h[j + 1]) || h[j + 1] == '/')) return {j, false};
  }
  return {n, false};
}

// Position after the closing tag that balances an opener of `nome` just read, nested openers
// counted; the end of the text when it is never balanced. Both searches only move forward, so
// deep nesting costs one pass over the text.
size_t SaltaFinoAChiusura(std::string_view h, size_t pos, std::string_view nome) {
  constexpr size_t npos = std::string_view::npos;
  const size_t n = h.size();
  const std::string apre = "<" + std::string(nome);
  const std::string chiude = "</" + std::string(nome);
  size_t o = testo::TrovaIgnoraCase(h, apre, pos);
  size_t c = testo::TrovaIgnoraCase(h, chiude, pos);
  // o and c are the next opener and the next closer, and the nearer one is handled first. For two
  // nested elements the level goes 1, 2, 1, 0.
  for (int livello = 1;;) {
    if (c == npos) return n;
    if (o != npos && o < c) {
      ++livello;
      o = testo::TrovaIgnoraCase(h, apre, o + apre.size());
      continue;
    }
    size_t g = h.find('>', c);
    pos = g == npos ? n : g + 1;
    if (--livello == 0 || pos >= n) return pos;
    c = testo::TrovaIgnoraCase(h, chiude, pos);
    // An opener found inside the closing tag just passed is stale, so the search restarts after
    // it.
    if (o != npos && o < pos) o = testo::TrovaIgnoraCase(h, apre, pos);
  }
}

// Splits the inside of a tag into names and values. Names are lower-cased, values decoded, and a
// name without '=' is stored with an empty value.
void LeggiAttributi(std::string_view t, std::vector<std::pair<std::string, std::string>>& attr) {
  size_t i = 0;
  const size_t n = t.size();
  while (i < n) {
    while (i < n && (Bianco(t[i]) || t[i] == '/')) ++i;
    if (i >= n) break;
    size_t s = i;
    while (i < n && !Bianco(t[i]) && t[i] != '=' && t[i] != '/') ++i;
    if (i == s) {  // a lone '='
      ++i;
      continue;
    }
    std::string nome = testo::Minuscolo(t.substr(s, i - s));
    // Looks past blanks for '=' without moving i, so in "disabled checked" the second word is
    // still read as a name of its own.
    size_t k = i;
    while (k < n && Bianco(t[k])) ++k;
    std::string_view valore;
    if (k < n && t[k] == '=') {
      i = k + 1;
      while (i < n && Bianco(t[i])) ++i;
      if (i < n && (t[i] == '"' || t[i] == '\'')) {
        char q = t[i++];
        size_t e = t.find(q, i);
        // A quote that is never closed takes the rest of the tag.
        if (e == std::string_view::npos) e = n;
        valore = t.substr(i, e - i);
        i = e < n ? e + 1 : n;
      } else {
        size_t e = i;
        while (e < n && !Bianco(t[e])) ++e;
        valore = t.substr(i, e - i);
        i = e;
      }
    }
    // Drops event handlers such as onclick: every name that begins with "on" goes.
    if (nome.size() >= 2 && nome[0] == 'o' && nome[1] == 'n') continue;
    std::string v = OHtmlParser::Decodifica(valore);
    // Tested after decoding, so a scheme spelled with character references is recognised as well.
    if ((nome == "href" || nome == "src" || nome == "background" || nome == "action" || nome == "lowsrc") &&
        OHtmlParser::Pericoloso(v))
      continue;
    bool presente = false;
    for (const auto& a : attr)
      if (a.first == nome) presente = true;
    if (!presente) attr.emplace_back(std::move(nome), std::move(v));
  }
}

bool Minuscolo(std::string_view s) {
  for (char c : s)
    if (c >= 'A' && c <= 'Z') return false;
  return true;
}

}  // namespace

std::string OHtmlParser::Decodifica(std::string_view s) { return html::DecodificaRiferimenti(s); }

// Tells whether an address has a script scheme or is a data: address other than an image. Blanks
// and control characters are removed and ASCII letters lower-cased first, so "Java Script:"
// compares equal to "javascript:".
bool OHtmlParser::Pericoloso(std::string_view valore) {
  std::string pulito;
  for (char32_t c : unicode::InPunti(valore)) {
    if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || unicode::Spazio(c)) continue;
    unicode::Aggiungi(pulito, c < 0x80 ? char32_t(MinuscoloAscii(static_cast<char>(c))) : c);
    // The longest prefixes tested have 11 characters, so stopping past 16 bytes cannot change the
    // result and spares long data: values.
    if (pulito.size() > 16) break;  // the prefixes tested are short
  }
  if (pulito.starts_with("javascript:") || pulito.starts_with("vbscript:")) return true;
  return pulito.starts_with("data:") && !pulito.starts_with("data:image/");
}

// An address beginning with "//" has no scheme of its own but still names a host, so it counts as
// remote.
bool OHtmlParser::Remota(std::string_view a) {
  a = testo::TrimInizio(a);
  return testo::IniziaIgnoraCase(a, "http://") || testo::IniziaIgnoraCase(a, "https://") || a.starts_with("//");
}

OHtmlDocumento OHtmlParser::Analizza(std::string_view h) {
  OHtmlDocumento doc;
  if (h.empty()) return doc;
  // These pointers do not own: the nodes belong to the tree. The root stays at index 0, so back()
  // is valid throughout the scan.
  Pila pila{doc.Radice.get()};
  const size_t n = h.size();
  size_t i = 0;
  while (i < n) {
    if (h[i] != '<') {
      size_t e = h.find('<', i);
      if (e == std::string_view::npos) e = n;
      AggiungiTesto(pila.back(), h.substr(i, e - i));
      i = e;
      continue;
    }
    // Must come before the general "<!" case, which would end a comment at its first '>'. An
    // unclosed comment takes the rest of the text.
    if (h.compare(i, 4, "<!--") == 0) {
      size_t e = h.find("-->", i + 4);
      i = e == std::string_view::npos ? n : e + 3;
      continue;
    }
    if (i + 1 < n && (h[i + 1] == '!' || h[i + 1] == '?')) {
      size_t e = h.find('>', i);
      i = e == std::string_view::npos ? n : e + 1;
      continue;
    }
    bool fine = i + 1 < n && h[i + 1] == '/';
    size_t s = i + (fine ? 2 : 1);
    // A '<' with no tag name after it is plain text. Only that character is consumed, and the scan
    // resumes right behind it.
    if (s >= n || !LetteraAscii(h[s])) {
      AggiungiTesto(pila.back(), "<");
      ++i;
      continue;
    }
    size_t e = s;
    while (e < n && (LetteraAscii(h[e]) || CifraAscii(h[e]) || h[e] == ':' || h[e] == '-')) ++e;
    std::string nome(h.substr(s, e - s));
    if (!Minuscolo(nome)) nome = testo::Minuscolo(nome);
    auto [ft, chiuso] = FineTag(h, e);
    std::string_view attr = h.substr(e, ft - e);
    // Without a '>' the scan resumes at the '<' of the next tag, or at the end of the text.
    i = chiuso ? ft + 1 : ft;
    if (fine) {
      Chiudi(pila, nome);
      continue;
    }
    if (In(kTestoGrezzo, nome)) {
      // Without an end tag the content runs to the end of the document.
      size_t c = testo::TrovaIgnoraCase(h, "</" + nome, i);
      std::string_view contenuto = h.substr(i, (c == std::string_view::npos ? n : c) - i);
      if (nome == "style") doc.Fogli.emplace_back(contenuto);
      else if (nome == "textarea") {
        // Its text is shown as is (a newline right after the tag is not part of it).
        if (contenuto.starts_with("\r\n")) contenuto.remove_prefix(2);
        else if (contenuto.starts_with('\n')) contenuto.remove_prefix(1);
        auto nodo = std::make_unique<OHtmlNodo>();
        nodo->Tag = nome;
        LeggiAttributi(attr, nodo->Attributi);
        AggiungiTesto(pila.back()->Aggiungi(std::move(nodo)), contenuto);
      } else ++doc.Rimossi;
      if (c == std::string_view::npos) {
        i = n;
      } else {
        size_t g = h.find('>', c);
        i = g == std::string_view::npos ? n : g + 1;
      }
      continue;
    }
    if (In(kEsclusi, nome)) {
      ++doc.Rimossi;
      // A self-closed tag has no content to skip; searching for its end would swallow what
      // follows.
      if (!attr.ends_with('/')) i = SaltaFinoAChiusura(h, i, nome);
      continue;
    }
    if (In(kEsclusiContenuto, nome)) {
      ++doc.Rimossi;
      continue;
    }
    // Has to run before the parent is taken from the stack: in "<p>a<p>b" the second paragraph
    // becomes a sibling of the first, not its child.
    ChiusureImplicite(pila, nome);
    auto nodo = std::make_unique<OHtmlNodo>();
    nodo->Tag = nome;
    LeggiAttributi(attr, nodo->Attributi);
    OHtmlNodo* p = pila.back()->Aggiungi(std::move(nodo));
    bool vuoto = In(kVuoti, p->Tag) || testo::TrimFine(attr).ends_with('/');
    // At the depth limit an element is still added but not opened, so what follows is attached
    // beside it and the tree grows no deeper.
    if (!vuoto && pila.size() <= kProfonditaMassima) pila.push_back(p);
    // A newline right after <pre> only separates the tag from the text.
    if (p->Tag == "pre" || p->Tag == "listing") {
      if (h.substr(i).starts_with("\r\n")) i += 2;
      else if (i < n && (h[i] == '\n' || h[i] == '\r')) ++i;
    }
  }
  return doc;
}

namespace {
// True for a size of at most 2, with or without a unit of x and p letters: "1px" is read as 1.
// Text that gives no number is false.
bool Minuscola(std::string_view v) {
  std::string_view t = testo::Trim(v);
  while (!t.empty() && (t.back() == 'x' || t.back() == 'p' || t.back() == 'X' || t.back() == 'P')) t.remove_suffix(1);
  auto d = unicode::Numero(t);
  return d && *d <= 2;
}
}  // namespace

// Lists the distinct remote image addresses in document order, trimmed of blanks.
std::vector<std::string> OHtmlParser::ImmaginiRemote(const OHtmlDocumento& doc) {
  std::vector<std::string> r;
  std::vector<const OHtmlNodo*> pila{doc.Radice.get()};
  while (!pila.empty()) {
    const OHtmlNodo* n = pila.back();
    pila.pop_back();
    if (n->Tag == "img") {
      const std::string* src = n->Attributo("src");
      if (src && Remota(*src)) {
        const std::string* w = n->Attributo("width");
        const std::string* hh = n->Attributo("height");
        // Both sizes must be given and tiny to leave an image out; one that lacks either is
        // listed.
        bool pixel = w && hh && Minuscola(*w) && Minuscola(*hh);
        if (!pixel) {
          std::string a(testo::Trim(*src));
          if (std::find(r.begin(), r.end(), a) == r.end()) r.push_back(std::move(a));
        }
      }
    }
    for (auto it = n->Figli.rbegin(); it != n->Figli.rend(); ++it) pila.push_back(it->get());
  }
  return r;
}

}  // namespace vel
