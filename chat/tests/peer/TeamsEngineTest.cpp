// The Teams client and engine against the scripted Graph chats (tests/peers/http/teams.py) and the
// scripted token endpoint (oauth.py), the browser's return played by the test: sign-in, polls,
// names, unread counts, sending, one-to-one chats, a second sign-in, removal, refresh.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "chat/teams/VelTeams.h"
#include "chat/tests/Banco.h"
#include "core/OTesto.h"
#include "core/OUrl.h"
#include "protocols/net/OHttp.h"
#include "protocols/oauth2/OOAuth2Exception.h"
#include "tests/peers/Attese.h"
#include "tests/peers/HttpFinto.h"

using namespace vel;
using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

// Fixture for client and engine. One fake process runs two scripts, the Graph chats and the token
// endpoint, and the test itself plays the browser of the sign-in.
class TeamsFinto : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new prova::HttpFinto("teams:oauth");
    ASSERT_TRUE(server_->Pronto()) << server_->Log();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    Comanda("azzera", Json::object());
    gia_ = server_->Richieste().size();
    // Tests change the token answer, so each one starts again from one that works.
    Token(200, R"({"access_token":"tok-1","refresh_token":"r-1","expires_in":3600})");
  }
  void TearDown() override {
    // Destroying a std::thread that is still joinable ends the whole program, so the last browser
    // thread is joined here even when a test stopped early.
    if (browser_.joinable()) browser_.join();
  }

  static void Comanda(const std::string& comando, const Json& corpo) {
    net::ORichiestaHttp r;
    r.Metodo = "POST";
    r.Url = server_->Url("/_prova/" + comando);
    r.Corpo = corpo.dump();
    ASSERT_EQ(net::OHttp::Esegui(r).Stato, 200);
  }
  // The token endpoint's next answer (and the ones after it).
  static void Token(int stato, const std::string& corpo) {
    // The first line is the status and the rest the body. The temporary stream closes at the end
    // of the statement, so the file is complete before the next request can read it.
    std::ofstream(server_->Cartella() + "/token-teams.txt", std::ios::binary) << stato << "\n" << corpo;
  }
  static Json Membro(const std::string& id, const std::string& nome) { return {{"userId", id}, {"displayName", nome}}; }
  static void Messaggio(const std::string& chat, const std::string& da, const std::string& nome,
                        const std::string& testo) {
    Comanda("messaggio", {{"chat", chat},
                          {"messaggio",
                           {{"messageType", "message"},
                            {"from", {{"user", {{"id", da}, {"displayName", nome}}}}},
                            {"body", {{"contentType", "html"}, {"content", testo}}}}}});
  }
  // This test's requests so far.
  std::vector<Json> Nuove() const {
    auto v = server_->Richieste();
    return {v.begin() + static_cast<long>(gia_), v.end()};
  }
  // Counts by prefix. The character after "chats" matters: "/me/chats?" counts the polls of the
  // chat list, "/me/chats/" the reads inside single chats.
  size_t Richieste(const std::string& percorso) const {
    size_t n = 0;
    for (const auto& r : Nuove()) n += r["percorso"].get<std::string>().starts_with(percorso);
    return n;
  }

  std::unique_ptr<VelTeams> Motore() {
    oauth2::OOAuth2Fornitore f = oauth2::OOAuth2Fornitore::Microsoft("id-prova", "common", "127.0.0.1:1");
    // Only the token exchange goes to the fake. The sign-in page is never opened, because
    // ApriBrowser below answers in its place.
    f.UrlToken = server_->Url("/token/teams");
    auto t = std::make_unique<VelTeams>(cartella_, b_.segreti, f);
    t->BaseGraph = server_->Url("/v1.0");
    // Short intervals let a test wait for several polls in real time.
    t->Intervallo = 100ms;
    t->IntervalloMassimo = 400ms;
    // The browser: straight back to the loopback address with a code and the state.
    t->ApriBrowser = [this](const std::string& indirizzo) {
      auto u = OUrl::Leggi(indirizzo);
      if (!u || !u->Query) return false;
      std::string ritorno, stato;
      for (auto pezzo : testo::Dividi(*u->Query, '&')) {
        const auto uguale = pezzo.find('=');
        const std::string k(pezzo.substr(0, uguale)), v = url::Decodifica(pezzo.substr(uguale + 1), true);
        // Taken from the address the engine built, so the answer goes to the very port it is
        // listening on and carries the state it expects.
        if (k == "redirect_uri") ritorno = v;
        if (k == "state") stato = v;
      }
      // A test may sign in more than once, and assigning over a joinable thread would end the
      // program.
      if (browser_.joinable()) browser_.join();
      // The answer is sent from a thread of its own so that the callback can return at once. The
      // strings are captured by value because the locals are gone by then.
      browser_ = std::thread([ritorno, stato] {
        net::ORichiestaHttp r;
        r.Url = ritorno + "?code=codice&state=" + url::Codifica(stato);
        // An exception that leaves a thread ends the program; a sign-in that got no answer shows
        // in the test's own checks.
        try {
          net::OHttp::Esegui(r);
        } catch (const std::exception&) {
        }
      });
      return true;
    };
    return t;
  }
  static std::optional<VelChat> ChatDi(const VelTeams& t, const std::string& chat) {
    for (auto& c : t.ComeChat())
      if (c.Chiave.ends_with("|" + chat)) return c;
    return std::nullopt;
  }

  static inline prova::HttpFinto* server_ = nullptr;
  prova::BancoChat b_;
  std::filesystem::path cartella_ = b_.dir / "teams";
  std::thread browser_;
  size_t gia_ = 0;
};

