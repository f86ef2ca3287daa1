// Microsoft 365 calendars against scripted Graph answers: full and incremental reads with the age
// of the delta link, an expired link, local changes sent with their transaction id, and refusals.
#include <gtest/gtest.h>

#include "calendar/VelCalendario.h"
#include "calendar/ical/OICal.h"
#include "calendar/remote/tests/IcsProva.h"
#include "calendar/remote/tests/TrasportoFinto.h"
#include "calendar/tests/SegretiInMemoria.h"
#include "core/tests/TestUtil.h"
#include "protocols/net/ONetException.h"

using namespace vel;
using prova::TrasportoFinto;

namespace {

const std::string kBase = "https://graph.example.test/v1.0";
const std::string kEvento = R"({"id":"e1","changeKey":"k1","subject":"Dal server",
  "start":{"dateTime":"2026-01-05T10:00:00","timeZone":"UTC"},"end":{"dateTime":"2026-01-05T11:00:00","timeZone":"UTC"}})";

std::string Giorno(int64_t ticks) {
  ODataOra d{ticks};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.Anno(), d.Mese(), d.Giorno());
  return buf;
}

class CalendarioGraph : public ::testing::Test {
 protected:
  CalendarioGraph() : cal_(tmp_.Percorso()) {
    segreti_ = std::make_shared<prova::SegretiInMemoria>();
    cal_.Segreti = segreti_;
    cal_.BaseGraph = kBase;
    cal_.GestoreHttp = [this](const net::ORichiestaHttp& q, std::stop_token t) {
      // Every full read of the window goes to one scripted address.
      net::ORichiestaHttp r = q;
      if (r.Url.find("/calendarView/delta?startDateTime=") != std::string::npos) r.Url = kBase + "/pieno";
      return f_.Gestore()(r, t);
    };
    auto c = cal_.Store.CreaCalendario("Lavoro", "#0078D4", OCalTipo::Graph, std::string("cal1"));
    c.Account = "graph-prova";
    cal_.Store.SalvaCalendario(c);
    id_ = c.Id;
    segreti_->Salva("graph-prova", "graph\nrinnovo");
    cal_.TokenInMemoria["graph-prova"] = {"accesso",
                                          ODataOra{ODataOra::AdessoUtc().Ticks + kTicksPerOra, ODataOraTipo::Utc}};
  }
  OCalCalendario Meta() { return *cal_.Store.Calendario(id_); }
  void Etag(const std::string& e) {
    auto c = Meta();
    c.Etag = e;
    cal_.Store.SalvaCalendario(c);
  }
  std::vector<std::string> Uid() {
    std::vector<std::string> v;
    for (const auto& s : cal_.Store.Serie(std::string_view(id_))) v.push_back(s.Uid);
    std::sort(v.begin(), v.end());
    return v;
  }
  void Locale(const std::string& uid) {
    auto albero = OICal::Analizza(prova::Ics(uid, "Locale"));
    cal_.Store.SalvaSerie(id_, OCalendarStore::EventiConUid(*OCalendarStore::Vcalendar(albero)));
    cal_.Pendente(id_, uid, "scrivi");
  }

  test::CartellaTemporanea tmp_;
  TrasportoFinto f_;
  std::shared_ptr<prova::SegretiInMemoria> segreti_;
  VelCalendario cal_;
  std::string id_;
};

TEST_F(CalendarioGraph, FullReadThenTheDeltaLinkWhileYoungerThan30Days) {
  const std::string oggi = Giorno(ODataOraOffset::Adesso().Ticks);
  f_.Aggiungi("GET", kBase + "/pieno", 200, "{\"value\":[" + kEvento + "],\"@odata.nextLink\":\"" + kBase + "/p2\"}");
  f_.Aggiungi("GET", kBase + "/p2", 200, "{\"value\":[],\"@odata.deltaLink\":\"" + kBase + "/dl1\"}");
  EXPECT_EQ(cal_.SincronizzaCalDavAsync({}), 1);
  EXPECT_EQ(Uid(), std::vector<std::string>{"graph-e1"});
  EXPECT_EQ(Meta().Etag, oggi + "|" + kBase + "/dl1");
  EXPECT_EQ(*Meta().Remoti->Trova("graph-e1"), (std::vector<std::string>{"e1", "k1"}));
  EXPECT_EQ(TrasportoFinto::Intestazione(f_.Richieste()[0], "Authorization"), "Bearer accesso");

  struct Caso {
    int giorni;
    bool usaLink;
  } casi[] = {{29, true}, {31, false}};
  for (const auto& c : casi) {
    const std::string vecchio = Giorno(ODataOraOffset::Adesso().Ticks - c.giorni * kTicksPerGiorno);
    Etag(vecchio + "|" + kBase + "/dl1");
    TrasportoFinto f;
    f_ = f;
    f_.Aggiungi("GET", kBase + "/dl1", 200, "{\"value\":[],\"@odata.deltaLink\":\"" + kBase + "/dl2\"}");
    f_.Aggiungi("GET", kBase + "/pieno", 200,
                "{\"value\":[" + kEvento + "],\"@odata.deltaLink\":\"" + kBase + "/dl3\"}");
    cal_.SincronizzaCalDavAsync({});
    ASSERT_EQ(f_.Richieste().size(), 1u);
    if (c.usaLink) {
      EXPECT_EQ(f_.Richieste()[0].Url, kBase + "/dl1");
      EXPECT_EQ(Meta().Etag, vecchio + "|" + kBase + "/dl2");  // the 30 days run from the full read
    } else {
      EXPECT_EQ(Meta().Etag, oggi + "|" + kBase + "/dl3");
    }
    EXPECT_EQ(Uid(), std::vector<std::string>{"graph-e1"});
  }
}

