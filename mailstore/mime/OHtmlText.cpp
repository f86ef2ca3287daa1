/*
 * Turns HTML into plain text by copying the text between tags and writing spaces, line breaks or
 * list dashes for the tags that shape the layout. ToPlain makes one pass over the input, then
 * decodes character references, and Normalizza tidies blanks and empty lines. Spacing inside pre
 * travels through that tidying as private-use characters, which are swapped back at the very end,
 * so the order of the last steps matters.
 */
#include "mailstore/mime/OHtmlText.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/OEntitaHtml.h"
#include "core/OTesto.h"
#include "core/OUtf8.h"

namespace vel {

namespace {

// Both the opening and the closing tag write a line break, and Normalizza reduces the surplus:
// "<p>a</p><p>b</p>" gives "\na\n\nb\n" and ends as "a\n\nb".
constexpr std::string_view kBlocchi[] = {
    "p",  "div",    "tr",         "li",   "ul",  "ol",      "table",   "h1",         "h2",      "h3",     "h4",
    "h5", "h6",     "blockquote", "pre",  "hr",  "section", "article", "header",     "footer",  "dl",     "dt",
    "dd", "center", "form",       "main", "nav", "aside",   "figure",  "figcaption", "details", "summary"};
constexpr std::string_view kScartati[] = {"script", "style", "head", "template", "xml", "noscript", "svg"};

// Normalizza treats neither character as a space or line break, so a whole pre block passes
// through it as part of one line.
constexpr std::string_view kSpazioProtetto = "\xEE\x80\x80";  // U+E000
constexpr std::string_view kACapoProtetto = "\xEE\x80\x81";   // U+E001

template <size_t N>
bool In(const std::string_view (&insieme)[N], std::string_view nome) {
  for (auto n : insieme)
    if (n == nome) return true;
  return false;
}

bool LetteraIn(std::string_view s, size_t i) {
  if (i >= s.size()) return false;
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  size_t j = i;
  return u_isalpha(UChar32(utf8::Decodifica(s, j)));
}

// Length of the letter at i (0 when none).
size_t Lunghezza(std::string_view s, size_t i) {
  size_t j = i;
  utf8::Decodifica(s, j);
  return j - i;
}

std::string Normalizza(std::string_view t) {
  std::vector<std::string> righe;
  size_t pos = 0;
  while (true) {
    size_t lf = t.find('\n', pos);
    std::string_view r = t.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    std::string riga;
    riga.reserve(r.size());
    for (char c : r) {
      if (c == ' ' && (riga.empty() || riga.back() == ' ')) continue;
      riga += c;
    }
    if (!riga.empty() && riga.back() == ' ') riga.pop_back();
    righe.push_back(std::move(riga));
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  std::string out;
  out.reserve(t.size());
  // An empty line is only noted here and written when more text follows, so leading and trailing
  // ones vanish and any run of them becomes one.
  bool testoVisto = false, vuotaInAttesa = false;
  for (auto& r : righe) {
    if (r.empty()) {
      if (testoVisto) vuotaInAttesa = true;
      continue;
    }
    if (testoVisto) out += vuotaInAttesa ? "\n\n" : "\n";
    vuotaInAttesa = false;
    out += r;
    testoVisto = true;
  }
  return out;
}

}  // namespace

std::string OHtmlText::ToPlain(std::optional<std::string_view> html) {
  if (!html || html->empty()) return {};
  std::string_view s = *html;
  std::string out;
  out.reserve(s.size());
  int pre = 0;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    size_t lt = s.find('<', i);
    std::string_view testo = s.substr(i, (lt == std::string_view::npos ? n : lt) - i);
    for (char c : testo) {
      if (pre > 0) {
        if (c == '\n') out += kACapoProtetto;
        else if (c == ' ') out += kSpazioProtetto;
        else if (c == '\t') {
          out += kSpazioProtetto;
          out += kSpazioProtetto;
        } else if (c != '\r') out += c;
      } else {
        // Line wrapping in the source is not a line break in the text, so it becomes a space.
        out += (c == '\r' || c == '\t' || c == '\n') ? ' ' : c;
      }
    }
    if (lt == std::string_view::npos) break;
    i = lt;
    if (s.compare(i, 4, "<!--") == 0) {
      size_t f = s.find("-->", i + 4);
      i = f == std::string_view::npos ? n : f + 3;
      continue;
    }
    if (s.compare(i, 2, "<!") == 0 || s.compare(i, 2, "<?") == 0) {
      size_t f = s.find('>', i + 2);
      i = f == std::string_view::npos ? n : f + 1;
      continue;
    }
    size_t j = i + 1;
    const bool chiusura = j < n && s[j] == '/';
    if (chiusura) ++j;
    // A "<" with no tag name after it is ordinary text: "1 < 2" keeps its sign.
    if (!LetteraIn(s, j)) {
      out += '<';
      ++i;
      continue;
    }
    const size_t inizioNome = j;
    while (j < n) {
      const char c = s[j];
      if ((c >= '0' && c <= '9') || c == ':' || c == '-') ++j;
      else if (LetteraIn(s, j)) j += Lunghezza(s, j);
      else break;
    }
    const std::string nome = testo::Minuscolo(s.substr(inizioNome, j - inizioNome));
    // The tag ends at the first ">" outside quotes.
    char quota = 0;
    // Quotes are tracked so that title="a > b" does not end the tag early. A tag that never ends
    // drops the rest of the input.
    size_t fine = std::string_view::npos;
    for (size_t k = j; k < n; ++k) {
      const char c = s[k];
      if (quota) {
        if (c == quota) quota = 0;
      } else if (c == '"' || c == '\'') {
        quota = c;
      } else if (c == '>') {
        fine = k;
        break;
      }
    }
    if (fine == std::string_view::npos) break;
    i = fine + 1;
    if (In(kScartati, nome)) {
      // A stray closing tag has no content to skip. After an opening one, everything up to the
      // matching close is dropped, or the whole rest when there is none.
      if (chiusura) continue;
      const std::string chiudi = "</" + nome;
      size_t c = testo::TrovaIgnoraCase(s, chiudi, i);
      if (c == std::string_view::npos) break;
      size_t g = s.find('>', c + chiudi.size());
      if (g == std::string_view::npos) break;
      i = g + 1;
      continue;
    }
    if (nome == "pre") {
      // The floor of zero keeps an extra closing tag from cancelling a later pre.
      if (chiusura) pre = std::max(0, pre - 1);
      else ++pre;
    }
    if (nome == "br") out += pre > 0 ? std::string(kACapoProtetto) : std::string("\n");
    else if (nome == "td" || nome == "th") out += ' ';
    else if (In(kBlocchi, nome)) out += '\n';
    if (nome == "li" && !chiusura) out += "- ";
  }
  // References are decoded only after the tags are gone, so "&lt;b&gt;" shows as "<b>" and is not
  // taken for a tag.
  std::string decodificato = html::DecodificaRiferimenti(out);
  // No-break spaces become plain ones before Normalizza, so that runs of them collapse too.
  decodificato = testo::Sostituisci(decodificato, "\xC2\xA0", " ");
  std::string r = Normalizza(decodificato);
  r = testo::Sostituisci(r, kSpazioProtetto, " ");
  return testo::Sostituisci(r, kACapoProtetto, "\n");
}

}  // namespace vel
