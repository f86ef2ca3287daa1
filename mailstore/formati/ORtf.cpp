/*
 * Unpacks compressed RTF and turns RTF into UTF-8 in one forward pass. Html runs Estrai only when
 * Origine finds the HTML mark; Decomprimi stands apart, and its result is what the caller hands to
 * the others. Estrai copies its state at each opening brace and restores it at the closing one, so
 * most settings end with their group. Bytes of 128 and above wait in a buffer until they can be
 * decoded together, because one character may take several of them.
 */
#include "mailstore/formati/ORtf.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/OCharset.h"
#include "core/OUtf8.h"

namespace vel {

namespace {

// The LZFu window starts out holding this text, so references can point into it before any output
// exists. It must match byte for byte, since its length is also the first write position.
constexpr std::string_view kDizionario =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
    "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par "
    "\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
static_assert(kDizionario.size() == 207);

// Does no bounds check: o + 4 must not pass the end of b. The uint8_t casts keep bytes above 127
// from being sign-extended.
uint32_t Le32(std::string_view b, size_t o) {
  return uint32_t(uint8_t(b[o])) | uint32_t(uint8_t(b[o + 1])) << 8 | uint32_t(uint8_t(b[o + 2])) << 16 |
         uint32_t(uint8_t(b[o + 3])) << 24;
}

// Groups whose content is not body text. The name counts only as the first word of its group;
// fonttbl is absent because Estrai must still read its font entries.
const std::unordered_set<std::string_view>& Nascoste() {
  static const std::unordered_set<std::string_view> s = {"colortbl",
                                                         "stylesheet",
                                                         "info",
                                                         "pict",
                                                         "object",
                                                         "header",
                                                         "footer",
                                                         "headerl",
                                                         "headerr",
                                                         "footerl",
                                                         "footerr",
                                                         "listtable",
                                                         "listoverridetable",
                                                         "revtbl",
                                                         "rsidtbl",
                                                         "generator",
                                                         "xmlnstbl",
                                                         "themedata",
                                                         "colorschememapping",
                                                         "latentstyles",
                                                         "datastore",
                                                         "pgdsctbl",
                                                         "filetbl",
                                                         "fldinst",
                                                         "bkmkstart",
                                                         "bkmkend"};
  return s;
}

// Turns the number of \fcharset into a code page, for example 204 into 1251; unlisted numbers fall
// back to 1252.
int CodePageDiCharset(int cs) {
  switch (cs) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 1252;
  }
}

bool Lettera(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

struct Stato {
  int Codifica = 1252;
  int Uc = 1;
  bool Nascosto = false;
  bool HtmlRtf = false;
  bool HtmlTag = false;
  bool TabellaFont = false;
};

// Reads a control word at s[i] == '\\' followed by a letter; i ends after it.
struct Parola {
  std::string_view nome;
  std::optional<int> param;
};

// For "\fs20 x" this gives the name "fs" and the parameter 20, and leaves i at "x": a single blank
// after the word is its delimiter, not text.
Parola LeggiParola(std::string_view s, size_t& i) {
  size_t start = ++i;
  while (i < s.size() && Lettera(s[i])) ++i;
  Parola p{s.substr(start, i - start), std::nullopt};
  size_t ps = i;
  if (i < s.size() && s[i] == '-') ++i;
  size_t ds = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i > ds) {
    // A parameter out of range is dropped; the digits are still consumed.
    int64_t v = 0;
    bool ok = true;
    for (size_t k = ds; k < i && ok; ++k) {
      v = v * 10 + (s[k] - '0');
      // Stopping here keeps v from overflowing on long digit runs. One above INT32_MAX is let
      // through because -2147483648 is valid once negated.
      if (v > int64_t(INT32_MAX) + 1) ok = false;
    }
    if (s[ps] == '-') v = -v;
    if (ok && v >= INT32_MIN && v <= INT32_MAX) p.param = int(v);
  }
  if (i < s.size() && s[i] == ' ') ++i;
  return p;
}

}  // namespace

