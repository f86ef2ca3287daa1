/*
 * Turns a typed search text into an OMailQuery, writes a query back as text, and tests message
 * records against the conditions that are not words. Analizza cuts the text with Pezzi, peels a
 * leading minus and a "field:" prefix off each piece, then either sets a condition (folder,
 * account, dates, unread) or passes the rest to Termini for words. The groups in Gruppi must all
 * match, each through any one of its terms; quoted pieces may also leave a phrase to be checked
 * against the message text. Accetta looks only at flags, date and folder. Unreadable dates and
 * unclosed quotes become warnings in Avvisi, and the search goes on without them.
 */
#include "mailstore/archive/OMailQuery.h"

#include <unicode/unistr.h>

#include <algorithm>

#include "core/OTesto.h"
#include "core/OUtf8.h"
#include "mailstore/archive/OFolderName.h"
#include "mailstore/archive/OMailTable.h"
#include "mailstore/archive/OTokenizer.h"

namespace vel {

namespace {

// Takes a decoded code point, not a byte: 0x85 and 0xA0 also occur as continuation bytes inside
// UTF-8 letters, where they are no space.
bool Spazio(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Full case folding can change the length ("ß" becomes "ss"), so a position in the result does not
// fit the original text.
std::string Piega(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(s.size())));
  u.foldCase();
  std::string r;
  u.toUTF8String(r);
  return r;
}

// An empty `cosa` is found in any text, so an empty condition accepts everything.
bool ContieneSenzaCase(std::string_view dove, std::string_view cosa) {
  return Piega(dove).find(Piega(cosa)) != std::string::npos;
}

std::string Giorno(const ODataOraOffset& d) {
  ODataOra o = d.Orologio();
  char b[16];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", o.Anno(), o.Mese(), o.Giorno());
  return b;
}

}  // namespace

std::string OTermineQuery::ToString() const {
  std::string s;
  if (Campo) s = std::string(NomeCampo(*Campo)) + ":";
  s += Testo;
  if (Prefisso) s += "*";
  return s;
}

// Cuts at whitespace outside quotes and leaves the quotes in, since Analizza tells a quoted piece
// by them. A quote may open in mid-piece: oggetto:"nota spese" stays one piece.
std::vector<std::string> OMailQuery::Pezzi(std::string_view s, std::vector<std::string>& avvisi) {
  std::vector<std::string> r;
  std::string cur;
  bool dentro = false;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i;
    char32_t c = utf8::Decodifica(s, j);
    if (c == '"') {
      dentro = !dentro;
      cur += '"';
    } else if (!dentro && Spazio(c)) {
      if (!cur.empty()) r.push_back(std::move(cur));
      // A moved-from string has no specified content, so it is emptied before the next piece.
      cur.clear();
    } else {
      cur.append(s.substr(i, j - i));
    }
    i = j;
  }
  // The missing quote is added, so that "nota spese without its end is still treated as a quoted
  // piece.
  if (dentro) {
    avvisi.push_back("virgolette non chiuse");
    cur += '"';
  }
  if (!cur.empty()) r.push_back(std::move(cur));
  return r;
}

// Takes one pair off a text quoted at both ends; with a quote at one end only, every quote at
// either end goes. A lone quote gives an empty text.
std::string OMailQuery::TogliVirgolette(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return std::string(s.substr(1, s.size() - 2));
  if (s.empty() || (s.front() != '"' && s.back() != '"')) return std::string(s);
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return std::string(s);
}

