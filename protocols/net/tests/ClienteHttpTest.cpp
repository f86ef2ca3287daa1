#include <gtest/gtest.h>

#include "core/OUrl.h"
#include "protocols/net/ONet.h"
#include "tests/peers/CaProva.h"
#include "tests/peers/HttpFinto.h"

using namespace vel;
using namespace vel::net;
using namespace std::chrono_literals;

namespace {

class ClienteHttp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new prova::HttpFinto("rete", "DNS:servizio.example");
    ASSERT_TRUE(server_->Pronto()) << server_->Log();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // A client that reaches servizio.example (never resolved) on the fake's TLS port.
  static OClienteHttp Cliente() {
    OClienteHttp c;
    c.Convalida = prova::SoloCertificato(server_->CertificatoPem());
    auto porta = server_->UrlTls("", "x").substr(std::string("https://x:").size());
    c.ConnettiA = {"servizio.example:" + porta + ":127.0.0.1:" + porta};
    c.MaxRedirect = 5;
    return c;
  }
  static ORichiestaHttp Get(const std::string& url, int redirect = 5) {
    ORichiestaHttp r;
    r.Url = url;
    r.MaxRedirect = redirect;
    return r;
  }
  static inline prova::HttpFinto* server_ = nullptr;
};

}  // namespace

TEST_F(ClienteHttp, NomeDeviatoSuLoopbackConIlSuoCertificato) {
  auto c = Cliente();
  auto r = c.Esegui(Get(server_->UrlTls("/rimanda/2", "servizio.example")));
  EXPECT_EQ(r.Stato, 200);
  EXPECT_EQ(r.Corpo, "arrivato");
  EXPECT_EQ(server_->Richieste().back()["tls"], true);
}

TEST_F(ClienteHttp, LimitiDelCliente) {
  auto c = Cliente();
  c.MaxRedirect = 1;
  EXPECT_THROW(c.Esegui(Get(server_->UrlTls("/rimanda/3", "servizio.example"), 10)), ONetException);
  EXPECT_EQ(c.Esegui(Get(server_->UrlTls("/rimanda/1", "servizio.example"), 10)).Corpo, "arrivato");
  // The request's own lower limit holds too: no redirect followed, the 302 is the answer.
  EXPECT_EQ(c.Esegui(Get(server_->UrlTls("/rimanda/1", "servizio.example"), 0)).Stato, 302);

  c = Cliente();
  c.CorpoMassimo = 1000;
  EXPECT_THROW(c.Esegui(Get(server_->UrlTls("/dati/5000", "servizio.example"))), ONetException);
  c = Cliente();
  c.TempoLimite = 300ms;
  EXPECT_THROW(c.Esegui(Get(server_->UrlTls("/lento", "servizio.example"))), ONetTempoScaduto);
}

TEST_F(ClienteHttp, RedirectSoloVersoHttps) {
  auto verso = [](const std::string& dove) {
    return server_->UrlTls("/rimanda-a?url=" + url::Codifica(dove), "servizio.example");
  };
  auto c = Cliente();
  auto inChiaro = server_->Url("/rimanda/0");
  EXPECT_EQ(c.Esegui(Get(verso(inChiaro))).Corpo, "arrivato");
  c.RedirectSoloHttps = true;
  EXPECT_THROW(c.Esegui(Get(verso(inChiaro))), ONetException);
  EXPECT_EQ(c.Esegui(Get(verso(server_->UrlTls("/rimanda/0", "servizio.example")))).Corpo, "arrivato");
}

TEST_F(ClienteHttp, MaiDaHttpsAHttp) {
  auto https = [](const std::string& p) { return server_->UrlTls(p, "servizio.example"); };
  auto verso = [](const std::string& base, const std::string& dove) {
    return base + "/rimanda-a?url=" + url::Codifica(dove);
  };
  const std::string http = server_->Url("");
  struct Caso {
    const char* nome;
    std::string url;
    bool seguito;
  };
  const std::vector<Caso> casi = {
      {"https poi http", verso(https(""), server_->Url("/rimanda/0")), false},
      {"http poi https poi http", verso(http, verso(https(""), server_->Url("/rimanda/0"))), false},
      {"http poi https", verso(http, https("/rimanda/0")), true},
      {"solo http", verso(http, server_->Url("/rimanda/1")), true},
      {"solo https", https("/rimanda/2"), true},
  };
  auto c = Cliente();
  c.MaiDaHttpsAHttp = true;
  for (const auto& k : casi) {
    size_t prima = server_->Richieste().size();
    try {
      EXPECT_EQ(c.Esegui(Get(k.url)).Corpo, "arrivato") << k.nome;
      EXPECT_TRUE(k.seguito) << k.nome;
    } catch (const ONetException& e) {
      EXPECT_FALSE(k.seguito) << k.nome;
      EXPECT_STREQ(e.what(), "reindirizzamento da https a http rifiutato");
      // The plain http hop after the https one got nothing.
      auto r = server_->Richieste();
      ASSERT_GT(r.size(), prima);
      EXPECT_EQ(r.back()["tls"], true) << k.nome;
    }
  }
}

TEST(ClienteHttpCa, FiduciaDaUnFileCa) {
  test::CartellaTemporanea dir;
  ASSERT_TRUE(prova::CreaCa(dir.Percorso()));
  prova::HttpFinto server("rete", "DNS:servizio.example", dir.Percorso());
  ASSERT_TRUE(server.Pronto()) << server.Log();
  auto porta = server.UrlTls("", "x").substr(std::string("https://x:").size());
  auto cliente = [&](const std::string& fileCa) {
    OClienteHttp c;
    c.FileCa = fileCa;
    c.ConnettiA = {"servizio.example:" + porta + ":127.0.0.1:" + porta,
                   "altro.example:" + porta + ":127.0.0.1:" + porta};
    return c;
  };
  ORichiestaHttp r;
  r.Url = server.UrlTls("/rimanda/0", "servizio.example");
  EXPECT_EQ(cliente(dir.Percorso().string() + "/ca.pem").Esegui(r).Corpo, "arrivato");
  // The CA vouches for its names only, and nothing is trusted without it.
  struct Caso {
    std::string fileCa, host;
    unsigned errori;
  };
  for (const auto& c : {Caso{dir.Percorso().string() + "/ca.pem", "altro.example", RemoteCertificateNameMismatch},
                        Caso{"", "servizio.example", RemoteCertificateChainErrors},
                        Caso{dir.Percorso().string() + "/ca.key", "servizio.example", 0},
                        Caso{dir.Percorso().string() + "/manca.pem", "servizio.example", 0}}) {
    r.Url = server.UrlTls("/rimanda/0", c.host);
    try {
      cliente(c.fileCa).Esegui(r);
      ADD_FAILURE() << c.fileCa << " " << c.host;
    } catch (const OTlsException& e) {
      EXPECT_EQ(e.Errori(), c.errori) << c.fileCa << " " << c.host;
    }
  }
  EXPECT_EQ(server.Richieste().size(), 1u);  // a refused certificate gets no request
}
