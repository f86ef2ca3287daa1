#include "mailstore/mime/OMailAddress.h"

#include "core/OTesto.h"
#include "mailstore/mime/OMimeHeaders.h"

namespace vel {

namespace {

// Just past the encoded word that starts at s[i] as an atom (at the start, or after a blank or a
// special), else i. What its encoded text holds (a comma, a quote, a bracket) neither splits nor
// encloses anything: the name is decoded only once the list is split.
inline size_t DopoParola(std::string_view s, size_t i) {
  if (s[i] != '=' || i + 1 >= s.size() || s[i + 1] != '?') return i;
  if (i > 0 && !testo::IsSpazio(s[i - 1]) && std::string_view("(),:;<>").find(s[i - 1]) == std::string_view::npos)
    return i;
  const size_t fine = OMimeHeaders::FineParola(s, i);
  return fine == std::string_view::npos ? i : fine;
}

// Each address between commas outside quotes, angle brackets and comments, in order.
template <typename F>
void PerOgniPezzo(std::string_view s, F&& f) {
  bool virgolette = false;
  int angoli = 0, parentesi = 0;
  size_t inizio = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (virgolette && c == '\\' && i + 1 < s.size()) {
      ++i;
      continue;
    }
    if (c == '"') {
      virgolette = !virgolette;
      continue;
    }
    if (virgolette) continue;
    if (size_t dopo = DopoParola(s, i); dopo != i) {
      i = dopo - 1;
      continue;
    }
    if (c == '<') ++angoli;
    else if (c == '>' && angoli > 0) --angoli;
    else if (c == '(') ++parentesi;
    else if (c == ')' && parentesi > 0) --parentesi;
    else if (c == ',' && angoli == 0 && parentesi == 0) {
      f(s.substr(inizio, i - inizio));
      inizio = i + 1;
    }
  }
  f(s.substr(inizio));
}

// First positions of ':' and '<' outside double quotes and encoded words, in one walk.
void IndiciFuori(std::string_view s, size_t& duePunti, size_t& angolo) {
  duePunti = angolo = std::string_view::npos;
  bool virgolette = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (virgolette && s[i] == '\\') {
      ++i;
      continue;
    }
    if (s[i] == '"') virgolette = !virgolette;
    else if (virgolette) continue;
    else if (size_t dopo = DopoParola(s, i); dopo != i) i = dopo - 1;
    else if (s[i] == ':' && duePunti == std::string_view::npos) duePunti = i;
    else if (s[i] == '<') {
      angolo = i;
      return;
    }
  }
}

// First position of c outside double quotes and encoded words.
size_t IndiceFuori(std::string_view s, char c) {
  bool virgolette = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (virgolette && s[i] == '\\') {
      ++i;
      continue;
    }
    if (s[i] == '"') virgolette = !virgolette;
    else if (virgolette) continue;
    else if (size_t dopo = DopoParola(s, i); dopo != i) i = dopo - 1;
    else if (s[i] == c) return i;
  }
  return std::string_view::npos;
}

// `lt`: where IndiceFuori(pezzo, '<') is.
std::optional<OMailAddress> Una(std::string_view pezzo, size_t lt) {
  std::string_view indirizzo, nome;
  if (lt != std::string_view::npos) {
    size_t gt = pezzo.find('>', lt + 1);
    indirizzo = pezzo.substr(lt + 1, gt == std::string_view::npos ? std::string_view::npos : gt - lt - 1);
    nome = pezzo.substr(0, lt);
  } else {
    size_t ap = IndiceFuori(pezzo, '(');
    if (ap != std::string_view::npos) {
      indirizzo = pezzo.substr(0, ap);
      size_t cp = pezzo.rfind(')');
      nome = cp != std::string_view::npos && cp > ap ? pezzo.substr(ap + 1, cp - ap - 1) : pezzo.substr(ap + 1);
    } else {
      indirizzo = pezzo;
    }
  }
  indirizzo = testo::Trim(indirizzo);
  if (!indirizzo.empty() && (indirizzo.front() == '"' || indirizzo.back() == '"')) {
    while (!indirizzo.empty() && indirizzo.front() == '"') indirizzo.remove_prefix(1);
    while (!indirizzo.empty() && indirizzo.back() == '"') indirizzo.remove_suffix(1);
    indirizzo = testo::Trim(indirizzo);
  }
  if (indirizzo.empty()) return std::nullopt;
  std::string n = OMimeHeaders::TogliVirgolette(testo::Trim(nome));
  if (n.find("=?") != std::string::npos) n = OMimeHeaders::DecodificaParole(n);
  testo::TrimSulPosto(n);
  if (testo::UgualeIgnoraCase(n, indirizzo)) n.clear();
  return OMailAddress(std::move(n), std::string(indirizzo));
}

}  // namespace

std::vector<OMailAddress> OMailAddress::Elenco(std::optional<std::string_view> valore) {
  std::vector<OMailAddress> r;
  if (!valore || testo::Trim(*valore).empty()) return r;
  PerOgniPezzo(*valore, [&](std::string_view pezzo) {
    pezzo = testo::Trim(pezzo);
    size_t dp, lt;
    IndiciFuori(pezzo, dp, lt);
    const bool gruppo = dp != std::string_view::npos && (lt == std::string_view::npos || dp < lt) &&
                        pezzo.substr(0, dp).find('@') == std::string_view::npos;
    if (gruppo) pezzo = testo::Trim(pezzo.substr(dp + 1));
    while (!pezzo.empty() && pezzo.back() == ';') pezzo.remove_suffix(1);
    pezzo = testo::Trim(pezzo);
    if (pezzo.empty()) return;
    // Without a group name only blanks and ";" left the end, which no encoded word ends in: the
    // bracket found stays where it was, unless it was cut off.
    if (gruppo) lt = IndiceFuori(pezzo, '<');
    else if (lt >= pezzo.size()) lt = std::string_view::npos;
    if (auto a = Una(pezzo, lt)) r.push_back(std::move(*a));
  });
  return r;
}

std::optional<OMailAddress> OMailAddress::Uno(std::optional<std::string_view> valore) {
  auto e = Elenco(valore);
  if (e.empty()) return std::nullopt;
  return std::move(e.front());
}

std::string OMailAddress::ToString() const { return Nome.empty() ? Indirizzo : Nome + " <" + Indirizzo + ">"; }

}  // namespace vel