std::string ORtf::Decomprimi(std::string_view b) {
  if (b.size() < 16) throw ORtfException("RTF compresso troppo corto");
  uint32_t compSize = Le32(b, 0);
  int32_t rawSize = int32_t(Le32(b, 4));
  std::string_view tipo = b.substr(8, 4);
  // The uncompressed form: the body is copied as it stands, bounded by both the declared size and
  // the bytes present.
  if (tipo == "MELA") {
    if (rawSize <= 0) return {};
    return std::string(b.substr(16, std::min<size_t>(size_t(rawSize), b.size() - 16)));
  }
  if (tipo != "LZFu") throw ORtfException("RTF compresso: tipo sconosciuto");
  std::array<char, 4096> diz{};
  std::memcpy(diz.data(), kDizionario.data(), kDizionario.size());
  size_t scrivi = kDizionario.size();
  // The stored size does not count its own 4 bytes, hence the + 4: a size of 20 ends at offset 24,
  // leaving 8 bytes after the header. Sizes below 13 mean no body, and giving 16 for them keeps
  // fine - 16 from wrapping around.
  size_t fine = compSize < 13 ? 16 : std::min<size_t>(size_t(compSize) + 4, b.size());
  std::string out;
  // The raw size is only a hint from the file: reserve within reason.
  out.reserve(std::min<size_t>(rawSize > 0 ? size_t(rawSize) : 0, (fine - 16) * 8 + 64));
  size_t i = 16;
  while (i < fine) {
    // Each control byte describes up to eight items, lowest bit first: 0 is a literal byte, 1 a
    // two-byte reference.
    uint8_t ctrl = uint8_t(b[i++]);
    for (int bit = 0; bit < 8 && i < fine; ++bit) {
      if (!(ctrl & (1 << bit))) {
        char c = b[i++];
        out += c;
        diz[scrivi] = c;
        scrivi = (scrivi + 1) % 4096;
        continue;
      }
      if (i + 1 >= fine) return out;
      unsigned ref = unsigned(uint8_t(b[i])) << 8 | uint8_t(b[i + 1]);
      i += 2;
      // The upper 12 bits are the window position, the lower 4 the length less 2: 0x0123 means
      // position 18, length 5.
      size_t offset = ref >> 4, lun = (ref & 15) + 2;
      // A reference to the write position itself marks the end of the data.
      if (offset == scrivi) return out;
      // Copies byte by byte because the source may overlap what is being written: a reference to
      // the byte just before scrivi repeats that byte lun times.
      for (size_t k = 0; k < lun; ++k) {
        char c = diz[(offset + k) % 4096];
        out += c;
        diz[scrivi] = c;
        scrivi = (scrivi + 1) % 4096;
      }
    }
  }
  return out;
}

std::string ORtf::Origine(std::string_view s) {
  if (s.size() < 6 || s.substr(0, 6) != "{\\rtf1") return "nessuna";
  size_t i = 0;
  // Looks at the first ten braces and control words only. Line breaks are not counted, and plain
  // text or a control symbol ends the search with "rtf".
  for (int token = 0; token < 10 && i < s.size();) {
    char c = s[i];
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c == '{') {
      ++i;
      ++token;
      continue;
    }
    if (c == '\\' && i + 1 < s.size() && Lettera(s[i + 1])) {
      Parola p = LeggiParola(s, i);
      ++token;
      if (p.nome == "fromhtml") return "html";
      if (p.nome == "fromtext") return "testo";
      continue;
    }
    break;
  }
  return "rtf";
}

std::optional<std::string> ORtf::Html(std::string_view rtf) {
  if (Origine(rtf) != "html") return std::nullopt;
  return Estrai(rtf, true);
}

