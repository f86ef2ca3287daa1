// The certificate callback on what no server sends willingly: no certificate, bytes that are no
// certificate, the test hook; trust kept by the saved account; and the record's readable forms.
#include <gtest/gtest.h>

#include "engine/account/VelAccounts.h"
#include "engine/account/VelCertificato.h"
#include "engine/tests/Banco.h"

using namespace vel;
using vel::prova::BancoPosta;

TEST(Certificati, ChiamataSuDatiCattivi) {
  BancoPosta b;
  VelPosta& p = b.Apri();
  VelAccount a = BancoPosta::Account("a@prova.test");
  a.ServerImap = std::string("Mail.Prova.Test");
  auto convalida = p.Connessioni().Convalida(a, *a.ServerImap);

  // No certificate: refused, nothing to offer.
  EXPECT_FALSE(convalida(net::OCertificato{}, {}, net::RemoteCertificateNotAvailable));
  EXPECT_FALSE(p.Connessioni().CertificatoRifiutato(a));

  // Garbage bytes: refused and offered, with no validity to speak of.
  net::OCertificato spazzatura{{0x30, 0x82, 0xff, 0x01, 0x02}, "CN=x", "CN=y"};
  EXPECT_FALSE(convalida(spazzatura, {spazzatura}, net::RemoteCertificateChainErrors));
  auto r = p.Connessioni().CertificatoRifiutato("mail.prova.test");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Host, "Mail.Prova.Test");
  EXPECT_EQ(r->Problema, "il certificato non è emesso da un'autorità riconosciuta");
  EXPECT_EQ(r->Impronta, spazzatura.ImprontaSha256());

  // An error-free handshake forgets the refusal.
  EXPECT_TRUE(convalida(spazzatura, {}, net::Nessuno));
  EXPECT_FALSE(p.Connessioni().CertificatoRifiutato(a));

  // The test hook alone decides when set.
  b.posta.reset();
  b.opzioni.Connessioni.ConvalidaServer = [](const net::OCertificato&, const std::vector<net::OCertificato>&,
                                             unsigned) { return true; };
  EXPECT_TRUE(
      b.Apri().Connessioni().Convalida(a, *a.ServerImap)(net::OCertificato{}, {}, net::RemoteCertificateNotAvailable));
}

TEST(Certificati, FiduciaTenutaDallAccountSalvato) {
  BancoPosta b;
  VelPosta& p = b.ApriConAccount("a@prova.test");
  VelConnessioni& c = p.Connessioni();
  net::OCertificato cert{{0x30, 0x03, 0x01, 0x02, 0x03}, "CN=a", "CN=a"};
  net::OCertificato altro{{0x30, 0x03, 0x04, 0x05, 0x06}, "CN=a", "CN=a"};
  // A copy that knows only the account's id, as one made before the user decided.
  VelAccount soloId = BancoPosta::Account("a@prova.test");
  soloId.Id = std::string("acc1");
  EXPECT_FALSE(c.Convalida(soloId, "Mail.Prova.Test")(cert, {cert}, net::RemoteCertificateChainErrors));
  auto r = c.CertificatoRifiutato("mail.prova.test");
  ASSERT_TRUE(r);

  VelAccount copia = *p.GestioneAccount().CopiaAccount("acc1");
  c.AccettaCertificato(copia, *r);
  EXPECT_FALSE(c.CertificatoRifiutato("mail.prova.test"));
  EXPECT_TRUE(c.Convalida(soloId, "MAIL.prova.test")(cert, {cert}, net::RemoteCertificateChainErrors));
  EXPECT_FALSE(c.Convalida(soloId, "mail.prova.test")(altro, {altro}, net::RemoteCertificateChainErrors));
  EXPECT_FALSE(c.Convalida(soloId, "altro.prova.test")(cert, {cert}, net::RemoteCertificateChainErrors));
  auto salvati = VelAccounts::Carica(b.FileAccount());
  ASSERT_EQ(salvati.size(), 1u);
  ASSERT_TRUE(salvati[0].CertificatiAccettati && salvati[0].CertificatiAccettati->Trova("mail.prova.test"));
  EXPECT_EQ(*salvati[0].CertificatiAccettati->Trova("mail.prova.test"), r->Impronta);

  // An account not saved yet keeps the trust on its own copy; no saved account gets it.
  VelAccount nuovo = BancoPosta::Account("b@prova.test");
  nuovo.Id = std::string("nuovo");
  VelCertificato daltro = *r;
  daltro.Host = "b.prova.test";
  c.AccettaCertificato(nuovo, daltro);
  ASSERT_TRUE(nuovo.CertificatiAccettati && nuovo.CertificatiAccettati->Trova("b.prova.test"));
  salvati = VelAccounts::Carica(b.FileAccount());
  ASSERT_EQ(salvati.size(), 1u);
  EXPECT_FALSE(salvati[0].CertificatiAccettati->Trova("b.prova.test"));
}

TEST(Certificati, ProblemaSenzaCertificatoLeggibile) {
  struct Caso {
    unsigned errori;
    std::string soggetto, emittente, atteso;
  };
  for (const auto& c : std::vector<Caso>{
           {net::RemoteCertificateNotAvailable, "", "", "il server non ha presentato un certificato"},
           {net::RemoteCertificateChainErrors, "CN=a", "CN=a", "il certificato è autofirmato"},
           {net::RemoteCertificateNameMismatch | net::RemoteCertificateChainErrors, "CN=a", "CN=b",
            "il certificato è intestato a un altro nome; il certificato non è emesso da un'autorità riconosciuta"},
           {net::Nessuno, "CN=a", "CN=a", "None"},
       })
    EXPECT_EQ(VelConnessioni::Problema(c.errori, net::OCertificato{{1, 2, 3}, c.soggetto, c.emittente}), c.atteso);
}

TEST(Certificati, ImprontaLeggibileETesto) {
  VelCertificato c{"h", "0A1B2C", "CN=s", "CN=e", {}, "p"};
  EXPECT_EQ(c.ImprontaLeggibile(), "0A:1B:2C");
  std::string t = c.ToString();
  EXPECT_LT(t.find("Host = h"), t.find("Problema = p"));
  EXPECT_LT(t.find("Problema = p"), t.find("ImprontaLeggibile = 0A:1B:2C"));
  EXPECT_EQ(std::hash<VelCertificato>{}(c), std::hash<VelCertificato>{}(VelCertificato(c)));
}
