/*
 * Checks the feed reader and the mail it produces, using documents written inline, so no network
 * or file is involved. Rss and Atom wrap item fragments in a complete document for Analizza, and
 * the tests then compare the resulting model. The mail test goes a step further: it parses the
 * output of Eml again with OMailMessage and looks at what a mail reader would see. Several
 * expected strings hold exact sizes or cut positions, so a change to a limit in the code shows up
 * here.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/feed/OFeed.h"
#include "mailstore/mime/OMailMessage.h"

namespace vel {
namespace {

// Declares the content, dc and media prefixes that the item fragments use. The default channel
// supplies the title and link that RssItems expects.
std::string Rss(const std::string& voci,
                const std::string& canale = "<title>Canale</title><link>https://s.test/</link>") {
  return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:media=\"http://search.yahoo.com/mrss/\"><channel>" +
         canale + voci + "</channel></rss>";
}

// The self link stands before the plain one on purpose: the feed's Link must come from the second,
// which has no rel.
std::string Atom(const std::string& voci) {
  return "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Diario</title>"
         "<link rel=\"self\" href=\"https://a.test/feed\"/><link href=\"https://a.test/\"/>" +
         voci + "</feed>";
}

// The items walk down the identity chain: title and date, nothing at all, guid, link. The third
// also carries both forms of content and author, to show which one is preferred.
TEST(Feed, RssItems) {
  auto f =
      OFeed::Analizza(Rss("<item><title>Solo titolo</title><pubDate>Tue, 10 Jun 2025 04:00:00 GMT</pubDate></item>"
                          "<item></item>"
                          "<item><guid>g1</guid><link>https://s.test/1</link><description>desc</description>"
                          "<content:encoded><![CDATA[<p>pieno</p>]]></content:encoded><dc:creator>Anna</dc:creator>"
                          "<author>x@s.test</author></item>"
                          "<item><link>https://s.test/2</link><author>bob@s.test</author></item>"));
  EXPECT_EQ(f.Titolo, "Canale");
  EXPECT_EQ(f.Link, "https://s.test/");
  ASSERT_EQ(f.Voci.size(), 4u);
  ASSERT_TRUE(f.Voci[0].Data);
  EXPECT_EQ(f.Voci[0].Id, "Solo titolo|" + f.Voci[0].Data->Iso());
  EXPECT_EQ(f.Voci[0].Data->Iso(), "2025-06-10T04:00:00+00:00");
  // An empty item still yields an entry: empty title, separator, no date.
  EXPECT_EQ(f.Voci[1].Id, "|");
  EXPECT_EQ(f.Voci[2].Id, "g1");
  // encoded wins although description comes first in the item.
  EXPECT_EQ(f.Voci[2].Contenuto, "<p>pieno</p>");
  EXPECT_EQ(f.Voci[2].Autore, "Anna");
  EXPECT_EQ(f.Voci[3].Id, "https://s.test/2");
  EXPECT_EQ(f.Voci[3].Autore, "bob@s.test");
}

// In RSS 1.0 the items are siblings of the channel, so they are found only because the search
// starts at the root.
TEST(Feed, RdfAndDates) {
  auto f = OFeed::Analizza(
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns=\"http://purl.org/rss/1.0/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel><title>R</title></channel>"
      "<item><title>a</title><link>https://r.test/a</link><dc:date>2024-05-01T10:00:00+02:00</dc:date></item>"
      "<item><title>b</title><link>https://r.test/b</link><dc:date>2024-05-01T10:00:00</dc:date></item>"
      "<item><title>c</title><link>https://r.test/c</link><dc:date>ieri</dc:date></item></rdf:RDF>");
  ASSERT_EQ(f.Voci.size(), 3u);
  EXPECT_EQ(f.Titolo, "R");
  ASSERT_TRUE(f.Voci[0].Data && f.Voci[1].Data);
  // +02:00 is 120 minutes; the offset is kept, not converted to UTC.
  EXPECT_EQ(f.Voci[0].Data->OffsetMinuti, 120);
  EXPECT_EQ(f.Voci[1].Data->OffsetMinuti, 0);  // no zone: UTC
  EXPECT_EQ(f.Voci[1].Data->Iso(), "2024-05-01T10:00:00+00:00");
  // An unreadable date leaves the item in the list, just without Data.
  EXPECT_FALSE(f.Voci[2].Data);
}

// The four entries cover a full entry, one with only a self link, one with xhtml content and one
// without identity.
TEST(Feed, AtomEntries) {
  auto f = OFeed::Analizza(
      Atom("<entry><id>e1</id><title>T</title><content type=\"text\">1 &lt; 2</content>"
           "<link rel=\"self\" href=\"https://a.test/s\"/><link rel=\"alternate\" href=\"https://a.test/1\"/>"
           "<author><name>Eva</name></author><updated>2024-01-02T03:04:05Z</updated></entry>"
           "<entry><link rel=\"self\" href=\"https://a.test/solo-self\"/><summary>riassunto</summary>"
           "<published>2024-01-01T00:00:00Z</published><updated>2024-02-01T00:00:00Z</updated></entry>"
           "<entry><link href=\"https://a.test/senza-rel\"/><content type=\"xhtml\"><div "
           "xmlns=\"http://www.w3.org/1999/xhtml\"><p>Uno <b>due</b></p></div></content></entry>"
           "<entry><title>senza id ne' link</title></entry>"));
  EXPECT_EQ(f.Titolo, "Diario");
  EXPECT_EQ(f.Link, "https://a.test/");
  ASSERT_EQ(f.Voci.size(), 4u);
  EXPECT_EQ(f.Voci[0].Id, "e1");
  EXPECT_EQ(f.Voci[0].Link, "https://a.test/1");
  // The parser turns the reference into a plain less-than sign, and VoceAtom encodes it again
  // because the content is of type text.
  EXPECT_EQ(f.Voci[0].Contenuto, "1 &lt; 2");
  EXPECT_EQ(f.Voci[0].Autore, "Eva");
  // With no alternate link the self address is the fallback, and with no id it becomes the
  // identity too.
  EXPECT_EQ(f.Voci[1].Id, "https://a.test/solo-self");
  EXPECT_EQ(f.Voci[1].Contenuto, "riassunto");
  EXPECT_EQ(f.Voci[1].Data->Iso(), "2024-01-01T00:00:00+00:00");  // published before updated
  EXPECT_EQ(f.Voci[2].Link, "https://a.test/senza-rel");
  EXPECT_EQ(f.Voci[2].Contenuto, "<p>Uno <b>due</b></p>");  // xhtml keeps its markup
  EXPECT_EQ(f.Voci[3].Id, "");                              // the engine skips it
}

TEST(Feed, Enclosures) {
  auto f =
      OFeed::Analizza(Rss("<item><guid>m</guid>"
                          "<enclosure url=\"https://s.test/a.mp3\" type=\"audio/mpeg\" length=\"2621440\"/>"
                          "<enclosure url=\"https://s.test/a.mp3\" type=\"audio/mpeg\" length=\"1\"/>"
                          "<media:content url=\"https://s.test/v.mp4\" medium=\"video\" fileSize=\"5000\"/>"
                          "<content url=\"https://s.test/not-media\"/>"
                          "<media:content url=\"https://s.test/x.jpg\" type=\"image/jpeg\" length=\" 12\"/>"
                          "<media:content url=\"https://s.test/y.jpg\" length=\"-3\"/><enclosure url=\"\"/></item>"));
  const auto& m = f.Voci.at(0).Media;
  // Of seven elements four remain: the repeated address, the content element without prefix and
  // the empty address are dropped.
  ASSERT_EQ(m.size(), 4u);
  // The length of the first a.mp3 is kept, not the 1 of its repetition.
  EXPECT_EQ(m[0], (OFeedMedia{"https://s.test/a.mp3", "audio/mpeg", 2621440}));
  EXPECT_EQ(m[1], (OFeedMedia{"https://s.test/v.mp4", "video", 5000}));
  // A leading blank is not a digit, so the whole value counts as unknown; the minus sign of the
  // next entry has the same effect.
  EXPECT_EQ(m[2].Lunghezza, 0);
  EXPECT_EQ(m[3].Lunghezza, 0);
  EXPECT_EQ(OFeed::Media(m[0]), "<p>🎧 <a href=\"https://s.test/a.mp3\">a.mp3</a> (2.5 MB)</p>");
  // 5000 / 1024 is 4 in integer division.
  EXPECT_EQ(OFeed::Media(m[1]), "<p>🎬 <a href=\"https://s.test/v.mp4\">v.mp4</a> (4 KB)</p>");
  // The label is decoded while the address keeps its %20. A length of 0 shows no size.
  EXPECT_EQ(OFeed::Media({"https://s.test/d/Il%20file.pdf", "app", 0}),
            "<p>📎 <a href=\"https://s.test/d/Il%20file.pdf\">Il file.pdf</a></p>");
  // The path ends in a slash, so there is no file name and the whole address is the label. The
  // upper-case type still selects the picture symbol.
  EXPECT_EQ(OFeed::Media({"https://s.test/", "IMAGE/png", 0}),
            "<p>🖼 <a href=\"https://s.test/\">https://s.test/</a></p>");
}

// An empty `messaggio` marks a document that must be accepted; the others must fail with a message
// that starts as given.
TEST(Feed, Refused) {
  struct Caso {
    std::string doc;
    std::string messaggio;
  } casi[] = {
      {"<RSS><channel><title>x</title></channel></RSS>", ""},
      {"<html><body/></html>", "non e' un feed RSS o Atom (radice <html>)"},
      {"", "feed vuoto"},
      {"<rss><channel>", "non e' un feed XML valido: "},
      {"{\"version\": \"https://jsonfeed.org/version/1\"}", "feed vuoto"},
  };
  for (const auto& c : casi) {
    if (c.messaggio.empty()) {
      EXPECT_NO_THROW(OFeed::Analizza(c.doc)) << c.doc;
      continue;
    }
    try {
      OFeed::Analizza(c.doc);
      ADD_FAILURE() << c.doc;
    } catch (const OFeedException& e) {
      // Only the start is compared, because for broken XML the parser's own description follows.
      EXPECT_TRUE(std::string(e.what()).starts_with(c.messaggio)) << e.what();
    }
  }
}

TEST(Feed, HostileDocuments) {
  // Entities of a DTD are never expanded; an undeclared one stays as written.
  std::string bomba = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY lol \"lol\">";
  // Each entity value is just ten ampersands; what matters is that the title refers to lol9.
  for (int i = 1; i < 10; ++i) bomba += "<!ENTITY lol" + std::to_string(i) + " \"" + std::string(10, '&') + "\">";
  bomba += "]><rss><channel><title>&lol9; &nbsp;x</title></channel></rss>";
  auto f = OFeed::Analizza(bomba);
  // Left unexpanded, the title is the 14 characters written in the document; expansion would
  // replace the reference.
  EXPECT_LT(f.Titolo.size(), 40u);
  // Netscape's RSS 0.91 DOCTYPE names an outside DTD that is never fetched.
  auto n = OFeed::Analizza(
      "<?xml version=\"1.0\"?><!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS 0.91//EN\" "
      "\"http://my.netscape.com/publish/formats/rss-0.91.dtd\"><rss version=\"0.91\"><channel><title>N</title>"
      "<item><title>a</title><link>https://n.test/a</link></item></channel></rss>");
  EXPECT_EQ(n.Voci.size(), 1u);
  // Deep nesting neither overflows the stack nor loses the items.
  std::string profondo = "<rss><channel>";
  // 200000 levels would be too many for one stack frame per level, which is why the tree walk goes
  // through Prossimo in a loop.
  for (int i = 0; i < 200000; ++i) profondo += "<x>";
  profondo += "<item><guid>in fondo</guid></item>";
  for (int i = 0; i < 200000; ++i) profondo += "</x>";
  profondo += "</channel></rss>";
  auto p = OFeed::Analizza(profondo);
  ASSERT_EQ(p.Voci.size(), 1u);
  EXPECT_EQ(p.Voci[0].Id, "in fondo");
  // One byte over the limit, so the length check refuses it before any parsing.
  EXPECT_THROW(OFeed::Analizza(std::string(OFeed::kCaratteriMassimi + 1, ' ')), OFeedException);
}

// The bytes 0x93, 0x94 and 0x80 are quotes and the euro sign in windows-1252 but control codes in
// Latin-1, so the first case shows that the declared charset is really used.
TEST(Feed, Charsets) {
  const std::string w1252 =
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?><rss><channel><title>Caff\xE8 "
      "\x93virgolette\x94 \x80</title></channel></rss>";
  EXPECT_EQ(OFeed::Analizza(w1252).Titolo, "Caffè “virgolette” €");
  const std::string latin1 =
      "<?xml version='1.0' encoding='ISO-8859-1'?><rss><channel><title>Citt\xE0</title>"
      "</channel></rss>";
  EXPECT_EQ(OFeed::Analizza(latin1).Titolo, "Città");
  // No declaration here: the byte order mark alone settles the encoding.
  const std::string bom = "\xEF\xBB\xBF<rss><channel><title>Perché</title></channel></rss>";
  EXPECT_EQ(OFeed::Analizza(bom).Titolo, "Perché");
}

// Covers handles and profile addresses. The host of a handle is lower-cased but the user name is
// not, blanks around the text are ignored, and a port is kept. A query, plain http or a longer
// path gives none.
TEST(Feed, Mastodon) {
  struct Caso {
    const char* testo;
    std::optional<std::string> atteso;
  } casi[] = {
      {"@Anna_R@Social.Example.ORG", "https://social.example.org/@Anna_R.rss"},
      {"  @anna@mastodon.test  ", "https://mastodon.test/@anna.rss"},
      {"@anna@localhost", std::nullopt},
      {"https://mastodon.test/@anna", "https://mastodon.test/@anna.rss"},
      {"https://mastodon.test/@anna/", "https://mastodon.test/@anna.rss"},
      {"https://mastodon.test:8443/@anna", "https://mastodon.test:8443/@anna.rss"},
      {"https://mastodon.test/@anna?x=1", std::nullopt},
      {"http://mastodon.test/@anna", std::nullopt},
      {"https://mastodon.test/@anna/123", std::nullopt},
      {"https://blog.test/feed.xml", std::nullopt},
  };
  for (const auto& c : casi) EXPECT_EQ(OFeed::IndirizzoMastodon(c.testo), c.atteso) << c.testo;
}

// Mixes upper case, single quotes and unquoted values. The stylesheet fails on rel, text/html on
// type, ftp on the scheme, and the last link on its empty address.
TEST(Feed, FeedsDeclaredByPage) {
  const std::string pagina =
      "<html><head><link rel=stylesheet type=text/css href=/s.css>"
      "<LINK REL=\"ALTERNATE\" TYPE=\"application/atom+xml\" HREF=\"/atom.xml\">"
      "<link rel='alternate' type='application/rss+xml' href='https://blog.test/atom.xml'>"
      "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"rss.xml?a=1&amp;b=2\" title=\"RSS\">"
      "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"ftp://blog.test/x\">"
      "<link rel=\"alternate\" type=\"text/html\" href=\"/en/\">"
      "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"\"></head></html>";
  // The first two feed links resolve to the same address and are listed once. rss.xml resolves
  // against the page's folder, diario, and its encoded ampersand comes out decoded.
  EXPECT_EQ(OFeed::NellaPagina(pagina, "https://blog.test/diario/index.html"),
            (std::vector<std::string>{"https://blog.test/atom.xml", "https://blog.test/diario/rss.xml?a=1&b=2"}));
  EXPECT_TRUE(OFeed::NellaPagina("<p>niente</p>", "https://blog.test/").empty());
}

TEST(Feed, StartOfContent) {
  EXPECT_EQ(OFeed::Inizio(""), std::nullopt);
  EXPECT_EQ(OFeed::Inizio("<p>  Breve\r\n  testo </p>"), "Breve testo");
  // 50 + 1 + 60 = 111 characters, over the limit of 80, so the text is cut.
  const std::string lungo = "<p>" + std::string(50, 'a') + " " + std::string(60, 'b') + "</p>";
  EXPECT_EQ(OFeed::Inizio(lungo), std::string(50, 'a') + "…");  // the blank at 50 lies after 40
  // The only blank is at index 30, too early for a cut, so the word is broken at 79: 30 + 1 + 48.
  const std::string corto = "<p>" + std::string(30, 'a') + " " + std::string(90, 'b') + "</p>";
  EXPECT_EQ(OFeed::Inizio(corto), std::string(30, 'a') + " " + std::string(48, 'b') + "…");  // 79 characters
  // replace with length 0 inserts, so the text has 3 + 90 = 93 characters. The cut keeps 3 + 76 =
  // 79; counting bytes would keep three fewer, as each accented letter takes two.
  const std::string accenti = "<p>" + std::string(90, 'a').replace(0, 0, "èèè") + "</p>";
  EXPECT_EQ(OFeed::Inizio(accenti), "èèè" + std::string(76, 'a') + "…");
}

TEST(Feed, ItemAsMail) {
  OFeed f;
  f.Titolo = "Il Canale";
  OFeedVoce v;
  v.Id = "https://s.test/1";
  // The tag sends Piano through the HTML-to-text path, and the no-break space and the blank after
  // it fold into one.
  v.Titolo = "AT&amp;T <b>grassetto</b>&nbsp; x";
  v.Link = "https://s.test/1?a=1&b=2";
  v.Autore = "Anna <a@s.test>";
  v.Contenuto = "<p>Corpo</p>";
  v.Media = {{"https://s.test/a.mp3", "audio/mpeg", 5000}};
  v.Data = ODataOraOffset::DaIso("2024-05-01T10:00:00+02:00");
  const std::string eml = OFeed::Eml(f, v, "");
  auto m = OMailMessage::Analizza(eml);
  EXPECT_EQ(m.Oggetto, "AT&T grassetto x");
  EXPECT_EQ(m.Da->Nome, "Il Canale");
  EXPECT_EQ(m.Da->Indirizzo, std::string(OFeed::kMittente));
  const std::string id = m.MessageId.value_or("");
  // Another name must not change the Message-ID. The two fallbacks differ, so two missing ids
  // would not pass as equal.
  EXPECT_EQ(id, OMailMessage::Analizza(OFeed::Eml(f, v, "altro")).MessageId.value_or("-"));
  EXPECT_TRUE(id.ends_with(std::string("@") + std::string(OFeed::kDominioId))) << id;
  // 32 hex digits, the at sign and the domain; the parsed id comes without its angle brackets.
  EXPECT_EQ(id.size(), 32 + 1 + OFeed::kDominioId.size());
  const std::string html = m.Html.value_or("");
  // Fixes the order of the body, author then content then media, and that the author's angle
  // brackets are encoded.
  EXPECT_NE(html.find("<p style=\"color:#666\">Anna &lt;a@s.test&gt;</p><p>Corpo</p><p>🎧"), std::string::npos);
  EXPECT_NE(html.find("<p><a href=\"https://s.test/1?a=1&amp;b=2\">https://s.test/1?a=1&amp;b=2</a></p>"),
            std::string::npos);
  EXPECT_NE(m.Testo.value_or("").find("Corpo"), std::string::npos);
  // Without title the subject comes from the content, then from the feed's name.
  v.Titolo.clear();
  EXPECT_EQ(OMailMessage::Analizza(OFeed::Eml(f, v, "Nome")).Oggetto, "Corpo");
  // With no content left Inizio returns none, and the name passed to Eml becomes the subject.
  v.Contenuto.clear();
  EXPECT_EQ(OMailMessage::Analizza(OFeed::Eml(f, v, "Nome")).Oggetto, "Nome");
  // Line breaks in a title or a name never add a header.
  v.Titolo = "a\r\nBcc: x@y.test";
  // The name passed below is empty, so this title becomes the sender's display name and reaches a
  // header.
  f.Titolo = "Canale\r\nX-Finto: 1";
  auto iniettato = OMailMessage::Analizza(OFeed::Eml(f, v, ""));
  // CR and LF fold into a single space, so the Bcc text stays part of the subject.
  EXPECT_EQ(iniettato.Oggetto, "a Bcc: x@y.test");
  EXPECT_TRUE(iniettato.Ccn.empty());
  EXPECT_EQ(iniettato.Da->Nome, "Canale X-Finto: 1");
}

}  // namespace
}  // namespace vel
