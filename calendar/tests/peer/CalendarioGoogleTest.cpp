// Google calendars: the sign-in against a scripted token endpoint (tests/peers/http/oauth.py), a
// browser that returns at once, and CalDAV answers scripted in process: bearer tokens, their
// refresh and rotation, the main calendar when the list is refused, and a link undone by a 403.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "calendar/VelCalendario.h"
#include "calendar/remote/tests/TrasportoFinto.h"
#include "calendar/tests/BrowserDiRitorno.h"
#include "calendar/tests/SegretiInMemoria.h"
#include "core/OTesto.h"
#include "core/OUrl.h"
#include "core/tests/TestUtil.h"
#include "protocols/net/OHttp.h"
#include "tests/peers/HttpFinto.h"

using namespace vel;
using prova::Multistatus;
using prova::TrasportoFinto;

namespace {

const std::string kGoogle = "https://google.test/caldav/v2/";
const std::string kEventi = kGoogle + "a%40b.test/events/";

class CalendarioGoogle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<prova::HttpFinto>("oauth"); }
  static void TearDownTestSuite() { server_.reset(); }

  CalendarioGoogle() : cal_(tmp_.Percorso()) {
    segreti_ = std::make_shared<prova::SegretiInMemoria>();
    cal_.Segreti = segreti_;
    cal_.GestoreHttp = f_.Gestore();
    cal_.BaseGoogleCalDav = kGoogle;
    oauth2::OOAuth2Fornitore g = oauth2::OOAuth2Fornitore::Google("id-prova", "segreto-prova", "accounts.test");
    g.UrlToken = server_->Url("/token/google");
    cal_.ClientGoogle = g;
    // The browser: back to the loopback address at once, with a code and the state it was given.
    cal_.ApriBrowser = prova::BrowserDiRitorno(browser_);
  }
  ~CalendarioGoogle() override {
    if (browser_.joinable()) browser_.join();
  }
  static void Token(const std::string& corpo, int stato = 200) {
    std::ofstream(server_->Cartella() + "/token-google.txt", std::ios::binary) << stato << "\n" << corpo;
  }
  static size_t Rinnovi() {
    size_t n = 0;
    for (const auto& r : server_->Richieste())
      n += r["corpo"].get<std::string>().find("grant_type=refresh_token") != std::string::npos;
    return n;
  }
  static std::string CTag(const std::string& t) {
    return Multistatus("<d:response><d:href>/x/</d:href><d:propstat><d:prop><cs:getctag>" + t +
                       "</cs:getctag></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>");
  }

  static inline std::unique_ptr<prova::HttpFinto> server_;
  test::CartellaTemporanea tmp_;
  TrasportoFinto f_;
  std::shared_ptr<prova::SegretiInMemoria> segreti_;
  VelCalendario cal_;
  std::thread browser_;
};

TEST_F(CalendarioGoogle, RefusedListGivesTheMainCalendarAndARefusedSyncUndoesTheLink) {
  ASSERT_TRUE(server_->Pronto()) << server_->Log();
  Token(R"({"access_token":"accesso-1","refresh_token":"rinnovo-1","expires_in":3600})");
  f_.Aggiungi("PROPFIND", kGoogle + "a%40b.test/user", 403);
  f_.Aggiungi("PROPFIND", kEventi, 403);
  auto esito = cal_.CollegaGoogleAsync("a@b.test", {});
  ASSERT_TRUE(esito);
  EXPECT_EQ(esito->rfind("Google ha rifiutato l'accesso al calendario (errore 403)", 0), 0u) << *esito;
  EXPECT_TRUE(segreti_->voci.empty());
  EXPECT_EQ(cal_.Store.Calendari().size(), 1u);
  bool principale = false;
  for (const auto& q : f_.Richieste()) {
    EXPECT_EQ(TrasportoFinto::Intestazione(q, "Authorization"), "Bearer accesso-1") << q.Url;
    principale |= q.Url == kEventi;
  }
  EXPECT_TRUE(principale);
}

TEST_F(CalendarioGoogle, NoRefreshTokenStoresNothing) {
  ASSERT_TRUE(server_->Pronto());
  Token(R"({"access_token":"accesso-1","expires_in":3600})");
  EXPECT_EQ(cal_.CollegaGoogleAsync("a@b.test", {}), "Google non ha concesso l'accesso permanente: riprova.");
  EXPECT_TRUE(segreti_->voci.empty());
  EXPECT_TRUE(f_.Richieste().empty());
  cal_.ClientGoogle.reset();
  EXPECT_EQ(cal_.CollegaGoogleAsync("a@b.test", {}).value_or("").rfind("\"Accedi con Google\" non è attivo", 0), 0u);
}

TEST_F(CalendarioGoogle, BearerIsCachedRefreshedOnExpiryAnd401AndRotationIsStored) {
  ASSERT_TRUE(server_->Pronto());
  segreti_->Salva("caldav-google-x", "google\nrinnovo-1");
  auto http = cal_.NuovoHttp();
  auto client = cal_.Client(http, "caldav-google-x", kEventi);
  const size_t prima = Rinnovi();
  Token(R"({"access_token":"accesso-2","refresh_token":"rinnovo-2","expires_in":120})");
  f_.Aggiungi("PROPFIND", kEventi, 207, CTag("1"));
  client.CTagAsync(kEventi, {});
  client.CTagAsync(kEventi, {});
  EXPECT_EQ(Rinnovi(), prima + 1);
  EXPECT_EQ(segreti_->Leggi("caldav-google-x"), "google\nrinnovo-2");
  {
    // The announced lifetime less a minute, within 50 minutes.
    std::lock_guard g(cal_.BloccoToken);
    auto fine = cal_.TokenInMemoria.at("caldav-google-x").second.Ticks;
    auto resto = (fine - ODataOra::AdessoUtc().Ticks) / kTicksPerSecondo;
    EXPECT_GT(resto, 50);
    EXPECT_LE(resto, 60);
    cal_.TokenInMemoria["caldav-google-x"].second = ODataOra::AdessoUtc();  // expired
  }
  Token(R"({"access_token":"accesso-3","expires_in":7200})");
  client.CTagAsync(kEventi, {});
  EXPECT_EQ(Rinnovi(), prima + 2);
  EXPECT_EQ(segreti_->Leggi("caldav-google-x"), "google\nrinnovo-2");
  // A 401 drops the cached token and refreshes once.
  TrasportoFinto f;
  cal_.GestoreHttp = f.Gestore();
  f.Aggiungi("PROPFIND", kEventi, 401);
  f.Aggiungi("PROPFIND", kEventi, 207, CTag("2"));
  http = cal_.NuovoHttp();
  auto nuovo = cal_.Client(http, "caldav-google-x", kEventi);
  Token(R"({"access_token":"accesso-4","expires_in":7200})");
  EXPECT_EQ(nuovo.CTagAsync(kEventi, {}), "2");
  auto r = f.Richieste();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(TrasportoFinto::Intestazione(r[0], "Authorization"), "Bearer accesso-3");
  EXPECT_EQ(TrasportoFinto::Intestazione(r[1], "Authorization"), "Bearer accesso-4");
  // Every request of the first client had a bearer token.
  for (const auto& q : f_.Richieste())
    EXPECT_EQ(TrasportoFinto::Intestazione(q, "Authorization").rfind("Bearer accesso-", 0), 0u);
}

}  // namespace
