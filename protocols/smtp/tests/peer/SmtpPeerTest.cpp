// The client against a real submission server (aiosmtpd) started on loopback by the test.
#include <gtest/gtest.h>

#include <filesystem>

#include "protocols/net/ONetException.h"
#include "protocols/smtp/OSmtpClient.h"
#include "tests/peers/Peer.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

struct Aiosmtpd : prova::Peer {
  Aiosmtpd() : Peer("smtp.sh", {"SUBMIT_PORT", "SUBMITS_PORT"}) {
    Submit = Porta("SUBMIT_PORT");
    Submits = Porta("SUBMITS_PORT");
    CertificatoPem = File("smtp/cert.pem");
  }
  std::string Spool(int n, const char* ext) const {
    char nome[32];
    std::snprintf(nome, sizeof nome, "smtp/spool/%04d.%s", n, ext);
    return File(nome);
  }
  uint16_t Submit = 0, Submits = 0;
  std::string CertificatoPem;
};

net::OConvalida Solo(const std::string& pem) { return prova::SoloCertificato(pem); }

std::string Messaggio() {
  return "From: Io <testuser@example.test>\r\nTo: dave@example.test\r\nSubject: prova\r\n\r\n"
         "riga uno\r\n.riga con punto\r\nàèìòù\r\n";
}

TEST(SmtpPeer, StartTlsPlainEInvio) {
  Aiosmtpd p;
  ASSERT_TRUE(p.Pronto) << p.Log();
  std::vector<std::string> tr;
  OSmtpClient c;
  c.NomeClient = "client.test";
  c.ConvalidaCertificato = Solo(p.CertificatoPem);
  c.Registro = [&](const std::string& r) { tr.push_back(r); };
  c.ConnettiAsync("127.0.0.1", p.Submit, OImapSicurezza::StartTls);
  EXPECT_EQ(c.MetodiAuth().size(), 2u);  // AUTH is offered only after STARTTLS
  EXPECT_TRUE(c.Estensioni.count("SMTPUTF8"));
  c.AutenticaAsync("testuser", "testpass");
  c.InviaAsync("testuser@example.test", {"dave@example.test"}, Messaggio());
  c.QuitAsync();
  EXPECT_EQ(p.Spool(1, "eml"), Messaggio());
  std::string env = p.Spool(1, "json");
  EXPECT_NE(env.find("\"login\": \"testuser\""), std::string::npos) << env;
  EXPECT_NE(env.find("\"tls\": true"), std::string::npos) << env;
  EXPECT_NE(env.find("BODY=8BITMIME"), std::string::npos) << env;
  for (auto& r : tr) EXPECT_EQ(r.find("dGVzdHBhc3M"), std::string::npos) << r;
  EXPECT_NE(std::find(tr.begin(), tr.end(), "C: AUTH PLAIN ***"), tr.end());
}

TEST(SmtpPeer, TlsImplicitoLoginERifiutoParziale) {
  Aiosmtpd p;
  ASSERT_TRUE(p.Pronto) << p.Log();
  OSmtpClient c;
  c.ConvalidaCertificato = Solo(p.CertificatoPem);
  c.ConnettiAsync("127.0.0.1", p.Submits, OImapSicurezza::Tls);
  c.Estensioni["AUTH"] = "LOGIN";  // steer the client to the LOGIN path the server also offers
  c.AutenticaAsync("testuser", "testpass");
  try {
    c.InviaAsync("testuser@example.test", {"ok@example.test", "x@reject.test"}, Messaggio());
    FAIL();
  } catch (const OSmtpParziale& e) {
    ASSERT_EQ(e.Rifiutati().size(), 1u);
    EXPECT_EQ(e.Rifiutati()[0], "x@reject.test (5.1.1 mailbox unavailable)");
  }
  // UTF-8 addresses: SMTPUTF8 is asked only when one holds a non-ASCII character.
  c.InviaAsync("testuser@example.test", {"josé@example.test"}, Messaggio());
  c.QuitAsync();
  EXPECT_EQ(p.Spool(1, "eml"), Messaggio());
  EXPECT_NE(p.Spool(2, "json").find("SMTPUTF8"), std::string::npos) << p.Spool(2, "json");
  EXPECT_EQ(p.Spool(1, "json").find("SMTPUTF8"), std::string::npos);
}

TEST(SmtpPeer, PasswordErrataECertificatiRifiutati) {
  Aiosmtpd p;
  ASSERT_TRUE(p.Pronto) << p.Log();
  {
    OSmtpClient c;
    c.ConvalidaCertificato = Solo(p.CertificatoPem);
    c.ConnettiAsync("127.0.0.1", p.Submits, OImapSicurezza::Tls);
    try {
      c.AutenticaAsync("testuser", "sbagliata");
      FAIL();
    } catch (const OSmtpException& e) {
      EXPECT_EQ(e.Codice(), 535);
      EXPECT_TRUE(e.Permanente());
      EXPECT_EQ(std::string(e.what()).rfind("AUTH: 535", 0), 0u) << e.what();
    }
  }
  {
    // Without a callback the self-signed certificate has chain errors: refused.
    OSmtpClient c;
    try {
      c.ConnettiAsync("127.0.0.1", p.Submits, OImapSicurezza::Tls);
      FAIL();
    } catch (const OTlsException& e) {
      EXPECT_TRUE(e.Errori() & net::RemoteCertificateChainErrors);
    }
  }
  {
    // The owner's callback decides, and sees the chain error (the name matches).
    OSmtpClient c;
    unsigned visti = 0;
    c.ConvalidaCertificato = [&](const net::OCertificato&, const std::vector<net::OCertificato>&, unsigned e) {
      visti = e;
      return false;
    };
    EXPECT_THROW(c.ConnettiAsync("127.0.0.1", p.Submits, OImapSicurezza::Tls), OTlsException);
    EXPECT_EQ(visti, unsigned(net::RemoteCertificateChainErrors));
  }
  {
    // Plain submission: the server wants STARTTLS before MAIL.
    OSmtpClient c;
    c.ConnettiAsync("127.0.0.1", p.Submit, OImapSicurezza::Nessuna);
    EXPECT_TRUE(c.MetodiAuth().empty());
    EXPECT_THROW(c.AutenticaAsync("testuser", "testpass"), OSmtpException);  // no password in clear
    try {
      c.InviaAsync("testuser@example.test", {"d@example.test"}, Messaggio());
      FAIL();
    } catch (const OSmtpException& e) {
      EXPECT_EQ(e.Codice(), 530);
      EXPECT_TRUE(e.Permanente());
    }
  }
}

}  // namespace
