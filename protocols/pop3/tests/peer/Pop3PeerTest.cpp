// The client against dovecot's POP3 service, started on loopback by the test.
#include <gtest/gtest.h>

#include <cstdio>

#include "protocols/net/ONetException.h"
#include "protocols/pop3/OPop3Client.h"
#include "tests/peers/Peer.h"

using namespace vel;

namespace {

struct DovecotPop3 : prova::Peer {
  // The port names must match those the script reports, as Porta looks them up by name.
  DovecotPop3() : Peer("dovecot.sh", {"IMAP_PORT", "IMAPS_PORT", "POP3_PORT", "POP3S_PORT"}) {
    Pop3 = Porta("POP3_PORT");
    Pop3s = Porta("POP3S_PORT");
    CertificatoPem = File("dovecot/cert.pem");
  }
  // Puts a message straight into testuser's INBOX through dovecot's delivery agent, with no SMTP
  // involved. It waits for the agent to end and returns true only on exit status 0; the agent's
  // output goes to lda.log, which the assertions print on failure.
  bool Consegna(const std::string& messaggio) {
    std::string f = Cartella() + "/msg.eml";
    FILE* o = std::fopen(f.c_str(), "wb");
    std::fwrite(messaggio.data(), 1, messaggio.size(), o);
    std::fclose(o);
    std::string cmd = "/usr/lib/dovecot/dovecot-lda -c '" + Cartella() +
                      "/dovecot/dovecot.conf' -d testuser -m INBOX < '" + f + "' >> '" + Cartella() + "/lda.log' 2>&1";
    return std::system(cmd.c_str()) == 0;
  }
  uint16_t Pop3 = 0, Pop3s = 0;
  std::string CertificatoPem;
};

net::OConvalida Solo(const std::string& pem) { return prova::SoloCertificato(pem); }

// The last line begins with a dot, so the server has to double it in RETR and the client has to
// take it off again. The number makes each subject and Message-ID distinct.
std::string Messaggio(int i) {
  return "From: a@example.org\r\nTo: testuser@example.org\r\nSubject: numero " + std::to_string(i) +
         "\r\nMessage-ID: <m" + std::to_string(i) + "@example.org>\r\n\r\ncorpo " + std::to_string(i) +
         "\r\n.riga con punto\r\n";
}

TEST(Pop3Peer, StlsUidlRetrDeleQuit) {
  DovecotPop3 d;
  ASSERT_TRUE(d.Pronto) << d.Log() << d.File("lda.log");
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(d.Consegna(Messaggio(i))) << d.Log() << d.File("lda.log");
  {
    OPop3Client c;
    // Must be set before connecting, because the certificate is checked during the TLS handshake.
    c.ConvalidaCertificato = Solo(d.CertificatoPem);
    // STLS starts in clear text, so it uses the plain port; the sessions below use the port that
    // speaks TLS from the first byte.
    c.ConnettiAsync("127.0.0.1", d.Pop3, OImapSicurezza::StartTls);
    EXPECT_TRUE(c.Capacita.count("UIDL"));
    c.LoginAsync("testuser", "testpass");
    auto [n, dim] = c.StatoAsync();
    EXPECT_EQ(n, 3);
    EXPECT_GT(dim, 0);
    auto u = c.UidAsync();
    ASSERT_EQ(u.size(), 3u);
    std::string m = c.ScaricaAsync(2);
    EXPECT_NE(m.find("Subject: numero 2\r\n"), std::string::npos);
    // Exactly one dot is left: two would mean it was not removed, none that too much was.
    EXPECT_NE(m.find("\r\n.riga con punto\r\n"), std::string::npos);
    c.OkAsync("DELE 1");
    c.Dispose();  // without QUIT the deletion is not carried out
  }
  {
    OPop3Client c;
    c.ConvalidaCertificato = Solo(d.CertificatoPem);
    c.ConnettiAsync("127.0.0.1", d.Pop3s, OImapSicurezza::Tls);
    c.LoginAsync("testuser", "testpass");
    // Still three: the DELE of the first session was dropped with its connection.
    EXPECT_EQ(c.StatoAsync().first, 3);
    auto top = c.OkAsync("DELE 1");
    EXPECT_TRUE(OPop3Client::Positiva(top));
    // QUIT makes the server carry out the deletion, which is why the next session counts two
    // messages.
    c.QuitAsync();
  }
  {
    OPop3Client c;
    c.ConvalidaCertificato = Solo(d.CertificatoPem);
    c.ConnettiAsync("127.0.0.1", d.Pop3s, OImapSicurezza::Tls);
    c.LoginAsync("testuser", "testpass");
    EXPECT_EQ(c.StatoAsync().first, 2);
    try {
      c.OkAsync("RETR 99");
      FAIL();
    } catch (const OPop3Exception& e) {
      // Only the prefix is compared, since the rest is dovecot's own wording.
      EXPECT_EQ(std::string(e.what()).rfind("RETR: ", 0), 0u) << e.what();
    }
    c.QuitAsync();
  }
}

TEST(Pop3Peer, PasswordErrataECertificato) {
  DovecotPop3 d;
  ASSERT_TRUE(d.Pronto) << d.Log() << d.File("lda.log");
  OPop3Client c;
  c.ConvalidaCertificato = Solo(d.CertificatoPem);
  c.ConnettiAsync("127.0.0.1", d.Pop3s, OImapSicurezza::Tls);
  try {
    c.LoginAsync("testuser", "sbagliata");
    FAIL();
  } catch (const OPop3Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("accesso rifiutato: ", 0), 0u) << e.what();
  }
  // No certificate check is set here, so the default one applies and refuses the test server's
  // certificate; connecting fails before any sign-in.
  OPop3Client senza;
  EXPECT_THROW(senza.ConnettiAsync("127.0.0.1", d.Pop3s, OImapSicurezza::Tls), OTlsException);
}

}  // namespace
