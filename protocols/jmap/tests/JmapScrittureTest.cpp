// Keywords, moves, destroys, mailboxes, import and sending against the scripted JMAP server.
#include <gtest/gtest.h>

#include <functional>

#include "protocols/jmap/OJmapClient.h"
#include "protocols/jmap/tests/ServerJmap.h"

using namespace vel;
using namespace vel::prova;

using JmapScritture = ServerJmap;

TEST_F(JmapScritture, ModificheDiEmailECaselle) {
  OJmapClient c = Connesso();
  struct Caso {
    std::function<void()> fai;
    const char* chiamata;  // what was sent
  };
  const Caso casi[] = {
      {[&] { c.ParolaChiaveAsync("e1", "$seen", true); },
       R"(["Email/set",{"accountId":"A1","update":{"e1":{"keywords/$seen":true}}},"s"])"},
      {[&] { c.ParolaChiaveAsync("e1", "a/b~c", false); },
       R"(["Email/set",{"accountId":"A1","update":{"e1":{"keywords/a~1b~0c":null}}},"s"])"},
      {[&] { c.SpostaAsync("e1", "M2"); },
       R"(["Email/set",{"accountId":"A1","update":{"e1":{"mailboxIds":{"M2":true}}}},"s"])"},
      {[&] { c.EliminaAsync("sparito"); },  // already gone: done
       R"(["Email/set",{"accountId":"A1","destroy":["sparito"]},"s"])"},
      {[&] { EXPECT_EQ(c.CreaCasellaAsync("M1", "Nuova"), "MB-Nuova"); },
       R"(["Mailbox/set",{"accountId":"A1","create":{"c":{"name":"Nuova","parentId":"M1"}}},"m"])"},
      {[&] { EXPECT_EQ(c.CreaCasellaAsync(std::nullopt, "Alta"), "MB-Alta"); },
       R"(["Mailbox/set",{"accountId":"A1","create":{"c":{"name":"Alta","parentId":null}}},"m"])"},
      {[&] { c.RinominaCasellaAsync("M2", "Altro"); },
       R"(["Mailbox/set",{"accountId":"A1","update":{"M2":{"name":"Altro"}}},"m"])"},
      {[&] { c.EliminaCasellaAsync("sparito"); },
       R"(["Mailbox/set",{"accountId":"A1","destroy":["sparito"],"onDestroyRemoveEmails":true},"m"])"},
  };
  for (const auto& k : casi) {
    gia_ = server_->Richieste().size();
    EXPECT_NO_THROW(k.fai()) << k.chiamata;
    const auto v = Chiamate();
    ASSERT_EQ(v.size(), 1u) << k.chiamata;
    EXPECT_EQ(v[0].dump(), k.chiamata);
  }
}

TEST_F(JmapScritture, Rifiuti) {
  OJmapClient c = Connesso();
  struct Caso {
    std::function<void()> fai;
    const char* messaggio;
    const char* tipo;
  };
  const Caso casi[] = {
      {[&] { c.ParolaChiaveAsync("negato", "$seen", true); }, "JMAP: forbidden (sola lettura)", "forbidden"},
      {[&] { c.EliminaAsync("bloccato"); }, "JMAP: forbidden", "forbidden"},
      {[&] { c.RinominaCasellaAsync("M9", "x"); }, "JMAP: invalidProperties (nome doppio)", "invalidProperties"},
      {[&] { c.CreaCasellaAsync(std::nullopt, "rifiutata"); }, "casella non creata: invalidProperties nome non valido",
       "notCreated"},
      {[&] { c.CreaCasellaAsync(std::nullopt, "muta"); }, "casella non creata: ?", "notCreated"},
      {[&] { c.ImportaAsync("Subject: x\r\n\r\n", "Mrifiuta", {}); }, "importazione rifiutata: overQuota ",
       "notCreated"},
  };
  for (const auto& k : casi) {
    try {
      k.fai();
      ADD_FAILURE() << k.messaggio;
    } catch (const OJmapException& e) {
      EXPECT_STREQ(e.what(), k.messaggio);
      EXPECT_EQ(e.Tipo(), k.tipo);
      EXPECT_FALSE(e.Stato());
    }
  }
}