TEST_F(TeamsFinto, ClientPagineMessaggiEChatConUnaPersona) {
  // With the one added below there are 61 chats, enough for one full page of 50 and a second one
  // of 11.
  for (int i = 0; i < 60; ++i) Comanda("chat", {{"id", "c" + std::to_string(i)}, {"members", Json::array()}});
  Comanda("chat", {{"id", "19:a@thread.v2"}, {"members", Json::array()}});
  net::OClienteHttp http;
  OGraphTeams g(http);
  g.Base = server_->Url("/v1.0");
  g.Autorizzazione = [](std::stop_token) { return std::optional<OGraphAutorizzazione>({"Bearer", "tok-x"}); };
  const size_t prima = server_->Richieste().size();
  EXPECT_EQ(g.ChatAsync(1).size(), 1u);
  EXPECT_EQ(g.ChatAsync(50).size(), 50u);  // one full page: no next link followed
  EXPECT_EQ(g.ChatAsync(51).size(), 61u);  // the last page is not cut
  auto r = server_->Richieste();
  // One request each for 1 and 50 chats, and two for 51, whose second page is returned whole: 50 +
  // 11 = 61.
  ASSERT_EQ(r.size() - prima, 4u);
  EXPECT_EQ(r[prima]["percorso"], "/v1.0/me/chats?$expand=members&$top=1");
  EXPECT_EQ(r[prima + 1]["percorso"], "/v1.0/me/chats?$expand=members&$top=50");
  // Makes the next link point back to its own page. The client must stop with an exception and not
  // loop or return the same chats again and again.
  Comanda("giro", Json::object());
  EXPECT_THROW(g.ChatAsync(1000), OGraphException);  // a next link to itself ends

  Comanda("messaggio", {{"chat", "19:a@thread.v2"}, {"messaggio", {{"body", {{"content", "uno"}}}}}});
  Comanda("messaggio", {{"chat", "19:a@thread.v2"}, {"messaggio", {{"body", {{"content", "due"}}}}}});
  // A count of 0 is raised to 1 and 80 is cut to 50, so `$top` stays between the two. With one
  // message asked for, the newest comes back.
  const auto m = g.MessaggiAsync("19:a@thread.v2", 0);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].Testo, "due");
  EXPECT_EQ(server_->Richieste().back()["percorso"], "/v1.0/me/chats/19%3Aa%40thread.v2/messages?$top=1");
  const auto tutti = g.MessaggiAsync("19:a@thread.v2", 80);
  ASSERT_EQ(tutti.size(), 2u);
  EXPECT_EQ(tutti[0].Testo, "uno");  // oldest first
  EXPECT_NE(server_->Richieste().back()["percorso"].get<std::string>().find("$top=50"), std::string::npos);

  EXPECT_FALSE(g.ScriviAsync("19:a@thread.v2", "ciao \"tu\" è").empty());
  EXPECT_EQ(server_->Richieste().back()["corpo"], R"({"body":{"contentType":"text","content":"ciao \"tu\" \u00e8"}})");
  const std::string chat = g.ChatConAsync("U1", "o'brien@esempio.it");
  EXPECT_EQ(g.ChatConAsync("U1", "o'brien@esempio.it"), chat);  // found again, not made twice
  const std::string base = server_->Url("/v1.0");
  const std::string membro = R"({"@odata.type":"#microsoft.graph.aadUserConversationMember","roles":["owner"],)"
                             R"("user@odata.bind":")";
  // Inside an OData string an apostrophe is doubled, so o'brien becomes o''brien. Left single, it
  // would end the string early.
  EXPECT_EQ(server_->Richieste().back()["corpo"], R"({"chatType":"oneOnOne","members":[)" + membro + base +
                                                      R"x(/users('U1')"},)x" + membro + base +
                                                      R"x(/users('o''brien@esempio.it')"}]})x");
  // An apostrophe alone is accepted, but text that is not an address and would continue the
  // expression throws.
  EXPECT_THROW(g.ChatConAsync("U1", "x@y.org') or ('1"), OGraphException);
}

