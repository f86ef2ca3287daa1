// The Matrix client against the scripted home server of the HTTP fake (tests/peers/http/matrix.py)
// on loopback: sign-in, sync with since tokens and limited timelines, the long poll, invites and
// leaving, sends, joins, direct chats, throttling, error answers, discovery and what is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "chat/matrix/OMatrixClient.h"
#include "chat/tests/peer/ServerMatrixFinto.h"
#include "core/OUrl.h"
#include "protocols/net/ONetException.h"

using namespace vel;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

// Fixture for the client alone, without the engine. The fake serves the whole suite, so each test
// looks only at requests past the mark `gia_`. Waits are recorded and the clock stands still,
// which makes the throttling delays and the transaction ids exact values to compare.
class MatrixFinto : public prova::ServerMatrixFinto {
 protected:
  void SetUp() override {
    ServerMatrixFinto::SetUp();
    // Taken after the base SetUp has sent its reset, so whatever the log holds by then falls
    // before the mark.
    gia_ = server_->Richieste().size();
    http_.TempoLimite = 20s;
    // The fake's TLS side uses its own certificate, and the discovery test reaches it over https
    // through this same `http_`.
    http_.FileCa = server_->Cartella() + "/cert.pem";
  }

  // The next requests on `percorso` answer these (status, body[, headers]).
  static void Copione(const std::string& percorso, const json& risposte) {
    // `risposte` is an array of arrays, one inner array per request, used up in order; after the
    // last one the path answers normally again. The path is matched as a pattern, as `join/.*`
    // below shows.
    Comanda("copione", {{"percorso", percorso}, {"risposte", risposte}});
  }
  std::vector<json> Nuove() const {
    auto v = server_->Richieste();
    // Returns a copy, so a reference such as `Nuove().back()` lives only until the end of its
    // statement. Tests that need a value for longer copy it into a string or keep the vector.
    return {v.begin() + static_cast<long>(gia_), v.end()};
  }
  // The name is compared exactly, letter case included. A missing header gives "", which is how
  // the login test proves that no Authorization was sent.
  static std::string Intestazione(const json& r, const std::string& nome) {
    for (const auto& h : r["intestazioni"])
      if (h[0] == nome) return h[1];
    return "";
  }

  // A client whose waits are recorded, not slept, on a fixed clock.
  std::unique_ptr<OMatrixClient> Client() {
    // The wait callback returns at once and only notes the milliseconds, so a 30 s pause costs
    // nothing. Both callbacks capture the fixture, so a client must not outlive its test.
    return std::make_unique<OMatrixClient>(
        http_, [this](std::chrono::milliseconds d, std::stop_token) { attese_.push_back(d.count()); },
        [this] { return adesso_; });
  }
  // Sign-in errors pass straight through to the caller; AccessiParticolari relies on that to catch
  // them.
  std::unique_ptr<OMatrixClient> Accedi(const std::string& utente, const std::string& password) {
    auto c = Client();
    c->AccediAsync(server_->Url(""), utente, password, "Velmaris");
    return c;
  }

  net::OClienteHttp http_;
  size_t gia_ = 0;
  std::vector<int64_t> attese_;
  // A constant time is what lets InvitoEntrataScritturaUscita spell out whole transaction ids,
  // since they contain these Ticks.
  ODataOra adesso_ = *ODataOra::Da(2024, 5, 1, 10, 0, 0, 0, ODataOraTipo::Utc);
};