TEST_F(JmapScritture, Importa) {
  OJmapClient c = Connesso();
  EXPECT_EQ(c.ImportaAsync("abc", "M4", {"$draft", "$seen"}), "E-B-3");
  EXPECT_EQ(c.ImportaAsync("abcd", "M4", {}), "E-B-4");
  const auto v = Chiamate();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].dump(), R"(["Email/import",{"accountId":"A1","emails":{"e":{"blobId":"B-3",)"
                         R"("mailboxIds":{"M4":true},"keywords":{"$draft":true,"$seen":true}}}},"i"])");
  EXPECT_EQ(v[1][1]["emails"]["e"]["keywords"].dump(), "{}");
}

TEST_F(JmapScritture, InvioConLIdentitaDelMittente) {
  struct Caso {
    std::vector<OJmapClient::OJmapIdentita> identita;
    const char* mittente;
    const char* scelta;  // nullptr: refused before anything is uploaded
  };
  const Caso casi[] = {
      {{{"I1", "altro@esempio.it"}, {"I2", "Utente@Esempio.IT"}}, "utente@esempio.it", "I2"},
      {{{"I1", "altro@esempio.it"}, {"I3", "*@esempio.it"}}, "chiunque@ESEMPIO.it", "I3"},
      {{{"I0", ""}}, "utente@esempio.it", "I0"},
      {{{"I1", "altro@esempio.it"}, {"I2", ""}}, "utente@esempio.it", nullptr},
      {{{"I3", "*@esempio.it"}}, "utente@esempio.it.evil", nullptr},
  };
  for (const auto& k : casi) {
    OJmapClient c = Connesso();
    c.Identita = k.identita;
    try {
      EXPECT_EQ(c.InviaAsync("abc", k.mittente, {"b@x.it", "a@x.it", "b@x.it"}, "M3"), "E-B-3");
      ASSERT_NE(k.scelta, nullptr) << k.mittente;
      const auto v = Chiamate();
      ASSERT_EQ(v.size(), 2u);
      EXPECT_EQ(v[0][1]["emails"]["e"]["keywords"].dump(), R"({"$seen":true})");
      EXPECT_EQ(v[1].dump(), std::string(R"(["EmailSubmission/set",{"accountId":"A1","create":{"s":{"identityId":")") +
                                 k.scelta + R"(","emailId":"E-B-3","envelope":{"mailFrom":{"email":")" + k.mittente +
                                 R"("},"rcptTo":[{"email":"b@x.it"},{"email":"a@x.it"},{"email":"b@x.it"}]}}}},"s"])");
      EXPECT_NE(Nuove().back()["corpo"].get<std::string>().find("\"urn:ietf:params:jmap:submission\"]"),
                std::string::npos);
    } catch (const OJmapException& e) {
      EXPECT_EQ(k.scelta, nullptr) << k.mittente << ": " << e.what();
      EXPECT_EQ(e.Tipo(), "forbiddenFrom");
      EXPECT_TRUE(Nuove().empty());
    }
  }
}

TEST_F(JmapScritture, InvioRifiutato) {
  {
    OJmapClient c = Connesso();
    try {
      c.InviaAsync("abc", "utente@esempio.it", {"rifiutato@esempio.it"}, "M3");
      ADD_FAILURE();
    } catch (const OJmapException& e) {
      EXPECT_STREQ(e.what(), "invio rifiutato: forbiddenToSend no");
      EXPECT_EQ(e.Tipo(), "notCreated");
    }
    const auto v = Chiamate();  // import, submission, the copy destroyed again
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[2].dump(), R"(["Email/set",{"accountId":"A1","destroy":["E-B-3"]},"s"])");
  }
  struct Caso {
    bool puoInviare;
    std::vector<OJmapClient::OJmapIdentita> identita;
    const char* messaggio;
  };
  const Caso casi[] = {
      {false, {{"I1", "utente@esempio.it"}}, "il server JMAP non permette l'invio"},
      {true, {}, "nessuna identità di invio sul server"},
  };
  for (const auto& k : casi) {
    OJmapClient c = Connesso();
    c.PuoInviare = k.puoInviare;
    c.Identita = k.identita;
    try {
      c.InviaAsync("abc", "utente@esempio.it", {"a@x.it"}, "M3");
      ADD_FAILURE();
    } catch (const OJmapException& e) {
      EXPECT_STREQ(e.what(), k.messaggio);
      EXPECT_EQ(e.Tipo(), "forbidden");
    }
    EXPECT_TRUE(Nuove().empty());
  }
}
