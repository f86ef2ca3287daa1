// Followed feeds against a loopback HTTP(S) fake: adding from a feed, a page or a bare address,
// conditional checks, the periodic round, failures that stay with their feed, removal.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "core/OTesto.h"
#include "core/Testi.h"
#include "core/tests/TestUtil.h"
#include "engine/tests/Banco.h"
#include "tests/peers/Attese.h"
#include "tests/peers/CaProva.h"
#include "tests/peers/HttpFinto.h"

using namespace vel;
using vel::prova::BancoPosta;

namespace {

// Runs the followed-feeds part of a VelPosta through its public calls while an HTTP fake answers
// from files in its own folder. Rss builds a document, Scrivi puts it where the fake serves it,
// and a test then adds or refreshes feeds and checks the outcome through In, Seguito and Chieste.
// The fake and its certificates are shared by the fixture's tests and the request log runs on from
// one to the next, so tests use file names of their own or compare counts. The bench and its
// VelPosta are new for each test.
std::string Rss(const std::string& titolo, int da, int a, const std::string& extra = "") {
  // The title and extra go in as they are, so a caller writes them already escaped, or with markup
  // on purpose.
  std::string s =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\" "
      "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"><channel><title>" +
      titolo + "</title><link>https://sito.test/</link>";
  // The range is half open: 0, 3 gives id-0, id-1 and id-2. The guid is the identity a feed
  // remembers, so rewriting a file with an overlapping range mixes known items with new ones.
  for (int i = da; i < a; ++i)
    s += "<item><title>Articolo " + std::to_string(i) + "</title><guid>id-" + std::to_string(i) +
         "</guid><link>/articoli/" + std::to_string(i) + "</link><content:encoded><![CDATA[<p>testo " +
         std::to_string(i) + "</p>]]></content:encoded>" + extra + "</item>";
  return s + "</channel></rss>";
}

class FeedSeguiti : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    ca = new test::CartellaTemporanea();
    ASSERT_TRUE(prova::CreaCa(ca->Percorso().string()));
    // The certificates must exist by now: the fake is handed their folder as it starts.
    http = new prova::HttpFinto("feed", "", ca->Percorso().string());
    ASSERT_TRUE(http->Pronto()) << http->Log();
  }
  static void TearDownTestSuite() {
    // Reverse order of creation, since the fake was given the path of the folder ca stands for.
    delete http;
    delete ca;
  }
  void SetUp() override {
    // Options go in before Apri. This one lets the client accept the certificate on the fake's TLS
    // port.
    b.opzioni.FeedSeguiti.Http.FileCa = ca->Percorso() / "ca.pem";
    p = &b.Apri();
  }
  // The file feed-x is what /feed/x answers, and writing it again changes the next answer.
  // Companion names such as x.tipo, x.etag, x.lm and x.gzip shape the headers or encoding. The
  // temporary stream closes at the end of the statement, so the text is on disk before the next
  // request.
  static void Scrivi(const std::string& nome, const std::string& testo) {
    std::ofstream(http->Cartella() + "/feed-" + nome, std::ios::binary) << testo;
  }
  static void Togli(const std::string& nome) { std::filesystem::remove(http->Cartella() + "/feed-" + nome); }
  // The requests for `percorso` received so far.
  static std::vector<nlohmann::json> Chieste(const std::string& percorso) {
    std::vector<nlohmann::json> out;
    // Log order is kept, so at(0) is the first request for the path and back() the latest.
    for (auto& r : http->Richieste())
      if (r["percorso"] == percorso) out.push_back(r);
    return out;
  }
  // Header names compare without regard to case, as HTTP requires. A missing header and an empty
  // one both give "".
  static std::string Intestazione(const nlohmann::json& r, const std::string& nome) {
    for (const auto& kv : r["intestazioni"])
      if (testo::Minuscolo(kv[0].get<std::string>()) == testo::Minuscolo(nome)) return kv[1];
    return "";
  }
  std::vector<OMailRecord> In(const std::string& nome) {
    std::vector<OMailRecord> out;
    const std::string c = p->FeedSeguiti().CartellaFeed(nome);
    for (const auto& r : p->Archivio().Tabella().Tutti())
      if (r.Cartella == c) out.push_back(r);
    return out;
  }
  // Returns a copy, so call it again after each check to see new state. An unknown name fails the
  // test without stopping it, and the caller goes on with a default VelFeed.
  VelFeed Seguito(const std::string& nome) {
    for (const auto& f : p->FeedSeguiti().Seguiti())
      if (f.Nome == nome) return f;
    ADD_FAILURE() << nome;
    return {};
  }

  static inline test::CartellaTemporanea* ca = nullptr;
  static inline prova::HttpFinto* http = nullptr;
  BancoPosta b;
  // Points into what b holds. A test that calls Apri again must take the new reference.
  VelPosta* p = nullptr;
};

