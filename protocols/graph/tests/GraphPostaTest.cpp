// The Graph mail client against the mailbox of the Graph stand-in.
#include <gtest/gtest.h>

#include "protocols/graph/OGraphPosta.h"
#include "protocols/graph/tests/ServerGraph.h"

using namespace vel;
using json = nlohmann::ordered_json;

namespace {

class GraphPosta : public prova::ServerGraph {
 protected:
  void SetUp() override {
    ServerGraph::SetUp();
    posta_.Base = server_->Url("/v1.0");
    posta_.Token = [](std::stop_token) { return std::optional<OGraphAutorizzazione>({"Bearer", "tok"}); };
    posta_.Pausa = [](std::chrono::duration<double>, std::stop_token) {};
  }

  OGraphPosta posta_{http_};
};

}  // namespace

TEST_F(GraphPosta, IndirizzoECartelle) {
  EXPECT_EQ(posta_.IndirizzoAsync(), "utente@esempio.it");
  const std::vector<OGraphCartella> attese = {
      {"F-in", "Posta in arrivo", "F-radice", "inbox"},
      {"F-sent", "F-sent", "F-radice", "sentitems"},
      {"F-dr", "Bozze", std::nullopt, "drafts"},
      {"F-del", "Eliminata", std::nullopt, "deleteditems"},
      {"F-junk", "Indesiderata", std::nullopt, "junkemail"},
      {"F-in-a", "A", "F-in", std::nullopt},
      {"F-in-b", "B", "F-in", std::nullopt},
      {"F-in-a-1", "A1", "F-in-a", std::nullopt},  // its child is the inbox again: not repeated
  };
  EXPECT_EQ(posta_.CartelleAsync(), attese);
  const auto r = Nuove();
  ASSERT_GE(r.size(), 8u);
  EXPECT_EQ(r[0]["percorso"], "/v1.0/me?$select=mail,userPrincipalName");
  EXPECT_EQ(Intestazione(r[0], "Prefer"), "");
  EXPECT_EQ(r[6]["percorso"], "/v1.0/me/mailFolders/archive?$select=id");
  EXPECT_EQ(r[7]["percorso"], "/v1.0/me/mailFolders?$top=100&$select=id,displayName,parentFolderId,childFolderCount");
  EXPECT_EQ(Intestazione(r[7], "Prefer"), "IdType=\"ImmutableId\"");
  EXPECT_EQ(Intestazione(r[7], "Authorization"), "Bearer tok");
}

TEST_F(GraphPosta, ModificheDelleCartelle) {
  EXPECT_EQ(posta_.CreaCartellaAsync(std::nullopt, "Nuova \"è\""),
            (OGraphCartella{"F-nuova", "Nuova \"è\"", "F-radice", std::nullopt}));
  EXPECT_EQ(posta_.CreaCartellaAsync("F/in", "Figlia"), (OGraphCartella{"F-figlia", "Figlia", "F/in", std::nullopt}));
  posta_.RinominaCartellaAsync("F-in-b", "Bis");
  posta_.EliminaCartellaAsync("sparita");  // already gone
  const auto r = Nuove();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0]["corpo"], R"({"displayName":"Nuova \"\u00e8\""})");
  EXPECT_EQ(r[1]["percorso"], "/v1.0/me/mailFolders/F%2Fin/childFolders");
  EXPECT_EQ(r[2]["metodo"], "PATCH");
  EXPECT_EQ(r[2]["corpo"], R"({"displayName":"Bis"})");
  EXPECT_EQ(r[3]["metodo"], "DELETE");
  EXPECT_EQ(Intestazione(r[3], "Prefer"), "");
}

TEST_F(GraphPosta, Delta) {
  const OGraphDeltaPosta d = posta_.DeltaAsync("F-in", std::nullopt);
  const std::vector<OGraphMessaggio> attesi = {
      {"m1", true, true}, {"m3", false, false}, {"m4", false, false}, {"m5", false, false}};
  EXPECT_EQ(d.Messaggi, attesi);
  EXPECT_EQ(d.Rimossi, std::vector<std::string>{"m2"});
  ASSERT_TRUE(d.Link);
  EXPECT_EQ(*d.Link, server_->Url("/v1.0/me/mailFolders/F-in/messages/delta?$deltatoken=T1"));
  const auto r = Nuove();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0]["percorso"], "/v1.0/me/mailFolders/F-in/messages/delta?$select=isRead,flag");
  EXPECT_EQ(Intestazione(r[0], "Prefer"), "IdType=\"ImmutableId\", odata.maxpagesize=200");

  const OGraphDeltaPosta dopo = posta_.DeltaAsync("F-in", d.Link);
  EXPECT_EQ(dopo.Messaggi, (std::vector<OGraphMessaggio>{{"m9", false, false}}));
  EXPECT_EQ(dopo.Link, server_->Url("/v1.0/me/mailFolders/F-in/messages/delta?$deltatoken=T2"));
  EXPECT_FALSE(posta_.DeltaAsync("F-sent", std::nullopt).Link);
  try {
    posta_.DeltaAsync("F-giro", std::nullopt);
    ADD_FAILURE();
  } catch (const OGraphException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("link di Graph già seguito: ", 0), 0u) << e.what();
    EXPECT_FALSE(e.Stato());
  }
}

