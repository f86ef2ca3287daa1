/*
 * Breaks the pieces of one server response into a tag and tokens, and answers questions about
 * them. The constructor fills the fields; Stato, Condizione and Codice then read the tokens, while
 * Testo works on the joined line.
 */
#include "protocols/imap/OImapRisposta.h"

#include "core/OTesto.h"

namespace vel {

OImapRisposta::OImapRisposta(std::vector<OImapPezzo> pezzi) {
  for (const auto& p : pezzi) {
    if (auto* s = std::get_if<std::string>(&p)) Riga += *s;
    else Riga += "{" + std::to_string(std::get<std::vector<uint8_t>>(p).size()) + "}";
  }
  // Riga must be complete before this line, because the pieces are moved into the tokenizer here.
  auto token = OImapToken::Analizza(std::move(pezzi));
  if (token.empty()) return;
  Tag = token.front().Testo;
  Elementi.assign(std::make_move_iterator(token.begin() + 1), std::make_move_iterator(token.end()));
}

std::string OImapRisposta::Stato() const {
  return Elementi.empty() ? std::string() : testo::Maiuscolo(Elementi[0].Testo);
}

OImapStato OImapRisposta::Condizione() const {
  return Elementi.empty() ? OImapStato::Nessuno : imap::StatoDi(Elementi[0].Testo);
}

std::string OImapRisposta::Testo() const {
  size_t a = Riga.find(' ');
  if (a == std::string::npos) return {};
  // For "* OK done", a is 1 and b is 4, so the result is "done".
  size_t b = Riga.find(' ', a + 1);
  if (b == std::string::npos) return {};
  return Riga.substr(b + 1);
}

std::optional<std::string> OImapRisposta::Codice() const {
  if (Elementi.size() < 2) return std::nullopt;
  // The tokenizer keeps "[UIDNEXT 5]" as one atom, blank included, so this single token gives
  // "UIDNEXT 5".
  std::string_view t = Elementi[1].Testo;
  if (t.empty() || t.front() != '[') return std::nullopt;
  while (!t.empty() && t.front() == '[') t.remove_prefix(1);
  while (!t.empty() && t.back() == ']') t.remove_suffix(1);
  return std::string(t);
}

}  // namespace vel
