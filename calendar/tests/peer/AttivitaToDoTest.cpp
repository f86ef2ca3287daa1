// Microsoft To Do against the loopback stand-in (tests/peers/http/todo.py) and a scripted token
// endpoint (oauth.py): the client's paging, mapping and failures, linking with the sign-in, and the
// pass: creations, updates, deletions, a failing refresh confined to its account's lists.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "calendar/VelCalendario.h"
#include "calendar/tests/BrowserDiRitorno.h"
#include "calendar/tests/SegretiInMemoria.h"
#include "core/OFile.h"
#include "core/OLog.h"
#include "core/OTesto.h"
#include "core/OUrl.h"
#include "core/VelLog.h"
#include "core/tests/TestUtil.h"
#include "protocols/net/OHttp.h"
#include "tests/peers/HttpFinto.h"

using namespace vel;
using Json = nlohmann::json;

namespace {

class AttivitaToDo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<prova::HttpFinto>("todo:oauth"); }
  static void TearDownTestSuite() { server_.reset(); }

  AttivitaToDo() : cal_(tmp_.Percorso()) {
    segreti_ = std::make_shared<prova::SegretiInMemoria>();
    cal_.Segreti = segreti_;
    cal_.BaseGraph = server_->Url("/v1.0");
    oauth2::OOAuth2Fornitore m = oauth2::OOAuth2Fornitore::Microsoft("id-prova", "common", "login.test");
    // Replaces the token address of the provider, so code exchanges and refreshes reach the
    // scripted endpoint and not the host named above.
    m.UrlToken = server_->Url("/token/todo");
    cal_.ClientMicrosoft = m;
    http_.Cliente.TempoLimite = std::chrono::seconds(30);
    cal_.ApriBrowser = prova::BrowserDiRitorno(browser_, &pagina_);
  }
  // Destroying a thread that is still joinable ends the process, so it is joined here, before the
  // members go.
  ~AttivitaToDo() override {
    if (browser_.joinable()) browser_.join();
  }
  // Checked here and not in the constructor, since a fatal assertion in SetUp keeps the test body
  // from running.
  void SetUp() override { ASSERT_TRUE(server_->Pronto()) << server_->Log(); }

  // Scripts the token endpoint's answer: the status on the first line, the body after it. Each
  // call overwrites the one before, so set it before the step that signs in or refreshes.
  static void Token(const std::string& corpo, int stato = 200) {
    std::ofstream(server_->Cartella() + "/token-todo.txt", std::ios::binary) << stato << "\n" << corpo;
  }
  // Fills a list on the server with a JSON array of tasks. The list's id is encoded because ids
  // such as "L/3%" would otherwise break the path.
  static void Seme(const std::string& elenco, const std::string& compiti) {
    net::ORichiestaHttp r;
    r.Metodo = "POST";
    r.Url = server_->Url("/v1.0/todo/seme/" + url::Codifica(elenco));
    r.Corpo = compiti;
    ASSERT_EQ(net::OHttp::Esegui(r).Stato, 204);
  }
  // Reads a list straight from the server, page by page, until a page has no nextLink. These reads
  // enter the request log too, so a test must take its starting size after calling this, not
  // before.
  static Json Compiti(const std::string& elenco) {
    net::ORichiestaHttp r;
    r.Url = server_->Url("/v1.0/me/todo/lists/" + url::Codifica(elenco) + "/tasks?$top=100");
    r.Intestazioni = {{"Authorization", "Bearer x"}};
    Json tutti = Json::array();
    for (;;) {
      auto j = Json::parse(net::OHttp::Esegui(r).Corpo);
      for (auto& t : j["value"]) tutti.push_back(t);
      if (!j.contains("@odata.nextLink")) return tutti;
      r.Url = j["@odata.nextLink"];
    }
  }
  // Requests received since `da`, as "METHOD path".
  static std::vector<std::string> Da(size_t da) {
    std::vector<std::string> v;
    auto tutte = server_->Richieste();
    for (size_t i = da; i < tutte.size(); ++i)
      v.push_back(tutte[i]["metodo"].get<std::string>() + " " + tutte[i]["percorso"].get<std::string>());
    return v;
  }
  // A client used directly, without the calendar. Its token function gives the complete header
  // value, "Bearer" included.
  OGraphAttivita Client() {
    return OGraphAttivita(http_, server_->Url("/v1.0"),
                          [](std::stop_token) { return std::optional<std::string>("Bearer t"); });
  }
  // A To Do list linked under `chiave`, with a valid access token of the run when `conToken`.
  std::string Elenco(const std::string& url, const std::string& chiave, bool conToken) {
    VelElencoAttivita e;
    e.Nome = "elenco " + url;
    e.Tipo = VelTipoElencoAttivita::ToDo;
    e.Url = url;
    e.Account = chiave;
    // The same form that linking stores: the kind of account, a newline, the refresh token.
    segreti_->Salva(chiave, "todo\nrinnovo-" + chiave);
    // The token is good for an hour, so a pass needs no refresh. Without it the first thing the
    // account needs is a new token.
    if (conToken)
      cal_.TokenInMemoria[chiave] = {"accesso-" + chiave,
                                     ODataOra{ODataOra::AdessoUtc().Ticks + kTicksPerOra, ODataOraTipo::Utc}};
    // Held until the return, so the list is added and written in one go. The Id is not set here: a
    // new VelElencoAttivita already has one.
    std::lock_guard g(cal_.BloccoAttivita);
    cal_.Dati().Elenchi->push_back(e);
    cal_.ScriviAttivita();
    return *e.Id;
  }
  std::optional<std::string> Problema(const std::string& id) {
    for (const auto& e : cal_.ElenchiAttivita())
      if (e.Id == id) return e.Problema;
    return "<nessun elenco>";
  }

  static inline std::unique_ptr<prova::HttpFinto> server_;
  test::CartellaTemporanea tmp_;
  std::shared_ptr<prova::SegretiInMemoria> segreti_;
  // Must stay below `tmp_`: members are built in the order declared, and the constructor passes
  // that folder to the calendar.
  VelCalendario cal_;
  OCalHttp http_;
  std::thread browser_;
  std::map<std::string, std::string> pagina_;  // the sign-in page's query
};

