// The client against INN, started from a temporary folder on loopback by the test.
#include <gtest/gtest.h>

#include "protocols/net/ONetException.h"
#include "protocols/nntp/ONntpClient.h"
#include "tests/peers/Peer.h"

using namespace vel;

namespace {

// The base is built first with the names of the ports to provide, so the ports and the certificate
// can be read in the body.
struct Inn : prova::Peer {
  Inn() : Peer("inn.sh", {"NNTP_PORT", "NNTPS_PORT", "INND_PORT"}) {
    Nntp = Porta("NNTP_PORT");
    Nntps = Porta("NNTPS_PORT");
    CertificatoPem = File("inn/etc/cert.pem");
  }
  uint16_t Nntp = 0, Nntps = 0;
  std::string CertificatoPem;
};

// Builds a validator from the certificate of this server, which the test clients need in order to
// accept it.
net::OConvalida Solo(const std::string& pem) { return prova::SoloCertificato(pem); }

// Walks one session in the order the server demands: encryption, sign-in, listing, posting, then
// reading back what was posted.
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
  // Written with bare LF and lines that start with dots, so posting has to convert the line ends
  // and double the dots.
  std::string articolo =
      "From: Tester <testuser@example.org>\nNewsgroups: local.test\nSubject: prova dal client\n"
      "Message-ID: <prova1@example.org>\n\nriga uno\n.riga con punto\n..due punti\n";
  c.ScriviAsync(articolo);
  auto g = c.GruppoAsync("local.test");
  // The group holds just the article posted above, so its first and last numbers are equal.
  EXPECT_EQ(g.Ultimo, g.Primo);
  auto a = c.ArticoloAsync(g.Ultimo);
  ASSERT_TRUE(a);
  EXPECT_NE(a->find("Subject: prova dal client\r\n"), std::string::npos);
  // On the wire the lines were "..riga con punto" and "...due punti"; reading removes the added
  // dot and restores the text.
  EXPECT_NE(a->find("\r\n.riga con punto\r\n..due punti\r\n"), std::string::npos) << *a;
  // A number far past the last article gives an empty result, not an exception.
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
    // The TLS handshake has succeeded by now, so the refusal concerns the password alone.
    EXPECT_EQ(e.Codice(), 481);
  }
  ONntpClient senza;
  // Without the validator the server's certificate is refused, so the connection fails in the
  // handshake.
  EXPECT_THROW(senza.ConnettiAsync("127.0.0.1", inn.Nntps, OImapSicurezza::Tls), OTlsException);
}

}  // namespace
