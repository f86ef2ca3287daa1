// Mailboxes, the complete listing and the changes against the scripted JMAP server.
#include <gtest/gtest.h>

#include "protocols/jmap/OJmapClient.h"
#include "protocols/jmap/tests/ServerJmap.h"

using namespace vel;
using namespace vel::prova;

namespace {

class JmapElenchi : public ServerJmap {
 protected:
  // The arguments of the first call of each API request since the test began.
  std::vector<json> Argomenti() const {
    auto v = Chiamate();
    for (auto& c : v) c = json(c[1]);
    return v;
  }
};

}  // namespace

TEST(JmapSommari, EmailEChiavi) {
  const auto e = OJmapClient::Email(json::parse(R"({"id": "e1", "blobId": "b1",
      "mailboxIds": {"M9": true, "M1": true, "M2": false}, "keywords": {"$seen": true, "$flagged": false,
      "x": null, "y": "true"}})"));
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, (OJmapEmail{"e1", "b1", {"M9", "M1"}, {"$seen"}}));  // document order
  EXPECT_FALSE(OJmapClient::Email(json::parse(R"({"id": "e1"})")));
  EXPECT_FALSE(OJmapClient::Email(json::parse(R"({"blobId": "b1"})")));
  EXPECT_FALSE(OJmapClient::Email(json::parse(R"([1])")));
  EXPECT_TRUE(OJmapClient::Chiavi(json::parse(R"({"keywords": [true]})"), "keywords").empty());
}

TEST_F(JmapElenchi, Caselle) {
  OJmapClient c = Connesso();
  const std::vector<OJmapCasella> attese = {
      {"M1", "Inbox", std::nullopt, "inbox"},
      {"M2", "M2", "M1", std::nullopt},
      {"M3", "Inviata", std::nullopt, "sent"},
  };
  EXPECT_EQ(c.CaselleAsync(), attese);
  EXPECT_EQ(Nuove()[0]["corpo"], R"({"using":["urn:ietf:params:jmap:core","urn:ietf:params:jmap:mail"],)"
                                 R"("methodCalls":[["Mailbox/get",{"accountId":"A1","ids":null,)"
                                 R"("properties":["id","name","parentId","role"]},"m"]]})");
}

TEST_F(JmapElenchi, TuttiAPagine) {
  struct Caso {
    const char* scenario;
    std::vector<int> posizioni;  // of the requests made
    size_t email;
    bool completo;  // the total was reached
  };
  const Caso casi[] = {
      {"pagine", {0, 200, 400}, 450, true},             // stops at the total
      {"senzatotale", {0, 200, 400, 600}, 600, false},  // stops at an empty page
      {"corto", {0, 200, 300}, 300, false},             // pages end before the total
      {"basico", {0}, 0, true},                         // an empty account
  };
  for (const auto& k : casi) {
    OJmapClient c = Connesso(k.scenario);
    bool completo = !k.completo;
    const auto [elenco, stato] = c.TuttiAsync({}, &completo);
    EXPECT_EQ(elenco.size(), k.email) << k.scenario;
    EXPECT_EQ(completo, k.completo) << k.scenario;
    EXPECT_EQ(stato, std::string("st-") + k.scenario);
    std::vector<int> posizioni;
    for (const auto& a : Argomenti()) posizioni.push_back(a["position"]);
    EXPECT_EQ(posizioni, k.posizioni) << k.scenario;
    if (!elenco.empty()) {
      EXPECT_EQ(elenco[0], (OJmapEmail{"e0", "be0", {"M1"}, {"$seen"}}));
    }
  }
  const auto corpo = Nuove().back()["corpo"].get<std::string>();
  EXPECT_NE(corpo.find(R"(["Email/query",{"accountId":"A1","position":0,"limit":500,"calculateTotal":true,)"
                       R"("sort":[{"property":"receivedAt","isAscending":false}]},"q"],["Email/get",)"
                       R"({"accountId":"A1","properties":["id","blobId","mailboxIds","keywords"],)"
                       R"("#ids":{"resultOf":"q","name":"Email/query","path":"/ids"}},"g"])"),
            std::string::npos)
      << corpo;
}

TEST_F(JmapElenchi, PaginaGiaVistaFermaLElenco) {
  OJmapClient c = Connesso("ripete");
  try {
    c.TuttiAsync();
    ADD_FAILURE();
  } catch (const OJmapException& e) {
    EXPECT_STREQ(e.what(), "elenco JMAP ripetuto alla posizione 3");
  }
  EXPECT_EQ(Argomenti().size(), 2u);
}

TEST_F(JmapElenchi, ModificheRaccolteELetteALotti) {
  {
    OJmapClient c = Connesso("modifiche");
    const OJmapModifiche m = c.ModificheAsync("s0");
    EXPECT_EQ(m.Stato, "s2");
    EXPECT_EQ(m.Eliminate, std::vector<std::string>{"b"});
    ASSERT_EQ(m.Cambiate.size(), 2u);  // a and c once each, b destroyed
    EXPECT_EQ(m.Cambiate[0].Id, "a");
    EXPECT_EQ(m.Cambiate[1].Id, "c");
    const auto a = Argomenti();
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].dump(), R"({"accountId":"A1","sinceState":"s0","maxChanges":500})");
    EXPECT_EQ(a[1]["sinceState"], "s1");
    EXPECT_EQ(a[2]["ids"].dump(), R"(["a","c"])");
  }
  {
    gia_ = server_->Richieste().size();
    OJmapClient c = Connesso("molte");
    const OJmapModifiche m = c.ModificheAsync("s0");
    EXPECT_EQ(m.Cambiate.size(), 1201u);
    EXPECT_EQ(m.Eliminate.size(), 50u);
    std::vector<size_t> lotti;
    for (const auto& a : Argomenti())
      if (a.contains("ids")) lotti.push_back(a["ids"].size());
    EXPECT_EQ(lotti, (std::vector<size_t>{500, 500, 201}));
  }
  {
    OJmapClient c = Connesso("senzastato");
    EXPECT_EQ(c.ModificheAsync("s7").Stato, "s7");
  }
}

TEST_F(JmapElenchi, ModificheSenzaFineSiFermanoAMille) {
  OJmapClient c = Connesso("infinite");
  const OJmapModifiche m = c.ModificheAsync("s0");
  EXPECT_EQ(m.Stato, "n1000");
  EXPECT_TRUE(m.Cambiate.empty());
  EXPECT_EQ(Argomenti().size(), 1000u);
}

TEST_F(JmapElenchi, ModificheNonCalcolabili) {
  OJmapClient c = Connesso("noncalcola");
  try {
    c.ModificheAsync("s0");
    ADD_FAILURE();
  } catch (const OJmapException& e) {
    EXPECT_EQ(e.Tipo(), "cannotCalculateChanges");
    EXPECT_STREQ(e.what(), "JMAP: cannotCalculateChanges");
  }
}
