// The CalDAV client against cyrus's CalDAV (tests/peers/cyrus-jmap.sh), which refuses a PROPFIND
// without a content type: discovery, writes under preconditions, listing, download and delete.
#include <gtest/gtest.h>

#include "calendar/remote/OCalDavClient.h"
#include "calendar/remote/tests/IcsProva.h"
#include "tests/peers/Peer.h"

namespace vel {
namespace {

// One test, so that one cyrus runs at a time in this process.
TEST(CalDavCyrus, DiscoveryWritesListingAndDelete) {
  prova::Peer cyrus("cyrus-jmap.sh", {"HTTP_PORT", "HTTPS_PORT", "LMTP_PORT", "SINK_PORT"});
  ASSERT_TRUE(cyrus.Pronto) << cyrus.Log();
  OCalHttp http;
  http.Cliente.MaxRedirect = OCalHttp::kMaxRedirect;
  const std::string base = "http://127.0.0.1:" + std::to_string(cyrus.Porta("HTTP_PORT"));
  const std::string basic = OCalDavClient::Basic("testuser", "testpass");
  OCalDavClient c(
      http, [basic](std::stop_token) { return std::optional<std::string>(basic); }, base);

  auto cal = c.CalendariAsync(base + "/", {}, "VEVENT");
  ASSERT_FALSE(cal.empty());
  std::string url;
  for (const auto& x : cal)
    if (x.Href.find("/dav/calendars/user/testuser/") != std::string::npos && x.Scrivibile) url = x.Href;
  ASSERT_FALSE(url.empty()) << cal[0].Href;
  for (const auto& x : cal)
    EXPECT_EQ(x.Href.find("Inbox"), std::string::npos) << x.Href;  // scheduling boxes are no calendars

  const std::string a = url + "a%40velmaris.ics";
  auto tag = c.ScriviAsync(a, prova::Ics("a@velmaris", "Uno"), std::nullopt, {});
  try {
    c.ScriviAsync(a, prova::Ics("a@velmaris", "Due"), std::nullopt, {});
    FAIL();
  } catch (const OCalDavException& e) {
    EXPECT_TRUE(e.Conflitto()) << e.what();
  }
  auto elenco = c.EtagAsync(url, {});
  std::string etag;
  for (const auto& r : elenco)
    if (r.Href == a) etag = r.Etag;
  ASSERT_FALSE(etag.empty());
  if (tag) {
    EXPECT_EQ(*tag, etag);
  }
  auto nuovo = c.ScriviAsync(a, prova::Ics("a@velmaris", "Due"), etag, {});
  auto dati = c.ScaricaAsync(url, {a}, {});
  ASSERT_EQ(dati.count(a), 1u);
  EXPECT_NE(dati[a].second.find("SUMMARY:Due"), std::string::npos);
  c.CTagAsync(url, {});  // answered, with or without a collection tag
  try {
    c.EliminaAsync(a, etag, {});  // the old tag: a conflict
    FAIL();
  } catch (const OCalDavException& e) {
    EXPECT_TRUE(e.Conflitto()) << e.what();
  }
  c.EliminaAsync(a, std::nullopt, {});
  c.EliminaAsync(a, std::nullopt, {});  // already gone
  (void)nuovo;
}

}  // namespace
}  // namespace vel