TEST_F(TeamsFinto, AccessoGiriScritturaEUscita) {
  Comanda("chat", {{"id", "A"},
                   {"topic", "Progetto"},
                   {"chatType", "group"},
                   {"members", {Membro("U1", "Utente"), Membro("U2", "Bea"), Membro("U3", "Carl")}}});
  Comanda("chat", {{"id", "B"},
                   {"chatType", "oneOnOne"},
                   {"lastUpdatedDateTime", "2024-01-01T00:00:00Z"},
                   {"members", {Membro("U1", "Utente"), Membro("U2", "Bea")}}});
  Comanda("chat", {{"id", "C"},
                   {"chatType", "meeting"},
                   {"lastUpdatedDateTime", "2024-01-01T00:00:00Z"},
                   {"members", {Membro("U1", "Utente")}}});
  // Of the four entries in chat A two are filed: the text without its HTML tags and our own line.
  Messaggio("A", "U2", "Bea", "<p>ciao <b>a</b> tutti</p>");
  Messaggio("A", "U2", "Bea", "<img src='x.png'>");
  Messaggio("A", "U1", "Utente", "mio");
  Comanda("messaggio", {{"chat", "A"}, {"messaggio", {{"messageType", "systemEventMessage"}}}});

  auto t = Motore();
  // Atomic because the engine raises its event from the polling thread.
  std::atomic<int> eventi = 0;
  auto iscr = t->Cambiato().Iscrivi([&] { ++eventi; });
  ASSERT_EQ(t->AccediAsync("  Utente@Esempio.it ", {}), std::nullopt);
  ASSERT_EQ(t->Account().size(), 1u);
  const auto a = t->Account()[0];
  const std::string id = a.Id.value_or("");
  // The address is kept without spaces and in small letters, while the user id comes from Graph.
  EXPECT_EQ(a.Indirizzo, "utente@esempio.it");
  EXPECT_EQ(a.IdUtente, "U1");
  // What goes into the secret store is the refresh token, not the short-lived access token.
  EXPECT_EQ(b_.segreti->Leggi("teams-" + id), "r-1");
  ASSERT_TRUE(prova::Finche([&] { return t->Stato(id).Collegato; }));
  EXPECT_EQ(t->Stato(id).Nick, "utente@esempio.it");

  struct Atteso {
    std::string chat, nome;
    bool gruppo;
  };
  // A topic names the chat, otherwise the other member does. In C there is nobody else, so its id
  // is used. Only a one-to-one chat is not a group; a meeting counts as one.
  for (const Atteso& k : {Atteso{"A", "Progetto", true}, Atteso{"B", "Bea", false}, Atteso{"C", "C", true}}) {
    auto c = ChatDi(*t, k.chat);
    ASSERT_TRUE(c) << k.chat;
    EXPECT_EQ(c->Nome, k.nome);
    EXPECT_EQ(c->Gruppo.has_value(), k.gruppo) << k.chat;
    EXPECT_EQ(c->DaLeggere, 0);  // the first poll marks nothing unread
  }
  auto righe = t->Cronologia().Messaggi(id, "A", 10);
  ASSERT_EQ(righe.size(), 2u);  // the picture alone and the system event are not filed
  EXPECT_EQ(righe[0].Testo, "ciao a tutti");
  EXPECT_EQ(righe[0].Da, "Bea");
  EXPECT_TRUE(righe[1].Mio);

  // A quiet poll writes nothing and says nothing.
  const std::string stato = prova::BancoChat::Leggi(t->FileStato(id));
  // The first poll is over, its own event raised, once the next one asks.
  const size_t primo = Richieste("/v1.0/me/chats?");
  ASSERT_TRUE(prova::Finche([&] { return Richieste("/v1.0/me/chats?") > primo; }));
  // Reset only now, so that the events of the sign-in and the first poll do not count.
  eventi = 0;
  const size_t giri = Richieste("/v1.0/me/chats?");
  // Two more list requests mean that at least one whole quiet poll lies between them.
  ASSERT_TRUE(prova::Finche([&] { return Richieste("/v1.0/me/chats?") >= giri + 2; }));
  EXPECT_EQ(eventi, 0);
  EXPECT_EQ(Richieste("/v1.0/me/chats/"), 3u);  // each chat's messages read once: unchanged since

  Messaggio("A", "U2", "Bea", "nuovo");
  Messaggio("A", "U1", "Utente", "da un altro dispositivo");
  ASSERT_TRUE(prova::Finche([&] { return t->Cronologia().Messaggi(id, "A", 10).size() == 4u; }));
  // Two lines arrived but one is ours, written on another device, and that does not count as
  // unread.
  EXPECT_EQ(t->Cronologia().DaLeggere(id, "A"), 1);
  EXPECT_TRUE(t->Cronologia().Messaggi(id, "A", 10).back().Mio);
  // The state file follows at the end of that poll.
  EXPECT_TRUE(prova::Finche([&] { return prova::BancoChat::Leggi(t->FileStato(id)) != stato; }));

  // A send shows after the poll it wakes.
  const auto chiave = ChatDi(*t, "B")->Chiave;
  EXPECT_EQ(t->ScriviAsync(chiave, "risposta", {}), std::nullopt);
  ASSERT_TRUE(prova::Finche([&] { return t->Cronologia().Messaggi(id, "B", 10).size() == 1u; }));
  EXPECT_TRUE(t->Cronologia().Messaggi(id, "B", 10)[0].Mio);

  // A one-to-one chat from here: listed at once, nothing older brought in.
  EXPECT_EQ(t->ScriviAPersonaAsync(id, " o'brien@esempio.it ", {}), std::nullopt);
  // The id the fake builds from both members. Having it in advance lets the test find the chat
  // without waiting for a poll.
  const std::string nuova = "19:o'brien@esempio.it_U1@unq.gbl.spaces";
  auto persona = ChatDi(*t, nuova);
  ASSERT_TRUE(persona);
  // No display name is known for this person yet, so the chat bears the address that was typed.
  EXPECT_EQ(persona->Nome, "o'brien@esempio.it");
  EXPECT_FALSE(persona->Gruppo);

  // Signing in again with the address in other letters: one account, the old one cleaned up.
  Token(200, R"({"access_token":"tok-2","refresh_token":"r-2","expires_in":3600})");
  ASSERT_EQ(t->AccediAsync("UTENTE@esempio.it", {}), std::nullopt);
  ASSERT_EQ(t->Account().size(), 1u);
  const std::string nuovoId = t->Account()[0].Id.value_or("");
  // Signing in again makes a new account with a new id. The old one's secret, state file and
  // status go, and only its history remains readable.
  EXPECT_NE(nuovoId, id);
  EXPECT_FALSE(b_.segreti->Leggi("teams-" + id));
  EXPECT_FALSE(std::filesystem::exists(t->FileStato(id)));
  EXPECT_EQ(t->Stato(id), VelStatoIrc{});
  EXPECT_EQ(t->Cronologia().Messaggi(id, "A", 10).size(), 4u);  // the history stays

  // The state file is written by the polling thread. Waiting for it makes sure there is something
  // for the removal to delete.
  ASSERT_TRUE(prova::Finche([&] { return std::filesystem::exists(t->FileStato(nuovoId)); }));
  t->TogliAccount(nuovoId);
  EXPECT_TRUE(t->Account().empty());
  EXPECT_FALSE(b_.segreti->Leggi("teams-" + nuovoId));
  EXPECT_FALSE(std::filesystem::exists(t->FileStato(nuovoId)));
  t->Dispose();
  const std::string log = b_.Log();
  // Neither the settings, the state file nor the log may contain an access or refresh token.
  for (const auto& testo : {prova::BancoChat::Leggi(cartella_ / "teams.json"), stato, log})
    for (const char* segreto : {"tok-1", "tok-2", "r-1", "r-2"}) EXPECT_EQ(testo.find(segreto), std::string::npos);
}