TEST_F(CalendarioGraph, ExpiredLinkReadsTheWindowAgainWithoutAProblem) {
  Etag(Giorno(ODataOraOffset::Adesso().Ticks) + "|" + kBase + "/vecchio");
  auto c = Meta();
  c.Remoti->Imposta("graph-sparito", {"sparito", ""});
  cal_.Store.SalvaCalendario(c);
  f_.Aggiungi("GET", kBase + "/vecchio", 410, R"({"error":{"code":"SyncStateNotFound","message":"x"}})");
  f_.Aggiungi("GET", kBase + "/pieno", 200, "{\"value\":[" + kEvento + "],\"@odata.deltaLink\":\"" + kBase + "/dl\"}");
  cal_.SincronizzaCalDavAsync({});
  EXPECT_EQ(cal_.Problema(id_), std::nullopt);
  EXPECT_EQ(Meta().Remoti->Trova("graph-sparito"), nullptr);  // left the window: gone after a full read
  EXPECT_EQ(Uid(), std::vector<std::string>{"graph-e1"});
}

TEST_F(CalendarioGraph, NewLocalEventIsCreatedOnceWithItsTransactionId) {
  Locale("nuovo@velmaris");
  int tentativi = 0;
  auto interno = f_.Gestore();
  cal_.GestoreHttp = [&](const net::ORichiestaHttp& q, std::stop_token t) {
    // The first POST reaches the server but its answer is lost.
    if (q.Metodo == "POST" && tentativi++ == 0) throw ONetTempoScaduto();
    net::ORichiestaHttp r = q;
    if (r.Url.find("/calendarView/delta?") != std::string::npos) r.Url = kBase + "/pieno";
    return interno(r, t);
  };
  f_.Aggiungi(
      "POST", kBase + "/me/calendars/cal1/events", 201,
      R"({"id":"n1","changeKey":"c1","subject":"Locale","start":{"dateTime":"2026-01-10T09:00:00","timeZone":"UTC"}})");
  f_.Aggiungi("GET", kBase + "/pieno", 200,
              "{\"value\":[{\"id\":\"n1\",\"changeKey\":\"c1\",\"subject\":\"Locale\",\"start\":{\"dateTime\":\"2026-"
              "01-10T09:00:00\","
              "\"timeZone\":\"UTC\"}}],\"@odata.deltaLink\":\"" +
                  kBase + "/dl\"}");
  cal_.SincronizzaCalDavAsync({});
  EXPECT_TRUE(cal_.Problema(id_));
  EXPECT_TRUE(Meta().Pendenti->Contiene("nuovo@velmaris"));
  cal_.SincronizzaCalDavAsync({});
  EXPECT_EQ(cal_.Problema(id_), std::nullopt);
  EXPECT_EQ(Uid(), std::vector<std::string>{"graph-n1"});
  EXPECT_TRUE(Meta().Pendenti->empty());
  auto r = f_.Richieste();
  ASSERT_GE(r.size(), 1u);
  EXPECT_EQ(r[0].Metodo, "POST");
  EXPECT_EQ(nlohmann::json::parse(r[0].Corpo)["transactionId"], "nuovo@velmaris");
}

TEST_F(CalendarioGraph, PendingChangeOfAnEventGoneFromTheServerIsDropped) {
  Locale("graph-e9");
  auto c = Meta();
  c.Remoti->Imposta("graph-e9", {"e9", "k"});
  cal_.Store.SalvaCalendario(c);
  f_.Aggiungi("PATCH", kBase + "/me/events/e9", 404);
  f_.Aggiungi("GET", kBase + "/pieno", 200,
              "{\"value\":[{\"id\":\"e9\",\"@removed\":{}}],\"@odata.deltaLink\":\"" + kBase + "/dl\"}");
  cal_.SincronizzaCalDavAsync({});
  EXPECT_TRUE(Meta().Pendenti->empty());
  EXPECT_EQ(Meta().Remoti->Trova("graph-e9"), nullptr);
  EXPECT_TRUE(Uid().empty());
  EXPECT_EQ(cal_.Problema(id_), std::nullopt);
}

TEST_F(CalendarioGraph, RefusalsBecomeTheCalendarsProblem) {
  struct Caso {
    std::string segreto;
    long stato;
    std::string inizio;
  } casi[] = {
      {"graph\nrinnovo", 403, "Microsoft ha rifiutato l'accesso al calendario (errore 403)"},
      {"niente marca", 401, "Il permesso di Microsoft per il calendario è scaduto"},
  };
  for (const auto& c : casi) {
    TrasportoFinto f;
    f_ = f;
    cal_.TokenInMemoria.clear();
    if (c.stato == 403)
      cal_.TokenInMemoria["graph-prova"] = {"accesso",
                                            ODataOra{ODataOra::AdessoUtc().Ticks + kTicksPerOra, ODataOraTipo::Utc}};
    segreti_->Salva("graph-prova", c.segreto);
    f_.Aggiungi("GET", kBase + "/pieno", c.stato, "");
    cal_.SincronizzaCalDavAsync({});
    auto p = cal_.Problema(id_);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->rfind(c.inizio, 0), 0u) << *p;
    if (c.stato == 401) {
      EXPECT_EQ(TrasportoFinto::Intestazione(f_.Richieste()[0], "Authorization"), "");
    }
  }
}

}  // namespace
