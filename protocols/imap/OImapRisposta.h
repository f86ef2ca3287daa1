#pragma once
#include <optional>
#include <string>
#include <vector>

#include "protocols/imap/OImapStato.h"
#include "protocols/imap/OImapToken.h"

namespace vel {

// One server response: its line (literals shown as {n}), its tag and its tokens.
class OImapRisposta {
 public:
  OImapRisposta() = default;
  explicit OImapRisposta(std::vector<OImapPezzo> pezzi);

  std::string Riga;                  // all pieces, each literal replaced by "{" + length + "}"
  std::string Tag;                   // "*", "+", a command's tag, or empty for an empty line
  std::vector<OImapToken> Elementi;  // the tokens after the tag

  std::string Stato() const;                  // first token after the tag, upper case
  OImapStato Condizione() const;              // Stato as a status, Nessuno for data responses
  std::string Testo() const;                  // Riga after its second blank
  std::optional<std::string> Codice() const;  // the bracketed response code, brackets removed
};

}  // namespace vel
