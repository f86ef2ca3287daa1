#pragma once
// Server settings proposed for an address: at once from a small table of well-known providers
// (Indovina, never blocks, never fails), or looked up on the network (CercaAsync).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/records/VelAccount.h"
#include "core/records/VelEnumerazioni.h"
#include "protocols/autoconfig/OMailAutoconfig.h"
#include "protocols/net/OClienteHttp.h"

namespace vel {

struct VelParametriServer {
  std::string Fornitore;  // empty for a provider outside the table
  std::string ServerImap;
  int32_t Porta = 993;
  OImapSicurezza Sicurezza = OImapSicurezza::Tls;
  VelAutenticazione Autenticazione = VelAutenticazione::Password;
  std::string Nota;
  std::string ServerSmtp;
  int32_t PortaSmtp = 465;
  OImapSicurezza SicurezzaSmtp = OImapSicurezza::Tls;
  std::optional<std::string> Utente;
  bool DaDns = false;  // a network result resting on unauthenticated DNS answers

  int32_t IndiceSicurezza() const { return int32_t(Sicurezza); }
  std::string ToString() const;
  bool operator==(const VelParametriServer&) const = default;
};

// The outgoing endpoint of an account: its own SMTP host, else the one guessed from its address.
struct VelEndpointSmtp {
  std::string Host, Utente;
  int32_t Porta = 465;
  OImapSicurezza Sicurezza = OImapSicurezza::Tls;
  bool operator==(const VelEndpointSmtp&) const = default;
};

class VelAutoConfig {
 public:
  VelAutoConfig();

  VelParametriServer Indovina(const std::string& indirizzo) const;
  bool Noto(const std::string& indirizzo) const { return !Indovina(indirizzo).Fornitore.empty(); }
  static bool EMicrosoft(const std::string& host);
  // The settings the network offers for the address (the auto-configuration's sources); none
  // when no source has any. Without a client, the class's own (15 s); without lookup functions,
  // the system's resolver. Cancellation and failures reach the caller.
  std::optional<VelParametriServer> CercaAsync(const std::string& indirizzo,
                                               const std::optional<net::OClienteHttp>& http = std::nullopt,
                                               autoconfig::OMailAutoconfig::FunzioneMx mx = {},
                                               autoconfig::OMailAutoconfig::FunzioneSrv srv = {},
                                               std::stop_token token = {},
                                               autoconfig::OMailAutoconfig::FunzioneCname cname = {},
                                               autoconfig::OMailAutoconfig::FunzioneTxt txt = {}) const;
  // The sign-in a discovered incoming host calls for.
  static VelAutenticazione AutenticazionePer(const std::string& host);
  // VelAccount.Smtp: the record lives below the engine, so the guess is made here.
  VelEndpointSmtp Smtp(const VelAccount& account) const;

  struct Riga {
    std::vector<std::string> Domini;
    VelParametriServer Parametri;
  };
  const std::vector<Riga>& Tabella() const { return tabella_; }

 private:
  std::vector<Riga> tabella_;
  net::OClienteHttp http_;
};

}  // namespace vel

template <>
struct std::hash<vel::VelParametriServer> {
  size_t operator()(const vel::VelParametriServer& p) const noexcept {
    size_t h = std::hash<std::string>{}(p.Fornitore);
    for (const auto* s : {&p.ServerImap, &p.Nota, &p.ServerSmtp}) h = h * 31 + std::hash<std::string>{}(*s);
    return ((h * 31 + size_t(p.Porta)) * 31 + size_t(p.PortaSmtp)) * 31 + size_t(p.Sicurezza);
  }
};
