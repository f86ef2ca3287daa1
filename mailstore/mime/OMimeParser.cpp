#include "mailstore/mime/OMimeParser.h"

#include "core/OTesto.h"
#include "mailstore/mime/OMimeCharset.h"
#include "mailstore/mime/OMimeDecoder.h"
#include "mailstore/mime/OMimeHeaders.h"

namespace vel {

namespace {

std::optional<std::string> NonVuoto(const OMimeParametri& p, std::string_view nome) {
  auto it = p.find(nome);
  if (it == p.end()) return std::nullopt;
  std::string_view v = testo::Trim(it->second);
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

bool SoloBianchiTab(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t') return false;
  return true;
}

// "--" and the boundary as a line shows it: a character outside ASCII is several bytes but one "?".
std::string Delimitatore(std::string_view boundary) {
  std::string delim = "--";
  for (size_t i = 0; i < boundary.size();) {
    const unsigned char c = static_cast<unsigned char>(boundary[i]);
    if (c < 0x80) {
      delim += char(c);
      ++i;
    } else {
      delim += '?';
      ++i;
      while (i < boundary.size() && (static_cast<unsigned char>(boundary[i]) & 0xC0) == 0x80) ++i;
    }
  }
  return delim;
}

// The multiparts a body lies in, innermost last: a delimiter line belongs to the innermost one
// that declared its boundary, so an inner part reusing its parent's boundary keeps its own parts.
struct Aperti {
  std::vector<std::string> Delimitatori;
};

struct Riga {
  size_t Inizio = 0, Dopo = 0;  // where it starts; where the next line starts
  std::string_view Testo;       // without its line end
};

Riga LeggiRiga(std::string_view corpo, size_t pos) {
  const size_t lf = corpo.find('\n', pos);
  const size_t fine = lf == std::string_view::npos ? corpo.size() : lf;
  std::string_view t = corpo.substr(pos, fine - pos);
  if (lf != std::string_view::npos && !t.empty() && t.back() == '\r') t.remove_suffix(1);
  return {pos, lf == std::string_view::npos ? corpo.size() : lf + 1, t};
}

// The first line at or after `pos` (a line start) that begins with "--", or the end: only such
// lines can be delimiters, and a base64 body holds no "-" at all, so it is passed by memchr.
size_t ProssimaTrattini(std::string_view corpo, size_t pos) {
  const size_t inizio = pos;
  while (pos < corpo.size()) {
    const size_t k = corpo.find('-', pos);
    if (k == std::string_view::npos) break;
    if ((k == inizio || corpo[k - 1] == '\n') && k + 1 < corpo.size() && corpo[k + 1] == '-') return k;
    pos = k + 1;
  }
  return corpo.size();
}

// 0: not a delimiter line of `delim`; 1: a part begins; 2: the closing line.
int Delimita(std::string_view riga, std::string_view delim) {
  if (riga.size() < delim.size() || riga.compare(0, delim.size(), delim) != 0) return 0;
  std::string_view resto = riga.substr(delim.size());
  const bool chiusura = resto.starts_with("--");
  if (chiusura) resto.remove_prefix(2);
  if (!SoloBianchiTab(resto)) return 0;
  return chiusura ? 2 : 1;
}

bool ChiudeUnContenitore(std::string_view riga, const Aperti& aperti) {
  for (const auto& d : aperti.Delimitatori)
    if (Delimita(riga, d)) return true;
  return false;
}

// Whether "boundary" appears in any case: the letters differ from their other case by 0x20 alone.
bool ConBoundary(std::string_view s) {
  static constexpr std::string_view ago = "boundary";
  for (size_t i = 0; i + ago.size() <= s.size(); ++i) {
    if ((s[i] | 0x20) != 'b') continue;
    size_t k = 1;
    while (k < ago.size() && (s[i + k] | 0x20) == ago[k]) ++k;
    if (k == ago.size()) return true;
  }
  return false;
}

// The delimiter of the part starting at `pos` when it is a multipart itself, else empty.
std::string DelimitatoreFiglio(std::string_view corpo, size_t pos) {
  std::string_view parte = corpo.substr(pos);
  const auto fine = OMimeParser::FineIntestazioni(parte);
  std::string_view intestazioni = parte.substr(0, fine.Lunghezza);
  // Most parts are leaves: parse their fields only when one may declare a boundary.
  if (!ConBoundary(intestazioni)) return {};
  auto h = OMimeHeaders::Analizza(intestazioni, nullptr);
  OMimeParametri par;
  const std::string tipo = testo::Minuscolo(OMimeHeaders::Parametri(h.Valore("Content-Type"), par));
  if (!tipo.starts_with("multipart/")) return {};
  auto b = par.find("boundary");
  if (b == par.end() || b->second.empty()) return {};
  return Delimitatore(b->second);
}

// Where the multipart body starting at `pos` ends: after its closing line, or at the start of a
// delimiter line of a multipart around it (its close missing).
size_t FineAnnidata(std::string_view corpo, size_t pos, const std::string& delim, Aperti& aperti, int profondita);

// Past a part that begins at `pos`: a nested multipart's body is skipped whole, so its delimiter
// lines are never read as ours.
size_t SaltaFiglio(std::string_view corpo, size_t pos, Aperti& aperti, int profondita) {
  if (profondita + 1 >= OMimeParser::kProfonditaMassima) return pos;
  std::string figlio = DelimitatoreFiglio(corpo, pos);
  if (figlio.empty()) return pos;
  const size_t corpoFiglio = pos + OMimeParser::FineIntestazioni(corpo.substr(pos)).InizioCorpo;
  return FineAnnidata(corpo, corpoFiglio, figlio, aperti, profondita + 1);
}

size_t FineAnnidata(std::string_view corpo, size_t pos, const std::string& delim, Aperti& aperti, int profondita) {
  while ((pos = ProssimaTrattini(corpo, pos)) < corpo.size()) {
    const Riga r = LeggiRiga(corpo, pos);
    if (const int d = Delimita(r.Testo, delim)) {
      if (d == 2) return r.Dopo;
      aperti.Delimitatori.push_back(delim);
      pos = SaltaFiglio(corpo, r.Dopo, aperti, profondita);
      aperti.Delimitatori.pop_back();
      continue;
    }
    if (ChiudeUnContenitore(r.Testo, aperti)) return r.Inizio;
    pos = r.Dopo;
  }
  return corpo.size();
}

// The slices of a multipart body between its delimiter lines. `aperti`: the multiparts around it.
std::vector<std::string_view> Dividi(std::string_view corpo, const std::string& boundary, Aperti& aperti,
                                     int profondita, std::vector<std::string>& avvisi) {
  const std::string delim = Delimitatore(boundary);
  std::vector<std::string_view> parti;
  bool trovato = false, chiuso = false, aperta = false;
  size_t inizioParte = 0;
  size_t pos = 0;
  const size_t n = corpo.size();
  while ((pos = ProssimaTrattini(corpo, pos)) < n) {
    const Riga r = LeggiRiga(corpo, pos);
    pos = r.Dopo;
    const int d = Delimita(r.Testo, delim);
    if (!d) continue;
    if (aperta) {
      size_t fine = r.Inizio;
      if (fine > inizioParte && corpo[fine - 1] == '\n') {
        --fine;
        if (fine > inizioParte && corpo[fine - 1] == '\r') --fine;
      }
      parti.push_back(corpo.substr(inizioParte, fine - inizioParte));
      aperta = false;
    }
    if (d == 2) {
      chiuso = true;
      break;
    }
    trovato = true;
    aperta = true;
    inizioParte = pos;
    aperti.Delimitatori.push_back(delim);
    pos = SaltaFiglio(corpo, pos, aperti, profondita);
    aperti.Delimitatori.pop_back();
  }
  if (!trovato) {
    avvisi.push_back("boundary \"" + boundary + "\" mai trovato nel corpo");
    return {};
  }
  if (!chiuso) {
    avvisi.push_back("manca il boundary di chiusura \"" + boundary + "--\"");
    if (aperta) parti.push_back(corpo.substr(std::min(inizioParte, n)));
  }
  return parti;
}

}  // namespace

OMimeFineIntestazioni OMimeParser::FineIntestazioni(std::string_view b) {
  size_t inizio = 0;
  while (inizio < b.size()) {
    const size_t lf = b.find('\n', inizio);
    const size_t fine = lf == std::string_view::npos ? b.size() : lf;
    std::string_view riga = b.substr(inizio, fine - inizio);
    if (lf != std::string_view::npos && (riga.empty() || riga == "\r")) return {inizio, lf + 1};
    // A line that cannot be a header field (no colon, no continuation) is where the body
    // begins when the sender left out the empty line; the mbox "From " line stays a header.
    if (riga.find(':') == std::string_view::npos && riga[0] != ' ' && riga[0] != '\t' && !riga.starts_with("From "))
      return {inizio, inizio};
    if (lf == std::string_view::npos) break;
    inizio = lf + 1;
  }
  return {b.size(), b.size()};
}

namespace {

OMimePart AnalizzaParte(std::string_view byte, std::vector<std::string>& avvisi, int profondita, size_t& parti,
                        std::string_view predefinito, Aperti& aperti);

}  // namespace

OMimePart OMimeParser::Analizza(std::string_view byte, std::vector<std::string>& avvisi, int profondita) {
  size_t parti = 0;
  Aperti aperti;
  return AnalizzaParte(byte, avvisi, profondita, parti, "text/plain", aperti);
}

namespace {

// `predefinito` is the type of a part without Content-Type: text/plain, or message/rfc822 inside a
// multipart/digest. A Content-Type without "/" gives text/plain all the same.
OMimePart AnalizzaParte(std::string_view byte, std::vector<std::string>& avvisi, int profondita, size_t& parti,
                        std::string_view predefinito, Aperti& aperti) {
  OMimePart p;
  ++parti;
  const auto fine = OMimeParser::FineIntestazioni(byte);
  p.Intestazioni = OMimeHeaders::Analizza(byte.substr(0, fine.Lunghezza), &avvisi);
  const auto contentType = p.Intestazioni.Valore("Content-Type");
  std::string tipo = testo::Minuscolo(OMimeHeaders::Parametri(contentType, p.ParametriTipo));
  if (!contentType) p.Tipo = std::string(predefinito);
  else p.Tipo = tipo.find('/') == std::string::npos ? "text/plain" : std::move(tipo);
  std::string disp =
      testo::Minuscolo(OMimeHeaders::Parametri(p.Intestazioni.Valore("Content-Disposition"), p.ParametriDisposizione));
  if (!disp.empty()) p.Disposizione = std::move(disp);
  if (auto c = p.Intestazioni.Valore("Content-Transfer-Encoding")) p.Codifica = testo::Minuscolo(testo::Trim(*c));
  p.Corpo = byte.substr(fine.InizioCorpo);
  p.Grezzo = byte;
  if (!p.Multipart()) return p;
  if (profondita >= OMimeParser::kProfonditaMassima) {
    avvisi.push_back("multipart annidati oltre " + std::to_string(OMimeParser::kProfonditaMassima) +
                     " livelli: il resto resta grezzo");
    return p;
  }
  auto b = p.ParametriTipo.find("boundary");
  if (b == p.ParametriTipo.end() || b->second.empty()) {
    avvisi.push_back("multipart senza boundary");
    return p;
  }
  auto fette = Dividi(p.Corpo, b->second, aperti, profondita, avvisi);
  const std::string_view figli = p.Tipo == "multipart/digest" ? "message/rfc822" : "text/plain";
  p.Parti.reserve(std::min(fette.size(), OMimeParser::kPartiMassime));
  for (std::string_view fetta : fette) {
    // Memory stays bounded whatever the input: past the limit the other parts are left out.
    if (parti >= OMimeParser::kPartiMassime) {
      avvisi.push_back("oltre " + std::to_string(OMimeParser::kPartiMassime) + " parti: le altre sono ignorate");
      break;
    }
    aperti.Delimitatori.push_back(Delimitatore(b->second));
    p.Parti.push_back(AnalizzaParte(fetta, avvisi, profondita + 1, parti, figli, aperti));
    aperti.Delimitatori.pop_back();
  }
  return p;
}

}  // namespace

std::optional<std::string> OMimePart::Charset() const {
  auto it = ParametriTipo.find("charset");
  if (it == ParametriTipo.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

std::optional<std::string> OMimePart::NomeFile() const {
  if (auto f = NonVuoto(ParametriDisposizione, "filename")) return f;
  return NonVuoto(ParametriTipo, "name");
}

std::optional<std::string> OMimePart::ContentId() const {
  auto v = Intestazioni.Valore("Content-ID");
  if (!v) return std::nullopt;
  std::string_view s = testo::Trim(*v);
  while (!s.empty() && (s.front() == '<' || s.front() == '>')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '<' || s.back() == '>')) s.remove_suffix(1);
  s = testo::Trim(s);
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

std::string OMimePart::CorpoDecodificato() const {
  if (Codifica == "base64") return OMimeDecoder::Base64(Corpo);
  if (Codifica == "quoted-printable") return OMimeDecoder::QuotedPrintable(Corpo, false);
  return std::string(Corpo);
}

std::string OMimePart::Testo() const {
  auto cs = Charset();
  if (cs) return OMimeCharset::Decodifica(CorpoDecodificato(), *cs);
  return OMimeCharset::Decodifica(CorpoDecodificato(), std::nullopt);
}

}  // namespace vel
