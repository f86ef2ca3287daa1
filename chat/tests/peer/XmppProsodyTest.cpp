// The XMPP client against a real prosody on loopback: STARTTLS and direct TLS, SCRAM with the
// server's signature, a refused password, two accounts, a new room, carbons between resources.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "chat/xmpp/OXmppClient.h"
#include "chat/xmpp/OXmppException.h"
#include "protocols/net/ONetException.h"
#include "tests/peers/Peer.h"

using namespace vel;
using namespace std::chrono_literals;

namespace {

// gtest builds a new fixture for each test, so each one starts its own Peer. pem is read from a
// folder peer supplies, so peer must stay declared above it: members initialise in declaration
// order.
struct Prosody : ::testing::Test {
  prova::Peer peer{"prosody.sh", {"XMPP_PORT", "XMPPS_PORT"}};
  std::string pem = test::LeggiFile(peer.Cartella() + "/prosody/cert.pem");
  void SetUp() override { ASSERT_TRUE(peer.Pronto) << peer.Log(); }

  // Returns a client that is already signed in. A refusal leaves as the exception from
  // ConnettiAsync, so callers never get a half-connected one.
  std::unique_ptr<OXmppClient> Collega(const std::string& jid, const std::string& password, const std::string& risorsa,
                                       bool diretto = false, std::vector<std::string>* traccia = nullptr) {
    auto c = std::make_unique<OXmppClient>();
    c->Timeout = 20s;
    c->ConvalidaCertificato = prova::SoloCertificato(pem);
    // The lambda keeps the bare pointer, so the vector has to outlive the client; callers declare
    // it first.
    if (traccia) c->Traccia = [traccia](const std::string& r) { traccia->push_back(r); };
    c->ConnettiAsync(jid, password, "127.0.0.1", peer.Porta(diretto ? "XMPPS_PORT" : "XMPP_PORT"), diretto, risorsa,
                     {});
    return c;
  }
  // The next message, or a failure after 10 s.
  static OXmppMessaggio Prossimo(OXmppClient& c) {
    // LeggiAsync has no timeout of its own, so a second thread supplies one by stopping the token
    // it reads with. When a message comes first, guardia's destructor stops st, which ends the
    // wait early, and joins. The late request_stop then touches nothing, because the read has
    // already returned. s is declared before guardia so that it is still alive at that point.
    std::stop_source s;
    std::jthread guardia([&](std::stop_token st) {
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lk(m);
      if (!cv.wait_for(lk, st, 10s, [] { return false; })) s.request_stop();
    });
    return c.LeggiAsync(s.get_token());
  }
};

TEST_F(Prosody, StarttlsETlsDiretto) {
  for (bool diretto : {false, true}) {
    SCOPED_TRACE(diretto);
    std::vector<std::string> traccia;
    auto c = Collega("testuser@localhost", "testpass", "velmaris", diretto, &traccia);
    // ConnettiAsync tries SCRAM-SHA-256 first, so this result also shows that the server's list
    // did not contain it.
    EXPECT_EQ(c->Meccanismo(), "SCRAM-SHA-1");
    EXPECT_EQ(c->Jid(), "testuser@localhost/velmaris");
    for (const auto& t : traccia) {
      // Sign-in payloads travel in base64, where a search for the plain password would find
      // nothing. The check for the ellipsis is what proves that the mask took the payload's place.
      EXPECT_EQ(t.find("testpass"), std::string::npos) << t;
      if (t.starts_with("C: <auth") || t.starts_with("C: <response")) {
        EXPECT_NE(t.find("…"), std::string::npos) << "the sign-in steps are masked: " << t;
      }
    }
    c->EsciDalServerAsync({});
  }
}

TEST_F(Prosody, RifiutiDelServer) {
  try {
    Collega("testuser@localhost", "sbagliata", "r");
    FAIL();
  } catch (const OXmppException& e) {
    EXPECT_STREQ(e.what(), "accesso rifiutato: not-authorized");
  }
  auto c = std::make_unique<OXmppClient>();
  // ConvalidaCertificato stays unset here, so Tls accepts the certificate only with zero
  // validation errors.
  c->Timeout = 10s;
  EXPECT_THROW(c->ConnettiAsync("testuser@localhost", "testpass", "127.0.0.1", peer.Porta("XMPP_PORT"), false, "r", {}),
               OTlsException)
      << "a self-signed certificate is refused without the owner's check";
  // One address for each way to fail: an empty local part, no @ at all, a quote that would end the
  // attribute in the stream header, and an empty domain.
  const std::pair<const char*, const char*> jid[] = {{"@localhost", "JID non valido: @localhost"},
                                                     {"senzachiocciola", "JID non valido: senzachiocciola"},
                                                     {"a@local'host", "JID non valido: a@local'host"},
                                                     {"a@", "JID non valido: a@"}};
  for (auto [j, testo] : jid) {
    OXmppClient x;
    try {
      // The address is checked before the socket is opened, so port 1 is never contacted.
      x.ConnettiAsync(j, "p", "127.0.0.1", 1, false, "r", {});
      ADD_FAILURE() << j;
    } catch (const OXmppException& e) {
      EXPECT_STREQ(e.what(), testo);
    }
  }
}

TEST_F(Prosody, DueAccountERisorse) {
  auto a = Collega("testuser@localhost", "testpass", "uno");
  auto a2 = Collega("testuser@localhost", "testpass", "due");
  auto b = Collega("otheruser@localhost", "otherpass", "b");
  // The escape ends at 01 because t is not a hex digit. XML 1.0 cannot carry that character, so it
  // is missing from the expected text, while < and & must come back intact.
  b->ScriviAsync("testuser@localhost/uno", "ciao <uno> & \x01tutti", false, {});
  auto m = Prossimo(*a);
  EXPECT_EQ(m.Testo, "ciao <uno> & tutti");
  EXPECT_EQ(OXmppClient::Nudo(m.Da), "otheruser@localhost");
  EXPECT_EQ(m.Tipo, "chat");
  EXPECT_FALSE(m.MandatoDaMe);
  // The other resource sees it as a received carbon.
  auto r = Prossimo(*a2);
  EXPECT_EQ(r.Testo, "ciao <uno> & tutti");
  EXPECT_FALSE(r.MandatoDaMe);
  EXPECT_EQ(OXmppClient::Nudo(r.Da), "otheruser@localhost");

  // This one goes to the bare address. The resource "due" did not write it, yet gets it as a sent
  // carbon, hence MandatoDaMe is true there.
  a->ScriviAsync("otheruser@localhost", "risposta", false, {});
  EXPECT_EQ(Prossimo(*b).Testo, "risposta");
  auto s = Prossimo(*a2);
  EXPECT_EQ(s.Testo, "risposta");
  EXPECT_TRUE(s.MandatoDaMe);
  EXPECT_EQ(OXmppClient::Nudo(s.A), "otheruser@localhost");
  for (auto* c : {a.get(), a2.get(), b.get()}) c->EsciDalServerAsync({});
}

TEST_F(Prosody, StanzaNuova) {
  auto a = Collega("testuser@localhost", "testpass", "stanza");
  a->EntraAsync("sala@conference.localhost", "tester", 20, {});
  // The room is new: the client accepts its default configuration, so the echo comes back.
  std::this_thread::sleep_for(300ms);
  a->ScriviAsync("sala@conference.localhost", "ciao stanza", true, {});
  // EntraAsync only sends a presence, and nothing reads the stream until here. On its way to the
  // echo, LeggiAsync meets the room's presence and submits the configuration, so the room is open
  // by the time b joins.
  auto m = Prossimo(*a);
  EXPECT_EQ(m.Tipo, "groupchat");
  EXPECT_EQ(m.Da, "sala@conference.localhost/tester");
  EXPECT_EQ(m.Testo, "ciao stanza");

  auto b = Collega("otheruser@localhost", "otherpass", "b");
  b->EntraAsync("sala@conference.localhost", "altro", 20, {});
  auto storia = Prossimo(*b);  // the room's history, delayed
  EXPECT_EQ(storia.Testo, "ciao stanza");
  ASSERT_TRUE(storia.Ora);
  // LeggiAsync cuts a stamp later than the local clock down to the present, so this holds even if
  // the two clocks differ slightly.
  EXPECT_LE(*storia.Ora, ODataOraOffset::AdessoUtc());
  a->EsciAsync("sala@conference.localhost", "tester", {});
  a->EsciDalServerAsync({});
  b->EsciDalServerAsync({});
}

}  // namespace

