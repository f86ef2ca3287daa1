// A Microsoft 365 calendar against the loopback Graph stand-in (tests/peers/http/calendari.py): a
// weekly series made here goes up once with its transaction id, comes back as its occurrences
// through paged full reads, and follows the server's changes and deletion through the delta link.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "calendar/VelCalendario.h"
#include "calendar/tests/BrowserDiRitorno.h"
#include "calendar/tests/SegretiInMemoria.h"
#include "core/tests/TestUtil.h"
#include "protocols/net/OHttp.h"
#include "tests/peers/HttpFinto.h"

using namespace vel;
using Json = nlohmann::json;

namespace {

class CalendarioGraphPeer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<prova::HttpFinto>("calendari:oauth"); }
  static void TearDownTestSuite() { server_.reset(); }

  CalendarioGraphPeer() : cal_(tmp_.Percorso()) {
    segreti_ = std::make_shared<prova::SegretiInMemoria>();
    cal_.Segreti = segreti_;
    cal_.BaseGraph = server_->Url("/v1.0");
    auto c = cal_.Store.CreaCalendario("Lavoro", "#0078D4", OCalTipo::Graph, std::string("cal1"));
    c.Account = "graph-prova";
    cal_.Store.SalvaCalendario(c);
    id_ = c.Id;
    segreti_->Salva("graph-prova", "graph\nrinnovo");
    cal_.TokenInMemoria["graph-prova"] = {"accesso",
                                          ODataOra{ODataOra::AdessoUtc().Ticks + kTicksPerOra, ODataOraTipo::Utc}};
    oauth2::OOAuth2Fornitore m = oauth2::OOAuth2Fornitore::Microsoft("id-prova", "common", "login.test");
    m.UrlToken = server_->Url("/token/cal");
    cal_.ClientMicrosoft = m;
    cal_.ApriBrowser = prova::BrowserDiRitorno(browser_, &pagina_);
  }
  ~CalendarioGraphPeer() override {
    if (browser_.joinable()) browser_.join();
  }
  static void Token(const std::string& corpo) {
    std::ofstream(server_->Cartella() + "/token-cal.txt", std::ios::binary) << "200\n" << corpo;
  }
  void SetUp() override { ASSERT_TRUE(server_->Pronto()) << server_->Log(); }

  // "title@local start" of the calendar's occurrences over the next `giorni` days, in order.
  std::vector<std::string> Occorrenze(ODataOra da, int giorni) {
    std::vector<std::string> v;
    for (const auto& o : cal_.Occorrenze(da, da.Aggiungi(ODurata::Giorni(giorni)), true))
      v.push_back(o.Titolo + "@" + o.Inizio.Iso());
    return v;
  }
  std::vector<Json> Da(size_t da) {
    auto tutte = server_->Richieste();
    return {tutte.begin() + std::ptrdiff_t(std::min(da, tutte.size())), tutte.end()};
  }
  static net::ORispostaHttp Invia(const std::string& metodo, const std::string& percorso, const std::string& corpo) {
    net::ORichiestaHttp r;
    r.Metodo = metodo;
    r.Url = server_->Url(percorso);
    r.Corpo = corpo;
    r.Intestazioni = {{"Authorization", "Bearer x"}, {"Content-Type", "application/json"}};
    return net::OHttp::Esegui(r);
  }

  static inline std::unique_ptr<prova::HttpFinto> server_;
  test::CartellaTemporanea tmp_;
  std::shared_ptr<prova::SegretiInMemoria> segreti_;
  VelCalendario cal_;
  std::string id_;
  std::thread browser_;
  std::map<std::string, std::string> pagina_;  // the sign-in page's query
};