TEST_F(MatrixFinto, AccessoTokenEUscita) {
  auto c = Client();
  // The address is given with a trailing slash and must come back without it, otherwise joining it
  // to "/_matrix/..." would double the slash.
  const std::string token = c->AccediAsync(server_->Url("/"), "alice", "segreta", "Velmaris");
  EXPECT_EQ(c->Server(), server_->Url(""));
  EXPECT_EQ(c->Token(), token);
  EXPECT_EQ(c->IdUtente(), "@alice:localhost");
  auto r = Nuove();
  // The login answer already names the user, so a password sign-in costs a single request with no
  // whoami after it.
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["percorso"], "/_matrix/client/v3/login");
  // Compared as text, so the order of the members is pinned as well as their values.
  EXPECT_EQ(r[0]["corpo"],
            R"({"type":"m.login.password","identifier":{"type":"m.id.user","user":"alice"},"password":"segreta",)"
            R"("initial_device_display_name":"Velmaris"})");
  EXPECT_EQ(Intestazione(r[0], "Authorization"), "");
  EXPECT_EQ(Intestazione(r[0], "Content-Type"), "application/json");

  // A second client on the same token shares the session. Once `c` logs out below, `altro` holds a
  // token the server no longer knows, which gives the 401 case.
  auto altro = Client();
  altro->UsaTokenAsync(server_->Url(""), token);
  EXPECT_EQ(altro->IdUtente(), "@alice:localhost");
  EXPECT_EQ(Intestazione(Nuove().back(), "Authorization"), "Bearer " + token);

  c->EsciAsync();
  EXPECT_EQ(c->Token(), "");
  // Logging out clears the token but keeps the user id.
  EXPECT_EQ(c->IdUtente(), "@alice:localhost");
  EXPECT_EQ(Nuove().back()["corpo"], "{}");
  try {
    altro->UsaTokenAsync(server_->Url(""), token);
    FAIL() << "a logged-out token still works";
  } catch (const OMatrixException& e) {
    EXPECT_EQ(e.Codice(), "M_UNKNOWN_TOKEN");
    EXPECT_EQ(e.Stato(), 401);
    // The text of a server error is the method, the status, then the Matrix code and the server's
    // own words. A refusal does not clear the token: the client still holds it afterwards.
    EXPECT_STREQ(e.what(), "GET 401: M_UNKNOWN_TOKEN Unknown token");
    EXPECT_EQ(altro->Token(), token);
  }
}

TEST_F(MatrixFinto, AccessiParticolari) {
  // The id is the bare name that was typed, not completed to "@senzaid:localhost".
  EXPECT_EQ(Accedi("senzaid", "x")->IdUtente(), "senzaid");
  try {
    Accedi("senzatoken", "x");
    FAIL();
  } catch (const OMatrixException& e) {
    // An error the client finds by itself, in an answer without a token, carries neither a code
    // nor a status. Callers must therefore expect both to be empty.
    EXPECT_STREQ(e.what(), "risposta di accesso senza token");
    EXPECT_FALSE(e.Codice());
    EXPECT_FALSE(e.Stato());
  }
  try {
    Accedi("alice", "sbagliata");
    FAIL();
  } catch (const OMatrixException& e) {
    EXPECT_EQ(e.Codice(), "M_FORBIDDEN");
    EXPECT_EQ(e.Stato(), 403);
    EXPECT_STREQ(e.what(), "POST 403: M_FORBIDDEN Invalid username or password");
  }
}

