// Requests, retries, errors and pages against the Graph stand-in of the HTTP fake.
#include <gtest/gtest.h>

#include "core/OAnnullamento.h"
#include "protocols/graph/OGraphHttp.h"
#include "protocols/graph/tests/ServerGraph.h"

using namespace vel;
using json = nlohmann::ordered_json;

namespace {

class GraphHttp : public prova::ServerGraph {
 protected:
  // A client whose token provider counts its calls and whose waits are only recorded.
  OGraphHttp Graph() {
    return OGraphHttp(
        http_, server_->Url("/v1.0/"),
        [this](std::stop_token) {
          ++token_;
          return std::optional<OGraphAutorizzazione>({"Bearer", "tok"});
        },
        [this](std::chrono::duration<double> d, std::stop_token) { attese_.push_back(d.count()); });
  }

  int token_ = 0;
  std::vector<double> attese_;
};

}  // namespace

TEST_F(GraphHttp, RichiesteECorpi) {
  const OGraphHttp g = Graph();
  EXPECT_EQ(OGraphHttp::Testo(g.GetAsync("/me"), "mail"), "utente@esempio.it");
  const json j = g.JsonAsync("patch", "/eco", R"({"isRead":true})", {}, "IdType=\"ImmutableId\"");
  EXPECT_EQ(j["metodo"], "PATCH");
  EXPECT_EQ(j["corpo"], R"({"isRead":true})");
  EXPECT_EQ(j["tipo"], "application/json");
  EXPECT_EQ(j["prefer"], "IdType=\"ImmutableId\"");
  EXPECT_EQ(j["auth"], "Bearer tok");
  const json t = g.TestoAsync("POST", "/eco", "perché \xf0\x9f\x98\x80 sì", "text/plain");
  EXPECT_EQ(t["corpo"], "perch? ? s?");
  EXPECT_EQ(t["tipo"], "text/plain");
  EXPECT_EQ(g.ByteAsync("POST", "/eco", "x")[0], '{');
  EXPECT_EQ(json::parse(g.ByteAsync("POST", "/eco", "x"))["tipo"], "application/octet-stream");
  EXPECT_TRUE(g.JsonAsync("POST", "/vuoto", "{}").empty());

  const OGraphHttp senzaToken(http_, server_->Url("/v1.0"));
  try {
    senzaToken.GetAsync("/me");
    ADD_FAILURE();
  } catch (const OGraphException& e) {
    EXPECT_STREQ(e.what(), "GET 401: InvalidAuthenticationToken Access token is empty.");
    EXPECT_EQ(e.Stato(), 401);
    EXPECT_EQ(e.Genere(), OGenereErrore::Accesso);
  }
}

TEST_F(GraphHttp, Errori) {
  const OGraphHttp g = Graph();
  struct Caso {
    const char* metodo;
    const char* percorso;
    const char* messaggio;
    std::optional<int32_t> stato;
  };
  const Caso casi[] = {
      {"GET", "/errore/404", "GET 404: X Y", 404},
      {"POST", "/errore/400", "POST 400: X Y", 400},
      {"POST", "/errore-nudo/400", "POST 400", 400},
      {"PATCH", "/errore/404", "PATCH 404: X Y", 404},
  };
  for (const auto& k : casi) {
    try {
      g.JsonAsync(k.metodo, k.percorso, "{}");
      ADD_FAILURE() << k.percorso;
    } catch (const OGraphException& e) {
      EXPECT_STREQ(e.what(), k.messaggio);
      EXPECT_EQ(e.Stato(), k.stato);
    }
  }
  EXPECT_NO_THROW(g.EliminaAsync("/errore/404"));
  try {
    g.EliminaAsync("/errore/405");
    ADD_FAILURE();
  } catch (const OGraphException& e) {
    EXPECT_STREQ(e.what(), "DELETE 405: X Y");
  }
  try {
    g.GetAsync("/rotto");
    ADD_FAILURE();
  } catch (const OGraphException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("risposta di Graph non leggibile: ", 0), 0u);
    EXPECT_FALSE(e.Stato());
  }
}

TEST_F(GraphHttp, RitentaQuandoIlServizioRallenta) {
  struct Caso {
    const char* percorso;
    std::optional<int32_t> stato;  // of the error raised; none: the fourth answer is 200
    std::vector<double> attese;
    size_t invii;
  };
  const Caso casi[] = {
      {"/ritenta/3/503/a", std::nullopt, {5, 5, 5}, 4},
      {"/ritenta/4/503/b", 503, {5, 5, 5}, 4},
      {"/ritenta/1/429/c", std::nullopt, {2}, 2},
  };
  for (const auto& k : casi) {
    gia_ = server_->Richieste().size();
    attese_.clear();
    token_ = 0;
    const OGraphHttp g = Graph();
    try {
      EXPECT_EQ(g.GetAsync(k.percorso)["tentativi"], k.invii);
      EXPECT_FALSE(k.stato) << k.percorso;
    } catch (const OGraphException& e) {
      EXPECT_EQ(e.Stato(), k.stato) << k.percorso;
    }
    EXPECT_EQ(attese_, k.attese) << k.percorso;
    EXPECT_EQ(Nuove().size(), k.invii) << k.percorso;
    EXPECT_EQ(token_, static_cast<int>(k.invii)) << k.percorso;  // asked again for every attempt
  }
}

TEST_F(GraphHttp, AttesaAnnullata) {
  const OGraphHttp g(http_, server_->Url("/v1.0"));  // the real wait
  std::stop_source annulla;
  annulla.request_stop();
  EXPECT_THROW(g.GetAsync("/ritenta/1/503/d", annulla.get_token()), OperazioneAnnullata);
}

TEST_F(GraphHttp, PagineESoloLOrigineDelServizio) {
  const OGraphHttp g = Graph();
  std::vector<std::string> ids;
  std::optional<std::string> prossima = "/pagina/1";
  while (prossima) {
    const json p = g.GetAsync(*prossima);
    for (const auto& v : OGraphHttp::Valori(p)) ids.push_back(v["id"]);
    prossima = OGraphHttp::Testo(p, "@odata.nextLink");
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"p1-0", "p1-1", "p2-0", "p2-1", "p3-0", "p3-1"}));

  const auto altrove = OGraphHttp::Testo(g.GetAsync("/altrove"), "@odata.nextLink");
  ASSERT_TRUE(altrove);
  gia_ = server_->Richieste().size();
  token_ = 0;
  try {
    g.GetAsync(*altrove);
    ADD_FAILURE();
  } catch (const OGraphException& e) {
    EXPECT_EQ(e.what(), "indirizzo Graph non ammesso: " + *altrove);
    EXPECT_FALSE(e.Stato());
  }
  EXPECT_EQ(Nuove().size(), 0u);
  EXPECT_EQ(token_, 0);
}
