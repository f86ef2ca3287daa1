// Session, sign-in, calls and blobs against the scripted JMAP server of the HTTP fake.
#include <gtest/gtest.h>

#include "protocols/jmap/OJmapClient.h"
#include "protocols/jmap/tests/ServerJmap.h"
#include "protocols/net/ONetException.h"

using namespace vel;
using namespace vel::prova;

using JmapSessione = ServerJmap;

TEST_F(JmapSessione, BasicAccettatoLeggeSessioneEIdentita) {
  OJmapClient c(http_);
  c.ConnettiAsync(Server("basico"), "utente", "segreto");
  EXPECT_EQ(c.Autorizzazione, (OJmapAutorizzazione{"Basic", "dXRlbnRlOnNlZ3JldG8="}));
  EXPECT_EQ(c.IdAccount, "A1");
  EXPECT_EQ(c.UrlApi, server_->Url("/basico/api/"));
  EXPECT_EQ(c.UrlUpload, server_->Url("/basico/carica/{accountId}/"));
  EXPECT_TRUE(c.PuoInviare);
  ASSERT_EQ(c.Identita.size(), 2u);  // the one without an id is passed over
  EXPECT_EQ(c.Identita[0].Id, "I1");
  EXPECT_EQ(c.Identita[0].Email, "utente@esempio.it");
  EXPECT_EQ(c.Identita[1].Id, "I2");
  EXPECT_EQ(c.Identita[1].Email, "");

  const auto r = Nuove();  // the well-known address, its redirect target, one Identity/get
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1]["percorso"], "/basico/sessione");
  EXPECT_EQ(Intestazione(r[1], "Authorization"), kBasic);
  EXPECT_EQ(r[2]["metodo"], "POST");
  EXPECT_EQ(Intestazione(r[2], "Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(r[2]["corpo"], R"({"using":["urn:ietf:params:jmap:core","urn:ietf:params:jmap:mail",)"
                           R"("urn:ietf:params:jmap:submission"],"methodCalls":[["Identity/get",)"
                           R"({"accountId":"A1","ids":null},"i"]]})");
}

TEST_F(JmapSessione, BearerDopoIlRifiutoDelBasic) {
  OJmapClient c(http_);
  c.ConnettiAsync(Server("portatore"), "utente", "segreto");
  EXPECT_EQ(c.Autorizzazione, (OJmapAutorizzazione{"Bearer", "segreto"}));
  const auto r = Nuove();
  ASSERT_EQ(r.size(), 5u);  // Basic (301, 401), Bearer (301, 200), Identity/get
  EXPECT_EQ(Intestazione(r[1], "Authorization"), kBasic);
  EXPECT_EQ(Intestazione(r[3], "Authorization"), "Bearer segreto");
  EXPECT_EQ(Intestazione(r[4], "Authorization"), "Bearer segreto");
}

TEST_F(JmapSessione, SessioniRifiutateOIncomplete) {
  struct Caso {
    const char* scenario;
    std::string messaggio;
    std::optional<int32_t> stato;
    size_t richieste;
  };
  const Caso casi[] = {
      {"chiuso", "GET 401: negato a chiuso", 401, 4},          // the Bearer attempt's own error
      {"rotto", "GET 500: " + std::string(200, 'x'), 500, 2},  // no Bearer attempt
      {"vuoto", "GET 500", 500, 2},
      {"senzaapi", "sessione JMAP senza apiUrl", std::nullopt, 2},
      {"senzaposta", "il server JMAP non ha un account di posta", std::nullopt, 2},
  };
  for (const auto& k : casi) {
    gia_ = server_->Richieste().size();
    OJmapClient c(http_);
    try {
      c.ConnettiAsync(Server(k.scenario), "utente", "segreto");
      ADD_FAILURE() << k.scenario;
    } catch (const OJmapException& e) {
      EXPECT_EQ(e.what(), k.messaggio) << k.scenario;
      EXPECT_EQ(e.Stato(), k.stato) << k.scenario;
      EXPECT_FALSE(e.Tipo());
    }
    EXPECT_EQ(Nuove().size(), k.richieste) << k.scenario;
  }
}

TEST_F(JmapSessione, CredenzialiNonVannoAdAltraOrigineInChiaro) {
  OJmapClient c(http_);
  const std::string estraneo = "http://localhost:" + server_->Url("").substr(17) + "/estraneo/api/";
  try {
    c.ConnettiAsync(Server("estraneo"), "utente", "segreto");
    ADD_FAILURE();
  } catch (const OJmapException& e) {
    EXPECT_EQ(e.what(), "indirizzo JMAP non sicuro: " + estraneo);
  }
  EXPECT_EQ(c.UrlApi, estraneo);
  for (const auto& r : Nuove()) EXPECT_NE(r["percorso"], "/estraneo/api/");
}

TEST_F(JmapSessione, NomeNudoSuHttpsConCertificatoDelTest) {
  net::OClienteHttp https = Cliente();
  https.Convalida = prova::SoloCertificato(server_->CertificatoPem());
  OJmapClient c(https);
  const std::string hostPorta = server_->UrlTls("").substr(8);  // "localhost:port"
  c.ConnettiAsync(" " + hostPorta + "/basico/ ", "utente", "segreto");
  EXPECT_EQ(c.UrlApi, "https://" + hostPorta + "/basico/api/");
  EXPECT_EQ(c.Identita.size(), 2u);
  for (const auto& r : Nuove()) EXPECT_TRUE(r["tls"].get<bool>());
}

TEST_F(JmapSessione, SenzaInvioNessunaIdentitaEUrlRelativi) {
  OJmapClient c(http_);
  c.ConnettiAsync(Server("ridotto"), "utente", "segreto");
  EXPECT_FALSE(c.PuoInviare);
  EXPECT_TRUE(c.Identita.empty());
  EXPECT_EQ(c.UrlApi, server_->Url("/ridotto/api/"));
  EXPECT_EQ(c.UrlDownload, "");
  EXPECT_EQ(Nuove().size(), 2u);
  EXPECT_THROW(c.ScaricaAsync("M1"), ONetException);  // a request without an address
  try {
    c.CaricaAsync("Subject: x\r\n\r\n");
    ADD_FAILURE();
  } catch (const OJmapException& e) {
    EXPECT_STREQ(e.what(), "upload senza blobId");
  }
}

TEST_F(JmapSessione, ErroriDeiMetodiERisposteIllegibili) {
  OJmapClient c = Connesso();
  struct Caso {
    ojson chiamate;
    std::string inizio;
    std::optional<std::string> tipo;
  };
  const auto eco = OJmapClient::Chiamata("Prova/eco", {{"n", 1}}, "a");
  const auto rispondi = [](const std::string& corpo) {
    return ojson::array({OJmapClient::Chiamata("Prova/eco", {{"rispondi", corpo}}, "a")});
  };
  const Caso casi[] = {
      {ojson::array({eco, OJmapClient::Chiamata("Prova/errore", ojson::object(), "b")}), "JMAP: unknownMethod (non so)",
       "unknownMethod"},
      {ojson::array({OJmapClient::Chiamata("Prova/nudo", ojson::object(), "b"), eco}), "JMAP: error", "error"},
      {rispondi("non json"), "risposta JMAP non leggibile: ", std::nullopt},
      {rispondi(std::string(5000, '[')), "risposta JMAP non leggibile: ", std::nullopt},
  };
  for (const auto& k : casi) {
    try {
      c.ChiamaAsync(k.chiamate);
      ADD_FAILURE() << k.inizio;
    } catch (const OJmapException& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, k.inizio.size()), k.inizio);
      EXPECT_EQ(e.Tipo(), k.tipo);
      EXPECT_FALSE(e.Stato());
    }
  }
  const json r = c.ChiamaAsync(ojson::array({eco}));
  EXPECT_EQ(OJmapClient::Risposta(r, "a")["n"], 1);
  EXPECT_EQ(nlohmann::json::parse(Nuove().back()["corpo"].get<std::string>())["using"].size(), 2u);
}

TEST_F(JmapSessione, ScaricaECarica) {
  OJmapClient c = Connesso();
  EXPECT_EQ(c.ScaricaAsync("M/1=x"), "Subject: scaricato\r\n\r\ncorpo\r\n");
  EXPECT_EQ(c.CaricaAsync("abcde"), "B-5");
  const auto r = Nuove();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0]["percorso"], "/basico/scarica/A1/M%2F1%3Dx/messaggio.eml?type=message%2Frfc822");
  EXPECT_EQ(Intestazione(r[0], "Authorization"), kBasic);
  EXPECT_EQ(r[1]["percorso"], "/basico/carica/A1/");
  EXPECT_EQ(Intestazione(r[1], "Content-Type"), "message/rfc822");
  EXPECT_EQ(r[1]["corpo"], "abcde");
  EXPECT_EQ(Intestazione(r[1], "Authorization"), kBasic);
}
