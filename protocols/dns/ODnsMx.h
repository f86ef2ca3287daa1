#pragma once
// One mail exchanger of a domain.
#include <cstdint>
#include <string>

namespace vel::dns {

struct ODnsMx {
  int32_t Priorita = 0;  // the MX preference, 0-65535
  std::string Server;    // without trailing dot

  std::string Testo() const {
    return "ODnsMx { Priorita = " + std::to_string(Priorita) + ", Server = " + Server + " }";
  }
  bool operator==(const ODnsMx&) const = default;
};

}  // namespace vel::dns
