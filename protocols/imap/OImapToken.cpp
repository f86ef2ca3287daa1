/*
 * Turns the pieces of a response into a tree of tokens. Both Analizza overloads run AnalizzaPezzi,
 * and differ in whether literal bytes are copied or moved. The scan keeps its current list from
 * one piece to the next, so a list may open before a literal and close after it. Malformed text
 * raises no error: a stray ")" is dropped, and an unclosed list or quote keeps what it has
 * gathered so far.
 */
#include "protocols/imap/OImapToken.h"

#include "core/OTesto.h"

namespace vel {

std::string OImapToken::Valore() const {
  if (Tipo == kLiteral) return std::string(Dati.begin(), Dati.end());
  return Testo;
}

std::optional<std::vector<uint8_t>> OImapToken::Byte() const {
  if (Tipo == kLiteral) return Dati;
  // NIL gives no value at all, while an empty quoted string gives an empty vector, so a caller can
  // tell absent from empty.
  if (Tipo == kNil) return std::nullopt;
  return std::vector<uint8_t>(Testo.begin(), Testo.end());
}

std::string OImapToken::ToString() const {
  switch (Tipo) {
    case kStringa: return "\"" + Testo + "\"";
    case kLiteral: return "{" + std::to_string(Dati.size()) + "}";
    case kNil: return "NIL";
    case kLista: {
      std::string s = "(";
      for (size_t i = 0; i < Elementi.size(); ++i) {
        if (i) s += ' ';
        s += Elementi[i].ToString();
      }
      return s + ")";
    }
    default: return Testo;
  }
}

namespace {

template <class Pezzi>
std::vector<OImapToken> AnalizzaPezzi(Pezzi&& pezzi) {
  std::vector<OImapToken> risultato;
  // The stack holds the enclosing lists; pointers stay valid because a list only grows while it is
  // the innermost one, and only the innermost one's children are appended to.
  std::vector<std::vector<OImapToken>*> pila;
  std::vector<OImapToken>* corrente = &risultato;
  int ignorate = 0;  // "(" beyond the depth limit, whose ")" must not close a real list
  for (auto& pezzo : pezzi) {
    if (auto* b = std::get_if<std::vector<uint8_t>>(&pezzo)) {
      OImapToken t;
      t.Tipo = OImapToken::kLiteral;
      // For the copying overload Pezzi is deduced as a const reference, which makes this test
      // false and leaves the caller's bytes untouched.
      if constexpr (std::is_rvalue_reference_v<Pezzi&&>) t.Dati = std::move(*b);
      else t.Dati = *b;
      corrente->push_back(std::move(t));
      continue;
    }
    const std::string& s = std::get<std::string>(pezzo);
    size_t i = 0, n = s.size();
    while (i < n) {
      char c = s[i];
      if (c == ' ') {
        ++i;
      } else if (c == '(') {
        ++i;
        // With 64 lists open, the 65th "(" adds no token, and its contents land in the 64th list.
        if (static_cast<int>(pila.size()) >= OImapToken::kProfonditaMassima) {
          ++ignorate;
          continue;
        }
        OImapToken t;
        t.Tipo = OImapToken::kLista;
        corrente->push_back(std::move(t));
        pila.push_back(corrente);
        corrente = &corrente->back().Elementi;
      } else if (c == ')') {
        ++i;
        // Skipped parentheses are the innermost ones, so their closings come first.
        if (ignorate > 0) {
          --ignorate;
        } else if (!pila.empty()) {
          corrente = pila.back();
          pila.pop_back();
        }
      } else if (c == '"') {
        OImapToken t;
        t.Tipo = OImapToken::kStringa;
        ++i;
        while (i < n && s[i] != '"') {
          // The backslash is dropped and the character after it is taken as it is, so an escaped
          // quote does not end the string.
          if (s[i] == '\\' && i + 1 < n) {
            t.Testo += s[i + 1];
            i += 2;
          } else {
            t.Testo += s[i++];
          }
        }
        if (i < n) ++i;  // closing quote
        corrente->push_back(std::move(t));
      } else {
        size_t inizio = i;
        // Inside square brackets, blanks and parentheses do not end the atom: "BODY[HEADER.FIELDS
        // (FROM)]" stays one token.
        int parentesi = 0;
        while (i < n) {
          char d = s[i];
          if (d == '[') {
            ++parentesi;
          } else if (d == ']') {
            if (parentesi > 0) --parentesi;
          } else if (parentesi == 0 && (d == ' ' || d == '(' || d == ')')) {
            break;
          }
          ++i;
        }
        OImapToken t;
        t.Testo = s.substr(inizio, i - inizio);
        // A quoted "NIL" does not reach this test and stays a string.
        t.Tipo = testo::UgualeIgnoraCase(t.Testo, "NIL") ? OImapToken::kNil : OImapToken::kAtomo;
        corrente->push_back(std::move(t));
      }
    }
  }
  return risultato;
}

}  // namespace

std::vector<OImapToken> OImapToken::Analizza(const std::vector<OImapPezzo>& pezzi) { return AnalizzaPezzi(pezzi); }
std::vector<OImapToken> OImapToken::Analizza(std::vector<OImapPezzo>&& pezzi) {
  return AnalizzaPezzi(std::move(pezzi));
}

}  // namespace vel