TEST_F(TeamsFinto, AccessiRifiutati) {
  struct Caso {
    const char* nome;
    std::string token;
    std::string rifiuto;  // a path refused with 403
    std::string atteso;
  };
  // Without a refresh token the access would end within the hour, so it is refused at once. The
  // second case has good tokens but is turned away with 403 at the chat list, which is read before
  // the account is saved.
  const Caso casi[] = {
      {"senza rinnovo", R"({"access_token":"tok-1","expires_in":3600})", "",
       "Microsoft non ha concesso l'accesso permanente: riprova."},
      {"sonda rifiutata", R"({"access_token":"tok-1","refresh_token":"r-1","expires_in":3600})", "/v1\\.0/me/chats",
       "Microsoft non dà accesso alle chat di Teams: serve un account di lavoro o scuola, e l'amministratore può "
       "aver bloccato il consenso per le app."},
  };
  auto t = Motore();
  for (const auto& k : casi) {
    SCOPED_TRACE(k.nome);
    Token(200, k.token);
    // The path is a pattern, hence the escaped dot in the case above.
    if (!k.rifiuto.empty()) Comanda("rifiuta", {{"percorso", k.rifiuto}, {"stato", 403}});
    EXPECT_EQ(t->AccediAsync("utente@esempio.it", {}), k.atteso);
    EXPECT_TRUE(t->Account().empty());
  }
  // A refused sign-in leaves nothing on disk, and no single chat was read.
  EXPECT_FALSE(std::filesystem::exists(cartella_ / "teams.json"));
  EXPECT_EQ(Richieste("/v1.0/me/chats/"), 0u);
}