TEST_F(MatrixFinto, SyncConSinceLimiteEStatoNellaLinea) {
  Comanda("stanza",
          {{"id", "!a:localhost"}, {"alias", "#a:localhost"}, {"membri", {"@alice:localhost", "@bob:localhost"}}});
  // The alias arrives as a state event inside the timeline. Five messages follow it, so with a
  // limit of 3 it lies before the part of the timeline that the first sync returns.
  Comanda("evento", {{"stanza", "!a:localhost"},
                     {"evento",
                      {{"type", "m.room.canonical_alias"},
                       {"state_key", ""},
                       {"sender", "@bob:localhost"},
                       {"content", {{"alias", "#a:localhost"}}}}}});
  for (int i = 0; i < 5; ++i)
    Comanda("evento", {{"stanza", "!a:localhost"},
                       {"evento",
                        {{"type", "m.room.message"},
                         {"sender", "@bob:localhost"},
                         {"content", {{"msgtype", "m.text"}, {"body", "m" + std::to_string(i)}}}}}});
  auto c = Accedi("alice", "segreta");
  const OMatrixSync primo = c->SyncAsync(std::nullopt, 0ms, 3);
  const std::string richiesta = Nuove().back()["percorso"];
  // The filter is the percent-encoded JSON {"room":{"timeline":{"limit":3}}}. A first sync has no
  // `since` parameter at all.
  EXPECT_EQ(richiesta,
            "/_matrix/client/v3/sync?timeout=0&filter=%7B%22room%22%3A%7B%22timeline%22%3A%7B%22limit%22%3A3%7D%7D%7D");
  ASSERT_EQ(primo.Messaggi.size(), 3u);  // the limited timeline's last three
  EXPECT_EQ(primo.Messaggi[0].Testo, "m2");
  EXPECT_EQ(primo.Messaggi[2].Testo, "m4");
  EXPECT_EQ(primo.Messaggi[0].Mittente, "@bob:localhost");
  EXPECT_EQ(primo.Messaggi[0].Ora.Ticks, ODataOra::DaUnixMs(1700000000000 + 6).Ticks);
  // Alice is in the room too, but the member list leaves out the signed-in user. The engine can
  // therefore name a room after whoever is left.
  EXPECT_EQ(primo.Membri.at("!a:localhost"), std::vector<std::string>{"@bob:localhost"});
  EXPECT_FALSE(primo.Prossimo.empty());

  // Nothing new: the next sync with since returns empty, keeping a token.
  const OMatrixSync quieto = c->SyncAsync(primo.Prossimo, 100ms, 3);
  EXPECT_TRUE(quieto.Messaggi.empty());
  EXPECT_EQ(quieto.Prossimo, primo.Prossimo);
  EXPECT_NE(Nuove().back()["percorso"].get<std::string>().find("&since=" + url::Codifica(primo.Prossimo)),
            std::string::npos);

  // A name in the timeline replaces the alias; a held poll returns when the event comes.
  std::jthread scrittore([] {
    std::this_thread::sleep_for(300ms);
    Comanda("evento", {{"stanza", "!a:localhost"},
                       {"evento",
                        {{"type", "m.room.name"},
                         {"state_key", ""},
                         {"sender", "@bob:localhost"},
                         {"content", {{"name", "Stanza A"}}}}}});
  });
  const auto inizio = std::chrono::steady_clock::now();
  const OMatrixSync dopo = c->SyncAsync(primo.Prossimo, 8000ms, 3);
  // The poll may be held for 8 s, so a return within 6 s shows that the event ended it and not the
  // timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - inizio, 6s);
  EXPECT_EQ(dopo.Nomi.at("!a:localhost"), "Stanza A");
  // A name change moves the token forward and fills `Nomi`, but it is not a message.
  EXPECT_TRUE(dopo.Messaggi.empty());
  EXPECT_NE(dopo.Prossimo, primo.Prossimo);
}

