#include <gtest/gtest.h>

#include "protocols/jmap/OJmapException.h"
#include "protocols/jmap/OJmapPagina.h"

using namespace vel;

namespace {

std::string Busta(const std::string& risposte) {
  return R"({"methodResponses":[)" + risposte + R"(],"sessionState":"s"})";
}

std::string Annidato(int livelli) { return std::string(size_t(livelli), '[') + std::string(size_t(livelli), ']'); }

}  // namespace

TEST(JmapPagina, ElencoEModifiche) {
  auto r = OJmapPagina::Leggi(Busta(
      R"(["Email/query",{"accountId":"u","position":0,"total":450,"ids":["m1","m2",7,"m3"],"filter":{"ids":["x"]}},"q"],)"
      R"(["Email/get",{"state":"42","list":[)"
      R"({"id":"m1","blobId":"b1","mailboxIds":{"in":true,"vecchia":false},"keywords":{"$seen":true}},)"
      R"({"id":"m2","mailboxIds":{"in":true}},)"
      R"({"id":3,"blobId":"b3"},)"
      R"({"blobId":"b4","id":"m4","keywords":{"$seen":true,"$flagged":true,"$seen":false},"mailboxIds":["in"]}]},"g"],)"
      R"(["Email/changes",{"oldState":"1","newState":"2","hasMoreChanges":true,"created":["c1"],)"
      R"("updated":["u1","u2"],"destroyed":["d1"]},"c"])"));
  ASSERT_EQ(r.size(), 3u);
  const auto& q = OJmapPagina::Risposta(r, "q");
  EXPECT_EQ(q.Metodo, "Email/query");
  EXPECT_EQ(q.Ids, (std::vector<std::string>{"m1", "m2", "m3"}));  // a nested "ids" is not the page's
  EXPECT_EQ(q.Totale, 450);
  const auto& g = OJmapPagina::Risposta(r, "g");
  EXPECT_EQ(g.Stato, "42");
  EXPECT_EQ(g.Elenco, (std::vector<OJmapEmail>{{"m1", "b1", {"in"}, {"$seen"}}, {"m4", "b4", {}, {"$flagged"}}}));
  const auto& c = OJmapPagina::Risposta(r, "c");
  EXPECT_EQ(c.NuovoStato, "2");
  EXPECT_TRUE(c.AltreModifiche);
  EXPECT_EQ(c.Create, (std::vector<std::string>{"c1"}));
  EXPECT_EQ(c.Aggiornate, (std::vector<std::string>{"u1", "u2"}));
  EXPECT_EQ(c.Distrutte, (std::vector<std::string>{"d1"}));
  try {
    OJmapPagina::Risposta(r, "x");
    ADD_FAILURE();
  } catch (const OJmapException& e) {
    EXPECT_STREQ(e.what(), "risposta JMAP senza il metodo x");
  }
}

TEST(JmapPagina, MembriDiAltroGenereORipetuti) {
  struct Caso {
    const char* nome;
    std::string argomenti;
    std::vector<std::string> ids;
    std::optional<double> totale;
    std::optional<std::string> stato;
    bool altre;
    size_t elenco;
  };
  const std::vector<Caso> casi = {
      {"ids oggetto", R"({"ids":{"a":"b"}})", {}, std::nullopt, std::nullopt, false, 0},
      {"ids ripetuto", R"({"ids":["a"],"ids":["b","c"]})", {"b", "c"}, std::nullopt, std::nullopt, false, 0},
      {"ids poi scalare", R"({"ids":["a"],"ids":null})", {}, std::nullopt, std::nullopt, false, 0},
      {"total testo", R"({"total":"450","state":7})", {}, std::nullopt, std::nullopt, false, 0},
      {"total oggetto", R"({"total":3,"total":{}})", {}, std::nullopt, std::nullopt, false, 0},
      {"hasMoreChanges testo", R"({"hasMoreChanges":"true"})", {}, std::nullopt, std::nullopt, false, 0},
      {"hasMoreChanges ripetuto",
       R"({"hasMoreChanges":true,"hasMoreChanges":false})",
       {},
       std::nullopt,
       std::nullopt,
       false,
       0},
      {"stato ripetuto", R"({"state":"a","state":"b"})", {}, std::nullopt, "b", false, 0},
      {"list oggetto", R"({"list":{"id":"a","blobId":"b"}})", {}, std::nullopt, std::nullopt, false, 0},
      {"list ripetuta", R"({"list":[{"id":"a","blobId":"b"}],"list":[]})", {}, std::nullopt, std::nullopt, false, 0},
      {"argomenti non oggetto", R"(["ids",["a"]])", {}, std::nullopt, std::nullopt, false, 0},
  };
  for (const auto& c : casi) {
    auto r = OJmapPagina::Leggi(Busta(R"(["Email/query",)" + c.argomenti + R"(,"q"])"));
    ASSERT_EQ(r.size(), 1u) << c.nome;
    EXPECT_EQ(r[0].Ids, c.ids) << c.nome;
    EXPECT_EQ(r[0].Totale, c.totale) << c.nome;
    EXPECT_EQ(r[0].Stato, c.stato) << c.nome;
    EXPECT_EQ(r[0].AltreModifiche, c.altre) << c.nome;
    EXPECT_EQ(r[0].Elenco.size(), c.elenco) << c.nome;
  }
  // An error response, a call id of another kind, a short triple, and a "methodResponses" met again.
  auto r = OJmapPagina::Leggi(
      Busta(R"(["error",{"type":"unknownMethod","description":"no"},"c"],["Email/get",{},5],["x"])"));
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].Metodo, "error");
  EXPECT_EQ(r[0].Tipo, "unknownMethod");
  EXPECT_EQ(r[0].Descrizione, "no");
  EXPECT_EQ(r[1].IdChiamata, std::nullopt);
  EXPECT_EQ(r[2].Elementi, 1u);
  EXPECT_TRUE(OJmapPagina::Leggi(R"({"methodResponses":[["a",{},"1"]],"methodResponses":[]})").empty());
}

TEST(JmapPagina, TestoIlleggibile) {
  EXPECT_NO_THROW(OJmapPagina::Leggi("{\"a\":" + Annidato(63) + "}"));
  for (const auto& corpo : {std::string(), std::string("<html>"), std::string(R"({"methodResponses":[)"),
                            std::string(R"({"a":1} x)"), "{\"a\":" + Annidato(64) + "}", Annidato(100000)}) {
    try {
      OJmapPagina::Leggi(corpo);
      ADD_FAILURE() << corpo.substr(0, 40);
    } catch (const OJmapException& e) {
      EXPECT_EQ(std::string(e.what()).rfind("risposta JMAP non leggibile: ", 0), 0u) << e.what();
      EXPECT_FALSE(e.Stato());
    }
  }
}
