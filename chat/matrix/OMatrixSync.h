#pragma once
// What one sync answer says, reduced to what the chat engine shows; and the reducer itself.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/matrix/OMatrixMessaggio.h"
#include "core/ODataOra.h"

namespace vel {

struct OMatrixSync {
  std::vector<OMatrixMessaggio> Messaggi;
  std::map<std::string, std::optional<std::string>> Nomi;  // every joined room; none when unnamed
  std::map<std::string, std::string> NomiUtenti;
  std::map<std::string, std::string> Inviti;  // room to inviter ("" when not found)
  std::vector<std::string> Lasciate;
  std::map<std::string, std::vector<std::string>> Membri;  // joined members, the user excluded
  std::string Prossimo;

  // A sync answer's body reduced for `idUtente` as it is read, without a tree of the whole; `adesso`
  // (UTC) stands in for a missing or implausible timestamp. OMatrixException when the body is no
  // JSON or a place read as an object holds something else.
  static OMatrixSync Leggi(std::string_view corpo, const std::optional<std::string>& since, const std::string& idUtente,
                           ODataOra adesso);
  // A display name without controls, line breaks or bidirectional overrides.
  static std::string NomePulito(std::string_view nome);
};

}  // namespace vel
