#pragma once
// The check of a link the user clicked in a message: only web addresses open, and the user is
// warned when the link's text or address hides where it really leads. Hosts are compared and
// shown in their ASCII (punycode) form, so a look-alike never reads as the real domain.
#include <optional>
#include <string>
#include <string_view>

namespace vel {

struct VelEsitoLink {
  bool Apribile = false;
  std::optional<std::string> Avviso;
  std::string Destinazione;  // the target, trimmed
  bool operator==(const VelEsitoLink&) const = default;
  std::string ToString() const {
    return std::string(Apribile ? "apribile" : "no") + " " + Destinazione + (Avviso ? " [" + *Avviso + "]" : "");
  }
};

struct VelLink {
  static VelEsitoLink Controlla(std::string_view destinazione, std::string_view testo);
  // Same site: equal once lower-cased without trailing dots and a leading "www.", or one a
  // subdomain of the other.
  static bool StessoDominio(std::string_view a, std::string_view b);
  // Whether a visible text looks like a web address: an optional http(s)://, two or more labels of
  // letters, digits and "-", then optionally "/" and no blanks.
  static bool SembraIndirizzo(std::string_view testo);
  // The host in ASCII (UTS #46, non-transitional); the lower-cased input when it does not convert.
  static std::string HostAscii(std::string_view host);
  // Whether a label of the host mixes scripts the way look-alike domains do.
  static bool HostMisto(std::string_view host);
};

}  // namespace vel
