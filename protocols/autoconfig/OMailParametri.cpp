#include "protocols/autoconfig/OMailParametri.h"

#include "core/records/VelEnumerazioni.h"

namespace vel::autoconfig {

namespace {

std::string Nome(OImapSicurezza s) {
  for (const auto& [nome, valore] : VelEnumInfo<OImapSicurezza>::kMembri)
    if (valore == static_cast<int32_t>(s)) return std::string(nome);
  return std::to_string(static_cast<int32_t>(s));
}

}  // namespace

std::string OMailParametri::Testo() const {
  return "OMailParametri { ServerImap = " + ServerImap + ", PortaImap = " + std::to_string(PortaImap) +
         ", SicurezzaImap = " + Nome(SicurezzaImap) + ", ServerSmtp = " + ServerSmtp +
         ", PortaSmtp = " + std::to_string(PortaSmtp) + ", SicurezzaSmtp = " + Nome(SicurezzaSmtp) +
         ", Utente = " + Utente + ", Fonte = " + Fonte + ", Fornitore = " + Fornitore.value_or("") +
         ", OAuth2 = " + (OAuth2 ? "True" : "False") + " }";
}

bool OMailParametri::DaDns() const {
  for (std::string_view p : {"MX", "SRV", "Autodiscover", "SPF"})
    if (std::string_view(Fonte).starts_with(p)) return true;
  return false;
}

}  // namespace vel::autoconfig
