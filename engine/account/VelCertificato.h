#pragma once
// A server certificate the engine refused, as the account window shows it and offers to trust it.
#include <cstddef>
#include <functional>
#include <string>

#include "core/ODataOra.h"

namespace vel {

struct VelCertificato {
  std::string Host;       // the host name as the connection used it
  std::string Impronta;   // SHA-256 of the DER, 64 upper-case hexadecimal digits
  std::string Soggetto;   // subject
  std::string Emittente;  // issuer
  ODataOra Scadenza;      // end of validity, local time
  std::string Problema;   // the translated problem text

  // The fingerprint in pairs of digits joined by ":".
  std::string ImprontaLeggibile() const;
  std::string ToString() const;
  bool operator==(const VelCertificato&) const = default;
};

}  // namespace vel

template <>
struct std::hash<vel::VelCertificato> {
  size_t operator()(const vel::VelCertificato& c) const noexcept {
    size_t h = std::hash<std::string>{}(c.Host);
    for (const auto* s : {&c.Impronta, &c.Soggetto, &c.Emittente, &c.Problema})
      h = h * 31 + std::hash<std::string>{}(*s);
    return h * 31 + std::hash<int64_t>{}(c.Scadenza.Ticks);
  }
};
