// The remote address-book client against radicale (CardDAV over HTTP and HTTPS) and the HTTP
// fake (People, Graph, CardDAV answers no real server gives).
#include <gtest/gtest.h>

#include "engine/contatti/rubriche/ORubricheRemote.h"
#include "protocols/net/OHttp.h"
#include "tests/peers/HttpFinto.h"
#include "tests/peers/Peer.h"

using namespace vel;
using vel::prova::HttpFinto;
using vel::prova::Peer;

namespace vel {
// gtest finds PrintTo through the argument's namespace, so both overloads must stand in vel beside
// their types. A failed comparison then shows the fields as text instead of raw bytes.
inline void PrintTo(const OCardDavRubrica& r, std::ostream* o) { *o << r.ToString(); }
inline void PrintTo(const OContattoRemoto& r, std::ostream* o) { *o << r.ToString(); }
}  // namespace vel

namespace {

// A radicale with its own books, filled over plain DAV requests.
class Radicale {
 public:
  Radicale() : peer("radicale.sh", {"DAV_PORT", "DAVS_PORT"}) {}
  std::string Url(const std::string& percorso) const {
    return "http://127.0.0.1:" + std::to_string(peer.Porta("DAV_PORT")) + percorso;
  }
  std::string UrlTls(const std::string& percorso) const {
    return "https://localhost:" + std::to_string(peer.Porta("DAVS_PORT")) + percorso;
  }
  // Sends one request with valid credentials and returns just the status, so the setup can check
  // each step.
  long Chiedi(const std::string& metodo, const std::string& percorso, const std::string& corpo,
              const std::string& tipo) const {
    net::ORichiestaHttp r;
    r.Metodo = metodo;
    r.Url = Url(percorso);
    r.Corpo = corpo;
    r.Intestazioni = {{"Authorization", ORubricheRemote::Basic("testuser", "testpass")}, {"Content-Type", tipo}};
    return net::OHttp::Esegui(r).Stato;
  }
  long Libro(const std::string& percorso, const std::string& nome) const {
    // An empty name leaves the whole displayname element out, instead of sending an empty one, so
    // that the name the server falls back to can be tested.
    std::string d = nome.empty() ? "" : "<d:displayname>" + nome + "</d:displayname>";
    return Chiedi("MKCOL", percorso,
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:mkcol xmlns:d=\"DAV:\" "
                  "xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:set><d:prop><d:resourcetype><d:collection/>"
                  "<c:addressbook/></d:resourcetype>" +
                      d + "</d:prop></d:set></d:mkcol>",
                  "application/xml");
  }
  // Each line in righe must end with CRLF, the last one too, because END:VCARD is added directly
  // after it.
  long Carta(const std::string& percorso, const std::string& uid, const std::string& righe) const {
    return Chiedi("PUT", percorso, "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\n" + righe + "END:VCARD\r\n",
                  "text/vcard");
  }
  Peer peer;
};

net::OClienteHttp Cliente() {
  net::OClienteHttp h;
  h.TempoLimite = std::chrono::seconds(20);
  // Uses the size limit that the address-book client itself defines for its reports.
  h.CorpoMassimo = ORubricheRemote::kMassimoReport;
  h.MaxRedirect = 3;
  return h;
}

ORubricheRemote Con(const net::OClienteHttp& h, const std::string& autorizzazione) {
  ORubricheRemote r(h);
  // The string is captured by value: the parameter is a reference, often to a temporary, and the
  // function is called long after Con has returned.
  r.Autorizzazione = [autorizzazione](std::stop_token) { return std::optional<std::string>(autorizzazione); };
  return r;
}

}  // namespace