// The words to look up for one piece, all with the field `campo`. Unquoted text holding "@" stays
// a single term instead of being split into words, and is never a prefix. The result may be empty,
// as for "*" alone.
std::vector<OTermineQuery> OMailQuery::Termini(std::string_view testo, std::optional<OMailField> campo,
                                               bool virgolette) {
  std::string t = TogliVirgolette(testo);
  std::vector<OTermineQuery> r;
  if (!virgolette && t.find('@') != std::string::npos) {
    std::string_view a = testo::Trim(t);
    while (!a.empty() && (a.front() == '<' || a.front() == '>')) a.remove_prefix(1);
    while (!a.empty() && (a.back() == '<' || a.back() == '>')) a.remove_suffix(1);
    std::string f = OTokenizer::Normalizza(a);
    if (utf8::LunghezzaUtf16(f) >= 2) r.push_back({f, false, campo});
    return r;
  }
  // Read before the stars are stripped. In quoted text they are stripped too, but make no prefix.
  bool prefisso = !virgolette && !t.empty() && t.back() == '*';
  while (!t.empty() && t.back() == '*') t.pop_back();
  std::vector<std::string> parole;
  // A prefix that is itself a stop word ("con*") still begins words the index holds.
  OTokenizer::Parole(t, parole, !virgolette && !prefisso, 2);
  // Stop words were let through for the sake of the last word, so the others are filtered here.
  // The last is taken out first, or "con*" would be lost.
  if (prefisso && !parole.empty()) {
    std::string ultima = std::move(parole.back());
    parole.pop_back();
    std::erase_if(parole, [](const std::string& p) { return OTokenizer::Vuota(p); });
    parole.push_back(std::move(ultima));
  }
  for (size_t i = 0; i < parole.size(); ++i) r.push_back({parole[i], prefisso && i + 1 == parole.size(), campo});
  return r;
}

// Tries each shape until one gives a day; 03/05/2024 is 3 May. The two shapes with "-" cannot both
// fit, as one wants four digits first and the other at most two. When none fits, a warning is left
// and no date returned.
std::optional<ODataOraOffset> OMailQuery::Data(std::string_view v, std::vector<std::string>& avvisi) {
  // d/M/yyyy, dd/MM/yyyy, yyyy-MM-dd, d-M-yyyy, d.M.yyyy
  auto cifre = [](std::string_view x, size_t min, size_t max, int& out) {
    if (x.size() < min || x.size() > max) return false;
    out = 0;
    for (char c : x) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    return true;
  };
  std::optional<ODataOra> giorno;
  auto prova = [&](char sep, bool annoPrima) {
    auto p = testo::Dividi(v, sep);
    if (p.size() != 3 || giorno) return;
    int g, m, a;
    bool ok = annoPrima ? (cifre(p[0], 4, 4, a) && cifre(p[1], 2, 2, m) && cifre(p[2], 2, 2, g))
                        : (cifre(p[0], 1, 2, g) && cifre(p[1], 1, 2, m) && cifre(p[2], 4, 4, a));
    if (ok) giorno = ODataOra::Da(a, m, g);
  };
  prova('/', false);
  prova('-', true);
  prova('-', false);
  prova('.', false);
  if (!giorno) {
    avvisi.push_back("data non valida: " + std::string(v) + " (usa gg/mm/aaaa)");
    return std::nullopt;
  }
  // The offset is asked for the day itself, not for now, since summer and winter offsets can
  // differ.
  return ODataOraOffset{giorno->Ticks, dataora::OffsetLocaleDaOrologioMinuti(giorno->Ticks)};
}

