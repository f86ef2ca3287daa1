#pragma once
#include <string>

namespace vel {

// One member resource of a collection and its entity tag exactly as the server wrote it.
struct OCalDavRisorsa {
  std::string Href;
  std::string Etag;

  friend bool operator==(const OCalDavRisorsa&, const OCalDavRisorsa&) = default;
};

}  // namespace vel
