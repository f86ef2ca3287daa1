#pragma once
// Mail server auto-configuration: from an e-mail address to the IMAP and SMTP settings of its
// mailbox, asking the domain's configuration documents, the public ISP database and DNS at once.
// Documents only over https (redirects too), at most 1 MiB, never a DTD; a domain that is not a
// host name asks nothing. The DNS sources are unauthenticated: the caller shows their hosts
// before any password leaves.
#include <chrono>
#include <functional>
#include <optional>
#include <pugixml.hpp>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "protocols/autoconfig/OMailParametri.h"
#include "protocols/dns/ODns.h"
#include "protocols/net/OClienteHttp.h"

namespace vel::autoconfig {

// The hosts the rules name; tests point them elsewhere.
struct OConfigAutoconfig {
  std::string BaseIspdb = "https://autoconfig.thunderbird.net";
  std::string ImapMicrosoft365 = "outlook.office365.com";
  std::string SmtpMicrosoft365 = "smtp.office365.com";
  std::string DominioMicrosoft = "outlook.com";             // the consumer mail domain
  std::string DominioOffice365 = "office365.com";           // the hosted service's domain
  std::string SpfMicrosoft = "spf.protection.outlook.com";  // the hosted service's SPF include
};

class OMailAutoconfig {
 public:
  using Configurazione = OConfigAutoconfig;
  using FunzioneMx = std::function<std::vector<dns::ODnsMx>(const std::string& nome)>;
  using FunzioneSrv = std::function<std::vector<dns::ODnsSrv>(const std::string& nome)>;
  using FunzioneCname = std::function<std::optional<std::string>(const std::string& nome)>;
  using FunzioneTxt = std::function<std::vector<std::string>(const std::string& nome)>;
  using Progresso = std::function<void(const std::string& testo)>;

  // The four DNS functions over ODns with one cancellation token; without servers, the system's.
  class DnsDiSistema {
   public:
    explicit DnsDiSistema(std::stop_token token, dns::ODns::Server server = {},
                          std::chrono::milliseconds limite = dns::ODns::kLimitePerServer)
        : token_(std::move(token)), server_(std::move(server)), limite_(limite) {}
    std::vector<dns::ODnsMx> MxAsync(const std::string& nome) const;
    std::vector<dns::ODnsSrv> SrvAsync(const std::string& nome) const;
    std::optional<std::string> CnameAsync(const std::string& nome) const;
    std::vector<std::string> TxtAsync(const std::string& nome) const;

   private:
    std::stop_token token_;
    dns::ODns::Server server_;
    std::chrono::milliseconds limite_;
  };

  static constexpr std::chrono::seconds kTempoDocumento{8};
  static constexpr size_t kDocumentoMassimo = size_t(1) << 20;

  // The settings of the highest-ranked source that has some; none when no source has any, the
  // address has no usable "@", or the caller cancelled. A missing DNS function uses the system's.
  // The progress callback is never called by two lookups at once.
  static std::optional<OMailParametri> CercaAsync(const net::OClienteHttp& http, const std::string& indirizzo,
                                                  FunzioneMx mx = {}, FunzioneSrv srv = {}, Progresso progresso = {},
                                                  std::stop_token token = {}, FunzioneCname cname = {},
                                                  FunzioneTxt txt = {}, const Configurazione& config = {});

  // A configuration document (format 1.1) read for the address; none when it offers no IMAP server.
  static std::optional<OMailParametri> Analizza(std::string_view xml, const std::string& indirizzo,
                                                const std::string& fonte);
  // The server element of that name and type with the best socket type, first on equal terms;
  // an empty node when there is none.
  static pugi::xml_node MigliorServer(const pugi::xml_node& fornitore, const char* elemento, const char* tipo);
  static int Peso(std::string_view tipoSocket);
  static OImapSicurezza Sicurezza(std::string_view tipoSocket);
  static bool Microsoft(std::string_view host, const Configurazione& config = {});
  static OMailParametri Microsoft365(const std::string& indirizzo, const std::string& fonte,
                                     const Configurazione& config = {});
  static std::optional<std::string> DominioBase(std::string_view host);
  // The domain of the address in its A-label form; none when it is no host name.
  static std::optional<std::string> Dominio(std::string_view indirizzo);
};

}  // namespace vel::autoconfig
