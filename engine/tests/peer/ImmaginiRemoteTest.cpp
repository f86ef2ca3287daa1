// Remote images from the loopback HTTP(S) fake: what is accepted as an image, the size and count
// limits, a stalled server beside good ones, and the address check on every hop.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "core/tests/TestUtil.h"
#include "engine/messaggi/OImmaginiRemote.h"
#include "engine/tests/Banco.h"
#include "tests/peers/CaProva.h"
#include "tests/peers/HttpFinto.h"

using namespace vel;
using vel::prova::BancoPosta;

namespace {

class ImmaginiRemote : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    ca = new test::CartellaTemporanea();
    // The CA has to exist before the server starts, since the server is given its folder.
    ASSERT_TRUE(prova::CreaCa(ca->Percorso().string()));
    server = new prova::HttpFinto("immagini", "", ca->Percorso().string());
    ASSERT_TRUE(server->Pronto()) << server->Log();
  }
  static void TearDownTestSuite() {
    // The server goes before the folder it was started with.
    delete server;
    delete ca;
  }
  void SetUp() override {
    s.Http.FileCa = ca->Percorso() / "ca.pem";
    s.TempoPerImmagine = std::chrono::milliseconds(1500);
    s.Indirizzi = [this](const std::string& ip) {
      // The lock lets downloads on several threads ask at the same time.
      std::lock_guard g(m);
      chiesti.insert(ip);
      return ip == "127.0.0.1";
    };
  }
  // The bench's engine, downloading from this server as the fixture's own downloader does.
  VelPosta& Motore(BancoPosta& b) {
    // Has to be set before Apri() builds the engine. It captures the fixture, which outlives the
    // bench declared inside a test. The shorter time limit is not passed on.
    b.opzioni.Cautele.ImpostaImmaginiProva = [this](OImmaginiRemote& o) {
      o.Http.FileCa = s.Http.FileCa;
      o.Indirizzi = s.Indirizzi;
    };
    return b.Apri();
  }
  // Matches by prefix: "/img/n/q" counts every q address, and "/img/n/q6" would count both q6 and
  // q60.
  size_t Richieste(const std::string& inizio) {
    size_t n = 0;
    for (const auto& r : server->Richieste())
      if (r["percorso"].get<std::string>().starts_with(inizio)) ++n;
    return n;
  }

  static inline test::CartellaTemporanea* ca = nullptr;
  static inline prova::HttpFinto* server = nullptr;
  OImmaginiRemote s;
  std::mutex m;
  std::set<std::string> chiesti;
};

}  // namespace

TEST_F(ImmaginiRemote, TipoDimensioneEStalloAccanto) {
  struct Caso {
    const char* nome;
    bool presa;
  } casi[] = {{"png", true},           {"png-ottetti", true}, {"html-ottetti", false},
              {"png-html", false},     {"esatta", true},      {"troppo", false},
              {"troppo-pezzi", false}, {"stallo", false},     {"assente", false}};
  std::vector<std::string> indirizzi;
  for (const auto& c : casi) indirizzi.push_back(server->Url("/img/") + c.nome);
  // All nine go in one call, so the stalled one runs beside the good ones and must not cost them
  // their result.
  auto scaricate = s.ScaricaAsync(indirizzi, {});
  for (size_t i = 0; i < std::size(casi); ++i)
    EXPECT_EQ(scaricate.count(indirizzi[i]), casi[i].presa ? 1u : 0u) << casi[i].nome;
  // Index 4 is "esatta": 5 * 1024 * 1024 = 5,242,880 bytes, so a body of exactly 5 MiB is still
  // accepted.
  EXPECT_EQ(scaricate[indirizzi[4]].size(), 5'242'880u);
}

TEST_F(ImmaginiRemote, QuanteDoppieESchemi) {
  std::vector<std::string> indirizzi;
  for (int i = 0; i < 61; ++i) indirizzi.push_back(server->Url("/img/n/q" + std::to_string(i)));
  indirizzi.insert(indirizzi.begin() + 1, indirizzi[0]);  // listed twice, fetched once
  auto scaricate = s.ScaricaAsync(indirizzi, {});
  // The limit of 60 counts distinct addresses. Had the repeated q0 used up a place, the first 60
  // entries would end at q58 and give only 59 images.
  EXPECT_EQ(scaricate.size(), 59u + 1u);
  EXPECT_EQ(Richieste("/img/n/q0"), 1u);
  EXPECT_EQ(Richieste("/img/n/q60"), 0u);  // the 61st distinct address is not fetched
  EXPECT_EQ(Richieste("/img/n/q"), 60u);

  // "//" is https; other schemes are ignored without a request.
  const std::string https = server->UrlTls("/img/n/tls", "127.0.0.1");
  // Dropping the six characters of "https:" leaves an address that starts with "//".
  auto altre = s.ScaricaAsync({https.substr(std::string("https:").size()), "ftp://127.0.0.1/img/n/ftp",
                               "data:image/png;base64,iVBO", "/img/n/relativa"},
                              {});
  EXPECT_EQ(altre.size(), 1u);
  EXPECT_EQ(Richieste("/img/n/tls"), 1u);
  EXPECT_EQ(OImmaginiRemote::Indirizzo("  //a.example/x.png "), "https://a.example/x.png");
  EXPECT_EQ(OImmaginiRemote::Indirizzo("/"), std::nullopt);
}