TEST_F(FeedSeguiti, AddFromFeedPageAndBareAddress) {
  // The title carries a tag and an entity: the folder name loses the first and decodes the second.
  Scrivi("a", Rss("Il <b>Diario</b> &amp; altro", 0, 3,
                  "<enclosure url=\"/audio/p.mp3\" type=\"audio/mpeg\" length=\"5000\"/>"));
  auto e = p->FeedSeguiti().AggiungiFeedAsync(http->Url("/feed/a"), {});
  ASSERT_FALSE(e.Problema) << *e.Problema;
  EXPECT_EQ(e.Nome, "Il Diario & altro");
  EXPECT_EQ(e.Articoli, 3);
  auto m = In("Il Diario & altro");
  ASSERT_EQ(m.size(), 3u);
  // New items arrive unread.
  EXPECT_TRUE(std::none_of(m.begin(), m.end(),
                           [](const OMailRecord& r) { return (r.Flag & OMailFlags::Letto) != OMailFlags::Nessuno; }));
  // Relative links of items and enclosures point at the feed's site.
  const std::string html = OMailMessage::Analizza(p->Archivio().Leggi(m[0].Id)).Html.value_or("");
  // No article number in the search, because m[0] may be any of the three.
  EXPECT_NE(html.find("href=\"" + http->Url("/articoli/")), std::string::npos) << html;
  EXPECT_NE(html.find("href=\"" + http->Url("/audio/p.mp3") + "\""), std::string::npos) << html;
  EXPECT_TRUE(p->FeedSeguiti().FeedDi(p->FeedSeguiti().CartellaFeed("Il Diario & altro")));
  EXPECT_EQ(Seguito("Il Diario & altro").Visti->size(), 3u);

  // A page declaring two feeds is followed through the first; the same title gets " 2".
  Scrivi("pagina",
         "<html><head><link rel=\"alternate\" type=\"application/rss+xml\" href=\"/feed/b\">"
         "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"/feed/a\"></head></html>");
  Scrivi("pagina.tipo", "text/html");
  Scrivi("b", Rss("Il Diario &amp; altro", 10, 11));
  e = p->FeedSeguiti().AggiungiFeedAsync(http->Url("/feed/pagina"), {});
  EXPECT_EQ(e.Nome, "Il Diario & altro 2");
  // What is stored is the feed's own address, not the page's.
  EXPECT_EQ(Seguito("Il Diario & altro 2").Url, http->Url("/feed/b"));

  // Without a scheme the address goes over https (the fake's TLS port answers).
  Scrivi("c", Rss("", 0, 1));
  e = p->FeedSeguiti().AggiungiFeedAsync(http->UrlTls("/feed/c", "127.0.0.1").substr(8), {});
  ASSERT_FALSE(e.Problema) << *e.Problema;
  EXPECT_EQ(e.Nome, "127.0.0.1");  // no title: the host
  EXPECT_TRUE(Chieste("/feed/c").at(0)["tls"].get<bool>());

  // Already followed, whatever the letter case of the address.
  e = p->FeedSeguiti().AggiungiFeedAsync(http->Url("/feed/a"), {});
  EXPECT_EQ(e.Problema, Testi::F("Questo feed è già seguito, nella cartella «{0}».", "Il Diario & altro"));
  e = p->FeedSeguiti().AggiungiFeedAsync(http->Url("/feed/a").replace(0, 4, "HTTP"), {});
  EXPECT_TRUE(e.Problema && e.Problema->find("Il Diario & altro") != std::string::npos);
  // Three feeds: a, b through the page, and c. The two refused repeats added none.
  EXPECT_EQ(p->FeedSeguiti().Seguiti().size(), 3u);
}

