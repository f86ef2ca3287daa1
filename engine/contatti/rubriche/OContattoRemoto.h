#pragma once
// One contact read from a remote address book, and one CardDAV address book found on a server.
#include <string>
#include <vector>

namespace vel {

struct OContattoRemoto {
  std::string Id;  // the source's identity; empty when it gives none
  std::string Nome;
  std::vector<std::string> Email;
  std::vector<std::string> Telefoni;
  std::string Organizzazione;
  std::string Soprannome;
  std::string ToString() const;
  friend bool operator==(const OContattoRemoto&, const OContattoRemoto&) = default;
};

struct OCardDavRubrica {
  std::string Href;  // absolute
  std::string Nome;
  std::string ToString() const { return Nome + " <" + Href + ">"; }
  friend bool operator==(const OCardDavRubrica&, const OCardDavRubrica&) = default;
};

}  // namespace vel
