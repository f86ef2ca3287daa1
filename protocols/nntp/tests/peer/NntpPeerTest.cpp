// The client against INN, started from a temporary folder on loopback by the test.
#include <gtest/gtest.h>

#include "protocols/imap/tests/peer/Dovecot.h"
#include "protocols/net/ONetException.h"
#include "protocols/nntp/ONntpClient.h"

using namespace vel;

namespace {

class Inn {
 public:
  Inn() {
    ::chmod(dir_.Percorso().c_str(), 0755);  // innd runs as news
    Nntp = prova::PortaLibera();
    Nntps = prova::PortaLibera();
    std::string cmd = "PEERS='" + dir_.Percorso() + "' NNTP_PORT=" + std::to_string(Nntp) +
                      " NNTPS_PORT=" + std::to_string(Nntps) + " INND_PORT=" + std::to_string(prova::PortaLibera()) +
                      " '" VELMARIS_SOURCE_DIR "/tests/peers/inn.sh' start > '" + dir_.Percorso() + "/avvio.log' 2>&1";
    Pronto = std::system(cmd.c_str()) == 0;
    CertificatoPem = prova::LeggiFile(dir_.Percorso() + "/inn/etc/cert.pem");
  }
  ~Inn() {
    std::string cmd = "PEERS='" + dir_.Percorso() + "' '" VELMARIS_SOURCE_DIR "/tests/peers/inn.sh' stop";
    [[maybe_unused]] int r = std::system(cmd.c_str());
  }
  std::string Log() const { return prova::LeggiFile(dir_.Percorso() + "/avvio.log"); }
  uint16_t Nntp = 0, Nntps = 0;
  bool Pronto = false;
  std::string CertificatoPem;

 private:
  prova::CartellaTemporanea dir_;
};

net::OConvalida Solo(const std::string& pem) {
  auto atteso = net::OCertificato::DaPem(pem);
  return [atteso](const net::OCertificato& c, const std::vector<net::OCertificato>&, unsigned) { return c.Der == atteso.Der; };
}

TEST(NntpPeer, StartTlsAccessoPubblicazioneELettura) {
  Inn inn;
  ASSERT_TRUE(inn.Pronto) << inn.Log();
  ASSERT_FALSE(inn.CertificatoPem.empty()) << inn.Log();
  ONntpClient c;
  c.ConvalidaCertificato = Solo(inn.CertificatoPem);
  c.ConnettiAsync("127.0.0.1", inn.Nntp, OImapSicurezza::StartTls);
  try {
    c.GruppoAsync("local.test");
    FAIL();
  } catch (const ONntpException& e) {
    EXPECT_EQ(e.Codice(), 480);  // sign-in first
  }
  c.AccediAsync("testuser", "testpass");
  EXPECT_TRUE(c.PubblicazioneConsentita());
  auto gruppi = c.GruppiAsync("local.*");
  ASSERT_EQ(gruppi.size(), 2u);
  std::string articolo =
      "From: Tester <testuser@example.org>\nNewsgroups: local.test\nSubject: prova dal client\n"
      "Message-ID: <prova1@example.org>\n\nriga uno\n.riga con punto\n..due punti\n";
  c.ScriviAsync(articolo);
  auto g = c.GruppoAsync("local.test");
  EXPECT_EQ(g.Ultimo, g.Primo);
  auto a = c.ArticoloAsync(g.Ultimo);
  ASSERT_TRUE(a);
  EXPECT_NE(a->find("Subject: prova dal client\r\n"), std::string::npos);
  EXPECT_NE(a->find("\r\n.riga con punto\r\n..due punti\r\n"), std::string::npos) << *a;
  EXPECT_FALSE(c.ArticoloAsync(g.Ultimo + 100));
  try {
    c.GruppoAsync("local.inesistente");
    FAIL();
  } catch (const ONntpException& e) {
    EXPECT_EQ(e.Codice(), 411);
  }
  c.QuitAsync();
}

TEST(NntpPeer, TlsImplicitoEPasswordErrata) {
  Inn inn;
  ASSERT_TRUE(inn.Pronto) << inn.Log();
  ONntpClient c;
  c.ConvalidaCertificato = Solo(inn.CertificatoPem);
  c.ConnettiAsync("127.0.0.1", inn.Nntps, OImapSicurezza::Tls);
  try {
    c.AccediAsync("testuser", "sbagliata");
    FAIL();
  } catch (const ONntpException& e) {
    EXPECT_EQ(e.Codice(), 481);
  }
  ONntpClient senza;
  EXPECT_THROW(senza.ConnettiAsync("127.0.0.1", inn.Nntps, OImapSicurezza::Tls), OTlsException);
}

}  // namespace
