#pragma once
// One SRV record: where a service of a domain is offered.
#include <cstdint>
#include <string>

namespace vel::dns {

struct ODnsSrv {
  int32_t Priorita = 0;
  int32_t Peso = 0;
  int32_t Porta = 0;
  std::string Destinazione;  // without trailing dot

  std::string Testo() const {
    return "ODnsSrv { Priorita = " + std::to_string(Priorita) + ", Peso = " + std::to_string(Peso) +
           ", Porta = " + std::to_string(Porta) + ", Destinazione = " + Destinazione + " }";
  }
  bool operator==(const ODnsSrv&) const = default;
};

}  // namespace vel::dns
