// Linked address books on a real cyrus (tests/peers/cyrus-jmap.sh loads its CardDAV module), over
// HTTP and HTTPS: its principal found from "/" and "/dav/", its one book "personal", cards written
// by another client arriving and cards deleted on the server leaving.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/contatti/rubriche/ORubricheRemote.h"
#include "engine/tests/Banco.h"
#include "protocols/net/OHttp.h"
#include "tests/peers/Peer.h"

using namespace vel;
using vel::prova::BancoPosta;

namespace {

// Holds the running server and acts as a second client of the same account. Carta and Togli change
// the book with plain requests that the engine knows nothing about, so what the engine shows later
// can only have come from its own synchronisation. The requests return the HTTP status, which the
// test checks before relying on the new state of the server.
class Cyrus {
 public:
  std::string Url(const std::string& percorso) const {
    return "http://127.0.0.1:" + std::to_string(peer.Porta("HTTP_PORT")) + percorso;
  }
  std::string UrlTls(const std::string& percorso) const {
    return "https://localhost:" + std::to_string(peer.Porta("HTTPS_PORT")) + percorso;
  }
  // Another client of the same account, straight over HTTP.
  net::ORispostaHttp Chiedi(const std::string& metodo, const std::string& percorso, const std::string& corpo,
                            std::optional<std::string> tipo) const {
    net::ORichiestaHttp r;
    r.Metodo = metodo;
    r.Url = Url(percorso);
    r.Corpo = corpo;
    // Depth 0 limits a PROPFIND to the addressed resource, without its children.
    r.Intestazioni = {{"Authorization", ORubricheRemote::Basic("testuser", "testpass")}, {"Depth", "0"}};
    // With no tipo the list has no Content-Type, which the 415 case in the test depends on.
    if (tipo) r.Intestazioni.push_back({"Content-Type", *tipo});
    return net::OHttp::Esegui(r);
  }
  // cyrus refuses a vCard 3.0 without N.
  long Carta(const std::string& uid, const std::string& nome, const std::string& email) const {
    // The uid names both the resource and the card, so Togli can find it again. A PUT on a free
    // path answers 201, and an empty email leaves the EMAIL line out.
    return Chiedi("PUT", kLibro + uid + ".vcf",
                  "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nN:" + nome + ";;;;\r\nFN:" + nome + "\r\n" +
                      (email.empty() ? "" : "EMAIL:" + email + "\r\n") + "END:VCARD\r\n",
                  "text/vcard")
        .Stato;
  }
  long Togli(const std::string& uid) const { return Chiedi("DELETE", kLibro + uid + ".vcf", "", std::nullopt).Stato; }

  static constexpr const char* kLibro = "/dav/addressbooks/user/testuser/Default/";
  prova::Peer peer{"cyrus-jmap.sh", {"HTTP_PORT", "HTTPS_PORT", "LMTP_PORT", "SINK_PORT"}};
};

// Gathers the addresses of all contacts the engine holds. A contact without an address adds
// nothing, and an address found twice counts once.
std::set<std::string> Indirizzi(VelPosta& p) {
  std::set<std::string> s;
  for (const auto& c : p.Contatti().Contatti())
    for (const auto& e : c.Email.value_or(std::vector<std::string>{})) s.insert(e);
  return s;
}

}  // namespace

TEST(RubricheCyrus, CardDavSuCyrus) {
  Cyrus s;
  ASSERT_TRUE(s.peer.Pronto) << s.peer.Log();
  ASSERT_EQ(s.Carta("u1", "Uno", "uno@x.example"), 201);
  // This card has no address and is there to be left out: three cards on the server give a count
  // of 2 in the engine.
  ASSERT_EQ(s.Carta("u2", "Senza indirizzo", ""), 201);
  ASSERT_EQ(s.Carta("u3", "Tre", "tre@x.example"), 201);

  // What the client relies on: PROPFIND needs its Content-Type, the well-known address moves.
  const std::string trova =
      "<?xml version=\"1.0\"?><d:propfind xmlns:d=\"DAV:\"><d:prop><d:current-user-principal/></d:prop></d:propfind>";
  EXPECT_EQ(s.Chiedi("PROPFIND", "/dav/", trova, std::nullopt).Stato, 415);
  EXPECT_EQ(s.Chiedi("GET", "/.well-known/carddav", "", std::nullopt).Stato, 301);

  net::OClienteHttp h;
  h.TempoLimite = std::chrono::seconds(20);
  h.CorpoMassimo = ORubricheRemote::kMassimoReport;
  h.MaxRedirect = 3;
  ORubricheRemote r(h);
  r.Autorizzazione = [](std::stop_token) {
    return std::optional<std::string>(ORubricheRemote::Basic("testuser", "testpass"));
  };
  // Both starting points must lead to the same single book, with the full address the later
  // requests need.
  for (const char* inizio : {"/", "/dav/"}) {
    SCOPED_TRACE(inizio);
    EXPECT_EQ(r.RubricheAsync(s.Url(inizio), {}),
              (std::vector<OCardDavRubrica>{{s.Url(Cyrus::kLibro), "personal"}}));  // named in CDATA
  }

  struct Caso {
    bool tls;
    const char* nome;
  } casi[] = {{false, "personal · 127.0.0.1"}, {true, "personal · localhost"}};
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    BancoPosta b;
    // Accepts the test server's own certificate; it is set before Apri, so the engine opens with
    // it.
    if (c.tls) b.opzioni.Connessioni.ConvalidaServer = prova::SoloCertificato(s.peer.File("cyrus/cert.pem"));
    VelPosta& p = b.Apri();
    ASSERT_EQ(p.RubricheCollegate().CollegaCardDavAsync(c.tls ? s.UrlTls("/") : s.Url("/"), "testuser", "testpass", {}),
              std::nullopt);
    auto libri = p.RubricheCollegate().Rubriche();
    ASSERT_EQ(libri.size(), 1u);
    EXPECT_EQ(libri[0].Nome, c.nome);
    EXPECT_EQ(libri[0].Contatti, 2);
    EXPECT_EQ(Indirizzi(p), (std::set<std::string>{"uno@x.example", "tre@x.example"}));

    ASSERT_EQ(s.Carta("n1", "Nuovo", "nuovo@x.example"), 201);
    // The argument true forces a read although the book was read a moment ago. The result is the
    // total of contacts, 2 + 1 = 3, not the number of new ones.
    EXPECT_EQ(p.RubricheCollegate().SincronizzaRubricheAsync(true, {}), 3);
    EXPECT_EQ(Indirizzi(p), (std::set<std::string>{"uno@x.example", "tre@x.example", "nuovo@x.example"}));
    ASSERT_EQ(s.Togli("n1"), 204);
    ASSERT_EQ(s.Togli("u1"), 204);
    // Two cards were removed, so 3 - 2 = 1 contact is left: cards missing from the server also
    // leave the engine.
    EXPECT_EQ(p.RubricheCollegate().SincronizzaRubricheAsync(true, {}), 1);
    EXPECT_EQ(Indirizzi(p), (std::set<std::string>{"tre@x.example"}));
    EXPECT_FALSE(p.RubricheCollegate().Rubriche()[0].Problema);
    // Puts u1 back for the next round of the loop, which shares this server: without it the HTTPS
    // case would find one contact with an address instead of two.
    ASSERT_EQ(s.Carta("u1", "Uno", "uno@x.example"), 201);
  }
}
