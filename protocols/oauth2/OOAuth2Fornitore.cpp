/*
 * Fills in provider settings as plain values; hosts, tenant and client id go into the URLs as
 * given, with no check here.
 */
#include "protocols/oauth2/OOAuth2Fornitore.h"

#include <utility>

namespace vel::oauth2 {

OOAuth2Fornitore OOAuth2Fornitore::Google(const std::string& idClient, std::optional<std::string> segretoClient,
                                          const std::string& hostAccount, const std::string& hostToken) {
  OOAuth2Fornitore f;
  f.UrlAutorizzazione = "https://" + hostAccount + "/o/oauth2/v2/auth";
  f.UrlToken = "https://" + hostToken + "/token";
  f.Ambito = "https://mail.google.com/";
  f.IdClient = idClient;
  f.SegretoClient = std::move(segretoClient);
  // Google issues a refresh token for offline access; asking for consent makes it do so again on a
  // repeated sign-in.
  f.ParametriExtra = {{"access_type", "offline"}, {"prompt", "consent"}};
  return f;
}

OOAuth2Fornitore OOAuth2Fornitore::Microsoft(const std::string& idClient, const std::string& tenant,
                                             const std::string& hostLogin) {
  OOAuth2Fornitore f;
  std::string base = "https://" + hostLogin + "/" + tenant + "/oauth2/v2.0/";
  f.UrlAutorizzazione = base + "authorize";
  f.UrlToken = base + "token";
  // offline_access is the scope that brings a refresh token back.
  f.Ambito = "https://outlook.office.com/IMAP.AccessAsUser.All https://outlook.office.com/SMTP.Send offline_access";
  f.IdClient = idClient;
  f.ParametriExtra = {{"prompt", "select_account"}};
  f.HostRitorno = "localhost";
  return f;
}

}  // namespace vel::oauth2
