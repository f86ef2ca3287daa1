/*
 * Judges whether a received message's sender is doubtful, and finds the word in a text that speaks
 * of an attachment. The sender check reads the authentication results, then compares display name,
 * address and domain with an OMailNoti that Aggiungi has filled beforehand. Both sides go through
 * the same normalisation, or the lookups would miss. Lookalike domains are found by a reduced
 * spelling first and a bounded edit distance second; Differenze separately lists the characters in
 * which two domains differ.
 */
#include "mailstore/mime/OMailControlli.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "core/OTesto.h"
#include "core/OUtf8.h"

namespace vel {

namespace {

// Lower case, because CitaAllegato searches a lower-cased line. The first entry found in a line
// wins, so "in allegato" has to stand before the stem "allegat" to be reported whole.
constexpr std::array<std::string_view, 29> kParole = {
    "in allegato", "allegat", "allego",    "alleghiamo", "allegando",    "allegher",       "attach",   "enclosed",
    "adjunt",      "anexo",   "anexado",   "ci-joint",   "pièce jointe", "pièces jointes", "je joins", "en pj",
    "anbei",       "anhang",  "angehängt", "anhänge",    "вложени",      "вложен",         "прикреп",  "прилага",
    "添付",        "附件",    "附上",      "随附",       "مرفق"};

// Labels that join the suffix when a two-letter label follows: shop.co.uk splits into shop and
// co.uk, not co and uk.
constexpr std::array<std::string_view, 7> kSecondoLivello = {"com", "net", "org", "gov", "edu", "co", "ac"};

bool Spazio(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || u_isUWhiteSpace(UChar32(c));
}
bool Lettera(char32_t c) { return u_isalpha(UChar32(c)); }
bool CifraDecimale(char32_t c) { return u_isdigit(UChar32(c)); }
bool Parola(char32_t c) {
  return c == '_' || u_isalnum(UChar32(c)) || u_charType(UChar32(c)) == U_NON_SPACING_MARK ||
         u_charType(UChar32(c)) == U_CONNECTOR_PUNCTUATION;
}
bool AsciiLettera(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Maps code point to code point, so positions stay the same; CitaAllegato finds a word in the
// lower-cased line and cuts it from the original.
std::u32string Minuscolo(std::u32string s) {
  for (char32_t& c : s) c = char32_t(u_tolower(UChar32(c)));
  return s;
}

std::string MinuscoloTesto(std::string_view s) { return utf8::DaCodePoint(Minuscolo(utf8::ACodePoint(s))); }

bool UgualeSenzaCase(std::string_view a, std::string_view b) { return MinuscoloTesto(a) == MinuscoloTesto(b); }

// "\b(dmarc|spf|dkim)\s*=\s*([a-z]+)", case ignored: every match in order.
std::vector<std::pair<std::string, std::string>> Autenticazioni(std::string_view valore) {
  std::vector<std::pair<std::string, std::string>> r;
  const std::u32string t = utf8::ACodePoint(valore);
  static constexpr std::array<std::u32string_view, 3> metodi = {U"dmarc", U"spf", U"dkim"};
  size_t i = 0;
  while (i < t.size()) {
    bool trovata = false;
    if (i == 0 || !Parola(t[i - 1])) {
      for (auto m : metodi) {
        if (i + m.size() > t.size()) continue;
        bool uguale = true;
        for (size_t k = 0; k < m.size() && uguale; ++k) uguale = char32_t(u_tolower(UChar32(t[i + k]))) == m[k];
        if (!uguale) continue;
        size_t j = i + m.size();
        while (j < t.size() && Spazio(t[j])) ++j;
        if (j >= t.size() || t[j] != '=') continue;
        ++j;
        while (j < t.size() && Spazio(t[j])) ++j;
        size_t k = j;
        while (k < t.size() && AsciiLettera(t[k])) ++k;
        if (k == j) continue;
        std::string esito;
        for (size_t q = j; q < k; ++q) esito += char(testo::MinuscoloAscii(char(t[q])));
        r.emplace_back(utf8::DaCodePoint(m), std::move(esito));
        i = k;
        trovata = true;
        break;
      }
    }
    if (!trovata) ++i;
  }
  return r;
}

bool Escluso(char32_t c) { return Spazio(c) || c == '<' || c == '>' || c == '"' || c == '\'' || c == '@'; }

// "[^\s<>"'@]+@[^\s<>"'@]+\.[a-z]{2,}", case ignored: every match in order.
std::vector<std::string> IndirizziNelNome(std::string_view nome) {
  std::vector<std::string> r;
  const std::u32string t = utf8::ACodePoint(nome);
  size_t s = 0;
  while (s < t.size()) {
    if (Escluso(t[s])) {
      ++s;
      continue;
    }
    size_t e = s;
    while (e < t.size() && !Escluso(t[e])) ++e;
    if (e >= t.size() || t[e] != '@') {
      s = e + 1;
      continue;
    }
    size_t f = e + 1;
    while (f < t.size() && !Escluso(t[f])) ++f;
    // The longest second run that still leaves a dot and two letters.
    size_t fine = 0;
    for (size_t k = f; k-- > e + 2;) {
      if (t[k] != '.') continue;
      size_t l = k + 1;
      while (l < f && AsciiLettera(t[l])) ++l;
      if (l - (k + 1) >= 2) {
        fine = l;
        break;
      }
    }
    if (fine == 0) {
      s = e + 1;
      continue;
    }
    r.push_back(utf8::DaCodePoint(t.substr(s, fine - s)));
    s = fine;
  }
  return r;
}

// Drops subdomains and returns the main label with its suffix: mail.shop.co.uk gives shop and
// co.uk. With fewer than two labels the whole text comes back with an empty suffix.
std::pair<std::string, std::string> Parti(std::string_view dominio) {
  std::vector<std::string_view> l;
  for (auto p : testo::Dividi(dominio, '.'))
    if (!p.empty()) l.push_back(p);
  if (l.size() < 2) return {std::string(dominio), ""};
  const size_t n = l.size();
  if (n >= 3 && utf8::LunghezzaUtf16(l[n - 1]) == 2 && utf8::LunghezzaUtf16(l[n - 2]) <= 3 &&
      std::find(kSecondoLivello.begin(), kSecondoLivello.end(), l[n - 2]) != kSecondoLivello.end())
    return {std::string(l[n - 3]), std::string(l[n - 2]) + "." + std::string(l[n - 1])};
  return {std::string(l[n - 2]), std::string(l[n - 1])};
}

// Brings lookalike spellings to one form, meant only for comparison: rnodello and modello both
// give modello, and i, 1 and l all end as l. Hyphens go last, so "r-n" does not turn into "m".
std::string Scheletro(std::string s) {
  s = testo::Sostituisci(s, "rn", "m");
  s = testo::Sostituisci(s, "vv", "w");
  s = testo::Sostituisci(s, "0", "o");
  s = testo::Sostituisci(s, "1", "l");
  s = testo::Sostituisci(s, "i", "l");
  s = testo::Sostituisci(s, "5", "s");
  s.erase(std::remove(s.begin(), s.end(), '-'), s.end());
  return s;
}

// Levenshtein distance, or limite + 1 when it is larger (a band around the diagonal suffices).
size_t Distanza(const std::u32string& a, const std::u32string& b, size_t limite) {
  const size_t n = a.size(), m = b.size();
  if ((n > m ? n - m : m - n) > limite) return limite + 1;
  const size_t inf = limite + 1;
  std::vector<size_t> prec(m + 1), cur(m + 1);
  for (size_t j = 0; j <= m; ++j) prec[j] = std::min(j, inf);
  for (size_t i = 1; i <= n; ++i) {
    const size_t da = i > limite ? i - limite : 1, a_ = std::min(m, i + limite);
    // The swap leaves values from two rows back in cur; without this refill the band's edges would
    // read them. Cells outside the band cost more than limite anyway.
    std::fill(cur.begin(), cur.end(), inf);
    cur[0] = std::min(i, inf);
    size_t minimo = cur[0];
    for (size_t j = da; j <= a_; ++j) {
      size_t v = prec[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      v = std::min({v, prec[j] + 1, cur[j - 1] + 1});
      cur[j] = std::min(v, inf);
      minimo = std::min(minimo, cur[j]);
    }
    // The minimum of a row never falls in later rows, so once it reaches inf the result cannot be
    // smaller.
    if (minimo >= inf) return inf;
    std::swap(prec, cur);
  }
  return std::min(prec[m], inf);
}

std::u32string TrimFine(std::u32string s) {
  while (!s.empty() && Spazio(s.back())) s.pop_back();
  return s;
}

}  // namespace

std::string OMailAvvisoMittente::ToString() const {
  // Indexed by the value of Motivo, so the order must follow OMailSospetto.
  static constexpr std::array<std::string_view, 4> nomi = {"AutenticazioneFallita", "NomeConAltroIndirizzo",
                                                           "NomeDiUnContatto", "DominioSimile"};
  return "OMailAvvisoMittente { Motivo = " + std::string(nomi[size_t(Motivo)]) + ", Dettaglio = " + Dettaglio + " }";
}

// Removes quotes, lowers case and makes each run of blanks one space. A blank is written only
// before the next kept character, so none is left at the end. Stored and looked-up names must both
// pass through here.
std::string OMailControlli::NomeNormale(std::string_view nome) {
  std::u32string t = Minuscolo(utf8::ACodePoint(testo::Trim(nome)));
  std::u32string r;
  bool bianco = false;
  for (char32_t c : t) {
    if (c == '"' || c == '\'') continue;
    if (Spazio(c)) {
      bianco = true;
      continue;
    }
    if (bianco && !r.empty()) r += U' ';
    bianco = false;
    r += c;
  }
  return utf8::DaCodePoint(r);
}

std::string OMailControlli::Dominio(std::string_view indirizzo) {
  size_t at = indirizzo.rfind('@');
  std::string_view d = at == std::string_view::npos ? indirizzo : indirizzo.substr(at + 1);
  d = testo::Trim(d);
  while (!d.empty() && d.back() == '.') d.remove_suffix(1);
  return MinuscoloTesto(d);
}

void OMailNoti::Aggiungi(std::string_view nome, std::string_view indirizzo) {
  if (indirizzo.size() <= 2 || indirizzo.find('@') == std::string_view::npos) return;
  Indirizzi.insert(MinuscoloTesto(indirizzo));
  std::string d = OMailControlli::Dominio(indirizzo);
  // The set drops duplicates while Domini keeps the order of arrival, which decides the domain
  // DominioImitato reports if several fit.
  if (dominiVisti_.insert(d).second) Domini.push_back(d);
  std::string n = OMailControlli::NomeNormale(nome);
  // A name under five UTF-16 units, such as "Anna", or one holding an @ is not recorded. For a
  // repeated name emplace keeps the first address.
  if (utf8::LunghezzaUtf16(n) >= 5 && n.find('@') == std::string::npos) Nomi.emplace(n, std::string(indirizzo));
}

std::optional<std::string> OMailNoti::IndirizzoDi(std::string_view nomeNormale) const {
  auto it = Nomi.find(std::string(nomeNormale));
  if (it == Nomi.end()) return std::nullopt;
  return it->second;
}

bool OMailNoti::ConosceIndirizzo(std::string_view indirizzo) const {
  return Indirizzi.count(MinuscoloTesto(indirizzo)) > 0;
}

bool OMailNoti::ConosceDominio(std::string_view dominio) const {
  const std::string d = MinuscoloTesto(dominio);
  return std::any_of(Domini.begin(), Domini.end(), [&](const std::string& x) { return MinuscoloTesto(x) == d; });
}

// Comparisons are exact, so dominio must be normalised as Dominio does it. The first entry that
// fits is returned, not the closest.
std::optional<std::string> OMailControlli::DominioImitato(std::string_view dominio,
                                                          const std::vector<std::string>& noti) {
  auto [l, s] = Parti(dominio);
  const std::u32string l32 = utf8::ACodePoint(l);
  if (l32.size() < 4) return std::nullopt;
  const std::string schL = Scheletro(l);
  for (const std::string& k : noti) {
    if (k == dominio) continue;
    // The dot separates a true subdomain, mail.shop.com under shop.com, from myshop.com. The next
    // test covers the reverse case.
    if (dominio.size() > k.size() && dominio.ends_with(k) && dominio[dominio.size() - k.size() - 1] == '.') continue;
    if (k.size() > dominio.size() && std::string_view(k).ends_with(dominio) && k[k.size() - dominio.size() - 1] == '.')
      continue;
    auto [l2, s2] = Parti(k);
    const std::u32string l2_32 = utf8::ACodePoint(l2);
    // Suffixes must agree: shop.net is not held to imitate shop.com.
    if (s2 != s || l2_32.size() < 4 || l2 == l) continue;
    if (Scheletro(l2) == schL) return k;
    const size_t n = l2_32.size();
    // Four characters allow no change, five to eight one, longer labels two. Against bottega (7),
    // botega has distance 1 and is reported; botetga has 2 and is not.
    const size_t concesso = n == 4 ? 0 : n <= 8 ? 1 : 2;
    if (concesso != 0 && Distanza(l2_32, l32, concesso) <= concesso) return k;
  }
  return std::nullopt;
}

std::vector<OMailDifferenza> OMailControlli::Differenze(std::string_view scritto, std::string_view noto) {
  const std::u32string a = utf8::ACodePoint(scritto), b = utf8::ACodePoint(noto);
  std::vector<OMailDifferenza> out;
  // Bounds the table at 256 by 256 cells. An empty result means no difference or a text too long.
  if (a.size() > 255 || b.size() > 255) return out;
  auto uguali = [&](size_t i, size_t j) { return u_tolower(UChar32(a[i])) == u_tolower(UChar32(b[j])); };
  // d[i][j]: changes between the first i written and the first j known characters.
  const size_t n = a.size(), m = b.size();
  std::vector<uint16_t> d((n + 1) * (m + 1));
  auto D = [&](size_t i, size_t j) -> uint16_t& { return d[i * (m + 1) + j]; };
  for (size_t i = 0; i <= n; ++i) D(i, 0) = uint16_t(i);
  for (size_t j = 0; j <= m; ++j) D(0, j) = uint16_t(j);
  for (size_t i = 1; i <= n; ++i)
    for (size_t j = 1; j <= m; ++j)
      D(i, j) = std::min({uint16_t(D(i - 1, j - 1) + (uguali(i - 1, j - 1) ? 0 : 1)), uint16_t(D(i - 1, j) + 1),
                          uint16_t(D(i, j - 1) + 1)});
  // Walked back from the end, one step per character (an empty step where both agree).
  std::vector<OMailDifferenza> passi;
  // On equal cost the diagonal step wins, so a replacement is preferred. At j == 0 the second
  // branch holds, which keeps the last one from taking j below zero.
  for (size_t i = n, j = m; i > 0 || j > 0;) {
    if (i > 0 && j > 0 && D(i, j) == D(i - 1, j - 1) + (uguali(i - 1, j - 1) ? 0 : 1)) {
      --i, --j;
      passi.push_back(uguali(i, j) ? OMailDifferenza{}
                                   : OMailDifferenza{std::u32string(1, a[i]), std::u32string(1, b[j])});
    } else if (i > 0 && D(i, j) == D(i - 1, j) + 1) {
      --i;
      passi.push_back({std::u32string(1, a[i]), {}});
    } else {
      --j;
      passi.push_back({{}, std::u32string(1, b[j])});
    }
  }
  std::reverse(passi.begin(), passi.end());
  // Changes side by side where one adds or loses a character read as one ("rn" for "m").
  bool attaccato = false;
  // For rnodello against modello the steps "r removed" and "n for m" merge into "rn" for "m".
  // Plain replacements side by side stay separate entries.
  for (auto& x : passi) {
    if (x.Scritto.empty() && x.Noto.empty()) {
      attaccato = false;
      continue;
    }
    const bool lunghezzaDiversa =
        x.Scritto.empty() || x.Noto.empty() || (!out.empty() && (out.back().Scritto.size() != out.back().Noto.size()));
    if (attaccato && lunghezzaDiversa) {
      out.back().Scritto += x.Scritto;
      out.back().Noto += x.Noto;
    } else {
      out.push_back(std::move(x));
    }
    attaccato = true;
  }
  return out;
}

std::vector<OMailAvvisoMittente> OMailControlli::ControllaMittente(const OMailMessage& m, const OMailNoti& noti) {
  std::vector<OMailAvvisoMittente> r;
  if (m.Radice) {
    if (auto ar = m.Radice->Intestazioni.Valore("Authentication-Results")) {
      std::optional<std::string> dmarc, spf, dkim;
      for (auto& [metodo, esito] : Autenticazioni(*ar)) {
        // The first dmarc and spf results count; for dkim a single pass outweighs the other
        // results.
        if (metodo == "dmarc") {
          if (!dmarc) dmarc = esito;
        } else if (metodo == "spf") {
          if (!spf) spf = esito;
        } else if (!dkim || esito == "pass") {
          dkim = esito;
        }
      }
      // A dmarc result decides alone. Without one, spf=fail gives a warning only when dkim is
      // missing, fail or none.
      if (dmarc) {
        if (*dmarc == "fail") r.push_back({OMailSospetto::AutenticazioneFallita, "dmarc=fail"});
      } else if (spf == "fail" && (!dkim || *dkim == "fail" || *dkim == "none")) {
        r.push_back({OMailSospetto::AutenticazioneFallita, "spf=fail" + (dkim ? " · dkim=" + *dkim : std::string())});
      }
    }
  }
  if (!m.Da || m.Da->Indirizzo.empty()) return r;
  const OMailAddress& da = *m.Da;
  bool nelNome = false;
  // Reports the first address in the display name that is not the sender's own, and then skips the
  // contact check.
  for (const std::string& x : IndirizziNelNome(da.Nome)) {
    if (!UgualeSenzaCase(x, da.Indirizzo)) {
      r.push_back({OMailSospetto::NomeConAltroIndirizzo, x});
      nelNome = true;
      break;
    }
  }
  // A known address may carry any name; an unknown one with a recorded name is reported with that
  // name's first address.
  if (!nelNome && !noti.ConosceIndirizzo(da.Indirizzo)) {
    if (auto solito = noti.IndirizzoDi(NomeNormale(da.Nome))) r.push_back({OMailSospetto::NomeDiUnContatto, *solito});
  }
  const std::string dominio = Dominio(da.Indirizzo);
  // Known domains stop here, or two that resemble each other would be reported as imitations.
  if (noti.ConosceDominio(dominio)) return r;
  if (auto k = DominioImitato(dominio, noti.Domini)) r.push_back({OMailSospetto::DominioSimile, *k});
  return r;
}

std::optional<std::string> OMailControlli::CitaAllegato(std::string_view testoIn) {
  const std::string t = testo::Sostituisci(testoIn, "\r\n", "\n");
  static const auto parole = [] {
    std::vector<std::u32string> v;
    for (auto p : kParole) v.push_back(utf8::ACodePoint(p));
    return v;
  }();
  for (auto rigaV : testo::Dividi(t, '\n')) {
    const std::u32string riga = TrimFine(utf8::ACodePoint(rigaV));
    // Ends the whole search at a signature mark or a line of dashes. TrimFine has already
    // shortened "-- " to "--".
    if (riga == U"--" || riga.starts_with(U"----------")) return std::nullopt;
    size_t primo = 0;
    while (primo < riga.size() && Spazio(riga[primo])) ++primo;
    if (primo < riga.size() && riga[primo] == '>') continue;
    const std::u32string bassa = Minuscolo(riga);
    for (const std::u32string& k : parole) {
      const char32_t c0 = k[0];
      // Entries in CJK or Arabic script match anywhere, as words there can be joined without a
      // blank. The others must begin a word: "reattach" does not count as "attach".
      const bool sempre = !Lettera(c0) || c0 > 0x2E7F || (c0 >= 0x0600 && c0 <= 0x06FF);
      for (size_t p = bassa.find(k); p != std::u32string::npos; p = bassa.find(k, p + 1)) {
        if (!(sempre || p == 0 || (!Lettera(bassa[p - 1]) && !CifraDecimale(bassa[p - 1])))) continue;
        size_t fine = p + k.size();
        // Takes in the word's ending, so the stem "allegat" returns "Allegati" as typed. CJK
        // entries are returned without extension.
        if (c0 <= 0x2E7F)
          while (fine < riga.size() && (riga[fine] < 128 ? AsciiLettera(riga[fine]) : Lettera(riga[fine]))) ++fine;
        return utf8::DaCodePoint(riga.substr(p, fine - p));
      }
    }
  }
  return std::nullopt;
}

}  // namespace vel