TEST(RubricheRemote, RadicaleScopertaEContatti) {
  Radicale s;
  ASSERT_TRUE(s.peer.Pronto) << s.peer.Log();
  ASSERT_EQ(s.Libro("/testuser/personale/", "Personale"), 201);
  // A book without a display name, and with a space in its path, which has to stay encoded as %20
  // in the address and appear decoded in the name.
  ASSERT_EQ(s.Libro("/testuser/Contatti%20lavoro/", ""), 201);
  // A calendar beside the two books: discovery must tell collections apart by resource type, so
  // three collections give two books.
  ASSERT_EQ(s.Chiedi("MKCOL", "/testuser/cal/",
                     "<?xml version=\"1.0\"?><d:mkcol xmlns:d=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
                     "<d:set><d:prop><d:resourcetype><d:collection/><C:calendar/></d:resourcetype></d:prop>"
                     "</d:set></d:mkcol>",
                     "application/xml"),
            201);
  // Cards 0 to 6 have an address and 7 to 9 have none. This client returns all ten; the filter on
  // addresses belongs to the engine above it.
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(s.Carta("/testuser/personale/c" + std::to_string(i) + ".vcf", "u" + std::to_string(i),
                      "FN:Persona " + std::to_string(i) + "\r\n" +
                          (i < 7 ? "EMAIL:p" + std::to_string(i) + "@x.example\r\n" : "") + "TEL:" + std::to_string(i) +
                          "\r\n"),
              201);
  const auto h = Cliente();
  auto r = Con(h, ORubricheRemote::Basic("testuser", "testpass"));
  auto libri = r.RubricheAsync(s.Url("/"), {});
  // The order of the answer is not relied on; by name, "Personale" sorts before "testuser/..."
  // because capitals come first.
  std::sort(libri.begin(), libri.end(), [](const auto& a, const auto& b) { return a.Nome < b.Nome; });
  // radicale names a book without a display name after its path itself.
  EXPECT_EQ(libri, (std::vector<OCardDavRubrica>{{s.Url("/testuser/personale/"), "Personale"},
                                                 {s.Url("/testuser/Contatti%20lavoro/"), "testuser/Contatti lavoro"}}));
  // A path that does not exist: 404 to the principal query, then the well-known address.
  EXPECT_EQ(r.RubricheAsync(s.Url("/testuser/nessuno/"), {}).size(), 2u);

  auto contatti = r.ContattiCardDavAsync(s.Url("/testuser/personale/"), {});
  ASSERT_EQ(contatti.size(), 10u);
  // One-digit numbers keep text order equal to number order, so u0 is first and u9 last.
  std::sort(contatti.begin(), contatti.end(), [](const auto& a, const auto& b) { return a.Id < b.Id; });
  // The Id is the UID written in the card, not the name of its resource, c0.vcf.
  EXPECT_EQ(contatti[0], (OContattoRemoto{"u0", "Persona 0", {"p0@x.example"}, {"0"}, "", ""}));
  EXPECT_TRUE(contatti[9].Email.empty());

  // Over TLS the same books.
  auto tls = Cliente();
  // Set on a second client, so the plain one in h keeps its own rules.
  tls.Convalida = prova::SoloCertificato(s.peer.File("radicale/cert.pem"));
  EXPECT_EQ(Con(tls, ORubricheRemote::Basic("testuser", "testpass")).RubricheAsync(s.UrlTls("/"), {}).size(), 2u);

  // A wrong password: the PROPFIND's path and status.
  auto no = Con(h, ORubricheRemote::Basic("testuser", "sbagliata"));
  // The exception is caught by hand because both its text and its status matter; ADD_FAILURE
  // covers the case where nothing is thrown.
  try {
    no.RubricheAsync(s.Url("/"), {});
    ADD_FAILURE() << "no failure";
  } catch (const ORubricaException& e) {
    EXPECT_STREQ(e.what(), "PROPFIND /: 401");
    EXPECT_EQ(e.Stato, 401);
  }
}

TEST(RubricheRemote, RisposteCardDavParticolari) {
  HttpFinto f("rubriche");
  ASSERT_TRUE(f.Pronto()) << f.Log();
  const auto h = Cliente();
  ORubricheRemote r(h);  // no authorization: no header
  const auto c = r.ContattiCardDavAsync(f.Url("/dav/libro/"), {});
  // Two contacts share one Id, the path of the resource they came in, so an Id of this form does
  // not identify a single contact.
  EXPECT_EQ(c, (std::vector<OContattoRemoto>{
                   {"/dav/libro/doppia.vcf", "Uno Senza", {"uno@x.example"}, {}, "", ""},
                   {"/dav/libro/doppia.vcf", "Due Senza", {"due@x.example"}, {"12"}, "Ditta Reparto", "Duetto"}}));
  try {
    r.ContattiCardDavAsync(f.Url("/dav/rotto/"), {});
    ADD_FAILURE() << "no failure";
  } catch (const ORubricaException& e) {
    // The tail of the message is the detail of the parsing error, so the prefix alone is compared.
    EXPECT_EQ(std::string(e.what()).rfind("risposta del server non valida: ", 0), 0u) << e.what();
    // Stato is empty because the body was at fault, not the HTTP status; callers must not expect a
    // number in each exception.
    EXPECT_FALSE(e.Stato);
  }
  // The principal and a book on another origin are not followed; the base is listed instead.
  EXPECT_EQ(r.RubricheAsync(f.Url("/dav/altrove/"), {}),
            (std::vector<OCardDavRubrica>{{f.Url("/dav/altrove/Contatti%20lavoro/"), "Contatti lavoro"}}));
  // Looks at all the requests this test has caused so far: none may carry credentials, and those
  // that are not GET must declare an XML body.
  for (const auto& q : f.Richieste()) {
    EXPECT_EQ(q["intestazioni"].dump().find("Authorization"), std::string::npos);
    if (q["metodo"] != "GET") {
      EXPECT_NE(q["intestazioni"].dump().find("application/xml"), std::string::npos);
    }
  }
}

