// SASL PLAIN and server time against inspircd with anope's accounts on loopback, over TLS.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "chat/irc/OIrcException.h"
#include "chat/irc/VelIrc.h"
#include "chat/tests/Banco.h"
#include "tests/peers/Peer.h"

using namespace vel;
using namespace std::chrono_literals;

namespace {

// The certificate is read from the folder of the running peer, so peer has to be declared before
// pem.
struct Inspircd : ::testing::Test {
  prova::Peer peer{"inspircd-anope.sh", {"IRC_PORT", "IRCS_PORT", "LINK_PORT"}};
  std::string pem = test::LeggiFile(peer.Cartella() + "/inspircd/cert.pem");
  void SetUp() override { ASSERT_TRUE(peer.Pronto) << peer.Log(); }

  // Connects without logging in, so that a test can still set Traccia before AccediAsync sends the
  // credentials.
  std::unique_ptr<OIrcClient> Tls() {
    auto c = std::make_unique<OIrcClient>();
    c->Timeout = 15s;
    c->ConvalidaCertificato = prova::SoloCertificato(pem);
    c->ConnettiAsync("127.0.0.1", peer.Porta("IRCS_PORT"), 0, {});
    return c;
  }
};

TEST_F(Inspircd, SaslPlainSuTlsEOraDelServer) {
  std::vector<std::string> traccia;
  auto io = Tls();
  io->Traccia = [&](const std::string& r) { traccia.push_back(r); };
  io->AccediAsync("velmaris", "", std::nullopt, "testuser", std::string("testpass"), {});
  EXPECT_TRUE(io->Capacita().contains("sasl"));
  EXPECT_TRUE(io->Capacita().contains("server-time"));
  for (const auto& t : traccia) EXPECT_EQ(t.find("dGVzdHVzZXI"), std::string::npos) << t;

  auto altro = Tls();
  altro->AccediAsync("altro", "", std::nullopt, "", std::nullopt, {});
  altro->ScriviAsync("velmaris", "con l'ora", {});
  std::stop_source s;
  // Without this guard a lost message would leave LeggiAsync waiting forever. After ten seconds it
  // stops the read; if the test ends sooner, the jthread's destructor asks the wait itself to
  // stop.
  std::jthread guardia([&](std::stop_token st) {
    if (AttendiDavvero(10s, st)) s.request_stop();
  });
  OIrcMessaggio m;
  // Lines that are not PRIVMSG, such as those the server sends after login, are skipped.
  do m = io->LeggiAsync(s.get_token());
  while (m.Comando != "PRIVMSG");
  EXPECT_EQ(m.Ultimo(), "con l'ora");
  ASSERT_TRUE(m.Ora()) << "server-time tags the line";
  // Taken in absolute value, as the difference may have either sign; less than 30 seconds is
  // accepted.
  auto scarto = m.Ora()->Utc() - ODataOra::AdessoUtc();
  EXPECT_LT(std::abs(scarto.Ticks), ODurata::Secondi(30).Ticks);
  io->EsciDalServerAsync("", {});
  altro->EsciDalServerAsync("", {});
}

TEST_F(Inspircd, PasswordSbagliata) {
  prova::BancoChat b;
  VelIrc irc(b.dir / "irc", b.segreti);
  irc.ConvalidaCertificato = prova::SoloCertificato(pem);
  VelServerIrc s;
  s.Host = std::string("127.0.0.1");
  s.Porta = peer.Porta("IRCS_PORT");
  s.Nick = std::string("velmaris");
  s.UtenteSasl = std::string("testuser");
  // With a SASL user set, the password given to SalvaServerAsync is used for the SASL login.
  EXPECT_EQ(irc.SalvaServerAsync(s, std::string("sbagliata"), {}),
            "Il server IRC 127.0.0.1 non risponde o rifiuta l'accesso: accesso SASL rifiutato: SASL authentication "
            "failed");
  // The refused attempt does not spoil s: the same object is saved again with the right password.
  ASSERT_EQ(irc.SalvaServerAsync(s, std::string("testpass"), {}), std::nullopt);
  // The session comes up after the save has returned, so its state is polled: 500 rounds of 20 ms,
  // ten seconds at most.
  for (int i = 0; i < 500 && !irc.Stato(s.Id.value_or("")).Collegato; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(irc.Stato(s.Id.value_or("")).Collegato);
  irc.Dispose();
}

}  // namespace
