#pragma once
// OAuth 2 for the mail accounts and calendars: interactive sign-in (authorization code with PKCE
// S256, system browser, loopback return), refresh, and the XOAUTH2 string. It keeps no state
// between operations, and no code, token, verifier or client secret ever reaches a log or an
// exception text.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocols/net/OClienteHttp.h"
#include "protocols/net/OConnessione.h"
#include "protocols/net/OLimite.h"
#include "protocols/oauth2/OOAuth2Exception.h"
#include "protocols/oauth2/OOAuth2Fornitore.h"
#include "protocols/oauth2/OOAuth2Token.h"

namespace vel::net {
class OAscoltoLoopback;
}

namespace vel::oauth2 {

class OOAuth2 {
 public:
  using Modulo = std::vector<std::pair<std::string, std::string>>;

  // Without a client, one with a 30-second request time-out.
  explicit OOAuth2(OOAuth2Fornitore fornitore, std::optional<net::OClienteHttp> http = std::nullopt);

  std::function<bool(const std::string& url)> ApriBrowser = &OOAuth2::ApriBrowserDiSistema;
  std::string TestoCompletato = "Accesso completato. Puoi chiudere questa finestra e tornare al programma.";
  static constexpr std::chrono::minutes kAttesaMassima{5};

  // Interactive sign-in; blocks until the browser returns, AttesaMassima passes or `token` fires.
  OOAuth2Token AutorizzaAsync(const std::optional<std::string>& suggerimentoLogin, std::stop_token token = {});
  // The refresh-token grant.
  OOAuth2Token RinnovaAsync(const std::string& tokenRinnovo, std::stop_token token = {});

  static std::string XOAuth2(std::string_view utente, std::string_view tokenAccesso);
  // xdg-open with the URL as its one argument (http and https only); false when it cannot start.
  static bool ApriBrowserDiSistema(const std::string& url);

  // Inner steps, public for their tests.
  static std::string Base64Url(std::string_view byte);
  static std::map<std::string, std::string> ParametriQuery(std::string_view rigaRichiesta);
  static std::optional<std::string> IdentitaDa(const std::optional<std::string>& idToken);
  OOAuth2Token RichiediTokenAsync(Modulo modulo, const std::optional<std::string>& rinnovoPrecedente,
                                  std::stop_token token);

  // Test hook: shorter waits for the browser's return and for one request line.
  void AccorciaAttesePerProva(std::chrono::milliseconds ritorno, std::chrono::milliseconds riga) {
    attesaRitorno_ = ritorno;
    attesaRiga_ = riga;
  }

 private:
  std::map<std::string, std::string> AttendiRitornoAsync(net::OAscoltoLoopback& ascolto, const net::OLimite& attesa);
  std::optional<std::string> LeggiRichiestaAsync(net::OConnessione& connessione, const net::OLimite& attesa);
  void Rispondi(net::OConnessione& connessione, bool fine, const net::OLimite& attesa);

  OOAuth2Fornitore fornitore_;
  net::OClienteHttp http_;
  std::chrono::milliseconds attesaRitorno_ = kAttesaMassima;
  std::chrono::milliseconds attesaRiga_{10000};
};

}  // namespace vel::oauth2