TEST_F(FeedSeguiti, AddFailures) {
  // The log also holds what earlier tests asked, hence a count to compare with instead of zero.
  const size_t prima = http->Richieste().size();
  auto e = p->FeedSeguiti().AggiungiFeedAsync("ftp://127.0.0.1/feed.xml", {});
  ASSERT_TRUE(e.Problema);
  EXPECT_TRUE(e.Problema->starts_with("L'indirizzo non è valido"));
  EXPECT_EQ(http->Richieste().size(), prima);  // refused without a request

  Scrivi("vuota", "<html><body>niente</body></html>");
  EXPECT_EQ(p->FeedSeguiti().AggiungiFeedAsync(http->Url("/feed/vuota"), {}).Problema,
            "La pagina non dichiara nessun feed RSS o Atom: cerca sul sito l'indirizzo del feed e incollalo qui.");
  // It starts like XML, so it is judged as a feed cut short and not as a page without feeds.
  Scrivi("rotto", "<?xml version=\"1.0\"?><rss><channel><item>");
  EXPECT_EQ(p->FeedSeguiti().AggiungiFeedAsync(http->Url("/feed/rotto"), {}).Problema, Testi::FeedNonValido());
  const std::string irraggiungibile = Testi::F(Testi::FeedIrraggiungibile(), "127.0.0.1");
  EXPECT_EQ(p->FeedSeguiti().AggiungiFeedAsync(http->Url("/feed/manca"), {}).Problema, irraggiungibile);  // 404
  EXPECT_EQ(p->FeedSeguiti().AggiungiFeedAsync(http->Url("/grande"), {}).Problema, irraggiungibile);      // over 10 MiB
  EXPECT_EQ(p->FeedSeguiti().AggiungiFeedAsync(http->Url("/vai/ftp"), {}).Problema,
            irraggiungibile);  // redirect to ftp
  // None of the failed adds left a feed in the list or a message in the archive.
  EXPECT_TRUE(p->FeedSeguiti().Seguiti().empty());
  EXPECT_TRUE(p->Archivio().Tabella().Tutti().empty());

  // Redirects and gzip are followed.
  Scrivi("z", Rss("Compresso", 0, 2));
  Scrivi("z.gzip", "");
  e = p->FeedSeguiti().AggiungiFeedAsync(http->Url("/vai/301/z"), {});
  EXPECT_EQ(e.Articoli, 2) << e.ToString();
}

TEST_F(FeedSeguiti, ConditionalChecksAndRounds) {
  Scrivi("v", Rss("Validatori", 0, 2));
  Scrivi("v.etag", "W/\"abc\"");
  Scrivi("v.lm", "Wed, 01 May 2024 10:00:00 GMT");
  ASSERT_EQ(p->FeedSeguiti().AggiungiFeedAsync(http->Url("/feed/v"), {}).Articoli, 2);
  // The add itself keeps no validators: the first check takes them and stores only new items.
  Scrivi("v", Rss("Validatori", 0, 3));
  // The fake's validators stay the same when v is rewritten. Had the add kept them, this check
  // would get a 304 and return 0 instead of 1 for id-2.
  EXPECT_EQ(p->FeedSeguiti().AggiornaNotizieAsync(true, {}), 1);
  VelFeed f = Seguito("Validatori");
  EXPECT_EQ(f.ETag, "W/\"abc\"");
  EXPECT_EQ(f.UltimaModifica, "Wed, 01 May 2024 10:00:00 GMT");
  // A 304 stores nothing, keeps the validators and clears a problem.
  EXPECT_EQ(p->FeedSeguiti().AggiornaNotizieAsync(true, {}), 0);
  auto r = Chieste("/feed/v");
  EXPECT_EQ(Intestazione(r.back(), "If-None-Match"), "W/\"abc\"");
  EXPECT_EQ(Intestazione(r.back(), "If-Modified-Since"), "Wed, 01 May 2024 10:00:00 GMT");
  EXPECT_TRUE(Intestazione(r.back(), "User-Agent").starts_with("Velmaris/"));
  EXPECT_EQ(Seguito("Validatori").ETag, "W/\"abc\"");
  EXPECT_EQ(In("Validatori").size(), 3u);

  // Checked a moment ago: the periodic round leaves it, a forced one asks.
  const size_t n = Chieste("/feed/v").size();
  EXPECT_EQ(p->FeedSeguiti().AggiornaNotizieAsync(false, {}), 0);
  EXPECT_EQ(Chieste("/feed/v").size(), n);
  EXPECT_EQ(p->FeedSeguiti().AggiornaNotizieAsync(true, {}), 0);
  EXPECT_EQ(Chieste("/feed/v").size(), n + 1);

  // A broken document is that feed's problem; Visti stay; the next good answer clears it.
  Togli("v.etag");
  Togli("v.lm");
  Scrivi("v", "<rss><channel>");
  EXPECT_EQ(p->FeedSeguiti().AggiornaNotizieAsync(true, {}), 0);
  EXPECT_EQ(Seguito("Validatori").Problema, Testi::FeedNonValido());
  EXPECT_EQ(Seguito("Validatori").Visti->size(), 3u);
  Scrivi("v", Rss("Validatori", 0, 4));
  // Only id-3 counts as new, because the failed check left the three remembered identities alone.
  EXPECT_EQ(p->FeedSeguiti().AggiornaNotizieAsync(true, {}), 1);
  EXPECT_FALSE(Seguito("Validatori").Problema);
}

