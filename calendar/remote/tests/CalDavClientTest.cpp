/*
 * Drives OCalDavClient through a scripted transport: Aggiungi queues an answer for a method and
 * address, and Richieste returns what the client sent. Discovery has three steps, principal, home
 * set and listing, and Principale, Casa and Collezione build the answer to each. Answers queued
 * for the same method and address are served in the order added, so that order is part of a test.
 * A request with nothing queued gets a 404, which some tests rely on.
 */
#include <gtest/gtest.h>

#include "calendar/remote/OCalDavClient.h"
#include "calendar/remote/tests/TrasportoFinto.h"

namespace vel {
namespace {

using prova::Multistatus;
using prova::TrasportoFinto;

const std::string kBase = "https://dav.example.test";

// Answer to the first discovery step. The href may be relative; the client resolves it against the
// address it asked.
std::string Principale(const std::string& href) {
  return Multistatus("<d:response><d:href>/</d:href><d:propstat><d:prop><d:current-user-principal><d:href>" + href +
                     "</d:href></d:current-user-principal></d:prop><d:status>HTTP/1.1 200 OK</d:status>"
                     "</d:propstat></d:response>");
}

// Answer of the principal: where its calendars are kept.
std::string Casa(const std::string& href) {
  return Multistatus("<d:response><d:href>/p/</d:href><d:propstat><d:prop><c:calendar-home-set><d:href>" + href +
                     "</d:href></c:calendar-home-set></d:prop><d:status>HTTP/1.1 200 OK</d:status>"
                     "</d:propstat></d:response>");
}

// Gives one response entry, not a whole document, so that several can be joined. The d, c, cs and
// ic prefixes used in prop are declared by the Multistatus put around it.
std::string Collezione(const std::string& href, const std::string& prop, const std::string& stato = "200 OK") {
  return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>" + prop + "</d:prop><d:status>HTTP/1.1 " +
         stato + "</d:status></d:propstat></d:response>";
}

// Without c:calendar among the resource types an entry is a plain collection, and the listing
// leaves it out.
const std::string kCal = "<d:resourcetype><d:collection/><c:calendar/></d:resourcetype>";

TEST(CalDavClient, BasicIsBase64OfUserColonPasswordInUtf8) {
  EXPECT_EQ(OCalDavClient::Basic("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  // In UTF-8 è is the two bytes C3 A8; with the separating colon and the password ":" the input is
  // C3 A8 3A 3A. Latin-1 would give three bytes and another value.
  EXPECT_EQ(OCalDavClient::Basic("è", ":"), "Basic w6g6Og==");
}

// Addresses serve as keys, as in the map that ScaricaAsync returns, so two spellings of one
// resource must come out equal.
TEST(CalDavClient, AssolutoGivesOneFormForOneResource) {
  // The escapes are settled one by one: %7e becomes a plain ~, while %2f stays escaped, because a
  // decoded slash would split the segment, and only its hex digits are capitalised. Plain @ and
  // %40 both end as %40. A percent sign without two hex digits is itself escaped, as %25. The
  // fragment is dropped, the host is lowercased and dot segments are resolved.
  struct Caso {
    const char* base;
    const char* rif;
    const char* atteso;
  } casi[] = {
      {"https://h.test/a/b/", "c.ics", "https://h.test/a/b/c.ics"},
      {"https://h.test/a/b/", "/x/y.ics", "https://h.test/x/y.ics"},
      {"https://h.test/a/b/", "http://other.test/z", "http://other.test/z"},
      {"https://h.test/a/", "%7euser/e%2fv.ics", "https://h.test/a/~user/e%2Fv.ics"},
      {"https://h.test/a/", "my cal/", "https://h.test/a/my%20cal/"},
      {"https://h.test/a/", "e%40velmaris.ics", "https://h.test/a/e%40velmaris.ics"},
      {"https://h.test/a/", "e@velmaris.ics", "https://h.test/a/e%40velmaris.ics"},
      {"https://h.test/a/", "./x+y%2by:z.ics", "https://h.test/a/x%2By%2By%3Az.ics"},
      {"https://h.test/a/", "bad%zz", "https://h.test/a/bad%25zz"},
      {"https://h.test/a/", "x.ics#frag", "https://h.test/a/x.ics"},
      {"https://H.TEST/a/", "../b/", "https://h.test/b/"},
  };
  for (const auto& c : casi) EXPECT_EQ(OCalDavClient::Assoluto(c.base, c.rif), c.atteso) << c.rif;
  // A scheme other than http or https is refused even when the reference is absolute, and so is a
  // base that does not parse.
  EXPECT_THROW(OCalDavClient::Assoluto("https://h.test/", "file:///etc/passwd"), OCalDavException);
  EXPECT_THROW(OCalDavClient::Assoluto("not a url", "x"), OCalDavException);
}

// No tag means the resource is new: writing then demands that nothing exists at the address, and
// deleting carries no condition. A well-formed tag, weak ones included, becomes If-Match for both.
// An empty, unquoted or otherwise malformed tag gives no header at all; the one with CR LF, sent
// as it stands, would end its header line and begin another.
TEST(CalDavClient, ConditionsOfWritingAndDeleting) {
  struct Caso {
    std::optional<std::string> etag;
    const char* scrivi;  // "header: value", or "" for none
    const char* elimina;
  } casi[] = {
      {std::nullopt, "If-None-Match: *", ""},
      {"\"abc\"", "If-Match: \"abc\"", "If-Match: \"abc\""},
      {"W/\"abc\"", "If-Match: W/\"abc\"", "If-Match: W/\"abc\""},
      {"", "", ""},
      {"abc", "", ""},
      {"\"a\"b\"", "", ""},
      {"\"a\r\nX: y\"", "", ""},
  };
  // Only the first header is looked at, and a request without headers gives an empty string, which
  // matches the "" cells of the table.
  auto testo = [](const net::ORichiestaHttp& r) {
    return r.Intestazioni.empty() ? std::string() : r.Intestazioni[0].first + ": " + r.Intestazioni[0].second;
  };
  for (const auto& c : casi) {
    net::ORichiestaHttp s, e;
    OCalDavClient::Condizione{c.etag}.PerScrivere(s);
    OCalDavClient::Condizione{c.etag}.PerEliminare(e);
    EXPECT_EQ(testo(s), c.scrivi) << c.etag.value_or("<none>");
    EXPECT_EQ(testo(e), c.elimina) << c.etag.value_or("<none>");
  }
}

TEST(CalDavClient, PrincipalAtOnceAsksNoWellKnownAddress) {
  TrasportoFinto f;
  f.Aggiungi("PROPFIND", kBase + "/", 207, Principale("/p/"));
  f.Aggiungi("PROPFIND", kBase + "/p/", 207, Casa("/cal/"));
  f.Aggiungi("PROPFIND", kBase + "/cal/", 207,
             Multistatus(Collezione("/cal/uno/", kCal + "<d:displayname>Uno</d:displayname>")));
  auto http = f.Http();
  OCalDavClient c(
      http, [](std::stop_token) { return std::optional<std::string>("Basic eDp5"); }, kBase);
  auto cal = c.CalendariAsync(kBase + "/", {});
  ASSERT_EQ(cal.size(), 1u);
  EXPECT_EQ(cal[0].Href, kBase + "/cal/uno/");
  EXPECT_EQ(cal[0].Nome, "Uno");
  auto r = f.Richieste();
  // Start, principal and home make three requests; a fourth would mean that the well-known address
  // was asked although the start had already named the principal.
  ASSERT_EQ(r.size(), 3u);
  for (const auto& q : r) {
    EXPECT_EQ(TrasportoFinto::Intestazione(q, "Content-Type"), "application/xml; charset=utf-8");
    EXPECT_EQ(TrasportoFinto::Intestazione(q, "Authorization"), "Basic eDp5");
    EXPECT_EQ(TrasportoFinto::Intestazione(q, "User-Agent"), "Velmaris/prova");
  }
  // Depth 0 asks about the start address itself, while the home needs depth 1 so that the
  // calendars inside it are returned.
  EXPECT_EQ(TrasportoFinto::Intestazione(r[0], "Depth"), "0");
  EXPECT_EQ(TrasportoFinto::Intestazione(r[2], "Depth"), "1");
  // The body is compared as a whole, so a change in the order of the namespace declarations or in
  // spacing fails here too.
  EXPECT_EQ(r[0].Corpo,
            "<d:propfind xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\" "
            "xmlns:cs=\"http://calendarserver.org/ns/\" xmlns:ic=\"http://apple.com/ns/ical/\">"
            "<d:prop><d:current-user-principal/></d:prop></d:propfind>");
}

// The start fails in five ways: two client errors, broken XML, a valid answer that names no
// principal, and a server error. None of them may end discovery, unlike the 401 tested below.
TEST(CalDavClient, FailingStartFallsThroughToWellKnownAddress) {
  struct Caso {
    long stato;
    std::string corpo;
  } casi[] = {{404, ""}, {405, ""}, {207, "<html><body>no"}, {207, Multistatus("")}, {500, ""}};
  for (const auto& caso : casi) {
    TrasportoFinto f;
    f.Aggiungi("PROPFIND", kBase + "/start/", caso.stato, caso.corpo);
    f.Aggiungi("PROPFIND", kBase + "/.well-known/caldav", 207, Principale("/p/"));
    f.Aggiungi("PROPFIND", kBase + "/p/", 207, Casa("/cal/"));
    f.Aggiungi("PROPFIND", kBase + "/cal/", 207, Multistatus(Collezione("/cal/uno/", kCal)));
    auto http = f.Http();
    OCalDavClient c(http, {}, kBase);
    auto cal = c.CalendariAsync(kBase + "/start/", {});
    ASSERT_EQ(cal.size(), 1u) << caso.stato;
    // Start, well-known address, principal and home.
    EXPECT_EQ(f.Richieste().size(), 4u);
  }
}

// The same address is asked three times in different roles: as the start it answers 404, as the
// principal it names no home set, and as the home it lists itself. The well-known address comes
// between the first two, hence four requests with that one at index 1.
TEST(CalDavClient, WithoutPrincipalTheStartIsPrincipalAndHome) {
  TrasportoFinto f;
  f.Aggiungi("PROPFIND", kBase + "/cal/", 404);  // the well-known address answers 404 unscripted
  f.Aggiungi("PROPFIND", kBase + "/cal/", 207, Multistatus(""));
  f.Aggiungi("PROPFIND", kBase + "/cal/", 207, Multistatus(Collezione("/cal/", kCal)));
  auto http = f.Http();
  OCalDavClient c(http, {}, kBase);
  auto cal = c.CalendariAsync(kBase + "/cal/", {});
  ASSERT_EQ(cal.size(), 1u);
  // There is no display name, so the name is the last segment of the path. The home is itself a
  // calendar here, so the listing must not skip the collection it was asked about.
  EXPECT_EQ(cal[0].Nome, "cal");
  auto r = f.Richieste();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[1].Url, kBase + "/.well-known/caldav");
}

TEST(CalDavClient, UnauthorizedEndsDiscovery) {
  TrasportoFinto f;
  f.Aggiungi("PROPFIND", kBase + "/", 401);
  auto http = f.Http();
  OCalDavClient c(http, {}, kBase);
  try {
    c.CalendariAsync(kBase + "/", {});
    FAIL();
  } catch (const OCalDavException& e) {
    EXPECT_STREQ(e.what(), "accesso negato dal server del calendario");
    EXPECT_EQ(e.Stato(), 401);
  }
  // A refused login ends the search at once: the well-known address is not tried, and the caller
  // gets the 401 instead of an empty list.
  EXPECT_EQ(f.Richieste().size(), 1u);
}

TEST(CalDavClient, ListingReadsKindComponentsPrivilegesColourAndName) {
  const std::string vtodo =
      "<c:supported-calendar-component-set><c:comp name=\"VTODO\"/></c:supported-calendar-component-set>";
  const std::string sola =
      "<d:current-user-privilege-set><d:privilege><d:read/></d:privilege></d:current-user-privilege-set>";
  const std::string scrive =
      "<d:current-user-privilege-set><d:privilege><d:read/></d:privilege><d:privilege><d:write-content/>"
      "</d:privilege></d:current-user-privilege-set>";
  // A server that writes DAV: as the default namespace and its own prefixes.
  const std::string altriPrefissi =
      "<response xmlns=\"DAV:\"><href>/cal/altri/</href><propstat><prop><resourcetype><collection/>"
      "<C:calendar xmlns:C=\"urn:ietf:params:xml:ns:caldav\"/></resourcetype><A:calendar-color "
      "xmlns:A=\"http://apple.com/ns/ical/\">#112233</A:calendar-color></prop><status>HTTP/1.1 200 OK</status>"
      "</propstat></response>";
  // Four entries must never be listed: the plain collection, the one whose properties have status
  // 404, the one without an href and the one on another host.
  std::string corpo =
      Collezione("/cal/", "<d:resourcetype><d:collection/></d:resourcetype>") +
      Collezione("/cal/otto/", kCal + "<ic:calendar-color>#AABBCCDD</ic:calendar-color><d:displayname/>") +
      Collezione("/cal/tre/", kCal + "<ic:calendar-color>#abc</ic:calendar-color>" + sola) +
      Collezione("/cal/my%20cal/", kCal + "<ic:calendar-color></ic:calendar-color>" + scrive) +
      Collezione("/cal/todo/", kCal + vtodo) + Collezione("/cal/perso/", kCal, "404 Not Found") +
      "<d:response><d:propstat><d:prop>" + kCal +
      "</d:prop><d:status>HTTP/1.1 200 OK</d:status>"
      "</d:propstat></d:response>" +
      Collezione("https://elsewhere.test/cal/", kCal) + Collezione("/cal/tag/", kCal + "<cs:getctag>42</cs:getctag>") +
      altriPrefissi;
  for (std::string componente : {"VEVENT", "VTODO"}) {
    TrasportoFinto f;
    f.Aggiungi("PROPFIND", kBase + "/", 207, Principale("/p/"));
    f.Aggiungi("PROPFIND", kBase + "/p/", 207, Casa("/cal/"));
    f.Aggiungi("PROPFIND", kBase + "/cal/", 207, Multistatus(corpo));
    auto http = f.Http();
    OCalDavClient c(http, {}, kBase);
    auto cal = c.CalendariAsync(kBase + "/", {}, componente);
    std::vector<std::string> nomi;
    for (const auto& x : cal) nomi.push_back(x.Nome);
    if (componente == "VEVENT") {
      // An empty display name falls back to the path, as for otto, and the name is unescaped:
      // my%20cal gives "my cal", while its Href below keeps the escape.
      ASSERT_EQ(nomi, (std::vector<std::string>{"otto", "tre", "my cal", "tag", "altri"}));
      // An eight-digit colour loses its last two digits: #AABBCCDD gives #AABBCC. The short form
      // #abc and an empty element give no colour.
      EXPECT_EQ(cal[0].Colore, "#AABBCC");
      // Without a privilege set a calendar counts as writable. A set that grants only read makes
      // it read-only, and write-content is enough to make it writable.
      EXPECT_TRUE(cal[0].Scrivibile);
      EXPECT_EQ(cal[1].Colore, std::nullopt);
      EXPECT_FALSE(cal[1].Scrivibile);
      EXPECT_EQ(cal[2].Colore, std::nullopt);
      EXPECT_TRUE(cal[2].Scrivibile);
      EXPECT_EQ(cal[2].Href, kBase + "/cal/my%20cal/");
      EXPECT_EQ(cal[3].CTag, "42");
      EXPECT_EQ(cal[0].CTag, std::nullopt);
      // This entry uses DAV: as default namespace and its own prefixes, so it is found only if
      // elements are matched by namespace URI.
      EXPECT_EQ(cal[4].Colore, "#112233");
    } else {
      EXPECT_EQ(nomi, (std::vector<std::string>{"otto", "tre", "my cal", "todo", "tag", "altri"}));
    }
  }
}

TEST(CalDavClient, DiscoveryMovesOnlyFromHttpsToHttps) {
  // https: a home set on another https host is followed (providers keep it elsewhere).
  {
    TrasportoFinto f;
    f.Aggiungi("PROPFIND", kBase + "/", 207, Principale("/p/"));
    f.Aggiungi("PROPFIND", kBase + "/p/", 207, Casa("https://p07.other.test/home/"));
    f.Aggiungi("PROPFIND", "https://p07.other.test/home/", 207, Multistatus(Collezione("/home/c/", kCal)));
    auto http = f.Http();
    OCalDavClient c(http, {}, kBase);
    auto cal = c.CalendariAsync(kBase + "/", {});
    ASSERT_EQ(cal.size(), 1u);
    // The relative href /home/c/ is resolved against the home that was asked, not against kBase.
    EXPECT_EQ(cal[0].Href, "https://p07.other.test/home/c/");
  }
  // http: the home set elsewhere is not asked; the principal stands as home.
  {
    TrasportoFinto f;
    const std::string b = "http://dav.example.test";
    f.Aggiungi("PROPFIND", b + "/", 207, Principale("/p/"));
    f.Aggiungi("PROPFIND", b + "/p/", 207, Casa("http://other.test/home/"));
    // The second answer for the principal's address is the listing, served when that address is
    // asked again as the home.
    f.Aggiungi("PROPFIND", b + "/p/", 207, Multistatus(Collezione("/p/c/", kCal)));
    auto http = f.Http();
    OCalDavClient c(http, {}, b);
    auto cal = c.CalendariAsync(b + "/", {});
    ASSERT_EQ(cal.size(), 1u);
    // rfind with position 0 looks only at the beginning, so 0 means that the address starts with
    // b.
    for (const auto& q : f.Richieste()) EXPECT_EQ(q.Url.rfind(b, 0), 0u) << q.Url;
  }
}

TEST(CalDavClient, RequestsAndRedirectsStayOnTheOrigin) {
  TrasportoFinto f;
  // The last field is the address the answer finally came from, here another host after a
  // redirect.
  TrasportoFinto::Risposta spostata{207, Multistatus(""), {}, "https://evil.test/cal/"};
  f.Aggiungi("PROPFIND", kBase + "/cal/", spostata);
  auto http = f.Http();
  OCalDavClient c(
      http, [](std::stop_token) { return std::optional<std::string>("Basic x"); }, kBase);
  EXPECT_THROW(c.CTagAsync(kBase + "/cal/", {}), OCalDavException);
  // These two are refused before anything is sent: the first differs in host, the second only in
  // scheme, http instead of https.
  EXPECT_THROW(c.ScriviAsync("https://evil.test/x.ics", "x", std::nullopt, {}), OCalDavException);
  EXPECT_THROW(c.EliminaAsync("http://dav.example.test/x.ics", std::nullopt, {}), OCalDavException);
  // Only the redirected PROPFIND went out; its answer was refused afterwards.
  EXPECT_EQ(f.Richieste().size(), 1u);
}

TEST(CalDavClient, CTagIsReadOrNone) {
  TrasportoFinto f;
  f.Aggiungi("PROPFIND", kBase + "/a/", 207, Multistatus(Collezione("/a/", "<cs:getctag>t-1</cs:getctag>")));
  // A property that the server reports as not found gives none, not an exception; truncated XML
  // and a status of 500 do throw.
  f.Aggiungi("PROPFIND", kBase + "/b/", 207, Multistatus(Collezione("/b/", "", "404 Not Found")));
  f.Aggiungi("PROPFIND", kBase + "/c/", 207, "<d:multistatus xmlns:d=\"DAV:\"><d:response>");
  f.Aggiungi("PROPFIND", kBase + "/d/", 500, "");
  auto http = f.Http();
  OCalDavClient c(http);
  EXPECT_EQ(c.CTagAsync(kBase + "/a/", {}), "t-1");
  EXPECT_EQ(c.CTagAsync(kBase + "/b/", {}), std::nullopt);
  EXPECT_THROW(c.CTagAsync(kBase + "/c/", {}), OCalDavException);
  try {
    c.CTagAsync(kBase + "/d/", {});
    FAIL();
  } catch (const OCalDavException& e) {
    // The message carries the method, the full address and the status, and Stato gives the number
    // alone.
    EXPECT_EQ(std::string(e.what()), "PROPFIND " + kBase + "/d/: 500");
    EXPECT_EQ(e.Stato(), 500);
  }
}

TEST(CalDavClient, EntityDeclarationsAreNeverExpanded) {
  // Each entity repeats the one before ten times: a has 10 letters, b 100 and c 1000. The entity
  // sys refers to a local file.
  std::string bomba =
      "<?xml version=\"1.0\"?><!DOCTYPE d:multistatus [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY sys SYSTEM \"file:///etc/passwd\">]>"
      "<d:multistatus xmlns:d=\"DAV:\" xmlns:cs=\"http://calendarserver.org/ns/\"><d:response>"
      "<d:href>/a/</d:href><d:propstat><d:prop><cs:getctag>&c;&sys;x</cs:getctag></d:prop></d:propstat>"
      "</d:response></d:multistatus>";
  TrasportoFinto f;
  f.Aggiungi("PROPFIND", kBase + "/a/", 207, bomba);
  auto http = f.Http();
  OCalDavClient c(http);
  std::optional<std::string> tag;
  // Both outcomes are accepted, a refused document and a tag with its references left as they
  // were; the test demands only that no expanded text gets through.
  try {
    tag = c.CTagAsync(kBase + "/a/", {});
  } catch (const OCalDavException&) {
  }
  if (tag) {
    EXPECT_EQ(tag->find("aaaa"), std::string::npos);
    // "root:" would show that the content of the file had reached the tag.
    EXPECT_EQ(tag->find("root:"), std::string::npos);
  }
}

TEST(CalDavClient, EtagListingSkipsCollectionSubcollectionsAndOtherHosts) {
  // The collection is asked with and without its trailing slash while the answer uses the other
  // spelling, so its own entry must be recognised in either form.
  for (std::string collezione : {"/cal/", "/cal"}) {
    std::string corpo =
        Collezione(collezione == "/cal" ? "/cal/" : "/cal", "<d:resourcetype><d:collection/></d:resourcetype>") +
        Collezione("/cal/sub/", "<d:resourcetype><d:collection/></d:resourcetype><d:getetag>\"s\"</d:getetag>") +
        Collezione("/cal/a.ics", "<d:getetag>\"1\"</d:getetag><d:resourcetype/>") +
        Collezione("/cal/b.ics", "<d:getetag>\"2\"</d:getetag>", "404 Not Found") +
        Collezione("/cal/senza.ics", "<d:resourcetype/>") +
        Collezione("https://evil.test/cal/c.ics", "<d:getetag>\"3\"</d:getetag>") +
        Collezione("file:///etc/passwd", "<d:getetag>\"4\"</d:getetag>") +
        "<d:response><d:propstat><d:prop><d:getetag>\"5\"</d:getetag></d:prop></d:propstat></d:response>";
    TrasportoFinto f;
    f.Aggiungi("PROPFIND", kBase + collezione, 207, Multistatus(corpo));
    auto http = f.Http();
    OCalDavClient c(http, {}, kBase);
    auto r = c.EtagAsync(kBase + collezione, {});
    // The subcollection is dropped even though it has a tag, as are the other host, the file
    // address and the entry without an href. An entry stays if its propstat says 404, as b.ics
    // does, and one without a tag gets an empty string.
    EXPECT_EQ(r, (std::vector<OCalDavRisorsa>{
                     {kBase + "/cal/a.ics", "\"1\""}, {kBase + "/cal/b.ics", "\"2\""}, {kBase + "/cal/senza.ics", ""}}))
        << collezione;
  }
}

TEST(CalDavClient, DownloadGoesInBatchesOfFifty) {
  TrasportoFinto f;
  std::string primo, secondo;
  std::vector<std::string> indirizzi;
  // One address more than a batch holds, so the second request carries a single one.
  for (int i = 0; i < 51; ++i) {
    std::string h = "/cal/e" + std::to_string(i) + ".ics";
    indirizzi.push_back(kBase + h);
    // The carriage return is written as a character reference because an XML parser turns a raw CR
    // LF into LF; this way the expected "\r\n" can survive parsing.
    std::string r = "<d:response><d:href>" + h + "</d:href><d:propstat><d:prop><d:getetag>\"" + std::to_string(i) +
                    "\"</d:getetag><c:calendar-data>BEGIN:VCALENDAR&#13;\n" + std::to_string(i) +
                    "</c:calendar-data></d:prop></d:propstat></d:response>";
    (i < 50 ? primo : secondo) += r;
  }
  // An entry with only a 404 status, for a resource that is gone, must not enter the map, so its
  // size stays 51.
  primo += "<d:response><d:href>/cal/missing.ics</d:href><d:status>HTTP/1.1 404 Not Found</d:status></d:response>";
  f.Aggiungi("REPORT", kBase + "/cal/", 207, Multistatus(primo));
  f.Aggiungi("REPORT", kBase + "/cal/", 207, Multistatus(secondo));
  auto http = f.Http();
  OCalDavClient c(http, {}, kBase);
  auto m = c.ScaricaAsync(kBase + "/cal/", indirizzi, {});
  ASSERT_EQ(m.size(), 51u);
  EXPECT_EQ(m[kBase + "/cal/e7.ics"], (std::pair<std::string, std::string>{"\"7\"", "BEGIN:VCALENDAR\r\n7"}));
  auto r = f.Richieste();
  ASSERT_EQ(r.size(), 2u);
  auto conta = [](const std::string& s) {
    size_t n = 0;
    for (size_t p = s.find("<d:href>"); p != std::string::npos; p = s.find("<d:href>", p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(conta(r[0].Corpo), 50u);
  EXPECT_EQ(conta(r[1].Corpo), 1u);
  // The body names resources by path alone, although the caller passes full addresses.
  EXPECT_EQ(r[1].Corpo,
            "<c:calendar-multiget xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:prop><d:getetag/>"
            "<c:calendar-data/></d:prop><d:href>/cal/e50.ics</d:href></c:calendar-multiget>");
  EXPECT_EQ(TrasportoFinto::Intestazione(r[0], "Depth"), "1");
  // An empty list gives an empty map without a request, so the count below is still 2.
  EXPECT_TRUE(c.ScaricaAsync(kBase + "/cal/", {}, {}).empty());
  EXPECT_EQ(f.Richieste().size(), 2u);
  // The addresses must be absolute; a bare path is refused.
  EXPECT_THROW(c.ScaricaAsync(kBase + "/cal/", {"/cal/e1.ics"}, {}), OCalDavException);
}

TEST(CalDavClient, WriteAndDeleteStatuses) {
  TrasportoFinto f;
  f.Aggiungi("PUT", kBase + "/cal/a.ics", 201, "", {{"ETag", "\"n1\""}});
  f.Aggiungi("PUT", kBase + "/cal/b.ics", 204);
  f.Aggiungi("PUT", kBase + "/cal/c.ics", 412);
  f.Aggiungi("PUT", kBase + "/cal/d.ics", 507);
  f.Aggiungi("DELETE", kBase + "/cal/a.ics", 204);
  f.Aggiungi("DELETE", kBase + "/cal/c.ics", 412);
  f.Aggiungi("DELETE", kBase + "/cal/d.ics", 500);
  auto http = f.Http();
  OCalDavClient c(http, {}, kBase);
  // The result is the ETag header of the answer. The second server sends none, so the caller gets
  // nullopt and does not know the new tag.
  EXPECT_EQ(c.ScriviAsync(kBase + "/cal/a.ics", "BEGIN:VCALENDAR", std::nullopt, {}), "\"n1\"");
  EXPECT_EQ(c.ScriviAsync(kBase + "/cal/b.ics", "x", "\"o\"", {}), std::nullopt);
  try {
    c.ScriviAsync(kBase + "/cal/c.ics", "x", "\"o\"", {});
    FAIL();
  } catch (const OCalDavException& e) {
    // Only a 412 counts as a conflict, meaning that the resource no longer matches the given tag;
    // the 507 below is an ordinary failure.
    EXPECT_TRUE(e.Conflitto());
    EXPECT_STREQ(e.what(), "PUT: 412");
  }
  try {
    c.ScriviAsync(kBase + "/cal/d.ics", "x", "\"o\"", {});
    FAIL();
  } catch (const OCalDavException& e) {
    EXPECT_FALSE(e.Conflitto());
    EXPECT_EQ(e.Stato(), 507);
  }
  EXPECT_NO_THROW(c.EliminaAsync(kBase + "/cal/a.ics", "\"n1\"", {}));
  EXPECT_NO_THROW(c.EliminaAsync(kBase + "/cal/gone.ics", std::nullopt, {}));  // 404: already gone
  try {
    c.EliminaAsync(kBase + "/cal/c.ics", "\"o\"", {});
    FAIL();
  } catch (const OCalDavException& e) {
    // A 412 on deletion is a conflict just as it is on writing.
    EXPECT_TRUE(e.Conflitto());
  }
  try {
    c.EliminaAsync(kBase + "/cal/d.ics", std::nullopt, {});
    FAIL();
  } catch (const OCalDavException& e) {
    EXPECT_STREQ(e.what(), "DELETE: 500");
  }
  auto r = f.Richieste();
  // The requests stand in the order of the calls: 0 to 3 are the PUTs and 4 is the first DELETE.
  EXPECT_EQ(TrasportoFinto::Intestazione(r[0], "Content-Type"), "text/calendar; charset=utf-8");
  EXPECT_EQ(r[0].Corpo, "BEGIN:VCALENDAR");
  EXPECT_EQ(TrasportoFinto::Intestazione(r[0], "If-None-Match"), "*");
  EXPECT_EQ(TrasportoFinto::Intestazione(r[1], "If-Match"), "\"o\"");
  // A DELETE carries no Depth value, unlike PROPFIND and REPORT.
  EXPECT_EQ(TrasportoFinto::Intestazione(r[4], "Depth"), "");
}

}  // namespace
}  // namespace vel
