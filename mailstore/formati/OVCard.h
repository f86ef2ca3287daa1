#pragma once
// Contacts read from vCard text (4.0, 3.0 and 2.1, with 2.1's quoted-printable values and charsets):
// only what a mail address book needs.
// Never fails: unreadable lines are skipped, cards without END dropped.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

struct OVCard {
  std::string NomeCompleto;
  std::string Nome;
  std::string Cognome;
  std::string Soprannome;
  std::string Organizzazione;
  std::string Note;
  std::vector<std::string> Email;
  std::vector<std::string> Telefoni;
  std::optional<std::string> Uid;

  std::string NomeDaMostrare() const;
  static std::vector<OVCard> Analizza(std::string_view testo);

  friend bool operator==(const OVCard&, const OVCard&) = default;
  std::string Testo() const;
};

}  // namespace vel
