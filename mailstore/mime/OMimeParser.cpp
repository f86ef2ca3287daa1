#include "mailstore/mime/OMimeParser.h"

#include "core/OTesto.h"
#include "mailstore/mime/OMimeCharset.h"
#include "mailstore/mime/OMimeDecoder.h"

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

// The slices of a multipart body between its delimiter lines.
std::vector<std::string_view> Dividi(std::string_view corpo, const std::string& boundary,
                                     std::vector<std::string>& avvisi) {
  // The boundary is text: a character outside ASCII is several bytes but one "?".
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
  std::vector<std::string_view> parti;
  bool trovato = false, chiuso = false, aperta = false;
  size_t inizioParte = 0;
  size_t pos = 0;
  const size_t n = corpo.size();
  while (pos < n) {
    const size_t inizioRiga = pos;
    size_t lf = corpo.find('\n', pos);
    size_t fineRiga = lf == std::string_view::npos ? n : lf;
    pos = lf == std::string_view::npos ? n : lf + 1;
    std::string_view riga = corpo.substr(inizioRiga, fineRiga - inizioRiga);
    if (lf != std::string_view::npos && !riga.empty() && riga.back() == '\r') riga.remove_suffix(1);
    if (riga.size() < delim.size() || riga.compare(0, delim.size(), delim) != 0) continue;
    std::string_view resto = riga.substr(delim.size());
    bool chiusura = false;
    if (resto.starts_with("--")) {
      chiusura = true;
      resto.remove_prefix(2);
    }
    if (!SoloBianchiTab(resto)) continue;
    if (aperta) {
      size_t fine = inizioRiga;
      if (fine > inizioParte && corpo[fine - 1] == '\n') {
        --fine;
        if (fine > inizioParte && corpo[fine - 1] == '\r') --fine;
      }
      parti.push_back(corpo.substr(inizioParte, fine - inizioParte));
      aperta = false;
    }
    if (chiusura) {
      chiuso = true;
      break;
    }
    trovato = true;
    aperta = true;
    inizioParte = pos;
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
                        std::string_view predefinito);

}  // namespace

OMimePart OMimeParser::Analizza(std::string_view byte, std::vector<std::string>& avvisi, int profondita) {
  size_t parti = 0;
  return AnalizzaParte(byte, avvisi, profondita, parti, "text/plain");
}

namespace {

// `predefinito` is the type of a part without Content-Type: text/plain, or message/rfc822 inside a
// multipart/digest. A Content-Type without "/" gives text/plain all the same.
OMimePart AnalizzaParte(std::string_view byte, std::vector<std::string>& avvisi, int profondita, size_t& parti,
                        std::string_view predefinito) {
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
  if (profondita >= OMimeParser::ProfonditaMassima) {
    avvisi.push_back("multipart annidati oltre " + std::to_string(OMimeParser::ProfonditaMassima) +
                     " livelli: il resto resta grezzo");
    return p;
  }
  auto b = p.ParametriTipo.find("boundary");
  if (b == p.ParametriTipo.end() || b->second.empty()) {
    avvisi.push_back("multipart senza boundary");
    return p;
  }
  auto fette = Dividi(p.Corpo, b->second, avvisi);
  const std::string_view figli = p.Tipo == "multipart/digest" ? "message/rfc822" : "text/plain";
  p.Parti.reserve(std::min(fette.size(), OMimeParser::PartiMassime));
  for (std::string_view fetta : fette) {
    // Memory stays bounded whatever the input: past the limit the other parts are left out.
    if (parti >= OMimeParser::PartiMassime) {
      avvisi.push_back("oltre " + std::to_string(OMimeParser::PartiMassime) + " parti: le altre sono ignorate");
      break;
    }
    p.Parti.push_back(AnalizzaParte(fetta, avvisi, profondita + 1, parti, figli));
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