#include "chat/tests/Banco.h"
#include "chat/xmpp/VelXmpp.h"

namespace {

TEST_F(Prosody, MotoreConStanzeEPersone) {
  prova::BancoChat b;
  VelXmpp x(b.dir / "xmpp", b.segreti);
  x.ConvalidaCertificato = prova::SoloCertificato(pem);
  VelAccountXmpp a;
  // The spaces and capitals are deliberate: the error text and the nick checked below expect the
  // address trimmed and in lower case.
  a.Jid = std::string(" TestUser@localhost ");
  a.Server = std::string("127.0.0.1");
  a.Porta = peer.Porta("XMPP_PORT");
  a.Nick = std::string("tester");
  // A refused sign-in must come back as text and leave no account behind, which the next check
  // confirms.
  auto errata = x.SalvaAccountAsync(a, std::string("sbagliata"), {});
  EXPECT_EQ(errata,
            "Il server XMPP di testuser@localhost non risponde o rifiuta l'accesso: accesso rifiutato: "
            "not-authorized");
  EXPECT_TRUE(x.Account().empty());
  ASSERT_EQ(x.SalvaAccountAsync(a, std::string("testpass"), {}), std::nullopt);
  const std::string id = a.Id.value_or("");
  // Polls for up to 500 × 20 ms, about 10 s. f runs once more for the result, so it must be free
  // of side effects.
  auto entro = [](auto f) {
    for (int i = 0; i < 500 && !f(); ++i) std::this_thread::sleep_for(20ms);
    return f();
  };
  ASSERT_TRUE(entro([&] { return x.Stato(id).Collegato; }));
  EXPECT_EQ(x.Stato(id).Nick, "testuser@localhost/Velmaris");
  // The password belongs in the secret store under the account's id, and the JSON file beside it
  // must not contain it.
  EXPECT_EQ(b.segreti->Leggi("xmpp-" + id), "testpass");
  EXPECT_EQ(prova::BancoChat::Leggi(b.dir / "xmpp" / "xmpp.json").find("testpass"), std::string::npos);

  // The other user signs in first: its presence, the last thing it sends, reaches the server well
  // before our message to it (sent on another stream, it could otherwise overtake it and go
  // to the offline store instead of the live session).
  auto altro = Collega("otheruser@localhost", "otherpass", "b");
  // The room is joined with a capital S but looked up in lower case below, so the engine has to
  // fold the name to build its conversation key.
  x.EntraAsync(id, "Salotto@conference.localhost", true, {});
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(x.ScriviAsync("xmpp|" + id + "|salotto@conference.localhost", "nella stanza", {}), std::nullopt);
  ASSERT_TRUE(entro([&] { return !x.Messaggi("xmpp|" + id + "|salotto@conference.localhost").empty(); }));
  auto eco = x.Messaggi("xmpp|" + id + "|salotto@conference.localhost");
  ASSERT_EQ(eco.size(), 1u) << "the room's echo is stored once";
  EXPECT_TRUE(eco[0].Mio);
  EXPECT_EQ(eco[0].Da, "tester");

  ASSERT_EQ(x.ScriviAsync(id, "otheruser@localhost", "a te", {}), std::nullopt);
  EXPECT_EQ(Prossimo(*altro).Testo, "a te");
  altro->ScriviAsync("testuser@localhost", "grazie", false, {});
  // Two entries: our "a te" and the reply "grazie". Only the reply counts as unread.
  ASSERT_TRUE(entro([&] { return x.Messaggi("xmpp|" + id + "|otheruser@localhost").size() == 2; }));
  auto p = x.Messaggi("xmpp|" + id + "|otheruser@localhost");
  EXPECT_TRUE(p[0].Mio);
  EXPECT_EQ(p[1].Da, "otheruser");
  EXPECT_EQ(x.Cronologia().DaLeggere(id, "otheruser@localhost"), 1);

  // Rejoining after a reconnection replays the room's history: nothing is stored twice.
  ASSERT_EQ(x.SalvaAccountAsync(*x.DaId(id), std::nullopt, {}), std::nullopt);
  ASSERT_TRUE(entro([&] { return x.Stato(id).Collegato; }));
  // A duplicate would arrive after the connection is up, so the count is read only once the replay
  // has had time to come in.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(x.Messaggi("xmpp|" + id + "|salotto@conference.localhost").size(), 1u);
  altro->EsciDalServerAsync({});
  x.Dispose();
  EXPECT_FALSE(x.Stato(id).Collegato);
}

}  // namespace