TEST_F(AttivitaToDo, ElenchiEAttivitaPerPagine) {
  const size_t prima = server_->Richieste().size();
  auto elenchi = Client().ElenchiAsync({});
  EXPECT_EQ(elenchi, (std::vector<OToDoElenco>{{"L1", "Lavoro"}, {"L2", "L2"}, {"L/3%", "Strano"}}));
  auto richieste = server_->Richieste();
  // Three lists in two requests: the second follows the link of the first page, and must carry the
  // token as well.
  ASSERT_EQ(richieste.size(), prima + 2);
  EXPECT_EQ(richieste[prima + 1]["percorso"], "/v1.0/me/todo/lists?$skiptoken=2");
  for (size_t i = prima; i < richieste.size(); ++i)
    for (const auto& h : richieste[i]["intestazioni"]) {
      if (h[0] == "Authorization") {
        EXPECT_EQ(h[1], "Bearer t");
      }
    }

  // Each element tries one rule: known values, the same values in other capitals, a body with
  // blanks around it, a due date in a foreign zone, and a time with and without its "Z".
  Seme("pagine-5", R"([{"id":"a","title":"A","importance":"high","status":"completed"},
    {"id":"b","title":"B","importance":"High","status":"Completed","body":{"content":"  nota \n","contentType":"html"}},
    {"id":"c","importance":"low","dueDateTime":{"dateTime":"2027-01-15T00:00:00.0000000","timeZone":"Pacific Standard Time"}},
    {"id":"d","importance":"normal","lastModifiedDateTime":"2027-01-10T12:00:00.5Z"},
    {"id":"e/%","lastModifiedDateTime":"2027-01-10T12:00:00"}])");
  const size_t primaCompiti = server_->Richieste().size();
  auto v = Client().AttivitaAsync("pagine-5", {});
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(Da(primaCompiti).size(), 3u);
  EXPECT_EQ(Da(primaCompiti)[0], "GET /v1.0/me/todo/lists/pagine-5/tasks?$top=100");
  struct {
    std::string uid, titolo, note;
    int priorita;
    bool fatta;
    std::optional<ODataOra> scadenza;
  } attesi[] = {
      {"todo:a", "A", "", 1, true, std::nullopt},
      {"todo:b", "B", "nota", 0, false, std::nullopt},
      {"todo:c", "", "", 9, false, ODataOra::Da(2027, 1, 15, 0, 0, 0, 0, ODataOraTipo::Locale)},
      {"todo:d", "", "", 0, false, std::nullopt},
      {"todo:e/%", "", "", 0, false, std::nullopt},
  };
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(attesi[i].uid);
    EXPECT_EQ(v[i].Uid, attesi[i].uid);
    EXPECT_EQ(v[i].Titolo, attesi[i].titolo);
    EXPECT_EQ(v[i].Note, attesi[i].note);
    EXPECT_EQ(v[i].Priorita, attesi[i].priorita);
    EXPECT_EQ(v[i].Fatta, attesi[i].fatta);
    // Only the day of a due date counts: midnight of 15 January in Pacific time becomes midnight
    // of 15 January here, not the hour that it would be in this zone.
    EXPECT_EQ(v[i].Scadenza, attesi[i].scadenza);
    EXPECT_FALSE(v[i].FattaIl);
    EXPECT_FALSE(v[i].Mail);
  }
  EXPECT_EQ(v[3].Modificata, (ODataOraOffset{ODataOra::Da(2027, 1, 10, 12, 0, 0, 500)->Ticks, 0}));
  // A time without a zone is taken as UTC.
  EXPECT_EQ(v[4].Modificata, (ODataOraOffset{ODataOra::Da(2027, 1, 10, 12)->Ticks, 0}));
  // Garbage elements are skipped; a due date that does not read is none.
  auto spazzatura = Client().AttivitaAsync("spazzatura", {});
  ASSERT_EQ(spazzatura.size(), 1u);
  EXPECT_EQ(spazzatura[0].Uid, "todo:ok");
  EXPECT_FALSE(spazzatura[0].Scadenza);
}

