/*
 * Builds contacts from vCard text in one pass over logical lines. Righe joins the folded physical
 * lines, Analizza splits each at the first unquoted colon and writes the value into the open card.
 * The version found in a card is passed back to Righe, since folding depends on it, so it affects
 * only lines read after it. Addresses are collected apart and enter the card, ordered and without
 * duplicates, at END, which is also where the card joins the result.
 */
#include "mailstore/formati/OVCard.h"

#include <algorithm>

#include "core/OTesto.h"
#include "mailstore/mime/OMimeCharset.h"
#include "mailstore/mime/OMimeDecoder.h"

namespace vel {

namespace {

// A colon inside quotes belongs to a parameter: in TEL;X="a:b":12 the value is 12. With a quote
// left open there may be no match, and Analizza skips the line.
size_t IndiceDuePunti(std::string_view r) {
  bool virgolette = false;
  for (size_t i = 0; i < r.size(); ++i) {
    if (r[i] == '"') virgolette = !virgolette;
    else if (r[i] == ':' && !virgolette) return i;
  }
  return std::string_view::npos;
}

// The property's parameters that say how its value is written: "ENCODING=QUOTED-PRINTABLE" (or
// the bare "QUOTED-PRINTABLE" of 2.1) and "CHARSET=".
struct Codifica {
  bool QuotedPrintable = false;
  std::optional<std::string> Charset;
};

Codifica CodificaDi(const std::vector<std::string_view>& pezzi) {
  Codifica c;
  // Piece 0 is the property name. When a parameter is repeated, the last one wins.
  for (size_t i = 1; i < pezzi.size(); ++i) {
    std::string_view p = testo::Trim(pezzi[i]);
    auto valore = [&](std::string_view nome) -> std::optional<std::string_view> {
      if (!testo::IniziaIgnoraCase(p, nome)) return std::nullopt;
      std::string_view v = testo::Trim(p.substr(nome.size()));
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return v;
    };
    if (testo::UgualeIgnoraCase(p, "QUOTED-PRINTABLE")) c.QuotedPrintable = true;
    else if (auto v = valore("ENCODING=")) c.QuotedPrintable = testo::UgualeIgnoraCase(*v, "QUOTED-PRINTABLE");
    else if (auto v = valore("CHARSET="); v && !v->empty()) c.Charset = std::string(*v);
  }
  return c;
}

// Judges from the first physical line alone, because Prossima must know the encoding before it
// joins the others.
bool QuotedPrintable(std::string_view riga) {
  const size_t dp = IndiceDuePunti(riga);
  return dp != std::string_view::npos && CodificaDi(testo::Dividi(riga.substr(0, dp), ';')).QuotedPrintable;
}

// Logical lines, one at a time. A line that starts with a blank continues the one before: 2.1's
// folding (RFC 822) keeps that blank, later versions drop it. A quoted-printable value that ends
// in "=" goes on in the next line, whatever that starts with.
class Righe {
 public:
  explicit Righe(std::string_view t) {
    if (t.starts_with("\xEF\xBB\xBF")) t.remove_prefix(3);  // a byte-order mark
    fisiche_ = testo::Dividi(t, '\n');
  }
  bool Prossima(std::string& riga, bool versione21) {
    if (i_ >= fisiche_.size()) return false;
    riga.assign(Fisica(i_++));
    const bool qp = QuotedPrintable(riga);
    while (i_ < fisiche_.size()) {
      const std::string_view r = Fisica(i_);
      // Tested before the blank rule, so that a leading blank on the next line stays part of the
      // quoted-printable value.
      if (qp && !riga.empty() && riga.back() == '=') {
        riga += '\n';  // the decoder's soft line break
        riga += r;
      } else if (!r.empty() && (r[0] == ' ' || r[0] == '\t')) {
        // For "NOTE:ab" followed by a line of two blanks and "cd", 2.1 gives "ab  cd" and later
        // versions "ab cd".
        riga += versione21 ? r : r.substr(1);
      } else {
        break;
      }
      ++i_;
    }
    return true;
  }

 private:
  std::string_view Fisica(size_t i) const {
    std::string_view r = fisiche_[i];
    if (!r.empty() && r.back() == '\r') r.remove_suffix(1);
    return r;
  }
  std::vector<std::string_view> fisiche_;
  size_t i_ = 0;
};

// Turns \n and \N into a line feed and drops the backslash before any other character, so "a\,b"
// becomes "a,b". A lone backslash at the end is kept.
std::string Sfuggi(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      char n = v[++i];
      out += (n == 'n' || n == 'N') ? '\n' : n;
    } else {
      out += v[i];
    }
  }
  return out;
}

// Splits at semicolons before removing escapes, so an escaped one stays in its field: "A\;B;C"
// gives "A;B" and "C".
std::vector<std::string> Campi(std::string_view v) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= v.size(); ++i) {
    if (i < v.size() && v[i] == '\\') {
      ++i;
      continue;
    }
    if (i == v.size() || v[i] == ';') {
      out.emplace_back(testo::Trim(Sfuggi(v.substr(start, std::min(i, v.size()) - start))));
      start = i + 1;
    }
  }
  return out;
}

std::optional<int> Intero(std::string_view s) {
  // Nine characters at most keep the value below 1,000,000,000, so the sum below cannot overflow
  // an int.
  if (s.empty() || s.size() > 9) return std::nullopt;
  int v = 0;
  size_t i = 0;
  bool neg = s[0] == '-';
  if (neg || s[0] == '+') ++i;
  if (i == s.size()) return std::nullopt;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return neg ? -v : v;
}

