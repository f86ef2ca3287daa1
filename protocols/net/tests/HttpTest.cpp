/*
 * Exercises the one-shot call OHttp::Esegui against a local scripted HTTP server that is started
 * once and shared by the tests of the suite. A test fills an ORichiestaHttp, sends it and compares
 * the answer, or the exception, with what the route gives. The suite setup also writes the brotli
 * body into the server's folder, so it has to finish before that encoding is requested.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <future>

#include "VelPercorsiProva.h"
#include "core/OAnnullamento.h"
#include "protocols/net/ONet.h"
#include "tests/peers/HttpFinto.h"

using namespace vel;
using namespace vel::net;
using namespace std::chrono_literals;

namespace {

// 27 characters repeated 40 times, 1080 bytes in all. CorpiCompressi expects exactly this text
// from every encoding, so it must stay equal to what the server compresses for gzip and deflate.
const std::string kOriginale = [] {
  std::string s;
  for (int i = 0; i < 40; ++i) s += "testo originale, ripetuto: ";
  return s;
}();

class Http : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new prova::HttpFinto("rete");
    ASSERT_TRUE(server_->Pronto()) << server_->Log();
    // The brotli body is made here: the Python of the system has no brotli encoder.
    std::string br(kOriginale.size() + 1024, '\0');
    // Goes in as the capacity of br (1080 + 1024 = 2104) and comes out as the compressed size;
    // only that many bytes are written to the file.
    size_t n = br.size();
    ASSERT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_TEXT, kOriginale.size(),
                                      reinterpret_cast<const uint8_t*>(kOriginale.data()), &n,
                                      reinterpret_cast<uint8_t*>(br.data())));
    FILE* f = std::fopen((server_->Cartella() + "/br.bin").c_str(), "wb");
    std::fwrite(br.data(), 1, n, f);
    std::fclose(f);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static std::string Url(const std::string& p) { return server_->Url(p); }

  static inline prova::HttpFinto* server_ = nullptr;
};

}  // namespace

TEST_F(Http, MetodiIntestazioniCorpoEStato) {
  struct Caso {
    const char* metodo;
    std::string corpo;
  };
  for (auto c : {Caso{"GET", ""}, Caso{"POST", "a=1&b=2"}, Caso{"PUT", "{\"x\":1}"}, Caso{"DELETE", ""},
                 Caso{"PROPFIND", "<propfind/>"}}) {
    ORichiestaHttp r;
    r.Metodo = c.metodo;
    r.Url = Url("/eco");
    r.Corpo = c.corpo;
    r.Intestazioni = {{"X-Prova", "valore uno"}, {"Content-Type", "text/plain"}};
    auto risp = OHttp::Esegui(r);
    EXPECT_EQ(risp.Stato, 200) << c.metodo;
    EXPECT_EQ(risp.Corpo.substr(0, risp.Corpo.find('\n')), c.metodo);
    EXPECT_NE(risp.Corpo.find("\nvalore uno\n"), std::string::npos) << risp.Corpo;
    // The echo ends with the request body. For an empty one substr starts at size(), which is
    // valid and gives "".
    EXPECT_EQ(risp.Corpo.substr(risp.Corpo.size() - c.corpo.size()), c.corpo);
    EXPECT_EQ(risp.Intestazione("x-risposta"), "si");
    EXPECT_EQ(risp.Intestazione("set-cookie"), "a=1");
  }
  ORichiestaHttp r;
  r.Url = Url("/stato/503");
  auto risp = OHttp::Esegui(r);
  EXPECT_EQ(risp.Stato, 503);  // an answer, not an error
  EXPECT_EQ(risp.Intestazione("X-Prova"), "stato");

  // Sent as it is, this value would become a second header line, X-Altro. The URL is the one that
  // has just answered 503, so the exception can only come from the header.
  r.Intestazioni = {{"X-Prova", "a\r\nX-Altro: b"}};
  EXPECT_THROW(OHttp::Esegui(r), ONetException);
  r.Intestazioni.clear();
  r.Url = "file:///etc/passwd";
  EXPECT_THROW(OHttp::Esegui(r), ONetException);
}

TEST_F(Http, CorpiCompressi) {
  for (const char* enc : {"gzip", "deflate", "br"}) {
    ORichiestaHttp r;
    r.Url = Url(std::string("/codificato/") + enc);
    auto risp = OHttp::Esegui(r);
    EXPECT_EQ(risp.Stato, 200) << enc;
    EXPECT_EQ(risp.Corpo, kOriginale) << enc;
  }
  ORichiestaHttp eco;
  eco.Url = Url("/eco");
  // No header is set on this request, so the list found in the echo was added by the client.
  EXPECT_NE(OHttp::Esegui(eco).Corpo.find("gzip, deflate, br"), std::string::npos);
}

TEST_F(Http, Reindirizzamenti) {
  ORichiestaHttp r;
  r.Url = Url("/rimanda/3");
  auto fermo = OHttp::Esegui(r);
  EXPECT_EQ(fermo.Stato, 302);
  EXPECT_EQ(fermo.Intestazione("Location"), "/rimanda/2");

  // Three hops are needed, to /rimanda/2, /1 and /0: a limit of 5 lets them through, the limit of
  // 2 below fails on the third.
  r.MaxRedirect = 5;
  auto arrivato = OHttp::Esegui(r);
  EXPECT_EQ(arrivato.Stato, 200);
  EXPECT_EQ(arrivato.Corpo, "arrivato");
  EXPECT_EQ(arrivato.UrlFinale, Url("/rimanda/0"));
  EXPECT_TRUE(arrivato.Intestazione("Location").empty());  // headers of the last response only

  r.MaxRedirect = 2;
  try {
    OHttp::Esegui(r);
    FAIL();
  } catch (const ONetException& e) {
    EXPECT_STREQ(e.what(), "troppi reindirizzamenti HTTP");
  }
}

TEST_F(Http, TempoLimiteEAnnullamento) {
  ORichiestaHttp r;
  r.Url = Url("/lento");
  r.TempoLimite = 300ms;
  EXPECT_THROW(OHttp::Esegui(r), ONetTempoScaduto);

  r.TempoLimite = 60s;
  std::stop_source stop;
  // Returns the moment the cancellation surfaced, or the zero time_point if the request ended
  // normally; the ASSERT_NE below tells the two apart.
  auto fut = std::async(std::launch::async, [&] {
    try {
      OHttp::Esegui(r, stop.get_token());
    } catch (const OperazioneAnnullata&) {
      return std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::time_point{};
  });
  std::this_thread::sleep_for(300ms);
  auto chiesto = std::chrono::steady_clock::now();
  stop.request_stop();
  auto fine = fut.get();
  ASSERT_NE(fine, std::chrono::steady_clock::time_point{});
  EXPECT_LT(fine - chiesto, 1000ms);  // at once (loose: the machine may be busy)
}