TEST_F(TeamsFinto, UnSoloRinnovoPerDieciEPoiRifiutato) {
  VelAccountTeams a;
  a.Indirizzo = std::string("utente@esempio.it");
  a.IdUtente = std::string("U1");
  a.Attivo = false;
  // The account and its old refresh token are in place before the engine is built, as after a
  // restart.
  prova::BancoChat::Scrivi(cartella_ / "teams.json", VelJson::Scrivi(std::vector<VelAccountTeams>{a}));
  b_.segreti->Salva(a.ChiaveSegreto(), "r-vecchio");
  Token(200, R"({"access_token":"tok-nuovo","refresh_token":"r-nuovo","expires_in":3600})");
  auto t = Motore();
  const size_t prima = Richieste("/token/teams");
  // Sized beforehand so that each thread writes only its own element; no lock is needed and the
  // vector never moves.
  std::vector<std::string> avuti(10);
  {
    // The jthreads join at the end of this block, so all ten results are there when they are read.
    std::vector<std::jthread> fili;
    for (int i = 0; i < 10; ++i) fili.emplace_back([&, i] { avuti[i] = t->TokenAsync(a, {}); });
  }
  for (const auto& x : avuti) EXPECT_EQ(x, "tok-nuovo");
  // Ten calls at once lead to a single refresh, and the others share its result. A refresh
  // replaces the refresh token, so parallel ones would compete with a token already exchanged.
  EXPECT_EQ(Richieste("/token/teams") - prima, 1u);
  EXPECT_EQ(b_.segreti->Leggi(a.ChiaveSegreto()), "r-nuovo");  // the rotated token kept

  // A refused refresh is not tried again until the user signs in anew.
  VelAccountTeams scaduto = a;
  // A different id means a different entry in the secret store, so this account fails without
  // touching the one refreshed above.
  scaduto.Id = std::string("scaduto123");
  b_.segreti->Salva(scaduto.ChiaveSegreto(), "r-revocato");
  Token(400, R"({"error":"invalid_grant","error_description":"revoked"})");
  EXPECT_THROW(t->TokenAsync(scaduto, {}), oauth2::OOAuth2Exception);
  // Counted after the first refusal. The second call must fail from what the engine remembers,
  // without another request to the token endpoint.
  const size_t dopo = Richieste("/token/teams");
  try {
    t->TokenAsync(scaduto, {});
    FAIL();
  } catch (const oauth2::OOAuth2Exception& e) {
    // `Spiega` turns the exception into the sentence the user reads, which says what to do and
    // keeps the cause in brackets.
    EXPECT_EQ(t->Spiega(e),
              "L'accesso a Teams è scaduto: «Accedi con Microsoft» di nuovo (Credenziali mancanti: "
              "riapri l'account nelle Impostazioni.).");
  }
  EXPECT_EQ(Richieste("/token/teams"), dopo);
}

}  // namespace