TEST_F(FeedSeguiti, StalledFeedFailsAloneAndRoundsDoNotOverlap) {
  Scrivi("buono", Rss("Buono", 0, 1));
  ASSERT_EQ(p->FeedSeguiti().AggiungiFeedAsync(http->Url("/feed/buono"), {}).Articoli, 1);
  // A feed whose server never answers, followed by editing the list file as a later version would.
  {
    // AggiungiFeedAsync needs an answer to add a feed, so this one is written straight into the
    // list file and read by the Apri below.
    auto l = p->FeedSeguiti().Seguiti();
    VelFeed fermo;
    fermo.Nome = std::string("Fermo");
    fermo.Url = http->Url("/ferma");
    l.insert(l.begin(), fermo);
    std::ofstream(p->FeedSeguiti().FileFeed()) << VelJson::Scrivi(l);
  }
  // Bounds how long the stalled request holds the round. It takes a new Apri to apply.
  b.opzioni.FeedSeguiti.Http.TempoLimite = std::chrono::seconds(2);
  p = &b.Apri();
  Scrivi("buono", Rss("Buono", 0, 2));
  const size_t fermate = Chieste("/ferma").size();
  // The explicit async policy matters: a deferred task would not start until get(), and the wait
  // below would see no request.
  auto giro = std::async(std::launch::async, [&] { return p->FeedSeguiti().AggiornaNotizieAsync(true, {}); });
  // The first round is under way once the stalled feed has been asked.
  ASSERT_TRUE(prova::Finche([&] { return Chieste("/ferma").size() > fermate; }));
  EXPECT_EQ(p->FeedSeguiti().AggiornaNotizieAsync(true, {}), 0);  // another round runs: at once, nothing done
  // The one new item is id-1 of Buono, stored although the other feed timed out.
  EXPECT_EQ(giro.get(), 1);
  EXPECT_EQ(Seguito("Fermo").Problema, Testi::F(Testi::FeedIrraggiungibile(), "127.0.0.1"));
  EXPECT_FALSE(Seguito("Buono").Problema);
}