OMailQuery OMailQuery::Analizza(std::string_view testo, const Sinonimi& sinonimi) {
  // The word is lowered before the lookup, so the keys of `sinonimi` must be in lower case.
  auto italiano = [&sinonimi](std::string parola) {
    if (sinonimi.empty()) return parola;
    auto it = sinonimi.find(utf8::MinuscoloInvariante(parola));
    return it == sinonimi.end() ? parola : it->second;
  };
  OMailQuery q;
  if (testo::Trim(testo).empty()) return q;
  auto pezzi = Pezzi(testo, q.Avvisi);
  bool oppure = false;
  for (const std::string& pezzoIntero : pezzi) {
    if (pezzoIntero == "OR") {
      // An OR with no group before it is ignored, which guarantees that Gruppi.back() exists when
      // a later term joins it. "fattura OR ricevuta saldo" gives the groups (fattura OR ricevuta)
      // and saldo.
      if (!q.Gruppi.empty()) oppure = true;
      continue;
    }
    bool orQui = oppure;
    // An OR reaches only the piece right after it, whatever becomes of that piece.
    oppure = false;
    std::string_view pezzo = pezzoIntero;
    bool negato = false;
    if (utf8::LunghezzaUtf16(pezzo) > 1 && pezzo[0] == '-') {
      negato = true;
      pezzo.remove_prefix(1);
    }
    std::optional<OMailField> campo;
    std::string_view termine = pezzo;
    size_t k = pezzo.find(':');
    // A quoted piece has no prefix, so a colon inside the quotes is plain text. An unknown prefix
    // leaves `termine` as the whole piece, colon included.
    if (k != std::string_view::npos && k > 0 && pezzo[0] != '"') {
      std::string pre = italiano(testo::Minuscolo(pezzo.substr(0, k)));
      std::string_view val = pezzo.substr(k + 1);
      std::string valore = TogliVirgolette(val);
      // Only these two prefixes take keywords as values; elsewhere the value is the user's own
      // text and must not be translated.
      if (pre == "non" || pre == "ha") valore = italiano(valore);
      bool campoPre = true;
      if (pre == "da") campo = OMailField::Mittente;
      else if (pre == "a") campo = OMailField::Destinatari;
      else if (pre == "oggetto") campo = OMailField::Oggetto;
      else if (pre == "testo" || pre == "corpo") campo = OMailField::Corpo;
      else campoPre = false;
      if (campoPre) {
        if (val.empty()) {
          q.Avvisi.push_back(pre + ": senza valore");
          continue;
        }
        termine = val;
      } else if (pre == "cartella") {
        q.Cartella = valore;
        continue;
      } else if (pre == "account") {
        q.Account = valore;
        continue;
      } else if (pre == "dopo") {
        q.Dopo = Data(valore, q.Avvisi);
        continue;
      } else if (pre == "prima") {
        auto d = Data(valore, q.Avvisi);
        // Moves the limit to the last tick of the day, so that prima:03/05/2024 still accepts
        // messages of 3 May.
        if (d) d->Ticks += kTicksPerGiorno - 1;
        q.Prima = d;
        continue;
      } else if (pre == "non" &&
                 (testo::UgualeIgnoraCase(valore, "letto") || testo::UgualeIgnoraCase(valore, "letti"))) {
        q.NonLetto = true;
        continue;
      } else if (pre == "ha" &&
                 (testo::UgualeIgnoraCase(valore, "allegato") || testo::UgualeIgnoraCase(valore, "allegati"))) {
        // Unlike non:letto, this becomes an ordinary term, answered by the index and not by
        // Accetta.
        q.Gruppi.push_back({OTermineQuery{"allegato", false, OMailField::Corpo}});
        continue;
      }
    }
    bool virgolette = utf8::LunghezzaUtf16(termine) > 1 && termine[0] == '"';
    auto termini = Termini(termine, campo, virgolette);
    auto vuote = OTokenizer::Vuote();
    // A quoted piece's words as the phrase check splits texts: stop words and single letters kept.
    std::vector<std::string> frase;
    if (virgolette && !negato) OTokenizer::Parole(TogliVirgolette(termine), frase, false, 1);
    // True also when `termini` is empty: a quoted single letter gives no term, yet still becomes a
    // phrase below.
    const bool soloVuote =
        std::all_of(termini.begin(), termini.end(), [&](const OTermineQuery& t) { return vuote->count(t.Testo) > 0; });
    bool aFrase = false;
    // Without a field, two words or more make a phrase; with one, only a piece that has nothing
    // but stop words does.
    if (!frase.empty() && (soloVuote || (!campo && frase.size() >= 2))) {
      if (!campo) {
        q.Frasi.push_back(frase);
        aFrase = true;
      } else if (*campo == OMailField::Oggetto || *campo == OMailField::Corpo) {
        q.FrasiNelCampo.push_back({*campo, frase});
        aFrase = true;
      }
    }
    if (termini.empty()) continue;
    if (negato) {
      for (auto& t : termini) q.Esclusi.push_back(std::move(t));
      continue;
    }
    if (orQui && termini.size() == 1) {
      q.Gruppi.back().push_back(std::move(termini[0]));
      continue;
    }
    // The index holds no stop words of subjects and bodies: in a quoted piece of several words
    // they are left to the phrase check instead of becoming groups nothing could satisfy.
    bool salta = virgolette && (termini.size() >= 2 || aFrase);
    for (auto& t : termini) {
      // With "di" a stop word, "nota di spese" in quotes gives the groups nota and spese, while
      // the phrase keeps all three words.
      if (salta && vuote->count(t.Testo)) continue;
      q.Gruppi.push_back({std::move(t)});
    }
  }
  return q;
}