std::string ORtf::Estrai(std::string_view s, bool html) {
  std::u16string out;
  std::string pendenti;
  std::vector<Stato> pila;
  pila.reserve(64);
  Stato st;
  int predefinita = 1252;
  std::map<int, int> fontCp;
  std::optional<int> fontInDefinizione;
  int daSaltare = 0;
  bool inizioGruppo = false;

  // In HTML mode, text under \htmlrtf is the RTF rendering of what the tags already say, so it is
  // dropped except inside an htmltag group. In text mode \htmlrtf has no effect.
  auto visibile = [&] { return !st.Nascosto && (!html || st.HtmlTag || !st.HtmlRtf); };
  // Decodes the waiting bytes with the code page in force now. It therefore has to run before a
  // group or font switch changes that page, and before other text is appended, or the order would
  // be lost.
  auto svuota = [&] {
    if (pendenti.empty()) return;
    auto d = OCharset::DecodificaCodePage(pendenti, st.Codifica);
    if (!d) d = OCharset::Decodifica(pendenti, "iso-8859-1");
    out += utf8::AUtf16(*d);
    pendenti.clear();
  };
  auto aggiungi = [&](std::u16string_view t) {
    svuota();
    out += t;
  };

  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    // True only for the token right after an opening brace; line breaks in between do not matter.
    bool eraInizio = inizioGruppo;
    inizioGruppo = false;
    if (c == '{') {
      svuota();
      // Nesting beyond any real document is flattened rather than growing without bound.
      if (pila.size() < 4096) pila.push_back(st);
      inizioGruppo = true;
      ++i;
      continue;
    }
    if (c == '}') {
      // The waiting bytes belong to the inner group, so they are decoded before its code page is
      // replaced by the outer one.
      svuota();
      if (!pila.empty()) {
        st = pila.back();
        pila.pop_back();
      }
      ++i;
      continue;
    }
    if (c != '\\' || i + 1 == s.size()) {
      ++i;
      if (daSaltare > 0) {
        --daSaltare;
      } else if (visibile()) {
        if (uint8_t(c) < 128) aggiungi(std::u16string(1, char16_t(c)));
        else pendenti += c;
      }
      continue;
    }
    char n = s[i + 1];
    if (Lettera(n)) {
      Parola p = LeggiParola(s, i);
      std::string_view w = p.nome;
      if (eraInizio && Nascoste().count(w)) {
        st.Nascosto = true;
        continue;
      }
      if (w == "par" || w == "line") {
        if (visibile()) aggiungi(u"\r\n");
      } else if (w == "tab") {
        if (visibile()) aggiungi(u"\t");
      } else if (w == "lquote") {
        if (visibile()) aggiungi(u"\u2018");
      } else if (w == "rquote") {
        if (visibile()) aggiungi(u"\u2019");
      } else if (w == "ldblquote") {
        if (visibile()) aggiungi(u"\u201C");
      } else if (w == "rdblquote") {
        if (visibile()) aggiungi(u"\u201D");
      } else if (w == "endash") {
        if (visibile()) aggiungi(u"\u2013");
      } else if (w == "emdash") {
        if (visibile()) aggiungi(u"\u2014");
      } else if (w == "bullet") {
        if (visibile()) aggiungi(u"\u2022");
      } else if (w == "u") {
        // The parameter is a signed 16-bit number, so values above 32767 arrive negative: -3913
        // becomes 0xF0B7.
        if (p.param && visibile()) aggiungi(std::u16string(1, char16_t(uint32_t(*p.param) & 0xFFFF)));
        // The next Uc characters are a substitute for readers without Unicode and are skipped; a
        // \'hh escape counts as one.
        daSaltare = st.Uc;
      } else if (w == "uc") {
        st.Uc = p.param ? std::max(0, *p.param) : 1;
      } else if (w == "ansicpg") {
        if (p.param) predefinita = st.Codifica = *p.param;
      } else if (w == "fonttbl") {
        st.Nascosto = st.TabellaFont = true;
      } else if (w == "f") {
        // Inside the font table \f names the font being defined; elsewhere it selects one, and a
        // font without a known page uses the document's default.
        if (st.TabellaFont) {
          fontInDefinizione = p.param.value_or(0);
        } else if (p.param) {
          svuota();
          auto it = fontCp.find(*p.param);
          st.Codifica = it != fontCp.end() ? it->second : predefinita;
        }
      } else if (w == "fcharset") {
        if (st.TabellaFont && fontInDefinizione) fontCp[*fontInDefinizione] = CodePageDiCharset(p.param.value_or(0));
      } else if (w == "cpg") {
        if (st.TabellaFont && fontInDefinizione && p.param) fontCp[*fontInDefinizione] = *p.param;
      } else if (w == "htmlrtf") {
        svuota();
        // \htmlrtf with no parameter or a nonzero one switches on, \htmlrtf0 switches off.
        st.HtmlRtf = !(p.param && *p.param == 0);
      }
      continue;
    }
    // Control symbols.
    i += 2;
    switch (n) {
      case '\'': {
        auto hex = [](char h) -> int {
          if (h >= '0' && h <= '9') return h - '0';
          if (h >= 'a' && h <= 'f') return h - 'a' + 10;
          if (h >= 'A' && h <= 'F') return h - 'A' + 10;
          return -1;
        };
        if (i + 1 < s.size() + 1 && i + 2 <= s.size() && hex(s[i]) >= 0 && hex(s[i + 1]) >= 0) {
          // "\'e9" gives 14 * 16 + 9 = 233. The byte is stored undecoded, since a double-byte
          // character may be spread over two escapes.
          char byte = char(hex(s[i]) * 16 + hex(s[i + 1]));
          i += 2;
          if (daSaltare > 0) --daSaltare;
          else if (visibile()) pendenti += byte;
        }
        break;
      }
      case '*':
        // \* marks a group that readers may ignore if they don't know it. It is hidden here unless
        // it is an htmltag group, whose content is the HTML itself.
        if (eraInizio) {
          if (s.substr(i, 8) == "\\htmltag") {
            st.HtmlTag = true;
            st.Nascosto = false;
          } else {
            st.Nascosto = true;
          }
        }
        break;
      case '-': break;
      case '_':
        if (visibile()) aggiungi(u"\u00AD");
        break;
      case '~':
        if (visibile()) aggiungi(html ? u"&nbsp;" : u"\u00A0");
        break;
      case '\n':
      case '\r':
        if (visibile()) aggiungi(u"\r\n");
        break;
      // Covers the escaped backslash and braces, which stand for themselves.
      default:
        if (visibile()) aggiungi(std::u16string(1, char16_t(uint8_t(n))));
        break;
    }
  }
  svuota();
  return utf8::DaUtf16(out);
}

}  // namespace vel
