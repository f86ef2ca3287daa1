#include "mailstore/mime/OMimeHeaders.h"

#include <algorithm>
#include <charconv>

#include "core/OUtf8.h"
#include "mailstore/mime/OMimeCharset.h"
#include "mailstore/mime/OMimeDecoder.h"

namespace vel {

namespace {

bool Bianco(char c) { return testo::IsSpazio(c); }

bool SoloBianchi(std::string_view s) {
  for (char c : s)
    if (!Bianco(c)) return false;
  return true;
}

// The first "?=" at or after a position; one search serves every later word before it, so a text
// full of unfinished words stays linear.
struct Chiusura {
  size_t da = std::string_view::npos;
  size_t pos = std::string_view::npos;
  size_t Trova(std::string_view t, size_t inizio) {
    if (da == std::string_view::npos || inizio < da || (pos != std::string_view::npos && pos < inizio)) {
      da = inizio;
      pos = t.find("?=", inizio);
    }
    return pos;
  }
};

// The opening of an encoded word at p ("=?" there): its charset, its encoding letter (upper case)
// and where its encoded text begins.
bool Apertura(std::string_view t, size_t p, std::string_view& charset, char& enc, size_t& inizio) {
  // Searches stay within what a valid word can span, so no text makes the walk quadratic.
  size_t q1 = t.substr(0, std::min(t.size(), p + 2 + 4 * 60 + 1)).find('?', p + 2);
  if (q1 == std::string_view::npos) return false;
  charset = t.substr(p + 2, q1 - (p + 2));
  if (charset.empty() || utf8::LunghezzaUtf16(charset) > 60) return false;
  for (char c : charset)
    if (c == ' ') return false;
  if (q1 + 2 >= t.size() || t[q1 + 2] != '?') return false;
  enc = testo::MaiuscoloAscii(t[q1 + 1]);
  if (enc != 'B' && enc != 'Q') return false;
  inizio = q1 + 3;
  return true;
}

constexpr size_t kTestoParolaMassimo = 2000;

// One encoded word at p ("=?" there); on success the charset, the decoded bytes and the end.
bool ProvaParola(std::string_view t, size_t p, std::string_view& charset, std::string& byte, size_t& fine,
                 Chiusura& chiusure) {
  char enc = 0;
  size_t inizio = 0;
  if (!Apertura(t, p, charset, enc, inizio)) return false;
  size_t chiusa = chiusure.Trova(t, inizio);
  if (chiusa == std::string_view::npos) return false;
  std::string_view codificato = t.substr(inizio, chiusa - inizio);
  if (utf8::LunghezzaUtf16(codificato) > kTestoParolaMassimo) return false;
  byte = enc == 'B' ? OMimeDecoder::Base64(codificato) : OMimeDecoder::QuotedPrintable(codificato, true);
  fine = chiusa + 2;
  return true;
}

// Each piece between ";" outside double quotes, in order; a backslash inside quotes takes the
// next character along.
template <typename F>
void PerOgniPezzo(std::string_view s, F&& f) {
  bool virgolette = false;
  size_t inizio = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (virgolette && c == '\\' && i + 1 < s.size()) {
      ++i;
      continue;
    }
    if (c == '"') virgolette = !virgolette;
    else if (c == ';' && !virgolette) {
      f(s.substr(inizio, i - inizio));
      inizio = i + 1;
    }
  }
  f(s.substr(inizio));
}

int Esa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void Percentuale(std::string_view s, std::string& out) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int h = Esa(s[i + 1]), l = Esa(s[i + 2]);
      if (h >= 0 && l >= 0) {
        out += char(h * 16 + l);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
}

// The number of an RFC 2231 section: blanks and a sign allowed; unreadable counts as 0.
int NumeroSezione(std::string_view s) {
  s = testo::Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return 0;
  return v;
}

struct Sezione {
  std::string testo;
  bool estesa;
};

}  // namespace

std::string OMimeHeaders::Taglia(std::string_view t) {
  if (utf8::LunghezzaUtf16(t) <= 60) return std::string(t);
  return std::string(utf8::TagliaUtf16(t, 60)) + "...";
}