TEST_F(GraphPosta, LettoEContrassegnato) {
  const std::tuple<const char*, bool, bool> casi[] = {
      {R"({"isRead": true, "flag": {"flagStatus": "Flagged"}})", true, true},
      {R"({"isRead": false, "flag": {"flagStatus": "notFlagged"}})", false, false},
      {R"({"isRead": "true", "flag": {"flagStatus": true}})", false, false},
      {R"({})", false, false},
      {R"({"flag": "flagged"})", false, false},
  };
  for (const auto& [testo, letto, contrassegnato] : casi) {
    const json e = json::parse(testo);
    EXPECT_EQ(OGraphPosta::Letto(e), letto) << testo;
    EXPECT_EQ(OGraphPosta::Contrassegnato(e), contrassegnato) << testo;
  }
}

TEST_F(GraphPosta, Messaggi) {
  EXPECT_EQ(posta_.MimeAsync("a/b="), "Subject: a%2Fb%3D\r\n\r\ncorpo\r\n");
  posta_.SegnaAsync("m1", std::nullopt, std::nullopt);  // nothing to send
  posta_.SegnaAsync("m1", true, false);
  posta_.SegnaAsync("m1", std::nullopt, true);
  posta_.CategorieAsync("m1", {});
  posta_.CategorieAsync("m1", {"Rossa", "Blu \"x\""});
  EXPECT_EQ(posta_.SpostaAsync("m1", "F-dr"), "N-m1");
  EXPECT_EQ(posta_.SpostaAsync("senzaid", "F-dr"), "senzaid");
  const auto r = Nuove();
  ASSERT_EQ(r.size(), 7u);
  EXPECT_EQ(r[0]["percorso"], "/v1.0/me/messages/a%2Fb%3D/$value");
  EXPECT_EQ(Intestazione(r[0], "Prefer"), "IdType=\"ImmutableId\"");
  const char* corpi[] = {R"({"isRead":true,"flag":{"flagStatus":"notFlagged"}})",
                         R"({"flag":{"flagStatus":"flagged"}})", R"({"categories":[]})",
                         R"({"categories":["Rossa","Blu \"x\""]})", R"({"destinationId":"F-dr"})"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(r[i + 1]["corpo"], corpi[i]);
  EXPECT_EQ(r[5]["percorso"], "/v1.0/me/messages/m1/move");
}

TEST_F(GraphPosta, EliminazioneDefinitiva) {
  struct Caso {
    const char* id;
    std::vector<std::string> richieste;
  };
  const Caso casi[] = {
      {"m1", {"POST /v1.0/me/messages/m1/permanentDelete"}},
      {"sparito", {"POST /v1.0/me/messages/sparito/permanentDelete"}},
      {"vecchio", {"POST /v1.0/me/messages/vecchio/permanentDelete", "DELETE /v1.0/me/messages/vecchio"}},
  };
  for (const auto& k : casi) {
    gia_ = server_->Richieste().size();
    EXPECT_NO_THROW(posta_.EliminaAsync(k.id)) << k.id;
    std::vector<std::string> fatte;
    for (const auto& r : Nuove())
      fatte.push_back(r["metodo"].get<std::string>() + " " + r["percorso"].get<std::string>());
    EXPECT_EQ(fatte, k.richieste);
    EXPECT_EQ(Nuove()[0]["corpo"], "{}");
  }
}

TEST_F(GraphPosta, BozzeEInvio) {
  EXPECT_EQ(posta_.CreaBozzaAsync("Subject: x\r\n\r\n"), "D1");
  try {
    posta_.CreaBozzaAsync("");
    ADD_FAILURE();
  } catch (const OGraphException& e) {
    EXPECT_STREQ(e.what(), "risposta di Graph senza messaggio");
  }
  const std::string limite(3145728, 'a');
  posta_.InviaAsync(limite);
  auto r = Nuove();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0]["corpo"], "U3ViamVjdDogeA0KDQo=");
  EXPECT_EQ(Intestazione(r[0], "Content-Type"), "text/plain");
  EXPECT_EQ(r[2]["percorso"], "/v1.0/me/sendMail");
  EXPECT_EQ(r[2]["lunghezza"], 4194304);
  try {
    posta_.InviaAsync(limite + "a");
    ADD_FAILURE();
  } catch (const OGraphException& e) {
    EXPECT_STREQ(e.what(), "messaggio troppo grande per Graph (3072 KB)");
    EXPECT_EQ(e.Stato(), 413);
  }
  EXPECT_EQ(Nuove().size(), 3u);
}