TEST_F(MatrixFinto, InvitoEntrataScritturaUscita) {
  auto alice = Accedi("alice", "segreta");
  auto bob = Accedi("bob", "altra");
  // Bob notes his position before the room exists, so the sync from here must report the
  // invitation as something new.
  const std::string inizio = bob->SyncAsync(std::nullopt, 0ms, 20).Prossimo;
  const std::string stanza = alice->ConversazioneAsync("@bob:localhost");
  EXPECT_EQ(Nuove().back()["corpo"], R"({"is_direct":true,"preset":"private_chat","invite":["@bob:localhost"]})");

  const OMatrixSync invito = bob->SyncAsync(inizio, 2000ms, 20);
  ASSERT_EQ(invito.Inviti.count(stanza), 1u);
  EXPECT_EQ(invito.Inviti.at(stanza), "@alice:localhost");
  EXPECT_EQ(bob->EntraAsync(stanza), stanza);
  EXPECT_EQ(Nuove().back()["percorso"], "/_matrix/client/v3/join/" + url::Codifica(stanza));

  // Two sends in the same tick: distinct transactions, distinct events, ids taken unencoded.
  const std::string e1 = bob->ScriviAsync(stanza, "ciao", false);
  const std::string e2 = bob->ScriviAsync(stanza, "saluta", true);
  EXPECT_NE(e1, e2);
  const auto r = Nuove();
  // A home server takes a repeated transaction id for a retry and answers with the first event, so
  // a reused id would lose a message. With the clock still, the counter after the dot is all that
  // separates ".1" from ".2".
  const std::string atteso = "/_matrix/client/v3/rooms/" + url::Codifica(stanza) + "/send/m.room.message/vel" +
                             std::to_string(adesso_.Ticks) + ".";
  EXPECT_EQ(r[r.size() - 2]["percorso"], atteso + "1");
  EXPECT_EQ(r.back()["percorso"], atteso + "2");
  EXPECT_EQ(r.back()["metodo"], "PUT");
  EXPECT_EQ(r.back()["corpo"], R"({"msgtype":"m.emote","body":"saluta"})");

  // Alice continues from a token that Bob received. The fake accepts it because its tokens are not
  // tied to a user; this one predates both sends, so both come back in order.
  const OMatrixSync visto = alice->SyncAsync(invito.Prossimo, 0ms, 20);
  ASSERT_EQ(visto.Messaggi.size(), 2u);
  EXPECT_EQ(visto.Messaggi[0].Id, e1);
  EXPECT_FALSE(visto.Messaggi[0].Azione);
  EXPECT_TRUE(visto.Messaggi[1].Azione);
  EXPECT_EQ(visto.Membri.at(stanza), std::vector<std::string>{"@bob:localhost"});

  bob->LasciaAsync(stanza);
  const OMatrixSync lasciata = bob->SyncAsync(visto.Prossimo, 0ms, 20);
  EXPECT_EQ(lasciata.Lasciate, std::vector<std::string>{stanza});

  Comanda("stanza", {{"id", "!pubblica:localhost"}, {"alias", "#pubblica:localhost"}});
  // Joining by alias returns the real room id, which is what later calls need. In the path "#"
  // becomes %23 and ":" becomes %3A, otherwise the alias would be cut off as a URL fragment.
  EXPECT_EQ(bob->EntraAsync("#pubblica:localhost"), "!pubblica:localhost");
  EXPECT_EQ(Nuove().back()["percorso"], "/_matrix/client/v3/join/%23pubblica%3Alocalhost");
}

TEST_F(MatrixFinto, AttesaSu429) {
  const std::string whoami = "/_matrix/client/v3/account/whoami";
  // `Attese` lists the expected pauses in milliseconds, and `Errore` says whether the call gives
  // up with an exception after them.
  struct Caso {
    json Risposte;
    std::vector<int64_t> Attese;
    bool Errore;
  };
  // A requested 10 ms is raised to 500 and 120000 is cut to 30000. Without a readable value, be it
  // an empty body, HTML or {}, the pause is 2000. After three pauses the fourth 429 is final.
  const std::vector<Caso> casi = {
      {json::array({{429, R"({"errcode":"M_LIMIT_EXCEEDED","retry_after_ms":10})"}}), {500}, false},
      {json::array({{429, R"({"retry_after_ms":120000})"}}), {30000}, false},
      {json::array({{429, ""}}), {2000}, false},
      {json::array({{429, "<html>busy</html>"}}), {2000}, false},
      {json::array({{429, "{}"}, {429, "{}"}, {429, "{}"}, {429, R"({"errcode":"M_LIMIT_EXCEEDED"})"}}),
       {2000, 2000, 2000},
       true},
  };
  auto c = Accedi("alice", "segreta");
  for (const auto& caso : casi) {
    // All cases share one client and one recorder, so the pauses of the case before must go first.
    attese_.clear();
    Copione(whoami, caso.Risposte);
    const size_t prima = server_->Richieste().size();
    if (caso.Errore) {
      try {
        c->UsaTokenAsync(server_->Url(""), c->Token());
        ADD_FAILURE();
      } catch (const OMatrixException& e) {
        // The code comes from the fourth answer, the last one received; the three before it carry
        // none.
        EXPECT_STREQ(e.what(), "GET 429: M_LIMIT_EXCEEDED");
      }
    } else {
      c->UsaTokenAsync(server_->Url(""), c->Token());
    }
    EXPECT_EQ(attese_, caso.Attese) << caso.Risposte.dump();
    // There is one request more than there are pauses: one pause means the 429 and then the real
    // answer, three pauses mean four refused requests.
    EXPECT_EQ(server_->Richieste().size() - prima, caso.Attese.size() + (caso.Errore ? 1 : 1));
  }
}

