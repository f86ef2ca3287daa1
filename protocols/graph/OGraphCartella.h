#pragma once
#include <optional>
#include <string>

namespace vel {

// One mail folder of a Graph mailbox.
struct OGraphCartella {
  std::string Id;    // immutable id
  std::string Nome;  // display name; the id when the service gave none
  std::optional<std::string> PadreId;
  std::optional<std::string> Ruolo;  // the well-known name ("inbox", "sentitems", ...)
  bool operator==(const OGraphCartella&) const = default;
};

}  // namespace vel