TEST_F(FeedSeguiti, SeenItemsAreCappedAndRemovalDeletesTheFolder) {
  Scrivi("molti", Rss("Molti", 0, 2000));
  auto e = p->FeedSeguiti().AggiungiFeedAsync(http->Url("/feed/molti"), {});
  EXPECT_EQ(e.Articoli, 2000);
  // One more distinct item: the oldest identity goes, 2,000 remain.
  Scrivi("molti", Rss("Molti", 5000, 5001));
  EXPECT_EQ(p->FeedSeguiti().AggiornaNotizieAsync(true, {}), 1);
  auto visti = *Seguito("Molti").Visti;
  ASSERT_EQ(visti.size(), 2000u);
  // Trace: id-0 to id-1999 fill the 2,000 places, id-5000 makes 2,001, and id-0 drops off the
  // front.
  EXPECT_EQ(visti.front(), "id-1");
  EXPECT_EQ(visti.back(), "id-5000");
  // A document listing more than 2,000 items keeps them all remembered: none comes back.
  Scrivi("molti", Rss("Molti", 0, 2001));
  EXPECT_EQ(p->FeedSeguiti().AggiornaNotizieAsync(true, {}), 2);  // id-2000, never seen, and id-0, forgotten
  // The limit stretches to the 2,001 items the document lists, which leaves no place for id-5000.
  EXPECT_EQ(Seguito("Molti").Visti->size(), 2001u);
  EXPECT_EQ(p->FeedSeguiti().AggiornaNotizieAsync(true, {}), 0);
  // 2,000 from the add, then 1, then 2. The archive holds id-0 twice, since only the remembered
  // identities tell a repeat.
  EXPECT_EQ(In("Molti").size(), 2003u);

  Scrivi("altro", Rss("Altro", 0, 1));
  p->FeedSeguiti().AggiungiFeedAsync(http->Url("/feed/altro"), {});
  // Unlike DimenticaFeed below, this takes the folder and its messages along with the list entry.
  p->FeedSeguiti().TogliFeed("Molti");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(p->Archivio().Radice()) / "RSS" / "Molti"));
  EXPECT_TRUE(In("Molti").empty());
  p->FeedSeguiti().DimenticaFeed();
  EXPECT_TRUE(p->FeedSeguiti().Seguiti().empty());
  EXPECT_EQ(In("Altro").size(), 1u);  // forgetting leaves the folders
}

TEST_F(FeedSeguiti, UnreadableListIsKeptAside) {
  // No feed was added here, so the folder may not exist yet, and ofstream does not create one.
  std::filesystem::create_directories(std::filesystem::path(p->FeedSeguiti().FileFeed()).parent_path());
  std::ofstream(p->FeedSeguiti().FileFeed()) << "[{\"Nome\": ";
  p = &b.Apri();
  EXPECT_TRUE(p->FeedSeguiti().Seguiti().empty());
  EXPECT_TRUE(std::filesystem::exists(p->FeedSeguiti().FileFeed() + ".bak"));
}

TEST(FeedNomi, FreeNamesAndXmlSniffing) {
  BancoPosta b;
  VelPosta& p = b.Apri();
  struct Caso {
    std::string desiderato, atteso;
  } casi[] = {
      {"  Notizie/Mondo\\Oggi  ", "Notizie-Mondo-Oggi"},
      {"", "Feed"},
      {"..", "Feed"},
      {"a\x01\x1F"
       "b",
       "ab"},
      {std::string(59, 'x') + " yz", std::string(59, 'x')},
      {std::string(58, 'x') + "èè", std::string(58, 'x') + "èè"},
  };
  // Slashes become dashes, control characters vanish, and names with nothing usable become "Feed".
  // The limit is 60 characters, not bytes: 58 x plus "èè" is 60 characters in 62 bytes and stays
  // whole, while 59 x plus " yz" is cut after the space, which is then trimmed to leave 59.
  for (const auto& c : casi) EXPECT_EQ(p.FeedSeguiti().NomeLibero(c.desiderato), c.atteso) << c.desiderato;
  // A byte order mark and leading blanks are skipped, and letter case does not matter.
  for (std::string_view s : {"<?xml ", "\xEF\xBB\xBF \r\n\t<RSS", "<feed", "<rdf:RDF"})
    EXPECT_TRUE(VelFeedSeguiti::SembraXml(s)) << s;
  for (std::string_view s : {"<!doctype html>", "{\"version\":1}", ""}) EXPECT_FALSE(VelFeedSeguiti::SembraXml(s)) << s;
  // Only the beginning of the text is examined, so a root element behind 600 blanks is not found.
  EXPECT_FALSE(VelFeedSeguiti::SembraXml(std::string(600, ' ') + "<rss"));
}

}  // namespace
