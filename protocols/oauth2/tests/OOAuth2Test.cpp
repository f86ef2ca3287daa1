/*
 * Checks the parts of the sign-in that need no server: encoding, parsing of the request line, the
 * identity in an id_token, the presets and the early refusals. Tables pair an input with its
 * expected result, and a failing row prints its input. The tests that call RinnovaAsync and
 * AutorizzaAsync expect them to stop before any token request, at the URL check or at the browser
 * callback.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/OBase64.h"
#include "core/tests/TestUtil.h"
#include "protocols/net/OXOAuth2.h"
#include "protocols/oauth2/OOAuth2.h"

using namespace vel;
using namespace vel::oauth2;

namespace {

// Shaped like a JWT, but just the middle part has content; a row that yields an identity shows
// that the signature is not verified.
std::string Payload(const std::string& json) { return "h." + base64::CodificaUrl(json) + ".firma"; }

}  // namespace

TEST(OAuth2, Base64UrlSenzaRiempimento) {
  // 32 bytes are 256 bits, so 43 characters of 6 bits; padding would make it 44. Likewise 16 bytes
  // give 22.
  EXPECT_EQ(OOAuth2::Base64Url(std::string(32, '\xff')).size(), 43u);
  EXPECT_EQ(OOAuth2::Base64Url(std::string(16, '\xfb')).size(), 22u);
  // The bits 111110 111111 1111(00) are 62, 63 and 60: "-", "_" and "8". The standard alphabet
  // would give "+/8=".
  EXPECT_EQ(OOAuth2::Base64Url("\xfb\xff"), "-_8");
}

// The rows fix the edge rules: empty pieces vanish, a name without "=" gets an empty value, a
// broken escape such as %zz stays as written, a repeated name ends with its later value, and names
// differ by case. A line with no target or no query gives an empty map.
TEST(OAuth2, ParametriQuery) {
  struct Caso {
    const char* riga;
    std::map<std::string, std::string> attesi;
  } casi[] = {
      {"GET /?code=abc&state=xyz HTTP/1.1", {{"code", "abc"}, {"state", "xyz"}}},
      {"GET /?a=uno+due&b=tre%2Bquattro&c=%zz HTTP/1.1", {{"a", "uno due"}, {"b", "tre+quattro"}, {"c", "%zz"}}},
      {"GET /?&&solo&x==y&x=z& HTTP/1.1", {{"solo", ""}, {"x", "z"}}},
      {"GET /?Code=1&code=2 HTTP/1.1", {{"Code", "1"}, {"code", "2"}}},
      {"GET /favicon.ico HTTP/1.1", {}},
      {"GET", {}},
      {"", {}},
      {"GET  /?code=1 HTTP/1.1", {}},  // the target is the second blank-separated part
      {"POST /ritorno?error=access_denied&error_description=Annullato%20dall%27utente",
       {{"error", "access_denied"}, {"error_description", "Annullato dall'utente"}}},
  };
  for (const auto& c : casi) EXPECT_EQ(OOAuth2::ParametriQuery(c.riga), c.attesi) << c.riga;
}

// An empty or non-text email gives way to the next claim, and "sub" is not used as an identity.
// Malformed tokens of any kind yield nullopt instead of an exception.
TEST(OAuth2, IdentitaDallIdToken) {
  struct Caso {
    std::optional<std::string> token;
    std::optional<std::string> attesa;
  } casi[] = {
      {Payload(R"({"email":"anna@example.org","upn":"altro"})"), "anna@example.org"},
      {Payload(R"({"email":"","preferred_username":"anna@contoso.example"})"), "anna@contoso.example"},
      {Payload(R"({"email":5,"upn":"u@contoso.example"})"), "u@contoso.example"},
      {Payload(R"({"sub":"123"})"), std::nullopt},
      {Payload(R"(["email"])"), std::nullopt},
      {Payload("non json"), std::nullopt},
      {"h.***.firma", std::nullopt},
      {"senzapunti", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : casi) EXPECT_EQ(OOAuth2::IdentitaDa(c.token), c.attesa) << c.token.value_or("(assente)");
}

TEST(OAuth2, XOAuth2EQuellaDellaRete) {
  EXPECT_EQ(OOAuth2::XOAuth2("anna@example.org", "tok"), net::XOAuth2("anna@example.org", "tok"));
  // The literal is split because a hex escape takes in every hex digit after it: "\x01auth" would
  // swallow the "a".
  EXPECT_EQ(base64::Decodifica(OOAuth2::XOAuth2("u", "t")), std::string("user=u\x01"
                                                                        "auth=Bearer t\x01\x01"));
}

TEST(OAuth2, Preimpostazioni) {
  auto g = OOAuth2Fornitore::Google("id-g", "segreto-g", "accounts.test", "token.test");
  EXPECT_EQ(g.UrlAutorizzazione, "https://accounts.test/o/oauth2/v2/auth");
  EXPECT_EQ(g.UrlToken, "https://token.test/token");
  EXPECT_EQ(g.Ambito, "https://mail.google.com/");
  EXPECT_EQ(g.SegretoClient, "segreto-g");
  EXPECT_EQ(g.HostRitorno, "127.0.0.1");
  // The outer parentheses keep the commas inside the braces from splitting the macro's arguments.
  // Comparing vectors also fixes the order.
  EXPECT_EQ(g.ParametriExtra, (decltype(g.ParametriExtra){{"access_type", "offline"}, {"prompt", "consent"}}));

  auto m = OOAuth2Fornitore::Microsoft("id-m", "common");
  EXPECT_EQ(m.UrlAutorizzazione, "https://login.microsoftonline.com/common/oauth2/v2.0/authorize");
  EXPECT_EQ(m.UrlToken, "https://login.microsoftonline.com/common/oauth2/v2.0/token");
  EXPECT_EQ(m.Ambito,
            "https://outlook.office.com/IMAP.AccessAsUser.All https://outlook.office.com/SMTP.Send offline_access");
  EXPECT_FALSE(m.SegretoClient);
  EXPECT_EQ(m.HostRitorno, "localhost");
  EXPECT_EQ(m.ParametriExtra, (decltype(m.ParametriExtra){{"prompt", "select_account"}}));
}

TEST(OAuth2, ServerDeiTokenSoloHttpsOLoopback) {
  for (const char* url : {"http://token.example/token", "ftp://127.0.0.1/token", "token", "http://127.0.0.2/t"}) {
    auto f = OOAuth2Fornitore::Google("id", "segreto");
    f.UrlToken = url;
    OOAuth2 o(f);
    try {
      o.RinnovaAsync("rinnovo-segreto");
      ADD_FAILURE() << url;
    } catch (const OOAuth2Exception& e) {
      // The exact text also shows that neither the URL nor the refresh token gets into the
      // message.
      EXPECT_STREQ(e.what(), "indirizzo del server dei token non sicuro (serve https)") << url;
    }
  }
}

TEST(OAuth2, BrowserCheNonSiApre) {
  OOAuth2 o(OOAuth2Fornitore::Google("id", "s"));
  std::string visto;
  o.ApriBrowser = [&](const std::string& url) {
    visto = url;
    return false;
  };
  try {
    o.AutorizzaAsync(std::nullopt);
    ADD_FAILURE();
  } catch (const OOAuth2Exception& e) {
    EXPECT_STREQ(e.what(), "impossibile aprire il browser per l'accesso");
  }
  // rfind with position 0 is a starts-with test; the redirect URI that follows holds a port that
  // changes from run to run.
  EXPECT_EQ(visto.rfind("https://accounts.google.com/o/oauth2/v2/auth?response_type=code&client_id=id&", 0), 0u);
}

TEST(OAuth2, ApriBrowserDiSistemaRifiutaSenzaAvviare) {
  EXPECT_FALSE(OOAuth2::ApriBrowserDiSistema("file:///etc/passwd"));
  // xdg-open would take this for an option, not for an address.
  EXPECT_FALSE(OOAuth2::ApriBrowserDiSistema("--help"));
  // No xdg-open on the path: it cannot start, and says so.
  test::CartellaTemporanea vuota;
  // Copied before the change, since setenv may invalidate the pointer that getenv returned.
  std::string percorso = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", vuota.Percorso().c_str(), 1);
  // The URL itself is acceptable, so false can come from the missing program alone. The result is
  // kept so that PATH is restored before the check.
  bool aperto = OOAuth2::ApriBrowserDiSistema("https://example.org/");
  ::setenv("PATH", percorso.c_str(), 1);
  EXPECT_FALSE(aperto);
}