TEST_F(CalendarioGraphPeer, WeeklySeriesRoundTripThroughTheDelta) {
  // Four weekly occurrences at 10:00 local, the first a week from today.
  const ODataOra oggi = ODataOra{ODataOraOffset::Adesso().Ticks, ODataOraTipo::Locale}.Data();
  const ODataOra inizio{oggi.Ticks + 7 * kTicksPerGiorno + 10 * kTicksPerOra, ODataOraTipo::Locale};
  auto m = cal_.Nuovo(id_, inizio, std::nullopt, false);
  m.Titolo = "Corso";
  m.Ripetizione = VelRipetizione::OgniSettimana;
  m.FineRipetizione = inizio.Aggiungi(ODurata::Giorni(21)).Data();
  const std::string uid = cal_.Salva(m, VelAmbito::Tutte);
  std::vector<std::string> attese;
  for (int k = 0; k < 4; ++k) attese.push_back("Corso@" + inizio.Aggiungi(ODurata::Giorni(7 * k)).Iso());

  size_t primo = server_->Richieste().size();
  cal_.SincronizzaCalDavAsync({});
  auto richieste = Da(primo);
  std::vector<Json> post;
  for (const auto& r : richieste)
    if (r["metodo"] == "POST") post.push_back(r);
  ASSERT_EQ(post.size(), 1u);
  const Json corpo = Json::parse(post[0]["corpo"].get<std::string>());
  EXPECT_EQ(corpo["transactionId"], uid);
  EXPECT_EQ(corpo["recurrence"]["pattern"]["type"], "weekly");
  EXPECT_EQ(corpo["recurrence"]["range"]["type"], "endDate");
  // The full read came in pages of two and ended on a delta link.
  EXPECT_EQ(std::count_if(richieste.begin(), richieste.end(),
                          [](const Json& r) {
                            return r["percorso"].get<std::string>().find("/calendarView/delta") != std::string::npos;
                          }),
            2);
  EXPECT_EQ(cal_.Problema(id_), std::nullopt);
  EXPECT_EQ(Occorrenze(oggi, 40), attese);
  EXPECT_FALSE(cal_.Store.Serie(id_, uid));  // the local series gave way to the server's occurrences

  // The same creation again (an answer lost on the way) gives back the same event, not a second one.
  auto ripetuto = Invia("POST", "/v1.0/me/calendars/cal1/events", post[0]["corpo"].get<std::string>());
  ASSERT_EQ(ripetuto.Stato, 201);
  EXPECT_EQ(Json::parse(ripetuto.Corpo)["id"], "E1");

  // Another client retitles the series: the next pass reads only the delta.
  ASSERT_EQ(Invia("PATCH", "/v1.0/me/events/E1", R"({"subject":"Corso avanzato"})").Stato, 200);
  primo = server_->Richieste().size();
  cal_.SincronizzaCalDavAsync({});
  richieste = Da(primo);
  ASSERT_EQ(richieste.size(), 1u);
  EXPECT_NE(richieste[0]["percorso"].get<std::string>().find("$deltatoken="), std::string::npos);
  for (auto& a : attese) a.replace(0, 5, "Corso avanzato");
  EXPECT_EQ(Occorrenze(oggi, 40), attese);

  // Deleted on the server: every occurrence goes through "@removed".
  ASSERT_EQ(Invia("DELETE", "/v1.0/me/events/E1", "").Stato, 204);
  cal_.SincronizzaCalDavAsync({});
  EXPECT_TRUE(Occorrenze(oggi, 40).empty());
  EXPECT_TRUE(cal_.Store.Serie(std::string_view(id_)).empty());
  EXPECT_EQ(cal_.Problema(id_), std::nullopt);
}

TEST_F(CalendarioGraphPeer, LinkingThroughTheBrowserSignIn) {
  // No refresh token: nothing is linked and nothing kept.
  Token(R"({"access_token":"a0","expires_in":3600})");
  EXPECT_EQ(cal_.CollegaMicrosoftAsync("", {}), "Microsoft non ha concesso l'accesso permanente: riprova.");
  EXPECT_EQ(pagina_["scope"], server_->Url("") + "/Calendars.ReadWrite offline_access");
  EXPECT_EQ(cal_.Calendari().size(), 2u);  // the default one and the fixture's

  Token(R"({"access_token":"a1","refresh_token":"r1","expires_in":3600})");
  EXPECT_EQ(cal_.CollegaMicrosoftAsync("utente@esempio.it", {}), std::nullopt);
  EXPECT_EQ(pagina_["login_hint"], "utente@esempio.it");
  std::map<std::string, OCalCalendario> nuovi;
  for (const auto& v : cal_.Calendari())
    if (v.Id != id_ && cal_.Store.Calendario(v.Id)->Tipo == OCalTipo::Graph)
      nuovi[v.Nome] = *cal_.Store.Calendario(v.Id);
  ASSERT_EQ(nuovi.size(), 2u);
  const auto& scrivibile = nuovi.at("Calendario");
  const auto& compleanni = nuovi.at("Compleanni");
  EXPECT_EQ(scrivibile.Url, "cal1");
  EXPECT_FALSE(scrivibile.SoloLettura);
  EXPECT_EQ(compleanni.Url, "cal2");
  EXPECT_TRUE(compleanni.SoloLettura);
  // One account for both, its refresh token in the secret store and nowhere in the ".ocal".
  ASSERT_TRUE(scrivibile.Account);
  EXPECT_EQ(compleanni.Account, scrivibile.Account);
  EXPECT_EQ(segreti_->Leggi(*scrivibile.Account), "graph\nr1");
  for (const auto& c : {scrivibile, compleanni}) EXPECT_EQ(cal_.Problema(c.Id), std::nullopt);
  // The calendar requests after the sign-in carried the new access token.
  bool conToken = false;
  for (const auto& r : server_->Richieste())
    if (r["percorso"] == "/v1.0/me/calendars?$select=id,name,hexColor,canEdit&$top=100")
      for (const auto& h : r["intestazioni"])
        if (h[0] == "Authorization") conToken = conToken || h[1] == "Bearer a1";
  EXPECT_TRUE(conToken);
}

}  // namespace