TEST_F(MatrixFinto, RisposteDiErrore) {
  auto c = Accedi("alice", "segreta");
  struct Caso {
    std::string Percorso;
    json Risposta;
    std::string Messaggio;
    std::optional<std::string> Codice;
  };
  // A 200 whose body is not JSON is an error too. Where the body yields no Matrix code, as with
  // HTML, an empty 404 or a JSON array, the message stops at method and status and `Codice` is
  // empty.
  const std::vector<Caso> casi = {
      {"/_matrix/client/v3/account/whoami", {200, "<html>ok</html>"}, "GET 200", std::nullopt},
      {"/_matrix/client/v3/account/whoami", {404, ""}, "GET 404", std::nullopt},
      {"/_matrix/client/v3/account/whoami", {400, "[1,2]"}, "GET 400", std::nullopt},
      {"/_matrix/client/v3/sync", {200, "<html>ok</html>"}, "GET 200", std::nullopt},
      {"/_matrix/client/v3/sync",
       {502, R"({"errcode":"M_UNKNOWN","error":"giù"})"},
       "GET 502: M_UNKNOWN giù",
       "M_UNKNOWN"},
      {"/_matrix/client/v3/logout",
       {400, R"({"errcode":"M_BAD_JSON","error":"no"})"},
       "POST 400: M_BAD_JSON no",
       "M_BAD_JSON"},
  };
  for (const auto& caso : casi) {
    Copione(caso.Percorso, json::array({caso.Risposta}));
    try {
      // The end of the path picks the call that will meet the scripted answer. The cases share one
      // signed-in client, which works because a failed call leaves its token in place.
      if (caso.Percorso.ends_with("logout")) c->EsciAsync();
      else if (caso.Percorso.ends_with("sync")) c->SyncAsync(std::nullopt, 0ms, 20);
      else c->UsaTokenAsync(server_->Url(""), c->Token());
      ADD_FAILURE() << caso.Messaggio;
    } catch (const OMatrixException& e) {
      EXPECT_EQ(e.what(), caso.Messaggio);
      EXPECT_EQ(e.Codice(), caso.Codice);
    }
  }
  EXPECT_FALSE(c->Token().empty());  // a failed logout keeps the token
  // An empty 200 counts as {}: logout, join and leave succeed.
  Comanda("stanza", {{"id", "!v:localhost"}});
  Copione("/_matrix/client/v3/join/.*", json::array({{200, ""}}));
  // The empty answer names no room, so the client returns the id it was asked to join.
  EXPECT_EQ(c->EntraAsync("!v:localhost"), "!v:localhost");
  Copione("/_matrix/client/v3/rooms/.*/leave", json::array({{200, ""}}));
  c->LasciaAsync("!v:localhost");
  // Creating a room is stricter than joining: without a room id in the answer there is nothing to
  // return, so {} is an error here.
  Copione("/_matrix/client/v3/createRoom", json::array({{200, "{}"}}));
  // The inner catch checks the text and rethrows, so that EXPECT_THROW can still check that the
  // call failed at all.
  EXPECT_THROW(
      {
        try {
          c->ConversazioneAsync("@bob:localhost");
        } catch (const OMatrixException& e) {
          EXPECT_STREQ(e.what(), "stanza non creata");
          throw;
        }
      },
      OMatrixException);
  c->EsciAsync();
  EXPECT_EQ(c->Token(), "");
}