TEST_F(AttivitaToDo, CorpoEIndirizzi) {
  // 1 to 4 go out as high, 6 and above as low, and 5, 0 and negatives as normal. The way back is
  // coarser: a 7 is sent as "low" and returns as 9.
  struct {
    int priorita;
    const char* importanza;
  } importanze[] = {{0, "normal"}, {-1, "normal"}, {1, "high"}, {4, "high"},
                    {5, "normal"}, {6, "low"},     {7, "low"},  {99, "low"}};
  for (const auto& c : importanze) {
    OCalAttivita a;
    a.Priorita = c.priorita;
    EXPECT_EQ(Json::parse(OGraphAttivita::Corpo(a))["importance"], c.importanza) << c.priorita;
  }
  OCalAttivita a;
  a.Titolo = "T";
  a.Note = "N";
  a.Fatta = true;
  // The 18:30 is dropped: the day goes out as midnight labelled UTC without being converted, so 15
  // January stays 15 January in every zone.
  a.Scadenza = ODataOra::Da(2027, 1, 15, 18, 30, 0, 0, ODataOraTipo::Locale);
  EXPECT_EQ(OGraphAttivita::Corpo(a),
            R"({"title":"T","body":{"content":"N","contentType":"text"},"status":"completed","importance":"normal",)"
            R"("dueDateTime":{"dateTime":"2027-01-15T00:00:00","timeZone":"UTC"}})");
  a.Scadenza.reset();
  a.Fatta = false;
  EXPECT_EQ(Json::parse(OGraphAttivita::Corpo(a))["dueDateTime"], nullptr);
  EXPECT_EQ(Json::parse(OGraphAttivita::Corpo(a))["status"], "notStarted");

  const auto c = Client();
  const std::string base = server_->Url("/v1.0/me/todo/lists/L%2F1/tasks/");
  EXPECT_EQ(c.Indirizzo("L/1", "todo:AB=c/d%"), base + "AB%3Dc%2Fd%25");
  EXPECT_EQ(c.Indirizzo("L/1", "todo:"), base);
  // Without the colon it is not the prefix, so the text is kept as an id.
  EXPECT_EQ(c.Indirizzo("L/1", "todo"), base + "todo");
}