OMimeHeaders OMimeHeaders::Analizza(std::string_view blocco, std::vector<std::string>* avvisi) {
  OMimeHeaders h;
  // Most blocks are UTF-8 (ASCII) already: read in place, copied only to be converted.
  std::string convertito;
  std::string_view t = blocco;
  if (!OMimeCharset::Utf8(blocco)) {
    convertito = OMimeCharset::Indovina(blocco);
    t = convertito;
  }
  // One slot per line that may start a field, so the vector never moves its strings.
  size_t righe = 1;
  for (size_t lf = t.find('\n'); lf != std::string_view::npos; lf = t.find('\n', lf + 1))
    if (lf + 1 < t.size() && t[lf + 1] != ' ' && t[lf + 1] != '\t') ++righe;
  h.Voci.reserve(righe);
  // The value is built in its place in the vector: grown once to the span of its folded lines.
  bool aperto = false;
  auto chiudi = [&] {
    // Trimmed in place: the value's leading blanks were dropped when it began, unless it began
    // empty and a folded line brought them.
    if (aperto) testo::TrimSulPosto(h.Voci.back().second);
    aperto = false;
  };
  size_t pos = 0;
  while (pos <= t.size()) {
    size_t lf = t.find('\n', pos);
    std::string_view riga = t.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    pos = lf == std::string_view::npos ? t.size() + 1 : lf + 1;
    while (!riga.empty() && riga.back() == '\r') riga.remove_suffix(1);
    if (riga.empty()) continue;
    if (riga[0] == ' ' || riga[0] == '\t') {
      if (aperto) h.Voci.back().second.append(riga);
      continue;
    }
    chiudi();
    size_t dp = riga.find(':');
    if (dp == std::string_view::npos || dp == 0) {
      if (avvisi && riga.substr(0, 5) != "From ")
        avvisi->push_back("riga di intestazione senza ':' -> " + Taglia(riga));
      continue;
    }
    const std::string_view valore = testo::TrimInizio(riga.substr(dp + 1));
    std::string& v = h.Voci.emplace_back(testo::Trim(riga.substr(0, dp)), std::string()).second;
    if (pos < t.size() && (t[pos] == ' ' || t[pos] == '\t')) {
      // Folded: room for every line that continues it.
      size_t fine = pos;
      while (fine < t.size() && (t[fine] == ' ' || t[fine] == '\t')) {
        const size_t l = t.find('\n', fine);
        fine = l == std::string_view::npos ? t.size() : l + 1;
      }
      v.reserve(valore.size() + (fine - pos));
    }
    v.assign(valore);
    aperto = true;
  }
  chiudi();
  return h;
}

std::optional<std::string_view> OMimeHeaders::Valore(std::string_view n) const {
  for (const auto& [k, v] : Voci)
    if (testo::UgualeIgnoraCase(k, n)) return std::string_view(v);
  return std::nullopt;
}

std::string OMimeHeaders::DecodificaParole(std::optional<std::string_view> ingresso) {
  if (!ingresso || ingresso->empty()) return {};
  std::string_view t = *ingresso;
  if (t.find("=?") == std::string_view::npos) return std::string(t);
  std::string out, pendente, charsetPendente;
  // The converter of charsetPendente, looked up once per run of words in that charset.
  std::optional<OMimeConvertitore> cv;
  bool parolaPrima = false;
  Chiusura chiusure;
  auto decodifica = [&](std::string_view b) {
    if (!cv || cv->Utf8) {
      if (OMimeCharset::Utf8(b)) out.append(b);
      else out += OMimeCharset::Windows1252(b);
    } else {
      out += OMimeCharset::Decodifica(b, charsetPendente);
    }
  };
  auto flush = [&] {
    if (!pendente.empty()) {
      decodifica(pendente);
      pendente.clear();
    }
    charsetPendente.clear();
    cv.reset();
  };
  size_t pos = 0;
  std::string byte;
  while (true) {
    size_t p = t.find("=?", pos);
    if (p == std::string_view::npos) break;
    std::string_view cs;
    size_t fine = 0;
    if (!ProvaParola(t, p, cs, byte, fine, chiusure)) {
      flush();
      out.append(t.substr(pos, p + 2 - pos));
      parolaPrima = false;
      pos = p + 2;
      continue;
    }
    std::string_view tra = t.substr(pos, p - pos);
    if (!(parolaPrima && SoloBianchi(tra))) {
      flush();
      out.append(tra);
    }
    if (!testo::UgualeIgnoraCase(charsetPendente, cs)) flush();
    if (charsetPendente != cs) {
      charsetPendente.assign(cs);
      cv = OMimeCharset::Trova(charsetPendente);
    }
    pendente += byte;
    // Each word is decoded on its own; only the tail of a character cut between two words of one
    // charset waits for the next word. Words of a charset with shift states always stand alone.
    const size_t coda =
        !cv || cv->Utf8 ? utf8::CodaIncompleta(pendente) : OMimeCharset::CodaIncompleta(pendente, charsetPendente);
    if (coda < pendente.size()) {
      decodifica(std::string_view(pendente).substr(0, pendente.size() - coda));
      pendente.erase(0, pendente.size() - coda);
    }
    parolaPrima = true;
    pos = fine;
  }
  flush();
  out.append(t.substr(pos));
  return out;
}