TEST(RubricheRemote, PaginePeopleEGraph) {
  HttpFinto f("rubriche");
  ASSERT_TRUE(f.Pronto()) << f.Log();
  const auto h = Cliente();
  auto r = Con(h, "Bearer tok");
  // The case name becomes part of the service's base address, so the fake picks its answers by
  // path and one client serves all cases.
  auto google = [&](const std::string& caso) {
    r.BaseGoogle = f.Url("/" + caso + "/v1");
    return r.ContattiGoogleAsync({});
  };
  auto graph = [&](const std::string& caso) {
    r.BaseGraph = f.Url("/" + caso + "/v1.0");
    return r.ContattiMicrosoftAsync({});
  };
  const OContattoRemoto anna{"people/c1", "Anna Rossi", {"anna@x.example", "a2@x.example"},
                             {"+39 1"},   "Ditta",      "Annina"};
  EXPECT_EQ(google("pagine"), (std::vector<OContattoRemoto>{anna,
                                                            {"people/c2", "Senza Indirizzo", {}, {}, "", ""},
                                                            {"people/c4", "", {"b@x.example"}, {}, "", ""}}));
  // The same page is read twice before the repeated token is noticed, hence two copies of anna;
  // without that stop the walk would never end.
  EXPECT_EQ(google("giro"), std::vector<OContattoRemoto>(2, anna));  // a repeated token ends the walk
  EXPECT_EQ(google("vuoto"), std::vector<OContattoRemoto>{anna});
  EXPECT_TRUE(google("nessuno").empty());
  // Fields of the wrong JSON type come out as the JSON library's own exception, not as
  // ORubricaException, so a caller has to handle both.
  EXPECT_THROW(google("tipi"), nlohmann::json::exception);

  // The number "1" appears twice: repeated phone numbers are passed on as they come.
  const OContattoRemoto bea{"m1", "Bea", {"bea@x.example"}, {"333", "1", "1", "2"}, "Ditta", ""};
  EXPECT_EQ(graph("pagine"), (std::vector<OContattoRemoto>{bea, {"m2", "", {}, {}, "", ""}}));
  EXPECT_EQ(graph("giro"), (std::vector<OContattoRemoto>{bea, bea}));
  EXPECT_THROW(graph("tipi"), nlohmann::json::exception);
  try {
    graph("altrove");
    ADD_FAILURE() << "no failure";
  } catch (const ORubricaException& e) {
    // A next page on another host ends the walk with an error that names the host.
    EXPECT_NE(std::string(e.what()).find("altro.example"), std::string::npos) << e.what();
  }
  struct Caso {
    std::function<void()> chiama;
    int32_t stato;
    std::string messaggio;
  };
  // The 403 message must hold exactly 300 of these characters after the status.
  const std::string x300(300, 'x');
  // The lambdas refer to r and f and change the base address when called, so they are run one at a
  // time inside the loop.
  for (const auto& caso : std::vector<Caso>{
           {[&] { google("e401"); }, 401, "127.0.0.1: 401 {\"error\": {\"code\": \"e401\", \"message\": \"no\"}}"},
           {[&] { google("e403"); }, 403, "127.0.0.1: 403 " + x300},
           {[&] { graph("e404"); }, 404, "127.0.0.1: 404 {\"error\": {\"code\": \"e404\", \"message\": \"no\"}}"}}) {
    try {
      caso.chiama();
      ADD_FAILURE() << "no failure: " << caso.messaggio;
    } catch (const ORubricaException& e) {
      EXPECT_EQ(e.what(), caso.messaggio);
      EXPECT_EQ(e.Stato, caso.stato);
    }
  }
  // Without the token the service refuses.
  ORubricheRemote senza(h);
  // The same address gave two contacts with the token above, so the missing header is what makes
  // this call fail.
  senza.BaseGraph = f.Url("/pagine/v1.0");
  EXPECT_THROW(senza.ContattiMicrosoftAsync({}), ORubricaException);
}