TEST_F(ImmaginiRemote, OgniSaltoControllato) {
  // A redirect to another loopback address is refused where curl would connect.
  const std::string altrove =
      "http://127.0.0.2:" + server->Url("").substr(std::string("http://127.0.0.1:").size()) + "/img/png";
  auto r = s.UnaAsync(server->Url("/img/rimanda?a=" + altrove), {});
  EXPECT_EQ(r, std::nullopt);
  // Shows that the check was asked about the redirect's target, not only about the first address.
  EXPECT_TRUE(chiesti.count("127.0.0.2"));
  // With the product's own check, this machine is never contacted at all.
  OImmaginiRemote vero;
  // The log already holds requests of earlier tests, so the total is compared with itself.
  const size_t prima = server->Richieste().size();
  EXPECT_EQ(vero.UnaAsync(server->Url("/img/n/mai"), {}), std::nullopt);
  EXPECT_EQ(server->Richieste().size(), prima);
  // Loopback, link-local, unspecified and multicast addresses are refused, also when an IPv4 one
  // is wrapped in IPv6.
  for (const char* ip : {"127.0.0.1", "::1", "169.254.1.1", "fe80::1", "0.0.0.0", "::ffff:127.0.0.1", "224.0.0.1"})
    EXPECT_FALSE(OImmaginiRemote::IndirizzoAmmesso(ip)) << ip;
  // Private network ranges are allowed along with public addresses.
  for (const char* ip : {"192.168.1.10", "10.0.0.1", "172.16.5.5", "fd00::1", "93.184.216.34"})
    EXPECT_TRUE(OImmaginiRemote::IndirizzoAmmesso(ip)) << ip;
}

TEST_F(ImmaginiRemote, LaVistaRiceveUnaMappaNuova) {
  BancoPosta b;
  VelPosta& p = Motore(b);
  VelMessaggioVista v;
  const std::string a = server->Url("/img/n/v1"), c = server->Url("/img/n/v2");
  EXPECT_EQ(p.Cautele().ScaricaImmaginiAsync(v, {a}, {}), 1);
  // Held across the next download: adding to the map in place would make its size 2 instead of 1.
  auto vecchia = v.Remote.Leggi();
  EXPECT_EQ(p.Cautele().ScaricaImmaginiAsync(v, {a, c}, {}), 1);  // only the one not held yet
  EXPECT_EQ(Richieste("/img/n/v1"), 1u);
  EXPECT_EQ(vecchia->size(), 1u);  // a reader of the old map keeps it whole
  EXPECT_EQ(v.Remote.Leggi()->size(), 2u);
  ASSERT_NE(v.Immagine(c), nullptr);
  EXPECT_EQ(p.Cautele().ScaricaImmaginiAsync(v, {a, c}, {}), 0);
}

TEST_F(ImmaginiRemote, MaiPerLaMailCifrata) {
  BancoPosta b;
  VelPosta& p = Motore(b);
  struct Caso {
    const char* metodo;
    bool cifrato, decifrato, firmato;
    int32_t attese;
  } casi[] = {{"OpenPGP", true, true, false, 0},
              {"OpenPGP", true, true, true, 0},
              {"S/MIME", true, true, true, 0},
              {"S/MIME", true, false, false, 0},
              {"OpenPGP", false, false, true, 1}};  // only signed: the person may ask
  int n = 0;
  for (const auto& c : casi) {
    SCOPED_TRACE(std::string(c.metodo) + (c.cifrato ? " cifrata" : " firmata"));
    VelMessaggioVista v;
    VelSicurezza sic;
    sic.Metodo = c.metodo;
    sic.Cifrato = c.cifrato;
    sic.Decifrato = c.decifrato;
    sic.Firmato = sic.FirmaValida = c.firmato;
    v.Sicurezza = sic;
    // A path for each case, because the shared log would otherwise add up the requests of all
    // cases.
    const std::string percorso = "/img/n/cifrata" + std::to_string(n++);
    EXPECT_EQ(p.Cautele().ScaricaImmaginiAsync(v, {server->Url(percorso)}, {}), c.attese);
    // The expected number holds for the return value, the requests and the stored images alike, so
    // an image fetched and then dropped would also fail.
    EXPECT_EQ(Richieste(percorso), size_t(c.attese));
    EXPECT_EQ(v.Remote.size(), size_t(c.attese));
  }
}