TEST_F(AttivitaToDo, Errori) {
  const auto c = Client();
  // Deleting a task that is not there counts as done, so a deletion made elsewhere first cannot
  // block the queue.
  EXPECT_NO_THROW(c.EliminaAsync("L1", "todo:nessuno", {}));
  try {
    c.EliminaAsync("vietato", "todo:x", {});
    // Reached only if nothing was thrown.
    ADD_FAILURE();
  } catch (const OGraphException& e) {
    EXPECT_EQ(e.Stato(), 403);
    EXPECT_EQ(std::string(e.what()).rfind("To Do: 403 {\"error\"", 0), 0u) << e.what();
  }
  // The exception carries the status when there is one: "rotto" fails although the server answered
  // 200, and "altrove" has none. Each case costs one request, so a 500 is not tried again either.
  struct {
    const char* elenco;
    std::optional<int32_t> stato;
  } casi[] = {{"rotto", 200}, {"guasto", 500}, {"altrove", std::nullopt}};
  for (const auto& k : casi) {
    const size_t prima = server_->Richieste().size();
    try {
      c.AttivitaAsync(k.elenco, {});
      ADD_FAILURE() << k.elenco;
    } catch (const OGraphException& e) {
      EXPECT_EQ(e.Stato(), k.stato) << k.elenco << " " << e.what();
    }
    EXPECT_EQ(Da(prima).size(), 1u) << k.elenco;  // the other host is never asked
  }
  // An empty success body is an empty object.
  Seme("vuoto", R"([{"id":"x"}])");
  OCalAttivita a;
  a.Uid = "todo:x";
  EXPECT_NO_THROW(c.AggiornaAsync("vuoto", a, {}));
  a.Uid = "todo:nessuno";
  // Unlike a deletion, an update of a missing task is an error.
  EXPECT_THROW(c.AggiornaAsync("vuoto", a, {}), OGraphException);
}

TEST_F(AttivitaToDo, CollegamentoConLAccesso) {
  // No refresh token: nothing is stored.
  Token(R"({"access_token":"accesso-1","expires_in":3600})");
  EXPECT_EQ(cal_.CollegaToDoAsync("", {}), "Microsoft non ha concesso l'accesso permanente: riprova.");
  EXPECT_TRUE(segreti_->voci.empty());
  // offline_access is the scope that asks for a refresh token.
  EXPECT_EQ(pagina_["scope"], server_->Url("") + "/Tasks.ReadWrite offline_access");

  Seme("L1", R"([{"id":"t1","title":"Dal servizio"}])");
  Token(R"({"access_token":"accesso-1","refresh_token":"rinnovo-1","expires_in":3600})");
  EXPECT_EQ(cal_.CollegaToDoAsync(" utente@esempio.it ", {}), std::nullopt);
  ASSERT_EQ(segreti_->voci.size(), 1u);
  const auto& [chiave, segreto] = *segreti_->voci.begin();
  EXPECT_EQ(chiave.rfind("todo-", 0), 0u);
  EXPECT_EQ(chiave.size(), 5u + 32u);
  EXPECT_EQ(segreto, "todo\nrinnovo-1");
  auto elenchi = cal_.ElenchiAttivita();
  // The local list plus the three of the service. Their ids are stored raw and encoded only when
  // an address is built.
  ASSERT_EQ(elenchi.size(), 4u);
  EXPECT_EQ(elenchi[1].Url, "L1");
  EXPECT_EQ(elenchi[3].Url, "L/3%");
  // The list points to the secret by its key.
  EXPECT_EQ(elenchi[3].Account, chiave);
  auto t = cal_.Attivita(*elenchi[1].Id);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].Uid, "todo:t1");

  // A refused list read undoes the link.
  cal_.BaseGraph = server_->Url("/v1.0/me/todo/lists/vietato");
  EXPECT_NE(cal_.CollegaToDoAsync("", {}), std::nullopt);
  EXPECT_EQ(segreti_->voci.size(), 1u);
}

