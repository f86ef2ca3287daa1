// The XMPP client against scripted servers, for what real servers never send: no STARTTLS, no
// common mechanism, bytes smuggled after <proceed/>, a bind answer without an address, refused
// carbons, and carbons forged by someone else.
#include <gtest/gtest.h>

#include "chat/xmpp/OXmppClient.h"
#include "chat/xmpp/OXmppException.h"
#include "protocols/net/tests/ServerFinto.h"
#include "tests/peers/Peer.h"

using namespace vel;
using prova::Canale;
using prova::ServerFinto;

namespace {

// Takes one byte per read so that nothing past the terminator is consumed. This matters just
// before AvviaTls: a larger read could swallow the first bytes of the client's handshake. An empty
// read ends the loop, so the result may lack the terminator, and a caller that cares has to look
// at the text.
std::string Fino(Canale& c, std::string_view fine) {
  std::string s;
  while (!s.ends_with(fine)) {
    std::string b = c.LeggiByte(1);
    if (b.empty()) break;
    s += b;
  }
  return s;
}

// Copies what stands between id=" and the next double quote, so <iq id="7" type="get"> gives 7. A
// stanza without that text gives an empty string. An id in single quotes is not found.
std::string Id(const std::string& stanza) {
  size_t p = stanza.find("id=\"");
  return p == std::string::npos ? "" : stanza.substr(p + 4, stanza.find('"', p + 4) - p - 4);
}

const std::string kIntestazione =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "from='localhost' id='s1' version='1.0'>";

// What the scripted server says, with defaults for a login that succeeds; a test changes just the
// fields it is about. The function built here captures this object by pointer, so it must outlive
// the ServerFinto that runs it: the tests declare it first, and it is therefore destroyed last.
struct Copione {
  std::string cartella;
  std::string caratteristiche = "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";
  // Sent in clear text in the same write as <proceed/>, so that both can reach the client together
  // before TLS starts.
  std::string dopoProceed;
  std::string meccanismi = "<mechanism>PLAIN</mechanism>";
  std::string bind = "<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>io@localhost/r</jid></bind>";
  bool carbonsRifiutati = false;
  std::string dopoPresenza;
  std::vector<std::string> ricevute;
  ServerFinto::Copione Funzione() {
    return [this](Canale& c) {
      Fino(c, "version='1.0'>");
      c.Invia(kIntestazione + "<stream:features>" + caratteristiche + "</stream:features>");
      // A client that gives up closes here, the read ends short without "starttls", and the script
      // returns before TLS.
      if (Fino(c, "/>").find("starttls") == std::string::npos) return;
      c.Invia("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>" + dopoProceed);
      if (!c.AvviaTls(cartella + "/cert.pem", cartella + "/key.pem")) return;
      Fino(c, "version='1.0'>");
      c.Invia(kIntestazione + "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + meccanismi +
              "</mechanisms></stream:features>");
      // Stored even when the client leaves without authenticating: Fino then returns whatever came
      // before the close, perhaps nothing. Tests therefore search the text for "<auth" instead of
      // counting entries.
      ricevute.push_back(Fino(c, "</auth>"));
      c.Invia("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
      // After <success/> the client opens a new stream, so its header is read and answered a
      // second time inside TLS.
      Fino(c, "version='1.0'>");
      c.Invia(kIntestazione + "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>");
      std::string iq = Fino(c, "</iq>");
      // The answer repeats the id of the request, which is how XMPP pairs a result with its iq.
      c.Invia("<iq type='result' id='" + Id(iq) + "'>" + bind + "</iq>");
      // The longer terminator fits a request whose last child is an empty element, such as <query
      // .../></iq>.
      iq = Fino(c, "/></iq>");  // roster
      c.Invia("<iq type='result' id='" + Id(iq) +
              "'><query xmlns='jabber:iq:roster'><item jid='bob@localhost' name='Roberto'/></query></iq>");
      iq = Fino(c, "/></iq>");  // carbons
      c.Invia(carbonsRifiutati ? "<iq type='error' id='" + Id(iq) +
                                     "'><error type='cancel'><feature-not-implemented "
                                     "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>"
                               : "<iq type='result' id='" + Id(iq) + "'/>");
      // Presence is awaited after the carbons answer, whether that was a result or an error, and
      // dopoPresenza follows it. Messages thus reach a client that has finished its login.
      ricevute.push_back(Fino(c, "<presence/>"));
      c.Invia(dopoPresenza);
      // Keeps the connection open while the test reads its messages; returning at once would end
      // the session under it.
      c.AttendiChiusura(5);
    };
  }
};

struct XmppFinto : ::testing::Test {
  test::CartellaTemporanea dir;
  // A fatal failure here keeps the test body from running without a certificate.
  void SetUp() override { ASSERT_TRUE(prova::CreaCertificato(dir.Percorso(), "localhost", "DNS:localhost")); }
  std::unique_ptr<OXmppClient> Client(ServerFinto& s) {
    auto c = std::make_unique<OXmppClient>();
    c->Timeout = std::chrono::seconds(5);
    c->ConvalidaCertificato = prova::SoloCertificato(test::LeggiFile(dir.Percorso().string() + "/cert.pem"));
    c->ConnettiAsync("io@localhost", "segreta", "127.0.0.1", s.Porta(), false, "r", {});
    return c;
  }
};

TEST_F(XmppFinto, RifiutiPrimaDellAccesso) {
  struct Caso {
    std::function<void(Copione&)> prepara;
    std::string errore;
  };
  // The second row offers "scram-sha-1" in lower case, which does not count as a known mechanism:
  // names are compared with their case. The error lists the offered names joined by ", ", and its
  // brackets stay empty when there are none.
  const Caso casi[] = {
      {[](Copione& k) { k.caratteristiche = ""; }, "il server non offre STARTTLS: senza TLS la password non parte"},
      {[](Copione& k) { k.meccanismi = "<mechanism>scram-sha-1</mechanism><mechanism>X-OAUTH</mechanism>"; },
       "nessun metodo di accesso comune con il server (scram-sha-1, X-OAUTH)"},
      {[](Copione& k) { k.meccanismi = ""; }, "nessun metodo di accesso comune con il server ()"},
  };
  for (const auto& caso : casi) {
    Copione k;
    k.cartella = dir.Percorso();
    caso.prepara(k);
    ServerFinto s(k.Funzione());
    try {
      Client(s);
      ADD_FAILURE() << caso.errore;
    } catch (const OXmppException& e) {
      EXPECT_EQ(e.what(), caso.errore);
    }
    // Waits for the script to end before ricevute is read, since the script appends to it. In the
    // STARTTLS case it returns before its first push, so the loop below has nothing to look at.
    s.Attendi();
    for (const auto& r : k.ricevute) EXPECT_EQ(r.find("<auth"), std::string::npos) << "no password went out";
  }
}

TEST_F(XmppFinto, ByteDopoProceedBindSenzaJidCarbonsRifiutati) {
  Copione k;
  k.cartella = dir.Percorso();
  // Plain-text bytes injected before the handshake must never be read as the server's.
  k.dopoProceed = "<message from='bob@localhost'><body>iniettato</body></message>";
  k.bind = "<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>";
  k.carbonsRifiutati = true;
  k.dopoPresenza = "<message from='bob@localhost/x' type='chat'><body>vero</body></message>";
  ServerFinto s(k.Funzione());
  auto c = Client(s);
  // With no <jid> in the bind answer, the client builds its address from what it asked for:
  // io@localhost plus the resource r.
  EXPECT_EQ(c->Jid(), "io@localhost/r");
  EXPECT_EQ(c->Meccanismo(), "PLAIN");
  // Contacts are looked up without regard to case, as the roster said bob@localhost.
  EXPECT_EQ(c->Contatti().at("BOB@localhost"), "Roberto");
  EXPECT_EQ(c->LeggiAsync({}).Testo, "vero");
  // The script is waiting for the close, so the client has to go before Attendi.
  c->Dispose();
  s.Attendi();
  EXPECT_EQ(k.ricevute.back().find("<presence/>") != std::string::npos, true) << "presence after refused carbons";
}

TEST_F(XmppFinto, CarbonsFalsificati) {
  Copione k;
  k.cartella = dir.Percorso();
  // Only the outer sender, the direction and the text vary. The inner message runs from
  // io@localhost/pc to bob in each copy, so acceptance has to depend on the outer "from".
  auto carbon = [](const std::string& da, const char* tipo, const std::string& testo) {
    return "<message from='" + da + "' to='io@localhost/r'><" + tipo +
           " xmlns='urn:xmpp:carbons:2'><forwarded xmlns='urn:xmpp:forward:0'>"
           "<message from='io@localhost/pc' to='bob@localhost' type='chat'><body>" +
           testo + "</body></message></forwarded></" + tipo + "></message>";
  };
  // A copy counts when it comes from the account's bare address. Even io@localhost/altro, a
  // resource of the same account, is refused. Refused copies yield no message, so the three reads
  // below return the fourth, fifth and sixth entries.
  k.dopoPresenza =
      carbon("mallory@localhost", "sent", "falso inviato") +
      carbon("io@localhost/altro", "sent", "falso da una risorsa") +
      carbon("mallory@localhost", "received", "falso ricevuto") +
      "<message from='bob@localhost' type='chat'><delay xmlns='urn:xmpp:delay' stamp='2999-01-01T00:00:00Z'/>"
      "<body>dal futuro</body></message>" +
      carbon("io@localhost", "sent", "vero inviato") +
      "<message type='chat' from='bob@localhost'><x><delay xmlns='urn:xmpp:delay' "
      "stamp='2001-01-01T00:00:00Z'/></x><body>ritardo annidato</body></message>";
  ServerFinto s(k.Funzione());
  auto c = Client(s);
  auto futuro = c->LeggiAsync({});
  EXPECT_EQ(futuro.Testo, "dal futuro");
  // The stamp of 2999 is not discarded: a time is still present, but brought back to now at the
  // latest.
  ASSERT_TRUE(futuro.Ora);
  EXPECT_LE(*futuro.Ora, ODataOraOffset::AdessoUtc()) << "a time stamp is never after now";
  auto vero = c->LeggiAsync({});
  EXPECT_EQ(vero.Testo, "vero inviato");
  EXPECT_TRUE(vero.MandatoDaMe);
  EXPECT_EQ(vero.A, "bob@localhost");
  auto annidato = c->LeggiAsync({});
  EXPECT_EQ(annidato.Testo, "ritardo annidato");
  EXPECT_FALSE(annidato.Ora) << "a delay counts only as the message's own child";
  c->Dispose();
}

}  // namespace