// Parts come out by kind, not as typed: "-bozza fattura prima:03/05/2024" gives "fattura -bozza
// prima:2024-05-03". Analizza gives parentheses no meaning, so a text with an OR group need not
// read back as the same query.
std::string OMailQuery::ToString() const {
  std::vector<std::string> parti;
  for (const auto& g : Gruppi) {
    if (g.size() == 1) {
      parti.push_back(g[0].ToString());
    } else {
      std::string s = "(";
      for (size_t i = 0; i < g.size(); ++i) s += (i ? " OR " : "") + g[i].ToString();
      parti.push_back(s + ")");
    }
  }
  for (const auto& e : Esclusi) parti.push_back("-" + e.ToString());
  auto frase = [](const std::vector<std::string>& f) {
    std::string s = "\"";
    for (size_t i = 0; i < f.size(); ++i) s += (i ? " " : "") + f[i];
    return s + "\"";
  };
  for (const auto& f : Frasi) parti.push_back(frase(f));
  for (const auto& f : FrasiNelCampo) parti.push_back(std::string(NomeCampo(f.Campo)) + ":" + frase(f.Parole));
  if (Cartella) parti.push_back("cartella:" + *Cartella);
  if (Account) parti.push_back("account:" + *Account);
  if (Dopo) parti.push_back("dopo:" + Giorno(*Dopo));
  if (Prima) parti.push_back("prima:" + Giorno(*Prima));
  if (NonLetto) parti.push_back("non:letto");
  return testo::Unisci(parti, " ");
}

// The fields are dropped: a caller that must honour them needs FrasiNelCampo itself.
std::vector<std::vector<std::string>> OMailQuery::TutteLeFrasi() const {
  auto r = Frasi;
  for (const auto& f : FrasiNelCampo) r.push_back(f.Parole);
  return r;
}

namespace {

// One test for both record types, which need only Flag, Data and Cartella members. The folder,
// which costs case folding, is looked at last and only if the query asks for it.
template <class R>
bool AccettaCampi(const OMailQuery& q, const R& r) {
  return q.AccettaStato(r.Flag, r.Data) && (!q.FiltraCartella() || q.AccettaCartella(r.Cartella));
}

}  // namespace

// Both date limits are inclusive, and a message without a date fails either of them.
bool OMailQuery::AccettaStato(OMailFlags flag, const std::optional<ODataOraOffset>& data) const {
  if (NonLetto && Ha(flag, OMailFlags::Letto)) return false;
  if (Dopo && (!data || *data < *Dopo)) return false;
  if (Prima && (!data || *data > *Prima)) return false;
  return true;
}

// For "lavoro/archivio/fatture" the account condition is sought in "lavoro" and the folder
// condition in "fatture"; the middle part counts for neither. A path without "/" serves as both.
bool OMailQuery::AccettaCartella(std::string_view cartella) const {
  if (Account) {
    std::string_view primo = cartella.substr(0, cartella.find('/'));
    if (!ContieneSenzaCase(primo, *Account)) return false;
  }
  if (Cartella) {
    size_t k = cartella.rfind('/');
    std::string ultimo(k == std::string_view::npos ? cartella : cartella.substr(k + 1));
    std::string nome = ultimo.empty() ? "" : OFolderName::FromFs(ultimo);
    if (!ContieneSenzaCase(nome, *Cartella)) return false;
  }
  return true;
}

bool OMailQuery::Accetta(const OMailRecord& r) const { return AccettaCampi(*this, r); }
bool OMailQuery::Accetta(const OMailFissi& r) const { return AccettaCampi(*this, r); }

}  // namespace vel
