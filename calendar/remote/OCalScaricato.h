#pragma once
#include <optional>
#include <string>

namespace vel {

// The outcome of one download of a subscribed calendar.
struct OCalScaricato {
  bool Cambiato = false;             // false: 304, the file is as it was
  std::optional<std::string> Testo;  // the text as received; none when unchanged
  std::optional<std::string> Etag;   // for the next request; after a 304 the tag sent

  friend bool operator==(const OCalScaricato&, const OCalScaricato&) = default;
};

}  // namespace vel
