// The CalDAV client against radicale (tests/peers/radicale.sh), over http and https.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "calendar/remote/OCalDavClient.h"
#include "calendar/remote/tests/IcsProva.h"
#include "tests/peers/Peer.h"

namespace vel {
namespace {

// Runs each test twice, over http and https, against one radicale that SetUpTestSuite starts and
// the tests share. What a test creates can therefore still be there for those that follow, and
// Nome keeps the two runs apart. SetUp prepares http_ first; Client and CreaCollezione then both
// build on it. Collections are made with a raw MKCALENDAR, for which OCalDavClient supplies only
// the Basic header, so setup does not depend on the client's own requests.
class CalDavRadicale : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    peer_ = std::make_unique<prova::Peer>("radicale.sh", std::initializer_list<const char*>{"DAV_PORT", "DAVS_PORT"});
  }
  static void TearDownTestSuite() { peer_.reset(); }

  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, and the peer's log is printed with it.
    ASSERT_TRUE(peer_->Pronto) << peer_->Log();
    if (Tls()) http_.Cliente.Convalida = prova::SoloCertificato(peer_->File("radicale/cert.pem"));
    http_.UserAgent = "Velmaris/prova";
    http_.Cliente.MaxRedirect = OCalHttp::kMaxRedirect;
  }
  bool Tls() const { return GetParam(); }
  // Expected hrefs begin with this text, scheme, host and port included, so the comparisons hold
  // only if the client returns absolute addresses.
  std::string Base() const {
    return Tls() ? "https://localhost:" + std::to_string(peer_->Porta("DAVS_PORT"))
                 : "http://127.0.0.1:" + std::to_string(peer_->Porta("DAV_PORT"));
  }
  OCalDavClient Client(const std::string& utente = "testuser", const std::string& password = "testpass") {
    // The callback captures valore by copy because it outlives this function.
    std::string valore = OCalDavClient::Basic(utente, password);
    return OCalDavClient(
        http_, [valore](std::stop_token) { return std::optional<std::string>(valore); }, Base());
  }
  // A new collection of the test user's; `componente` empty: no component set.
  std::string CreaCollezione(const std::string& nome, const std::string& componente, const std::string& extra = "") {
    // The closing slash matters: tests look this whole string up among the hrefs of the listing.
    std::string url = Base() + "/testuser/" + nome + "/";
    net::ORichiestaHttp r;
    r.Metodo = "MKCALENDAR";
    r.Url = url;
    r.Intestazioni = {{"Authorization", OCalDavClient::Basic("testuser", "testpass")},
                      {"Content-Type", "application/xml; charset=utf-8"}};
    r.Corpo =
        "<c:mkcalendar xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\" "
        "xmlns:ic=\"http://apple.com/ns/ical/\"><d:set><d:prop>" +
        extra;
    if (!componente.empty())
      r.Corpo += "<c:supported-calendar-component-set><c:comp name=\"" + componente +
                 "\"/></c:supported-calendar-component-set>";
    r.Corpo += "</d:prop></d:set></c:mkcalendar>";
    auto risposta = http_.Esegui(r);
    // EXPECT and not ASSERT, since ASSERT returns without a value and does not compile in a
    // function that returns a string.
    EXPECT_EQ(risposta.Stato, 201) << risposta.Corpo;
    return url;
  }
  // Both runs reach the same radicale as the same user, so a second MKCALENDAR for lavoro would
  // meet the first run's collection; the https run uses lavoro-s instead.
  std::string Nome(const std::string& radice) const { return radice + (Tls() ? "-s" : ""); }

  static inline std::unique_ptr<prova::Peer> peer_;
  OCalHttp http_;
};

TEST_P(CalDavRadicale, DiscoveryFindsEventAndTaskCollections) {
  std::string eventi =
      CreaCollezione(Nome("lavoro"), "VEVENT",
                     "<d:displayname>Lavoro</d:displayname><ic:calendar-color>#FF8800FF</ic:calendar-color>");
  std::string compiti = CreaCollezione(Nome("compiti"), "VTODO", "<d:displayname>Compiti</d:displayname>");
  auto c = Client();
  // The root answers the principal at once; a missing path falls through to the well-known address.
  for (std::string inizio : {Base() + "/", Base() + "/non/esiste/"}) {
    auto cal = c.CalendariAsync(inizio, {}, "VEVENT");
    std::set<std::string> href;
    for (const auto& x : cal) href.insert(x.Href);
    EXPECT_TRUE(href.count(eventi)) << inizio;
    EXPECT_FALSE(href.count(compiti)) << inizio;
    for (const auto& x : cal)
      if (x.Href == eventi) {
        EXPECT_EQ(x.Nome, "Lavoro");
        // The collection was created with eight digits, #FF8800FF; the client drops the last two,
        // the alpha.
        EXPECT_EQ(x.Colore, "#FF8800");
        EXPECT_TRUE(x.Scrivibile);
        EXPECT_TRUE(x.CTag);
      }
  }
  auto todo = c.CalendariAsync(Base() + "/", {}, "VTODO");
  std::set<std::string> href;
  for (const auto& x : todo) href.insert(x.Href);
  EXPECT_TRUE(href.count(compiti));
  EXPECT_FALSE(href.count(eventi));

  auto sbagliato = Client("testuser", "sbagliata");
  try {
    sbagliato.CalendariAsync(Base() + "/", {});
    FAIL();
  } catch (const OCalDavException& e) {
    EXPECT_EQ(e.Stato(), 401);
  }
}