TEST_F(MatrixFinto, Scoperta) {
  const std::string nome = "localhost:" + server_->UrlTls("").substr(std::string("https://localhost:").size());
  struct Caso {
    int Stato;
    std::string Corpo;
    std::string Atteso;
  };
  const std::vector<Caso> casi = {
      {200, json({{"m.homeserver", {{"base_url", "https://hs.example.org/base//"}}}}).dump(),
       "https://hs.example.org/base"},
      {404, "", "https://" + nome},
      {200, json({{"m.homeserver", {{"base_url", ""}}}}).dump(), "https://" + nome},
      {200, json({{"m.homeserver", "x"}}).dump(), "https://" + nome},
      {200, "no json", "https://" + nome},
      // Plain http from outside would carry the password and token in the clear.
      {200, json({{"m.homeserver", {{"base_url", "http://hs.example.org"}}}}).dump(), "https://" + nome},
      {200, json({{"m.homeserver", {{"base_url", "http://127.0.0.1:8008/"}}}}).dump(), "http://127.0.0.1:8008"},
  };
  for (const auto& caso : casi) {
    Comanda("wellknown", {{"stato", caso.Stato}, {"corpo", caso.Corpo}});
    EXPECT_EQ(OMatrixClient::TrovaServerAsync(http_, nome), caso.Atteso) << caso.Corpo;
  }
  EXPECT_EQ(Nuove().back()["percorso"], "/.well-known/matrix/client");
  EXPECT_TRUE(Nuove().back()["tls"].get<bool>());
  // A server that does not answer gives the fallback.
  EXPECT_EQ(OMatrixClient::TrovaServerAsync(http_, "127.0.0.1:1"), "https://127.0.0.1:1");
  // A name that cannot be a host throws, unlike a server that is merely silent, which gives the
  // fallback.
  EXPECT_THROW(OMatrixClient::TrovaServerAsync(http_, "a/b"), OMatrixException);
}

TEST_F(MatrixFinto, NomiDiServerEIndirizzi) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> domini = {
      {"@a:b.example", "b.example"},
      {"@a:b.example:8448", "b.example:8448"},
      {"@a:1.2.3.4", "1.2.3.4"},
      {"@a:[::1]:8448", "[::1]:8448"},
      {"@a:x:y", std::nullopt},
      {"@a:good.test@evil.test", std::nullopt},
      {"@a:good.test/evil", std::nullopt},
      {"@a:good.test?x", std::nullopt},
      {"@a:good.test#x", std::nullopt},
      {"@a:good.test:99999", std::nullopt},
      {"a:b", std::nullopt},
      {"@a", std::nullopt},
      {"@:b", std::nullopt},
      {"@a:", std::nullopt},
  };
  for (const auto& [id, atteso] : domini) EXPECT_EQ(OMatrixClient::Dominio(id), atteso) << id;
  for (const auto* buono : {"https://hs.example.org", "http://127.0.0.1:8008", "http://localhost:1", "https://h/p"})
    EXPECT_TRUE(OMatrixClient::IndirizzoAmmesso(buono)) << buono;
  // Refused are http to an outside host, a scheme that only begins with "http", other schemes, a
  // user name or a query in the address, and a missing scheme.
  for (const auto* cattivo : {"http://hs.example.org", "httpfoo://x", "ftp://h", "https://u@h", "https://h?q", "h"})
    EXPECT_FALSE(OMatrixClient::IndirizzoAmmesso(cattivo)) << cattivo;
  auto c = Client();
  EXPECT_THROW(c->AccediAsync("http://hs.example.org", "alice", "segreta", "Velmaris"), OMatrixException);
  // The address is checked before anything is sent, so the password never leaves the client.
  EXPECT_TRUE(Nuove().empty());
}

TEST_F(MatrixFinto, NessunRedirectNeRispostaEnorme) {
  auto c = Client();
  // Following the redirect would repeat the request, token included, at another address. The
  // client reports an error instead, and the log must show no visit to the target path.
  EXPECT_THROW(c->UsaTokenAsync(server_->Url("/altrove"), "segreto"), OMatrixException);
  for (const auto& r : Nuove()) {
    EXPECT_EQ(r["percorso"].get<std::string>().find("/dopo"), std::string::npos);
  }
  EXPECT_THROW(c->UsaTokenAsync(server_->Url("/grande"), "segreto"), ONetException);
}

}  // namespace
