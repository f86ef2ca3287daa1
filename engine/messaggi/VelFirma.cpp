// HTML signatures (see VelFirma.h).
#include "engine/messaggi/VelFirma.h"

#include <re2/re2.h>

#include <filesystem>

#include "core/OBase64.h"
#include "core/OEntitaHtml.h"
#include "core/OFile.h"
#include "core/OHex.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/OUrl.h"
#include "core/Testi.h"

namespace vel {

namespace fs = std::filesystem;

namespace {

// Makes HTML signatures from a picture or an HTML file, and builds the HTML body of a mail that
// carries one. DaImmagine and DaFileHtml return either the markup or a message for the user;
// pictures go into the markup as base64 "data:" URLs, so the signature needs no files later.
// DaFileHtml passes the text through Pulisci before embedding pictures. Componi replaces the
// plain-text signature block with the HTML one, moving embedded pictures into Immagini and
// pointing to them by "cid:". The patterns are shared through S().
RE2::Options Opzioni(bool puntoTutto) {
  RE2::Options o;
  o.set_case_sensitive(false);
  o.set_dot_nl(puntoTutto);
  o.set_max_mem(int64_t(64) << 20);
  return o;
}

// Patterns ignore case; the flag given to Opzioni says whether "." also crosses line ends. The
// group numbers matter: the callers of Sostituisci and the rewrite in Pulisci refer to them.
struct Schemi {
  RE2 Corpo{"<body\\b[^>]*>(.*)</body>", Opzioni(true)};
  // Matches just the start of an opening tag, up to the name in group 1. The word boundary keeps
  // "<header" from being taken for "<head".
  RE2 ApreVietato{"<\\s*(script|style|iframe|object|embed|form|head|title)\\b", Opzioni(true)};
  RE2 Chiusi{"<\\s*/?\\s*(script|iframe|object|embed|form|input|button|meta|link|base|html|body|!doctype)\\b[^>]*>",
             Opzioni(false)};
  RE2 Eventi{"\\s+on[a-z]+\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s>]+)", Opzioni(false)};
  RE2 JavaScript{"(\\b(?:href|src)\\s*=\\s*)(\"\\s*javascript:[^\"]*\"|'\\s*javascript:[^']*')", Opzioni(false)};
  // Group 1 ends with the opening quote, group 2 is the address and group 3 starts with the
  // closing quote, so a new address can be set between 1 and 3.
  RE2 ImmagineLocale{"(<img\\b[^>]*?\\bsrc\\s*=\\s*\")([^\"]+)(\"[^>]*>)", Opzioni(false)};
  RE2 DatiIncorporati{"data:(image/[a-z0-9.+-]+);base64,([A-Za-z0-9+/=\\s]+)", Opzioni(false)};
};

// Built once, shared by every call.
const Schemi& S() {
  static const Schemi s;
  return s;
}

// Each match of `re` in `testo` replaced by what `sostituisci` makes of its groups.
template <int N, typename F>
std::string Sostituisci(const RE2& re, std::string_view testo, F&& sostituisci) {
  std::string out;
  re2::StringPiece in(testo.data(), testo.size());
  re2::StringPiece g[N + 1];
  size_t pos = 0;
  while (pos <= testo.size() && re.Match(in, pos, testo.size(), RE2::UNANCHORED, g, N + 1)) {
    // The groups are views into `testo` itself, so subtracting pointers gives offsets.
    const size_t inizio = size_t(g[0].data() - testo.data()), fine = inizio + g[0].size();
    out.append(testo.substr(pos, inizio - pos));
    std::vector<std::string_view> gruppi;
    for (int i = 0; i <= N; ++i) gruppi.emplace_back(g[i].data(), g[i].size());
    out += sostituisci(gruppi);
    // An empty match would be found again at the same place forever: one character is copied and
    // the search moves past it. At the end of the text this makes `pos` exceed the size, which
    // ends the loop.
    if (fine == inizio) {
      if (fine < testo.size()) out += testo[fine];
      pos = fine + 1;
    } else {
      pos = fine;
    }
  }
  if (pos < testo.size()) out.append(testo.substr(pos));
  return out;
}

// A dangerous element with its content up to its own end tag; an opener without end tag stays.
std::string TogliPericolosi(std::string_view testo) {
  std::string out;
  re2::StringPiece in(testo.data(), testo.size());
  re2::StringPiece g[2];
  // `pos` is where the text not yet copied begins, `cerca` where the next search starts. They part
  // when an opener has no end tag: the search moves on while its text stays due for copying.
  size_t pos = 0, cerca = 0;
  // Per element name: where its next end tag was found (npos: none after that point).
  std::vector<std::pair<std::string, size_t>> fini;
  // Searches start further and further on, so a remembered end tag at or after `da` is still the
  // next one, and "none" stays true for good. Many unclosed openers of one name thus cost a single
  // scan to the end.
  auto fineDi = [&](const std::string& nome, size_t da) -> size_t {
    for (auto& [n, p] : fini)
      if (n == nome && (p == std::string_view::npos || p >= da)) return p;
    const RE2 fine("<\\s*/\\s*" + nome + "\\s*>", Opzioni(true));
    re2::StringPiece f[1];
    size_t trovato = std::string_view::npos;
    if (fine.Match(in, da, testo.size(), RE2::UNANCHORED, f, 1)) trovato = size_t(f[0].data() - testo.data());
    for (auto& [n, p] : fini)
      if (n == nome) {
        p = trovato;
        return trovato;
      }
    fini.emplace_back(nome, trovato);
    return trovato;
  };
  // In "a<script>x</script>b" the opener is at 1 and its end tag at 10, closing at 18; "a" is
  // copied, `pos` becomes 19 and the result is "ab". The name is lowercased so that fineDi keeps
  // one entry per element.
  while (cerca < testo.size() && S().ApreVietato.Match(in, cerca, testo.size(), RE2::UNANCHORED, g, 2)) {
    const size_t inizio = size_t(g[0].data() - testo.data());
    const std::string nome = testo::Minuscolo(std::string_view(g[1].data(), g[1].size()));
    const size_t dopoApre = inizio + g[0].size();
    size_t e = fineDi(nome, dopoApre);
    if (e == std::string_view::npos) {
      cerca = inizio + 1;
      continue;
    }
    // Always found, as the end tag pattern itself finishes with ">".
    const size_t chiusa = testo.find('>', e);
    out.append(testo.substr(pos, inizio - pos));
    pos = cerca = chiusa + 1;
  }
  out.append(testo.substr(std::min(pos, testo.size())));
  return out;
}

std::optional<std::string> LeggiFile(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  return OFile::Leggi(p, ec);
}

std::string TroppoGrande(int64_t kb) {
  return Testi::F(
      OTranslate::T("FirmaImmagineGrande",
                    "Il file è troppo grande per una firma (massimo {0} KB): ogni mail lo porterebbe con sé."),
      kb);
}

std::string NonTrovato(const std::string& percorso) {
  return Testi::F(OTranslate::T("AllegatoNonTrovato", "Allegato non trovato: {0}"), percorso);
}

// A regular file's size, none for anything else (a FIFO or a device never becomes a signature).
std::optional<int64_t> Dimensione(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  auto n = fs::file_size(p, ec);
  if (ec) return std::nullopt;
  return int64_t(n);
}

}  // namespace

// The same extensions TipoImmagine knows; the two lists must change together.
const std::vector<std::string> VelFirma::EstensioniImmagine{".png", ".jpg", ".jpeg", ".gif", ".webp"};

// The type follows from the extension alone, in either case: "logo.JPG" gives "image/jpeg". None
// for any other extension.
std::optional<std::string> VelFirma::TipoImmagine(std::string_view nome) {
  const std::string est = testo::Minuscolo(fs::path(std::string(nome)).extension().string());
  if (est == ".png") return "image/png";
  if (est == ".jpg" || est == ".jpeg") return "image/jpeg";
  if (est == ".gif") return "image/gif";
  if (est == ".webp") return "image/webp";
  return std::nullopt;
}

std::string VelFirma::CodificaHtml(std::string_view t) { return html::Codifica(t); }

// The size is checked before reading, so a file over the limit is never loaded. A file that
// disappears between the two steps gives the same message as a missing one. The file name without
// extension becomes the alt text, encoded because it stands inside an attribute.
VelFirma::Esito VelFirma::DaImmagine(const std::string& percorso) {
  auto tipo = TipoImmagine(percorso);
  if (!tipo)
    return {std::nullopt, OTranslate::T("FirmaNonImmagine", "Per la firma serve un'immagine png, jpg, gif o webp.")};
  auto n = Dimensione(percorso);
  if (!n) return {std::nullopt, NonTrovato(percorso)};
  if (*n > kMassimoImmagine) return {std::nullopt, TroppoGrande(kMassimoImmagine / 1024)};
  auto dati = LeggiFile(percorso);
  if (!dati) return {std::nullopt, NonTrovato(percorso)};
  return {"<img src=\"data:" + *tipo + ";base64," + base64::Codifica(*dati) + "\" alt=\"" +
              CodificaHtml(fs::path(percorso).stem().string()) + "\">",
          std::nullopt};
}

VelFirma::Esito VelFirma::DaFileHtml(const std::string& percorso) {
  auto n = Dimensione(percorso);
  if (!n) return {std::nullopt, NonTrovato(percorso)};
  if (*n > kMassimoHtml) return {std::nullopt, TroppoGrande(kMassimoHtml / 1024)};
  auto testo = LeggiFile(percorso);
  if (!testo) return {std::nullopt, NonTrovato(percorso)};
  // Only pictures beneath the file's own folder come in: a signature that names any local file
  // would carry it out in every message.
  std::error_code ec;
  // Made absolute first, so that a bare file name still has a parent folder. If canonical fails,
  // `radice` is empty and `dentro` refuses every picture.
  const fs::path cartella = fs::absolute(percorso).parent_path();
  const fs::path radice = fs::canonical(cartella, ec);
  // Links and ".." are resolved before comparing, and the comparison goes by path component:
  // "/a/firma2/x.png" does not count as beneath "/a/firma". Something must remain after the root,
  // so the folder itself does not pass.
  auto dentro = [&](const fs::path& file) {
    std::error_code e;
    fs::path vero = fs::canonical(file, e);
    if (e || radice.empty()) return false;
    auto [r, v] = std::mismatch(radice.begin(), radice.end(), vero.begin(), vero.end());
    return r == radice.end() && v != vero.end();
  };
  // Done before the pictures are embedded, so the patterns of Pulisci do not have to run over long
  // base64 data.
  std::string pulito = Pulisci(*testo);
  std::string html = Sostituisci<3>(S().ImmagineLocale, pulito, [&](const std::vector<std::string_view>& g) {
    const std::string valore = html::DecodificaRiferimenti(g[2]);
    const bool radicato = !valore.empty() && valore[0] == '/';
    // A colon in a value that does not start with "/" marks an address with a scheme, such as
    // "https:" or "data:", and the tag is left as it was.
    if (valore.find(':') != std::string::npos && !radicato) return std::string(g[0]);
    // Character references were decoded first, then the percent escapes: "mio%20logo.png" names
    // the file "mio logo.png". Relative names start from the folder of the HTML file, not from the
    // working directory.
    fs::path file = url::Decodifica(valore);
    if (!radicato) file = cartella / file;
    if (!dentro(file)) return std::string(g[0]);
    auto tipo = TipoImmagine(file.string());
    auto dim = Dimensione(file);
    // A picture of unknown type, missing or over the limit does not fail the import; its tag just
    // keeps the original address.
    if (!tipo || !dim || *dim > kMassimoImmagine) return std::string(g[0]);
    auto dati = LeggiFile(file);
    if (!dati) return std::string(g[0]);
    return std::string(g[1]) + "data:" + *tipo + ";base64," + base64::Codifica(*dati) + std::string(g[3]);
  });
  const std::string_view t = testo::Trim(html);
  if (t.empty())
    return {std::nullopt, OTranslate::T("FirmaVuota", "Il file HTML non contiene niente da usare come firma.")};
  return {std::string(t), std::nullopt};
}

std::string VelFirma::Pulisci(std::string_view html) {
  std::string s(html);
  re2::StringPiece corpo;
  // Without a body element the whole text is used. `corpo` points into `s`, so a separate string
  // is built before `s` is overwritten.
  if (RE2::PartialMatch(s, S().Corpo, &corpo)) s = std::string(corpo.data(), corpo.size());
  // Elements go together with their content before the single tags are removed. The other way
  // round, the script tags would vanish first and their code would remain as visible text.
  s = TogliPericolosi(s);
  RE2::GlobalReplace(&s, S().Chiusi, "");
  RE2::GlobalReplace(&s, S().Eventi, "");
  // Group 1 keeps the attribute name and the equals sign: href="javascript:x()" becomes href="#".
  RE2::GlobalReplace(&s, S().JavaScript, "\\1\"#\"");
  return std::string(testo::Trim(s));
}

// Turns plain text into HTML, with ">" marks as nested quotes. "a", "> b", "c" on three lines give
// a, a break, a blockquote holding b and a break, then c. Lines are split at "\n" alone, so the
// caller removes the "\r" first, as Componi does.
void VelFirma::Paragrafi(std::string& out, std::string_view testo) {
  if (testo.empty()) return;
  int aperti = 0;
  bool primo = true;
  for (std::string_view riga : testo::Dividi(testo, '\n')) {
    int livello = 0;
    // Counts the marks, dropping one space after each, so "> > ciao" and ">>ciao" both give level
    // 2 and the text "ciao".
    while (!riga.empty() && riga[0] == '>') {
      ++livello;
      riga.remove_prefix(1);
      if (!riga.empty() && riga[0] == ' ') riga.remove_prefix(1);
    }
    if (!primo) out += "<br>";
    primo = false;
    for (; aperti < livello; ++aperti)
      out += "<blockquote style=\"margin:0 0 0 .8ex; border-left:2px solid #ccc; padding-left:1ex;\">";
    for (; aperti > livello; --aperti) out += "</blockquote>";
    std::string r = CodificaHtml(riga);
    // HTML folds runs of spaces, so each pair becomes a space and "&nbsp;". This follows the
    // encoding, which would otherwise escape the "&"; the step of 7 is the length of the
    // replacement.
    for (size_t p = 0; (p = r.find("  ", p)) != std::string::npos; p += 7) r.replace(p, 2, " &nbsp;");
    out += r;
  }
  for (; aperti > 0; --aperti) out += "</blockquote>";
}

// Returns `c` without Html or pictures when the signature or the block is blank, or the block does
// not occur in the text; Riuscito is set to true just at the end.
VelFirma::Composta VelFirma::Componi(std::string_view testo, std::string_view blocco, std::string_view firmaHtml) {
  Composta c;
  if (testo::Trim(firmaHtml).empty() || testo::Trim(blocco).empty()) return c;
  // Both texts lose the "\r" of each "\r\n", so a block with different line ends from the body is
  // still found.
  auto crlf = [](std::string_view s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i)
      if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) r += s[i];
    return r;
  };
  const std::string corpo = crlf(testo);
  std::string b = crlf(blocco);
  // Leading newlines are dropped, so the block matches whatever blank lines precede it. A block of
  // newlines alone becomes empty, which find would locate at 0; the test for empty catches it.
  b.erase(0, b.find_first_not_of('\n'));
  const size_t p = corpo.find(b);
  if (b.empty() || p == std::string::npos) return c;
  std::string firma = Sostituisci<2>(S().DatiIncorporati, firmaHtml, [&](const std::vector<std::string_view>& g) {
    std::string dati;
    // The pattern lets whitespace into the base64, as in wrapped lines, and it is removed before
    // decoding. Data that does not decode stays in the markup as it was.
    for (char ch : g[2])
      if (!std::isspace(static_cast<unsigned char>(ch))) dati += ch;
    auto byte = base64::Decodifica(dati);
    if (!byte) return std::string(g[0]);
    // The number starts from 1 and follows the pictures already taken; the random part makes the
    // id differ between mails. The same id goes into Immagini and into the "cid:" address, which
    // is how the markup finds its picture.
    std::string id =
        "firma" + std::to_string(c.Immagini.size() + 1) + "." + OGuid::Nuovo().N().substr(0, 12) + "@velmaris";
    c.Immagini.push_back({id, testo::Minuscolo(g[1]), std::move(*byte)});
    return "cid:" + id;
  });
  std::string& h = c.Html;
  h = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
      "<div style=\"font-family: Segoe UI, Helvetica, Arial, sans-serif; font-size: 14px;\">";
  Paragrafi(h, std::string_view(corpo).substr(0, p));
  h += "<div class=\"velmaris-firma\">-- <br>" + firma + "</div>";
  // The text after the block, such as a quoted message, goes on below the signature; `p` and the
  // block's length are offsets into `corpo`, not into the original text.
  Paragrafi(h, std::string_view(corpo).substr(p + b.size()));
  h += "</div></body></html>";
  c.Riuscito = true;
  return c;
}

}  // namespace vel
