#pragma once
// The engine's connections to the servers: which certificates pass, the OAuth sign-in and the
// access tokens it yields, and IMAP clients made ready for an account.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "core/ODataOra.h"
#include "core/records/VelAccount.h"
#include "engine/account/VelCertificato.h"
#include "engine/comune/VelNucleoPosta.h"
#include "protocols/imap/OImapClient.h"
#include "protocols/net/OClienteHttp.h"
#include "protocols/oauth2/OOAuth2.h"
#include "protocols/oauth2/OOAuth2Fornitore.h"
#include "protocols/oauth2/OOAuth2Token.h"

namespace vel {

class IVelScegliServer;

class VelConnessioni {
 public:
  // The client registrations the product ships (none when one cannot be read).
  static std::optional<oauth2::OOAuth2Fornitore> RegistrazioneGoogle();
  static std::optional<oauth2::OOAuth2Fornitore> RegistrazioneMicrosoft();

  // What tests set in place of the registrations, the token endpoint's client and the browser.
  struct Opzioni {
    // When set, it alone decides on every server certificate. No setting, file or window reaches it.
    net::OConvalida ConvalidaServer;
    // OAuth providers (none: that sign-in is not offered).
    std::optional<oauth2::OOAuth2Fornitore> FornitoreGoogle = RegistrazioneGoogle();
    std::optional<oauth2::OOAuth2Fornitore> FornitoreMicrosoft = RegistrazioneMicrosoft();
    std::optional<net::OClienteHttp> HttpOAuth;
    // Opens the sign-in address; none: the system browser.
    std::function<bool(const std::string& url)> ApriPagina;
  };

  // `protocolli`: what each account's protocol asks of the sign-in.
  VelConnessioni(VelNucleoPosta& nucleo, IVelScegliServer& protocolli, Opzioni opzioni);
  VelConnessioni(const VelConnessioni&) = delete;
  VelConnessioni& operator=(const VelConnessioni&) = delete;

  // ---- certificate trust ----
  // A certificate with a policy error passes only when the user trusted that very certificate
  // for this host of this account; any other is refused and remembered per host.
  net::OConvalida Convalida(const VelAccount& account, const std::string& host);
  // The refusal in words, for the account window.
  static std::string Problema(unsigned errori, const net::OCertificato& certificato);
  std::optional<VelCertificato> CertificatoRifiutato(const std::string& host);
  // The one refused for the account's IMAP host, else for its SMTP host.
  std::optional<VelCertificato> CertificatoRifiutato(const VelAccount& account);
  std::map<std::string, VelCertificato> CertificatiRifiutati();
  // Trusts it in `account` (a window's copy) and in the saved account of the same id.
  void AccettaCertificato(VelAccount& account, const VelCertificato& certificato);
  // The check for servers no account's trust covers: the system's (none) unless a test set one.
  const net::OConvalida& ConvalidaSenzaAccount() const { return opzioni_.ConvalidaServer; }

  // ---- OAuth sign-in and access tokens ----
  std::optional<oauth2::OOAuth2Fornitore> MicrosoftGraph() const;
  std::optional<oauth2::OOAuth2Fornitore> FornitoreOAuth(VelAutenticazione tipo, bool graph) const;
  static std::string NomeFornitore(VelAutenticazione tipo);
  // A sign-in or refresh with `fornitore` over the token client; the browser's page is announced
  // on PaginaAccesso before it opens.
  oauth2::OOAuth2 ClienteOAuth(const oauth2::OOAuth2Fornitore& fornitore);
  oauth2::OOAuth2Token AccediAsync(VelAutenticazione tipo, const std::optional<std::string>& suggerimento,
                                   std::stop_token token, bool graph);
  // From memory while it has more than 300 s to live, else refreshed (one refresh per account at once).
  std::string TokenAccessoAsync(const VelAccount& account, const std::string& rinnovo, std::stop_token token);
  void DimenticaAccesso(const VelAccount& account);
  // The access token of a sign-in for account `id`, kept; no refresh token stays parked for it.
  void RicordaAccesso(const std::string& id, const oauth2::OOAuth2Token& accesso);
  // Takes the refresh token a refresh rotated for `id` while it was not saved yet, if any.
  std::optional<std::string> RitiraRinnovo(const std::string& id);
  // Rotated refresh tokens parked for accounts being added.
  size_t RinnoviInAttesa();

  // ---- IMAP clients ----
  std::unique_ptr<OImapClient> NuovoClient(const VelAccount& account);
  // The protocol log's writer for the account; none while the preferences keep no protocol log.
  net::ORegistro RegistroPer(const VelAccount& account, const std::string& protocollo);
  // Password or XOAUTH2 as the account signs in; a token the server refused is forgotten.
  void AutenticaAsync(OImapClient& client, const VelAccount& account, const std::string& segreto,
                      std::stop_token token);

 private:
  struct Rinnovo;
  oauth2::OOAuth2Fornitore FornitoreOppureErrore(VelAutenticazione tipo, bool graph) const;

  VelNucleoPosta& nucleo_;
  IVelScegliServer& protocolli_;
  const Opzioni opzioni_;
  // Refused certificates by lower-cased host.
  std::mutex bloccoCertificati_;
  std::map<std::string, VelCertificato> rifiutati_;
  // Access tokens and parked refresh tokens by account.
  std::mutex bloccoToken_;  // never held together with the accounts' lock
  std::map<std::string, std::pair<std::string, ODataOraOffset>> tokenAccesso_;
  std::map<std::string, std::string> rinnoviInAttesa_;
  std::map<std::string, std::shared_ptr<Rinnovo>> rinnoviInCorso_;
};

}  // namespace vel
