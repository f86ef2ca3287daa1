#pragma once
#include <optional>
#include <string>

namespace vel {

// One JMAP mailbox.
struct OJmapCasella {
  std::string Id;
  std::string Nome;                    // the id when the server gave no name
  std::optional<std::string> PadreId;  // none at the top level
  std::optional<std::string> Ruolo;    // "inbox", "sent", ... as the server wrote it
  bool operator==(const OJmapCasella&) const = default;
};

}  // namespace vel