struct Candidato {
  int pref;
  size_t ordine;
  std::string indirizzo;
};

}  // namespace

std::string OVCard::NomeDaMostrare() const {
  if (!NomeCompleto.empty()) return NomeCompleto;
  // Trim removes the blank left over when only one of the two names is present.
  std::string n(testo::Trim(Nome + " " + Cognome));
  if (!n.empty()) return n;
  return Organizzazione;
}

std::vector<OVCard> OVCard::Analizza(std::string_view t) {
  std::vector<OVCard> out;
  std::optional<OVCard> card;
  std::vector<Candidato> candidati;
  bool versione21 = false;
  Righe righe(t);
  for (std::string riga; righe.Prossima(riga, versione21);) {
    size_t dp = IndiceDuePunti(riga);
    if (dp == std::string::npos) continue;
    std::string_view nomeParte = std::string_view(riga).substr(0, dp), valore = std::string_view(riga).substr(dp + 1);
    auto pezzi = testo::Dividi(nomeParte, ';');
    std::string nome = testo::Maiuscolo(pezzi[0]);
    // Drops a group prefix: "item1.EMAIL" is read as "EMAIL".
    if (auto dot = nome.find('.'); dot != std::string::npos) nome.erase(0, dot + 1);
    if (nome == "BEGIN") {
      if (testo::UgualeIgnoraCase(testo::Trim(valore), "VCARD")) {
        // A card still open at this point is replaced, and its collected addresses go with it.
        card.emplace();
        candidati.clear();
        versione21 = false;
      }
      continue;
    }
    if (!card) continue;
    if (nome == "VERSION") versione21 = testo::Trim(valore) == "2.1";
    // The value's own bytes, as UTF-8 text, before its escapes and fields are read.
    std::string decodificato;
    if (const Codifica c = CodificaDi(pezzi); c.QuotedPrintable || c.Charset) {
      decodificato = OMimeCharset::Decodifica(
          c.QuotedPrintable ? OMimeDecoder::QuotedPrintable(valore) : std::string(valore), c.Charset);
      valore = decodificato;
    }
    if (nome == "END") {
      // Lowest number first; the stable sort keeps addresses of equal preference in the order of
      // the text.
      std::stable_sort(candidati.begin(), candidati.end(),
                       [](const Candidato& a, const Candidato& b) { return a.pref < b.pref; });
      for (auto& c : candidati) {
        // Since the list is already sorted, an address that differs only in case survives in its
        // most preferred spelling.
        bool doppio = std::any_of(card->Email.begin(), card->Email.end(),
                                  [&](const std::string& e) { return testo::UgualeIgnoraCase(e, c.indirizzo); });
        if (!doppio) card->Email.push_back(c.indirizzo);
      }
      out.push_back(std::move(*card));
      card.reset();
      continue;
    }
    if (nome == "FN") card->NomeCompleto = Sfuggi(valore);
    else if (nome == "N") {
      // The family name comes first, then the given name; further fields are ignored.
      auto c = Campi(valore);
      card->Cognome = c.size() > 0 ? c[0] : "";
      card->Nome = c.size() > 1 ? c[1] : "";
    } else if (nome == "NICKNAME") card->Soprannome = Sfuggi(valore);
    else if (nome == "ORG") {
      std::vector<std::string> pieni;
      // Empty units are left out so that joining adds no double blanks: "A;;B" becomes "A B".
      for (auto& c : Campi(valore))
        if (!c.empty()) pieni.push_back(c);
      card->Organizzazione = testo::Unisci(pieni, " ");
    } else if (nome == "NOTE") card->Note = Sfuggi(valore);
    else if (nome == "UID") card->Uid = Sfuggi(valore);
    else if (nome == "TEL") {
      std::string v = Sfuggi(valore);
      if (v.size() > 3 && testo::IniziaIgnoraCase(v, "tel:")) v.erase(0, 4);
      if (!v.empty()) card->Telefoni.push_back(v);
    } else if (nome == "EMAIL") {
      std::string v(testo::Trim(Sfuggi(valore)));
      if (v.size() > 6 && testo::IniziaIgnoraCase(v, "mailto:")) v.erase(0, 7);
      if (v.empty()) continue;
      // Addresses without a preference sort behind those with a lower number. PREF=n gives n,
      // while a bare PREF or a TYPE containing it counts as 1; an unreadable number changes
      // nothing.
      int pref = 100;
      for (size_t i = 1; i < pezzi.size(); ++i) {
        std::string p = testo::Maiuscolo(pezzi[i]);
        if (p.rfind("PREF=", 0) == 0) {
          if (auto n = Intero(std::string_view(p).substr(5))) pref = *n;
        } else if (p == "PREF" || (p.rfind("TYPE=", 0) == 0 && p.find("PREF") != std::string::npos)) {
          pref = 1;
        }
      }
      candidati.push_back({pref, candidati.size(), v});
    }
  }
  return out;
}

std::string OVCard::Testo() const {
  std::string s = "OVCard { NomeCompleto = " + NomeCompleto + ", Nome = " + Nome + ", Cognome = " + Cognome +
                  ", Soprannome = " + Soprannome + ", Organizzazione = " + Organizzazione + ", Note = " + Note +
                  ", Email = [" + testo::Unisci(Email, ", ") + "], Telefoni = [" + testo::Unisci(Telefoni, ", ") +
                  "], Uid = " + (Uid ? *Uid : "") + " }";
  return s;
}

}  // namespace vel
