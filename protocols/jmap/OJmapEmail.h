#pragma once
#include <string>
#include <vector>

namespace vel {

// The summary of one JMAP email; the raw message is fetched by BlobId.
struct OJmapEmail {
  std::string Id;
  std::string BlobId;
  std::vector<std::string> Caselle;       // mailbox ids
  std::vector<std::string> ParoleChiave;  // keywords set, as the server spells them ("$seen")
  bool operator==(const OJmapEmail&) const = default;
};

}  // namespace vel
