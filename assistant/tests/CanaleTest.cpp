// The assistant channel inside the program and the bridge process's lazy join, over real local
// sockets and pipes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "assistant/VelMcpCanale.h"
#include "assistant/tests/Posta.h"
#include "core/OFd.h"

namespace vel {
namespace {

using prova::Mail;

// One end of a pipe pair each way, as the assistant sees the bridge.
struct Tubi {
  Tubi() {
    int a[2], b[2];
    if (::pipe(a) != 0 || ::pipe(b) != 0) throw std::runtime_error("pipe");
    ingressoLettura = OFd(a[0]);
    ingressoScrittura = OFd(a[1]);
    uscitaLettura = OFd(b[0]);
    uscitaScrittura = OFd(b[1]);
    ingresso = std::make_unique<OLettoreRigheFd>(ingressoLettura.get());
    uscita = std::make_unique<OScrittoreRighe>(uscitaScrittura.get());
    risposte = std::make_unique<OLettoreRigheFd>(uscitaLettura.get());
  }
  void Scrivi(const std::string& riga) {
    std::string s = riga + "\n";
    ASSERT_EQ(::write(ingressoScrittura.get(), s.data(), s.size()), ssize_t(s.size()));
  }
  std::string Leggi() { return risposte->LeggiRiga().value_or("<end>"); }
  void Chiudi() { ingressoScrittura = OFd(); }

  OFd ingressoLettura, ingressoScrittura, uscitaLettura, uscitaScrittura;
  std::unique_ptr<OLettoreRigheFd> ingresso;
  std::unique_ptr<OScrittoreRighe> uscita;
  std::unique_ptr<OLettoreRigheFd> risposte;
};

class Canale : public ::testing::Test, public prova::PostaMcp {
 protected:
  void TearDown() override { VelMcpCanale::Ferma(); }
  std::string Nome() const { return OCanaleLocale::NomeCanale("Velmaris", banco.dir / "archivio"); }
  void Apri(bool pronto = true) {
    VelMcpCanale::Avvia(banco.dir / "archivio",
                        [this, pronto]() -> std::unique_ptr<VelMcp> { return pronto ? Nuovo() : nullptr; });
  }
  static std::string Domanda(OCanaleLocale& c, const std::string& riga) {
    c.Scrittore().ScriviRiga(riga);
    return c.Lettore().LeggiRiga().value_or("<end>");
  }
  // A bridge on pipes whose settings the test gives; served on its own thread.
  struct Ponte {
    Ponte(std::string nome, std::function<VelMcpCanale::Consensi()> consensi) : ponte(*t.ingresso, *t.uscita, nome) {
      ponte.LeggiConsensi = std::move(consensi);
      ponte.Avvio = [this] {
        ++avvii;
        return avvio ? avvio() : false;
      };
    }
    void Via() {
      filo = std::jthread([this] { codice = ponte.Servi(); });
    }
    ~Ponte() {
      t.Chiudi();
      if (filo.joinable()) filo.join();
    }
    Tubi t;
    VelMcpCanale::PontePigro ponte;
    std::function<bool()> avvio;
    std::atomic<int> avvii{0};
    std::atomic<int> codice{-1};
    std::jthread filo;
  };
};

const std::string kInit =
    R"({"jsonrpc":"2.0","id":"a","method":"initialize","params":{"clientInfo":{"name":"Prova"}}})";
const std::string kCartelle = R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"velmaris_folders"}})";

TEST_F(Canale, EachConnectionGetsItsOwnServer) {
  Salva("INBOX", Mail("uno", "1"));
  Apri();
  EXPECT_TRUE(VelMcpCanale::Aperto());
  VelMcpCanale::Avvia(banco.dir / "archivio", [] { return nullptr; });  // the first factory stays
  auto a = OCanaleLocale::Connetti(Nome(), 2000), b = OCanaleLocale::Connetti(Nome(), 2000);
  ASSERT_TRUE(a && b);
  EXPECT_NE(Domanda(*a, kInit).find("\"protocolVersion\":\"2025-06-18\""), std::string::npos);
  auto risposta = Domanda(*b, kCartelle);
  const size_t inizio = risposta.find("\"result\":") + 9;
  auto r = prova::LeggiRisultato(risposta.substr(inizio, risposta.size() - inizio - 1));
  EXPECT_FALSE(r.Errore) << r.Testo;
  EXPECT_NE(r.Testo.find("path=" + Chiave("INBOX") + " emails=1 unread=1"), std::string::npos) << r.Testo;
  EXPECT_EQ(Domanda(*a, R"({"jsonrpc":"2.0","id":1,"method":"ping"})"), R"({"jsonrpc":"2.0","id":1,"result":{}})");
  VelMcpCanale::Ferma();
  EXPECT_EQ(a->Lettore().LeggiRiga(), std::nullopt) << "closing the channel closes its connections";
  EXPECT_FALSE(OCanaleLocale::Connetti(Nome(), 300));
}