TEST_P(CalDavRadicale, WriteListDownloadAndDeleteUnderPreconditions) {
  std::string cal = CreaCollezione(Nome("giro"), "VEVENT");
  auto c = Client();
  // Taken while the collection is still empty, to be compared after the writes, when the tag must
  // have changed.
  auto ctag0 = c.CTagAsync(cal, {});

  std::string a = cal + "a%40velmaris.ics";
  auto tagA = c.ScriviAsync(a, prova::Ics("a@velmaris", "Uno"), std::nullopt, {});
  ASSERT_TRUE(tagA);
  // Created only when free: a second creation is a conflict.
  try {
    c.ScriviAsync(a, prova::Ics("a@velmaris", "Due"), std::nullopt, {});
    FAIL();
  } catch (const OCalDavException& e) {
    EXPECT_TRUE(e.Conflitto());
  }
  auto tagA2 = c.ScriviAsync(a, prova::Ics("a@velmaris", "Due"), tagA, {});
  ASSERT_TRUE(tagA2);
  EXPECT_NE(*tagA2, *tagA);
  // A replacement with a stale tag is a conflict: another client changed it.
  try {
    c.ScriviAsync(a, prova::Ics("a@velmaris", "Tre"), tagA, {});
    FAIL();
  } catch (const OCalDavException& e) {
    EXPECT_TRUE(e.Conflitto());
  }
  EXPECT_NE(c.CTagAsync(cal, {}), ctag0);

  std::vector<std::string> indirizzi{a};
  for (int i = 0; i < 50; ++i) {
    std::string h = cal + "e" + std::to_string(i) + ".ics";
    ASSERT_TRUE(c.ScriviAsync(h, prova::Ics("e" + std::to_string(i), "Evento " + std::to_string(i)), std::nullopt, {}));
    indirizzi.push_back(h);
  }
  auto elenco = c.EtagAsync(cal, {});
  // One resource for a plus e0 to e49 makes 51, so the refused writes above added nothing.
  ASSERT_EQ(elenco.size(), 51u);
  std::map<std::string, std::string> tag;
  for (const auto& r : elenco) tag[r.Href] = r.Etag;
  EXPECT_EQ(tag[a], *tagA2);  // the listing writes the address as the client does

  auto dati = c.ScaricaAsync(cal, indirizzi, {});
  ASSERT_EQ(dati.size(), 51u);
  EXPECT_EQ(dati[a].first, *tagA2);
  EXPECT_NE(dati[a].second.find("SUMMARY:Due"), std::string::npos);
  EXPECT_NE(dati[cal + "e49.ics"].second.find("SUMMARY:Evento 49"), std::string::npos);

  try {
    // tagA comes from the first write and the server now holds tagA2, so this delete must fail and
    // leave the resource in place for the one below, which gives the current tag.
    c.EliminaAsync(a, tagA, {});
    FAIL();
  } catch (const OCalDavException& e) {
    EXPECT_TRUE(e.Conflitto());
  }
  c.EliminaAsync(a, tagA2, {});
  c.EliminaAsync(a, std::nullopt, {});  // already gone
  // Of the 51 resources only a is gone, and the repeated delete took nothing else with it.
  EXPECT_EQ(c.EtagAsync(cal, {}).size(), 50u);

  // Another user's collection is out of reach.
  auto altro = Client("otheruser", "otherpass");
  EXPECT_THROW(altro.EtagAsync(cal, {}), OCalDavException);
}

// Bool() yields false and true, which Tls() reads; the lambda turns them into readable endings for
// the test names, in place of a bare index.
INSTANTIATE_TEST_SUITE_P(HttpEHttps, CalDavRadicale, ::testing::Bool(),
                         [](const auto& i) { return i.param ? "https" : "http"; });

}  // namespace
}  // namespace vel