TEST_F(AttivitaToDo, GiroCreaAggiornaToglieEUnRinnovoCheFallisce) {
  test::CartellaTemporanea log;
  OLog::Configura(OLog::Configurazione{});
  VelLog::Avvia(log.Percorso().string() + "/velmaris.log");
  Seme("giro", "[]");
  Seme("altro", R"([{"id":"z","title":"Altrui"}])");
  // Two accounts in one pass: the first has a valid token, the second must refresh and gets the
  // scripted 400.
  const std::string giro = Elenco("giro", "todo-buono", true);
  const std::string altro = Elenco("altro", "todo-scaduto", false);
  Token(R"({"error":"invalid_grant","error_description":"revocato"})", 400);

  // No Uid is set: the service gives the id on creation, and the task here takes it over, so one
  // task remains and not two.
  VelAttivita t;
  t.Elenco = giro;
  t.Titolo = "Nuova";
  t.Priorita = 7;
  t.MailOggetto = "Dalla mail";
  cal_.SalvaAttivita(t);
  VelAttivita mia;
  mia.Elenco = "locale";
  mia.Titolo = "Mia";
  cal_.SalvaAttivita(mia);
  int cambi = 0;
  cal_.Cambiato([&] { ++cambi; });
  size_t prima = server_->Richieste().size();
  cal_.SincronizzaAttivitaAsync({});
  // One notice for the whole pass, though it covers several lists.
  EXPECT_EQ(cambi, 1);
  // The creation goes out before the list is read, so the answer already holds the new task.
  EXPECT_EQ(Da(prima).at(0), "POST /v1.0/me/todo/lists/giro/tasks");
  auto v = cal_.Attivita(giro);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].Uid.value_or("").rfind("todo:T", 0), 0u);
  // The 7 went out as "low" and came back as 9.
  EXPECT_EQ(v[0].Priorita, 9);
  // Not part of what is sent to the service, so the pass has to carry it over from the task it
  // had.
  EXPECT_EQ(v[0].MailOggetto, "Dalla mail");
  EXPECT_FALSE(v[0].DaMandare);
  EXPECT_EQ(Problema(giro), std::nullopt);
  // The other account's refresh failed: its list keeps what it had and shows the sign-in's message.
  const auto problema = Problema(altro);
  ASSERT_TRUE(problema && !problema->empty());
  EXPECT_TRUE(cal_.Attivita(altro).empty());
  EXPECT_EQ(cal_.Attivita("locale").size(), 1u);

  // The next change goes as a PATCH; a deletion as a DELETE, and it leaves the queue.
  auto cambiata = v[0];
  cambiata.Titolo = "Cambiata";
  cal_.SalvaAttivita(cambiata);
  prima = server_->Richieste().size();
  cal_.SincronizzaAttivitaAsync({});
  const std::string id = cambiata.Uid->substr(5);
  EXPECT_EQ(Da(prima).at(0), "PATCH /v1.0/me/todo/lists/giro/tasks/" + id);
  EXPECT_EQ(Compiti("giro").at(0)["title"], "Cambiata");
  cal_.TogliAttivita(*cambiata.Uid);
  // Taken again, since the check through Compiti has added its own request to the log.
  prima = server_->Richieste().size();
  cal_.SincronizzaAttivitaAsync({});
  EXPECT_EQ(Da(prima).at(0), "DELETE /v1.0/me/todo/lists/giro/tasks/" + id);
  EXPECT_TRUE(Compiti("giro").empty());
  {
    std::lock_guard g(cal_.BloccoAttivita);
    EXPECT_TRUE(cal_.Dati().DaTogliere->empty());
  }
  // Logging is ended before the file is read.
  OLog::Quit();
  const std::string testo = OFile::Leggi(log.Percorso().string() + "/velmaris.log");
  EXPECT_NE(testo.find("attivita' elenco altro: OOAuth2Exception"), std::string::npos) << testo;
}

