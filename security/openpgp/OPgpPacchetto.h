#pragma once
// One OpenPGP packet: its tag and its body. The body is a view into a buffer the packet shares
// (the input it was read from, or the joined chunks of a partial body), so packets nested in a
// body are read without copying it again.
#include <memory>
#include <string>
#include <string_view>

#include "security/openpgp/OPgpTag.h"

namespace vel {

struct OPgpPacchetto {
  OPgpTag Tag{};
  std::string_view Corpo;
  // Keeps the buffer under Corpo alive; empty when the body is empty.
  std::shared_ptr<const std::string> Buffer;

  // The tag by value, the body by identity (the same octets of the same buffer).
  friend bool operator==(const OPgpPacchetto& a, const OPgpPacchetto& b) {
    return a.Tag == b.Tag && a.Corpo.data() == b.Corpo.data() && a.Corpo.size() == b.Corpo.size();
  }
  std::string Testo() const;
};

}  // namespace vel

template <>
struct std::hash<vel::OPgpPacchetto> {
  size_t operator()(const vel::OPgpPacchetto& p) const noexcept {
    return std::hash<const void*>()(p.Corpo.data()) ^ (p.Corpo.size() << 8) ^ static_cast<size_t>(p.Tag);
  }
};
