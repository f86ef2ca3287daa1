#pragma once
// The mail account record and its JSON contract.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ODataOra.h"
#include "core/records/VelEnumerazioni.h"
#include "core/records/VelJson.h"

namespace vel {

// A mail account, one element of "accounts.json" and of a configuration export.
// Secrets are never here: only the keys under which the secret store keeps them.
struct VelAccount {
  StringaN Id = json::IdNuovo(32);
  StringaN Nome = std::string();
  StringaN Indirizzo = std::string();
  StringaN ServerImap = std::string();
  int32_t PortaImap = 993;
  OImapSicurezza Sicurezza = OImapSicurezza::Tls;
  StringaN Utente = std::string();
  VelAutenticazione Autenticazione = VelAutenticazione::Password;
  bool Attivo = true;
  bool EtichetteSuGmail = false;
  bool EtichetteRiservateGmail = false;
  VelProtocollo Protocollo = VelProtocollo::Imap;
  bool LasciaSulServer = true;
  int32_t GiorniSulServer = 0;
  std::optional<ODizionario<std::string>> CertificatiAccettati = ODizionario<std::string>{};
  StringaN ServerSmtp = std::string();
  int32_t PortaSmtp = 465;
  OImapSicurezza SicurezzaSmtp = OImapSicurezza::Tls;
  StringaN UtenteSmtp = std::string();
  std::optional<ODizionario<std::string>> CartelleSpeciali = ODizionario<std::string>{};
  StringaN FirmaPropria{};
  // Computed, never in the file.
  std::string ChiaveSegreto() const { return "account-" + Id.value_or(""); }
  std::string ChiaveSegretoSmtp() const { return "account-" + Id.value_or("") + "-smtp"; }
  bool Remoto() const { return int32_t(Protocollo) == 2 || int32_t(Protocollo) == 3; }
  std::string Descrizione() const {
    std::string i = Indirizzo.value_or("");
    return Nome && !Nome->empty() ? *Nome + " <" + i + ">" : i;
  }
  int32_t IndiceSicurezza() const { return int32_t(Sicurezza); }
  int32_t IndiceSicurezzaSmtp() const { return int32_t(SicurezzaSmtp); }
  friend bool operator==(const VelAccount&, const VelAccount&) = default;
};
template <>
struct VelContratto<VelAccount> {
  static constexpr std::string_view kNome = "VelAccount";
  static inline const auto Proprieta =
      std::tuple{json::Campo<VelAccount, StringaN>{"Id", &VelAccount::Id},
                 json::Campo<VelAccount, StringaN>{"Nome", &VelAccount::Nome},
                 json::Campo<VelAccount, StringaN>{"Indirizzo", &VelAccount::Indirizzo},
                 json::Campo<VelAccount, StringaN>{"ServerImap", &VelAccount::ServerImap},
                 json::Campo<VelAccount, int32_t>{"PortaImap", &VelAccount::PortaImap},
                 json::Campo<VelAccount, OImapSicurezza>{"Sicurezza", &VelAccount::Sicurezza},
                 json::Campo<VelAccount, StringaN>{"Utente", &VelAccount::Utente},
                 json::Campo<VelAccount, VelAutenticazione>{"Autenticazione", &VelAccount::Autenticazione},
                 json::Campo<VelAccount, bool>{"Attivo", &VelAccount::Attivo},
                 json::Campo<VelAccount, bool>{"EtichetteSuGmail", &VelAccount::EtichetteSuGmail},
                 json::Campo<VelAccount, bool>{"EtichetteRiservateGmail", &VelAccount::EtichetteRiservateGmail},
                 json::Campo<VelAccount, VelProtocollo>{"Protocollo", &VelAccount::Protocollo},
                 json::Campo<VelAccount, bool>{"LasciaSulServer", &VelAccount::LasciaSulServer},
                 json::Campo<VelAccount, int32_t>{"GiorniSulServer", &VelAccount::GiorniSulServer},
                 json::Campo<VelAccount, std::optional<ODizionario<std::string>>>{"CertificatiAccettati",
                                                                                  &VelAccount::CertificatiAccettati},
                 json::Campo<VelAccount, StringaN>{"ServerSmtp", &VelAccount::ServerSmtp},
                 json::Campo<VelAccount, int32_t>{"PortaSmtp", &VelAccount::PortaSmtp},
                 json::Campo<VelAccount, OImapSicurezza>{"SicurezzaSmtp", &VelAccount::SicurezzaSmtp},
                 json::Campo<VelAccount, StringaN>{"UtenteSmtp", &VelAccount::UtenteSmtp},
                 json::Campo<VelAccount, std::optional<ODizionario<std::string>>>{"CartelleSpeciali",
                                                                                  &VelAccount::CartelleSpeciali},
                 json::Campo<VelAccount, StringaN>{"FirmaPropria", &VelAccount::FirmaPropria}};
};

using ListVelAccount = std::vector<VelAccount>;

}  // namespace vel