TEST_F(AttivitaToDo, UnTokenRifiutatoSiRinnovaUnaVolta) {
  Seme("r1", R"([{"id":"a","title":"A"}])");
  const std::string id = Elenco("r1", "todo-rinnovo", true);
  // The expiry stays an hour ahead, so the calendar has no reason to refresh by itself: only the
  // refusal of the service can cause it.
  cal_.TokenInMemoria["todo-rinnovo"].first = "revocato";
  Token(R"({"access_token":"nuovo","refresh_token":"rinnovo-2","expires_in":600})");
  const size_t prima = server_->Richieste().size();
  cal_.SincronizzaAttivitaAsync({});
  EXPECT_EQ(Problema(id), std::nullopt);
  EXPECT_EQ(cal_.Attivita(id).size(), 1u);
  // The refused read, one refresh, the same read again, and nothing more.
  EXPECT_EQ(Da(prima), (std::vector<std::string>{"GET /v1.0/me/todo/lists/r1/tasks?$top=100", "POST /token/todo",
                                                 "GET /v1.0/me/todo/lists/r1/tasks?$top=100"}));
  // The rotated refresh token is kept; the new token lasts no longer than announced.
  EXPECT_EQ(segreti_->voci["todo-rinnovo"], "todo\nrinnovo-2");
  std::lock_guard g(cal_.BloccoToken);
  EXPECT_EQ(cal_.TokenInMemoria["todo-rinnovo"].first, "nuovo");
  // The expiry was set before this moment, so the current time plus the announced 600 seconds is
  // an upper bound for it.
  EXPECT_LE(cal_.TokenInMemoria["todo-rinnovo"].second.Ticks, ODataOra::AdessoUtc().Ticks + 600 * kTicksPerSecondo);
}

TEST_F(AttivitaToDo, DiecimilaAttivitaEIdConBarraEPercento) {
  std::string compiti = "[";
  // The ids t0 to t9999; with the odd one added below they make 10001.
  for (int i = 0; i < 10000; ++i) compiti += (i ? "," : "") + std::string("{\"id\":\"t") + std::to_string(i) + "\"}";
  compiti += R"(,{"id":"x/y%z","title":"Strana"}])";
  Seme("grande", compiti);
  const std::string grande = Elenco("grande", "todo-grande", true);
  VelAttivita mia;
  mia.Elenco = "locale";
  mia.Titolo = "Mia";
  cal_.SalvaAttivita(mia);
  cal_.SincronizzaAttivitaAsync({});
  EXPECT_EQ(cal_.Attivita(grande).size(), 10001u);
  EXPECT_EQ(Problema(grande), std::nullopt);
  VelAttivita strana;
  for (const auto& t : cal_.Attivita(grande))
    if (t.Uid == "todo:x/y%z") strana = t;
  // Stops here if the task was not found, as `strana` would then be an empty task and the save
  // below would mean something else.
  ASSERT_EQ(strana.Titolo, "Strana");
  strana.Titolo = "Cambiata";
  cal_.SalvaAttivita(strana);
  const size_t prima = server_->Richieste().size();
  cal_.SincronizzaAttivitaAsync({});
  // The slash and the percent sign are encoded, so x/y%z stays one segment. The change goes out
  // before the long list is read again.
  EXPECT_EQ(Da(prima).at(0), "PATCH /v1.0/me/todo/lists/grande/tasks/x%2Fy%25z");
  EXPECT_EQ(Compiti("grande").back()["title"], "Cambiata");
  EXPECT_EQ(cal_.Attivita("locale").size(), 1u);
  // The same count as before: the update neither doubled the task nor lost others.
  EXPECT_EQ(cal_.Attivita(grande).size(), 10001u);
}

}  // namespace
