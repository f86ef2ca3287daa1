// The IRC engine and client against a real ngircd on loopback, plain and TLS, with a second
// client of ours as the other person.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "chat/irc/OIrcException.h"
#include "chat/irc/VelIrc.h"
#include "chat/tests/Banco.h"
#include "tests/peers/Peer.h"

using namespace vel;
using namespace std::chrono_literals;

namespace {

bool Entro(std::chrono::milliseconds t, const std::function<bool()>& f) {
  auto fine = std::chrono::steady_clock::now() + t;
  while (std::chrono::steady_clock::now() < fine) {
    if (f()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return f();
}

struct Ngircd : ::testing::Test {
  prova::BancoChat b;
  static constexpr const char* kPassword = "segreto-irc-42";
  prova::Peer peer{"ngircd.sh", {"IRC_PORT", "IRCS_PORT"}, std::string("IRC_PASSWORD=") + kPassword};
  std::string pem = test::LeggiFile(peer.Cartella() + "/ngircd/cert.pem");

  void SetUp() override { ASSERT_TRUE(peer.Pronto) << peer.Log(); }

  VelServerIrc Server(const std::string& nick, bool tls = false) {
    VelServerIrc s;
    s.Host = std::string("127.0.0.1");
    s.Porta = peer.Porta(tls ? "IRCS_PORT" : "IRC_PORT");
    s.Tls = tls;
    s.Nick = nick;
    s.Canali = std::vector<std::string>{"#test"};
    return s;
  }
  // The other person: a client of ours, registered, reading with `LeggiFino`.
  std::unique_ptr<OIrcClient> Sonda(const std::string& nick) {
    auto c = std::make_unique<OIrcClient>();
    c->Timeout = 10s;
    c->ConnettiAsync("127.0.0.1", peer.Porta("IRC_PORT"), 2, {});
    c->AccediAsync(nick, "", std::string(kPassword), "", std::nullopt, {});
    return c;
  }
  static OIrcMessaggio LeggiFino(OIrcClient& c, const std::function<bool(const OIrcMessaggio&)>& cerca) {
    std::stop_source s;
    std::jthread guardia([&](std::stop_token st) {
      if (AttendiDavvero(10s, st)) s.request_stop();
    });
    for (;;) {
      auto m = c.LeggiAsync(s.get_token());
      if (cerca(m)) return m;
    }
  }
};

TEST_F(Ngircd, ScambiNeiCanaliEInPrivato) {
  VelIrc irc(b.dir / "irc", b.segreti);
  VelServerIrc s = Server("velmaris");
  const std::string id = s.Id.value_or("");
  auto errata = irc.SalvaServerAsync(s, std::string("sbagliata"), {});
  EXPECT_EQ(errata,
            "Il server IRC 127.0.0.1 non risponde o rifiuta l'accesso: il server ha chiuso: "
            "Access denied: Bad password?");
  EXPECT_TRUE(irc.Server().empty());
  ASSERT_EQ(irc.SalvaServerAsync(s, std::string(kPassword), {}), std::nullopt);
  ASSERT_TRUE(Entro(10s, [&] { return irc.Stato(id).Collegato; }));
  // The test connection of the save may still hold the nick for a moment: the loop then takes "_".
  const std::string io = irc.Stato(id).Nick;
  EXPECT_TRUE(io == "velmaris" || io == "velmaris_") << io;
  EXPECT_TRUE(irc.DaId(id)->ConPassword);

  auto sonda = Sonda("sonda");
  sonda->EntraAsync("#test", std::nullopt, {});
  LeggiFino(*sonda, [](auto& m) { return m.Comando == "366"; });  // end of the member list
  // Before the probe joined, the engine was already in: its first message reaches it.
  ASSERT_TRUE(Entro(5s, [&] {
    auto l = irc.Conversazioni();
    return !l.empty() && l[0].Destinatario == "#test";
  }));
  ASSERT_EQ(irc.ScriviAsync(id, "#test", "ciao dal programma", {}), std::nullopt);
  EXPECT_EQ(LeggiFino(*sonda, [](auto& m) { return m.Comando == "PRIVMSG"; }).Ultimo(), "ciao dal programma");

  sonda->ScriviAsync("#test", "risposta nel canale", {});
  sonda->ScriviAsync(io,
                     "\x01"
                     "ACTION saluta\x01",
                     {});
  sonda->ScriviAsync(io, "solo per te", {});
  ASSERT_TRUE(Entro(5s, [&] { return irc.Cronologia().Messaggi(id, "sonda", 10).size() == 2; }));
  auto canale = irc.Messaggi("irc|" + id + "|#test");
  ASSERT_EQ(canale.size(), 2u);
  EXPECT_TRUE(canale[0].Mio);
  EXPECT_EQ(canale[0].Da, io);
  EXPECT_EQ(canale[1].Testo, "risposta nel canale");
  EXPECT_FALSE(canale[1].Mio);
  auto privati = irc.Messaggi("irc|" + id + "|sonda");
  EXPECT_EQ(privati[0].Testo, "* sonda saluta");
  EXPECT_EQ(privati[1].Testo, "solo per te");
  EXPECT_EQ(irc.Cronologia().DaLeggere(id, "sonda"), 2);

  // An action typed by the user.
  ASSERT_EQ(irc.ScriviAsync("irc|" + id + "|sonda", "/ME saluta anche", {}), std::nullopt);
  EXPECT_EQ(LeggiFino(*sonda, [](auto& m) { return m.Comando == "PRIVMSG"; }).Ultimo(),
            "\x01"
            "ACTION saluta anche\x01");
  EXPECT_EQ(irc.Messaggi("irc|" + id + "|sonda").back().Testo, "* " + io + " saluta anche");

  // Leaving the channel: PART goes out, the history is set aside.
  irc.EsciAsync(id, "#test", {});
  EXPECT_EQ(LeggiFino(*sonda, [](auto& m) { return m.Comando == "PART"; }).Nick(), io);
  EXPECT_TRUE(irc.Messaggi("irc|" + id + "|#test").empty());

  // The password is in the secret store only.
  irc.Dispose();
  EXPECT_EQ(b.segreti->Leggi("irc-" + id), "segreto-irc-42");
  EXPECT_EQ(prova::BancoChat::Leggi(b.dir / "irc" / "irc.json").find("segreto-irc-42"), std::string::npos);
  EXPECT_EQ(b.Log().find("segreto-irc-42"), std::string::npos);
  sonda->Dispose();
}

// The session a save starts comes up with the nick written, never "nick_": the save's test
// connection is gone from the server first. Several servers, as the race would not always show.
TEST_F(Ngircd, LaSessioneDopoLaProvaHaIlNickScritto) {
  VelIrc irc(b.dir / "irc", b.segreti);
  for (const char* nick : {"primo", "secondo", "terzo", "quarto", "quinto"}) {
    VelServerIrc s = Server(nick);
    s.Canali = std::vector<std::string>{};
    ASSERT_EQ(irc.SalvaServerAsync(s, std::string(kPassword), {}), std::nullopt) << nick;
    const std::string id = s.Id.value_or("");
    ASSERT_TRUE(Entro(10s, [&] { return irc.Stato(id).Collegato; })) << nick;
    EXPECT_EQ(irc.Stato(id).Nick, nick);
  }
}

TEST_F(Ngircd, Tls) {
  VelIrc irc(b.dir / "irc", b.segreti);
  VelServerIrc s = Server("cifrato", true);
  // A self-signed certificate is refused: nothing is saved.
  auto r = irc.SalvaServerAsync(s, std::string(kPassword), {});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->starts_with("Il server IRC 127.0.0.1 non risponde o rifiuta l'accesso: ")) << *r;
  EXPECT_TRUE(irc.Server().empty());

  irc.ConvalidaCertificato = prova::SoloCertificato(pem);
  ASSERT_EQ(irc.SalvaServerAsync(s, std::string(kPassword), {}), std::nullopt);
  const std::string id = s.Id.value_or("");
  ASSERT_TRUE(Entro(10s, [&] { return irc.Stato(id).Collegato; }));
  auto sonda = Sonda("sonda2");
  ASSERT_EQ(irc.ScriviAsync(id, "sonda2", "via TLS", {}), std::nullopt);
  EXPECT_EQ(LeggiFino(*sonda, [](auto& m) { return m.Comando == "PRIVMSG"; }).Ultimo(), "via TLS");
  auto client = irc.Client(id);
  ASSERT_TRUE(client);
  EXPECT_TRUE(client->Tls());
}

TEST_F(Ngircd, DisposeDiTreAccountCollegati) {
  auto irc = std::make_unique<VelIrc>(b.dir / "irc", b.segreti);
  std::vector<std::string> id;
  for (auto nick : {"uno", "due", "tre"}) {
    VelServerIrc s = Server(nick);
    ASSERT_EQ(irc->SalvaServerAsync(s, std::string(kPassword), {}), std::nullopt);
    id.push_back(s.Id.value_or(""));
  }
  ASSERT_TRUE(Entro(10s, [&] {
    for (auto& i : id)
      if (!irc->Stato(i).Collegato) return false;
    return true;
  }));
  auto sonda = Sonda("guarda");
  sonda->EntraAsync("#test", std::nullopt, {});
  LeggiFino(*sonda, [](auto& m) { return m.Comando == "366"; });
  auto inizio = std::chrono::steady_clock::now();
  irc->Dispose();
  EXPECT_LT(std::chrono::steady_clock::now() - inizio, 2s);
  for (auto& i : id) EXPECT_FALSE(irc->Stato(i).Collegato);
  int uscite = 0;
  while (uscite < 3) {
    auto m = LeggiFino(*sonda, [](auto& m) { return m.Comando == "QUIT"; });
    ++uscite;
  }
  EXPECT_EQ(uscite, 3) << "every goodbye reached the server";
}

}  // namespace