TEST_F(Canale, NotReadyWithoutTheMail) {
  Apri(false);
  auto c = OCanaleLocale::Connetti(Nome(), 2000);
  ASSERT_TRUE(c);
  auto i = Domanda(*c, kInit);
  EXPECT_NE(i.find(R"("instructions":"Velmaris is not open or still loading its mail: ask the user to open Velmaris, )"
                   R"(then reconnect this server."})"),
            std::string::npos)
      << i;
  EXPECT_EQ(Domanda(*c, R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"),
            R"({"jsonrpc":"2.0","id":2,"result":{"tools":[]}})");
  EXPECT_EQ(
      Domanda(*c, kCartelle),
      R"({"jsonrpc":"2.0","id":7,"error":{"code":-32603,"message":"Velmaris is not open: ask the user to open it."}})");
}

TEST_F(Canale, BridgeAnswersLocallyWhileAssistantsAreOff) {
  Apri();
  Ponte p(Nome(), [] { return VelMcpCanale::Consensi{}; });
  p.Via();
  p.t.Scrivi(kInit);
  EXPECT_NE(p.t.Leggi().find(R"("result":{"protocolVersion":"2025-06-18")"), std::string::npos);
  p.t.Scrivi(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
  auto lista = p.t.Leggi();
  EXPECT_EQ(prova::Conta(lista, "\"inputSchema\""), 9u);
  p.t.Scrivi(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  p.t.Scrivi(kCartelle);
  auto r = p.t.Leggi();
  EXPECT_NE(r.find("Velmaris does not allow AI assistants right now."), std::string::npos) << r;
  EXPECT_NE(r.find("\"isError\":true"), std::string::npos);
  p.t.Scrivi(R"({"jsonrpc":"2.0","id":3,"method":"resources/list"})");
  EXPECT_EQ(p.t.Leggi(),
            R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Method not found: resources/list"}})");
  EXPECT_EQ(VelMcpCanale::Aperto(), true);
  EXPECT_EQ(posta.Archivio().Tabella().Tutti().size(), 0u);
  p.t.Chiudi();
  p.filo.join();
  EXPECT_EQ(p.codice.load(), 0);
  EXPECT_EQ(p.avvii.load(), 0);
}

TEST_F(Canale, BridgeJoinsTheRunningProgramAtTheFirstCall) {
  Salva("INBOX", Mail("uno", "1"));
  Apri();
  Ponte p(Nome(), [] { return VelMcpCanale::Consensi{true, false}; });
  p.Via();
  p.t.Scrivi(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  EXPECT_EQ(p.t.Leggi(), R"({"jsonrpc":"2.0","id":1,"result":{}})");
  // A batch holding a call is answered locally: its method reads as empty.
  p.t.Scrivi("[" + kCartelle + "]");
  EXPECT_NE(p.t.Leggi().find("Velmaris is not open and could not be started"), std::string::npos);
  p.t.Scrivi(kInit);
  p.t.Leggi();
  p.t.Scrivi(kCartelle);
  auto r = p.t.Leggi();
  EXPECT_TRUE(r.starts_with(R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":"Account: )")) << r;
  p.t.Scrivi(R"({"jsonrpc":"2.0","id":8,"method":"tools/list"})");
  EXPECT_EQ(prova::Conta(p.t.Leggi(), "\"inputSchema\""), 9u) << "now the program answers";
  p.t.Chiudi();
  p.filo.join();
  EXPECT_EQ(p.codice.load(), 0);
  EXPECT_EQ(p.avvii.load(), 0);
  auto righe = banco.Righe();
  EXPECT_NE(std::find(righe.begin(), righe.end(), "MCP Prova: velmaris_folders ok"), righe.end())
      << "the program got the client's own initialize";
}

TEST_F(Canale, BridgeWithoutInitializeSendsItsOwn) {
  Apri();
  Ponte p(Nome(), [] { return VelMcpCanale::Consensi{true, false}; });
  p.Via();
  p.t.Scrivi(kCartelle);
  EXPECT_TRUE(p.t.Leggi().starts_with(R"({"jsonrpc":"2.0","id":7,"result":{"content":)"));
  p.t.Chiudi();
  p.filo.join();
  auto righe = banco.Righe();
  EXPECT_NE(std::find(righe.begin(), righe.end(), "MCP AI: velmaris_folders ok"), righe.end());
}

TEST_F(Canale, BridgeStartsTheProgramOnceAndWaitsAtMostAMinute) {
  // Nobody listens; the start "works" but the channel never comes; the clock jumps 25 s a look.
  Ponte p(Nome(), [] { return VelMcpCanale::Consensi{true, true}; });
  int64_t ora = 0;
  p.ponte.OrologioMs = [&ora] { return ora += 25'000; };
  p.avvio = [] { return true; };
  p.Via();
  p.t.Scrivi(kCartelle);
  auto r = p.t.Leggi();
  EXPECT_NE(r.find("Velmaris is not open and could not be started: ask the user to open Velmaris, then try again."),
            std::string::npos)
      << r;
  EXPECT_EQ(ora, 100'000) << "start, then looks at 25, 50 and 75 s";
  p.t.Scrivi(kCartelle);
  EXPECT_NE(p.t.Leggi().find("could not be started"), std::string::npos);
  EXPECT_EQ(p.avvii.load(), 1) << "never a second start";
}

TEST_F(Canale, BridgeJoinsAProgramItStarted) {
  Salva("INBOX", Mail("uno", "1"));
  Ponte p(Nome(), [] { return VelMcpCanale::Consensi{true, false}; });
  p.avvio = [this] {
    Apri();
    return true;
  };
  p.Via();
  p.t.Scrivi(kCartelle);
  EXPECT_TRUE(
      p.t.Leggi().starts_with(R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":"Account: )"));
  EXPECT_EQ(p.avvii.load(), 1);
}

TEST_F(Canale, ChannelClosedMidCallEndsTheBridge) {
  Apri();
  Ponte p(Nome(), [] { return VelMcpCanale::Consensi{true, false}; });
  p.Via();
  p.t.Scrivi(kCartelle);
  p.t.Leggi();
  VelMcpCanale::Ferma();
  p.filo.join();
  EXPECT_EQ(p.codice.load(), 0);
}

// A line past the bound is answered as an invalid request and dropped; the bridge reads on, both
// while it answers alone and once it passes lines to the program.
TEST_F(Canale, BridgeAnswersALineOverTheBoundAndGoesOn) {
  Apri();
  Ponte p(Nome(), [] { return VelMcpCanale::Consensi{true, false}; });
  p.Via();
  const std::string errore =
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid request: a line over 16777216 bytes"}})";
  auto enorme = [&] {
    std::thread scrittore([fd = p.t.ingressoScrittura.get()] {
      std::string s = "{\"x\":\"" + std::string(OLettoreRigheFd::kMassimoPredefinito, 'a') + "\"}\r\n";
      for (size_t fatto = 0; fatto < s.size();) {
        ssize_t n = ::write(fd, s.data() + fatto, s.size() - fatto);
        if (n <= 0) break;
        fatto += size_t(n);
      }
    });
    EXPECT_EQ(p.t.Leggi(), errore);
    scrittore.join();
  };
  enorme();
  p.t.Scrivi(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  EXPECT_EQ(p.t.Leggi(), R"({"jsonrpc":"2.0","id":1,"result":{}})");
  p.t.Scrivi(kCartelle);
  EXPECT_TRUE(p.t.Leggi().starts_with(R"({"jsonrpc":"2.0","id":7,"result":)"));
  enorme();
  p.t.Scrivi(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  EXPECT_EQ(p.t.Leggi(), R"({"jsonrpc":"2.0","id":2,"result":{}})") << "the program answers after it";
  p.t.Chiudi();
  p.filo.join();
  EXPECT_EQ(p.codice.load(), 0);
}

// Straight on the program's channel too.
TEST_F(Canale, ChannelAnswersALineOverTheBound) {
  Apri();
  auto c = OCanaleLocale::Connetti(Nome(), 2000);
  ASSERT_TRUE(c);
  std::thread scrittore([&] { c->Scrittore().ScriviRiga(std::string(OLettoreRigheFd::kMassimoPredefinito + 1, ' ')); });
  EXPECT_EQ(
      c->Lettore().LeggiRiga().value_or("<end>"),
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid request: a line over 16777216 bytes"}})");
  scrittore.join();
  EXPECT_EQ(Domanda(*c, R"({"jsonrpc":"2.0","id":1,"method":"ping"})"), R"({"jsonrpc":"2.0","id":1,"result":{}})");
}

}  // namespace
}  // namespace vel