size_t OMimeHeaders::FineParola(std::string_view t, size_t p) {
  std::string_view charset;
  char enc = 0;
  size_t inizio = 0;
  if (t.substr(p, 2) != "=?" || !Apertura(t, p, charset, enc, inizio)) return std::string_view::npos;
  const size_t limite = std::min(t.size(), inizio + kTestoParolaMassimo + 1);
  for (size_t i = inizio; i < limite; ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (c == '?') return i + 1 < t.size() && t[i + 1] == '=' ? i + 2 : std::string_view::npos;
    if (c <= 0x20 || c >= 0x7F) return std::string_view::npos;
  }
  return std::string_view::npos;
}

std::string OMimeHeaders::TogliVirgolette(std::string_view s) {
  s = testo::Trim(s);
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::string(s);
  std::string_view dentro = s.substr(1, s.size() - 2);
  std::string r;
  r.reserve(dentro.size());
  for (size_t i = 0; i < dentro.size(); ++i) {
    if (dentro[i] == '\\' && i + 1 < dentro.size()) ++i;
    r += dentro[i];
  }
  return r;
}

std::string OMimeHeaders::Parametri(std::optional<std::string_view> valore, OMimeParametri& tabella) {
  tabella.clear();
  if (!valore || SoloBianchi(*valore)) return {};
  std::string principale;
  bool primo = true;
  std::vector<std::string> ordine;
  std::map<std::string, std::map<int, Sezione>, std::less<>> sezioni;
  PerOgniPezzo(*valore, [&](std::string_view pz) {
    if (primo) {
      principale.assign(testo::Trim(pz));
      primo = false;
      return;
    }
    size_t uguale = pz.find('=');
    if (uguale == std::string_view::npos || uguale == 0) return;
    std::string nome = testo::Minuscolo(testo::Trim(pz.substr(0, uguale)));
    std::string grezzo = TogliVirgolette(pz.substr(uguale + 1));
    size_t stella = nome.find('*');
    if (stella == std::string::npos) {
      tabella.insert_or_assign(std::move(nome), std::move(grezzo));
      return;
    }
    std::string base = nome.substr(0, stella);
    std::string_view suffisso = std::string_view(nome).substr(stella + 1);
    const bool estesa = suffisso.empty() || suffisso.back() == '*';
    while (!suffisso.empty() && suffisso.back() == '*') suffisso.remove_suffix(1);
    const int numero = NumeroSezione(suffisso);
    auto it = sezioni.find(base);
    if (it == sezioni.end()) {
      ordine.push_back(base);
      it = sezioni.emplace(base, std::map<int, Sezione>{}).first;
    }
    // Bounded: a value cannot carry more sections than it has pieces.
    it->second[numero] = Sezione{std::move(grezzo), estesa};
  });
  for (const std::string& base : ordine) {
    const auto& sez = sezioni[base];
    std::string byte;
    std::optional<std::string> charset;
    bool prima = true;
    for (const auto& [num, s] : sez) {
      std::string_view testoSez = s.testo;
      if (prima && s.estesa) {
        size_t a1 = testoSez.find('\'');
        if (a1 != std::string_view::npos) {
          size_t a2 = testoSez.find('\'', a1 + 1);
          if (a2 != std::string_view::npos) {
            charset = std::string(testoSez.substr(0, a1));
            testoSez = testoSez.substr(a2 + 1);
          }
        }
      }
      prima = false;
      if (s.estesa) Percentuale(testoSez, byte);
      else byte.append(testoSez);
    }
    tabella[base] = charset ? OMimeCharset::Decodifica(byte, *charset) : OMimeCharset::Decodifica(byte, std::nullopt);
  }
  for (auto& [k, v] : tabella)
    if (v.find("=?") != std::string::npos) v = DecodificaParole(v);
  return principale;
}

}  // namespace vel
