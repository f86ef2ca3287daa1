// The Graph calendar client against scripted answers in the documented shapes: listing and paging,
// delta pages, the mappings both ways, recurrence patterns and errors.
#include <gtest/gtest.h>

#include "calendar/remote/OGraphCalendari.h"
#include "calendar/remote/tests/TrasportoFinto.h"

namespace vel {
namespace {

using prova::TrasportoFinto;
using Json = OGraphCalendari::Json;

// Checks OGraphCalendari along two routes. The listing, delta and error tests load a
// TrasportoFinto with answers, give its Http() to a client, then check the returned values and the
// requests that were recorded. The mapping tests need no transport and call the static Evento and
// Corpo directly. Scripts are looked up by method and exact address, so each scripted URL also
// pins the path, query order and escaping the client must produce: a differing request gets a 404.
const std::string kBase = "https://graph.example.test/v1.0";

// Fine stays unset, so an end seen in a body was worked out by the client. inizio must be text
// that OCalTempo::Analizza accepts, because the result is dereferenced at once.
OCalEvento Evento(const std::string& inizio, std::optional<std::string> tzid = std::nullopt,
                  std::optional<std::string> regola = std::nullopt) {
  OCalEvento e;
  e.Uid = "locale@velmaris";
  e.Titolo = "Riunione";
  e.Inizio = *OCalTempo::Analizza(inizio, tzid);
  if (regola) e.Regola = ORecurrenceRule::Analizza(*regola);
  return e;
}

// Parses the body text back so that tests can compare by key. With ricorrenza false the body
// leaves out both the recurrence and the transactionId.
Json Corpo(const OCalEvento& e, bool ricorrenza = true) { return Json::parse(OGraphCalendari::Corpo(e, ricorrenza)); }

TEST(GraphCalendari, ListingFollowsPagesAndReadsColourAndRights) {
  TrasportoFinto f;
  const std::string primo = kBase + "/me/calendars?$select=id,name,hexColor,canEdit&$top=100";
  f.Aggiungi("GET", primo, 200,
             R"({"value":[{"id":"a","name":"A","hexColor":"#aabbcc","canEdit":false},{"id":"b","hexColor":"auto"},
                 {"id":"c","name":"C","hexColor":"#aabbccdd","canEdit":true},{"name":"senza id"}],
                 "@odata.nextLink":")" +
                 kBase + R"(/pagina2"})");
  f.Aggiungi("GET", kBase + "/pagina2", 200, R"({"value":[{"id":"d","name":"D"}]})");
  auto http = f.Http();
  OGraphCalendari g(http, kBase, [](std::stop_token) { return std::optional<std::string>("Bearer t"); });
  auto v = g.CalendariAsync({});
  // Five entries arrive over two pages; the one without an id is dropped, which leaves a, b, c and
  // d in page order.
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0], (OGraphCalendario{"a", "A", "#aabbcc", false}));
  // Fallbacks for missing fields: the id stands in for the name, a colour that is not a hex value
  // becomes none, and an absent canEdit counts as writable.
  EXPECT_EQ(v[1], (OGraphCalendario{"b", "b", std::nullopt, true}));
  EXPECT_EQ(v[2].Colore, std::nullopt);
  EXPECT_EQ(v[3].Nome, "D");
  for (const auto& q : f.Richieste()) EXPECT_EQ(TrasportoFinto::Intestazione(q, "Authorization"), "Bearer t");
}

TEST(GraphCalendari, LinksOffTheServiceAreRefusedAndRepeatedLinksEndPaging) {
  TrasportoFinto f;
  const std::string primo = kBase + "/me/calendars?$select=id,name,hexColor,canEdit&$top=100";
  f.Aggiungi("GET", primo, 200, R"({"value":[],"@odata.nextLink":"https://evil.test/steal"})");
  auto http = f.Http();
  OGraphCalendari g(http, kBase, [](std::stop_token) { return std::optional<std::string>("Bearer t"); });
  EXPECT_THROW(g.CalendariAsync({}), OGraphException);
  // One recorded request means the foreign link was refused before anything went to it, the
  // Authorization header included.
  EXPECT_EQ(f.Richieste().size(), 1u);

  // Two pages that point at each other: x leads to y and y back to x. The transport repeats its
  // last answer for ever, so only the client's own check for repeated links ends the loop, after
  // two requests. Neither page carries a delta link, hence none is returned.
  TrasportoFinto giro;
  giro.Aggiungi(
      "GET", kBase + "/delta?x", 200,
      R"({"value":[{"id":"e1","@removed":{"reason":"deleted"}}],"@odata.nextLink":")" + kBase + R"(/delta?y"})");
  giro.Aggiungi("GET", kBase + "/delta?y", 200, R"({"value":[],"@odata.nextLink":")" + kBase + R"(/delta?x"})");
  auto http2 = giro.Http();
  OGraphCalendari g2(http2, kBase);
  auto d = g2.DeltaAsync("c", {}, {}, kBase + "/delta?x", {});
  EXPECT_EQ(d.Rimossi, std::vector<std::string>{"e1"});
  EXPECT_EQ(d.DeltaLink, std::nullopt);
  EXPECT_EQ(giro.Richieste().size(), 2u);
}

TEST(GraphCalendari, DeltaReadsPagesRemovalsAndTheDeltaLink) {
  TrasportoFinto f;
  // Midnight at an offset of 60 minutes, so the UTC text in the address falls an hour earlier: 1
  // January 00:00 becomes 31 December 23:00.
  auto da = ODataOraOffset{ODataOra::Da(2026, 1, 1)->Ticks, 60};
  auto a = ODataOraOffset{ODataOra::Da(2026, 2, 1)->Ticks, 60};
  const std::string primo = kBase +
                            "/me/calendars/c%2F1/calendarView/delta?startDateTime=2025-12-31T23%3A00%3A00Z"
                            "&endDateTime=2026-01-31T23%3A00%3A00Z";
  f.Aggiungi(
      "GET", primo, 200,
      R"({"value":[{"id":"e1","subject":"Uno","start":{"dateTime":"2026-01-05T10:00:00.0000000","timeZone":"UTC"}},
                 {"id":"e2","@removed":{"reason":"deleted"}},{"id":"e3"}],"@odata.nextLink":")" +
          kBase + R"(/p2"})");
  f.Aggiungi("GET", kBase + "/p2", 200, R"({"value":[],"@odata.deltaLink":")" + kBase + R"(/dl"})");
  auto http = f.Http();
  OGraphCalendari g(http, kBase);
  auto d = g.DeltaAsync("c/1", da, a, std::nullopt, {});
  // e2 is a removal, and e3 has neither a start nor a removal mark, so it is skipped without
  // failing the page.
  ASSERT_EQ(d.Eventi.size(), 1u);
  EXPECT_EQ(d.Eventi[0].Evento.Uid, "graph-e1");
  EXPECT_EQ(d.Rimossi, std::vector<std::string>{"e2"});
  EXPECT_EQ(d.DeltaLink, kBase + "/dl");
  EXPECT_EQ(TrasportoFinto::Intestazione(f.Richieste()[0], "Prefer"),
            "outlook.body-content-type=\"text\", odata.maxpagesize=200");
}

TEST(GraphCalendari, EventMapping) {
  auto tutto = OGraphCalendari::Evento(Json::parse(
      R"({"id":"x","isAllDay":true,"start":{"dateTime":"2026-03-10T00:00:00.0000000","timeZone":"UTC"},
          "end":{"dateTime":"2026-03-11T00:00:00.0000000","timeZone":"UTC"},"changeKey":"ck","seriesMasterId":"s",
          "body":{"content":"  testo \n"},"location":{"displayName":"Sala"},"showAs":"tentative",
          "isReminderOn":true,"reminderMinutesBeforeStart":15,
          "organizer":{"emailAddress":{"name":"Org","address":"o@x.test"}},
          "attendees":[{"emailAddress":{"address":"a@x.test"},"status":{"response":"accepted"}},
                       {"emailAddress":{"address":"b@x.test"},"status":{"response":"tentativelyAccepted"}},
                       {"emailAddress":{"address":"c@x.test"},"status":{"response":"none"}},
                       {"emailAddress":{"address":"d@x.test"},"status":{"response":"strano"}},{"senza":1}]})"));
  ASSERT_TRUE(tutto);
  const auto& e = tutto->Evento;
  EXPECT_TRUE(e.Inizio.SoloData);
  EXPECT_EQ(e.Inizio.Valore(), "20260310");
  EXPECT_EQ(e.Fine->Valore(), "20260311");
  EXPECT_EQ(tutto->ChangeKey, "ck");
  EXPECT_EQ(tutto->SerieId, "s");
  EXPECT_EQ(e.Descrizione, "testo");
  EXPECT_EQ(e.Luogo, "Sala");
  EXPECT_EQ(e.Stato, "TENTATIVE");
  EXPECT_EQ(e.Organizzatore->Email, "o@x.test");
  ASSERT_EQ(e.Partecipanti.size(), 4u);
  EXPECT_EQ(e.Partecipanti[0].Partecipazione, "ACCEPTED");
  EXPECT_EQ(e.Partecipanti[1].Partecipazione, "TENTATIVE");
  EXPECT_EQ(e.Partecipanti[2].Partecipazione, "NEEDS-ACTION");
  // An unknown response keeps the attendee but sets no participation, unlike "none", which maps to
  // NEEDS-ACTION.
  EXPECT_EQ(e.Partecipanti[3].Partecipazione, std::nullopt);
  EXPECT_EQ(e.Avvisi, std::vector<ODurata>{ODurata::Minuti(15)});

  struct Caso {
    const char* fuso;
    const char* utc;
  } casi[] = {{"W. Europe Standard Time", "20260705T080000Z"},  // summer: two hours ahead
              {"Europe/Rome", "20260705T080000Z"},
              {"Pacific Standard Time", "20260705T170000Z"},
              {"Nessun Fuso Conosciuto", "20260705T100000Z"},
              {"tzone://Microsoft/Utc", "20260705T100000Z"}};
  // The same wall clock, 10:00 on 5 July, is read in each zone: Rome's two summer hours give
  // 08:00Z, Pacific's minus seven gives 17:00Z. Windows and IANA names both work, and an unknown
  // zone falls back to UTC instead of losing the event.
  for (const auto& c : casi) {
    Json j = Json::parse(R"({"id":"y","start":{"dateTime":"2026-07-05T10:00:00"}})");
    j["start"]["timeZone"] = c.fuso;
    auto ev = OGraphCalendari::Evento(j);
    ASSERT_TRUE(ev) << c.fuso;
    EXPECT_EQ(ev->Evento.Inizio.Valore(), c.utc) << c.fuso;
    EXPECT_EQ(ev->Evento.Fine, std::nullopt);
  }
  EXPECT_FALSE(OGraphCalendari::Evento(Json::parse(R"({"id":"z","start":{"dateTime":"domani"}})")));
  EXPECT_FALSE(OGraphCalendari::Evento(Json::parse(R"({"start":{"dateTime":"2026-07-05T10:00:00"}})")));
}

TEST(GraphCalendari, BodyMapping) {
  auto giorno = Corpo(Evento("20260310"));
  EXPECT_EQ(giorno["isAllDay"], true);
  EXPECT_EQ(giorno["start"]["dateTime"], "2026-03-10T00:00:00");
  // Without a Fine an all-day event ends on the next day, and a timed one, below, an hour after
  // its start.
  EXPECT_EQ(giorno["end"]["dateTime"], "2026-03-11T00:00:00");
  EXPECT_EQ(giorno["transactionId"], "locale@velmaris");

  auto ora = Evento("20260310T090000Z");
  // 90 seconds is one and a half minutes; the body carries 2, so the fraction is not cut off to 1.
  ora.Avvisi = {ODurata::Secondi(90)};
  auto j = Corpo(ora, false);
  EXPECT_EQ(j["start"], (Json{{"dateTime", "2026-03-10T09:00:00"}, {"timeZone", "UTC"}}));
  EXPECT_EQ(j["end"]["dateTime"], "2026-03-10T10:00:00");
  EXPECT_EQ(j["reminderMinutesBeforeStart"], 2);  // whole minutes
  EXPECT_FALSE(j.contains("transactionId"));
  // Pins the order in which the keys are written. This works only because Json keeps insertion
  // order; a map sorted by key would put body first.
  std::vector<std::string> ordine;
  for (auto it = j.begin(); it != j.end(); ++it) ordine.push_back(it.key());
  EXPECT_EQ(ordine, (std::vector<std::string>{"subject", "body", "location", "isAllDay", "start", "end", "isReminderOn",
                                              "reminderMinutesBeforeStart"}));

  // A weekly series in its own zone: the wall clock and the zone's Windows name.
  auto settimanale = Corpo(Evento("20260310T090000", "Europe/Rome", "FREQ=WEEKLY;INTERVAL=0;BYDAY=2MO,FR;COUNT=5"));
  EXPECT_EQ(settimanale["start"], (Json{{"dateTime", "2026-03-10T09:00:00"}, {"timeZone", "W. Europe Standard Time"}}));
  EXPECT_EQ(settimanale["end"]["dateTime"], "2026-03-10T10:00:00");
  // The rule is normalised on the way out: INTERVAL=0 becomes 1, the ordinal in 2MO is dropped,
  // COUNT=5 becomes a numbered range, and Monday starts the week when no WKST is given. startDate
  // stays 10 March, a Tuesday, though the pattern names only Monday and Friday.
  EXPECT_EQ(settimanale["recurrence"],
            Json::parse(R"({"pattern":{"type":"weekly","interval":1,"daysOfWeek":["monday","friday"],
                            "firstDayOfWeek":"monday"},"range":{"startDate":"2026-03-10","type":"numbered",
                            "numberOfOccurrences":5}})"));

  // The end date is the UNTIL's day in the series' own zone.
  struct {
    const char* tzid;
    const char* until;
    const char* data;
  } fini[] = {
      {"America/New_York", "20260331T035959Z", "2026-03-30"},  // 23:59:59 on the 30th there
      {"Europe/Rome", "20260330T215959Z", "2026-03-30"},
      {"Asia/Tokyo", "20260330T150000Z", "2026-03-31"},
  };
  // Taking the date straight from the UTC text would give the 31st for New York and the 30th for
  // Tokyo, both a day off. Rome is already on summer time, so 21:59:59Z is 23:59:59 on the 30th;
  // in Tokyo 15:00Z plus nine hours is midnight on the 31st.
  for (const auto& f : fini) {
    auto r =
        Corpo(Evento("20260310T090000", f.tzid, "FREQ=DAILY;UNTIL=" + std::string(f.until)))["recurrence"]["range"];
    EXPECT_EQ(r["type"], "endDate") << f.tzid;
    EXPECT_EQ(r["endDate"], f.data) << f.tzid;
  }

  struct Caso {
    const char* regola;
    const char* tipo;  // "" when Graph cannot express it
  } casi[] = {
      {"FREQ=DAILY;UNTIL=20260401T000000Z", "daily"},
      {"FREQ=MONTHLY", "absoluteMonthly"},
      {"FREQ=MONTHLY;BYMONTHDAY=10", "absoluteMonthly"},
      {"FREQ=MONTHLY;BYDAY=2TU", "relativeMonthly"},
      {"FREQ=MONTHLY;BYDAY=-1FR", "relativeMonthly"},
      {"FREQ=YEARLY", "absoluteYearly"},
      {"FREQ=YEARLY;BYMONTH=3;BYDAY=2TU", "relativeYearly"},
      {"FREQ=MONTHLY;BYDAY=MO,TU;BYSETPOS=1", ""},
      {"FREQ=MONTHLY;BYMONTHDAY=1,15", ""},
      {"FREQ=YEARLY;BYYEARDAY=100", ""},
      {"FREQ=HOURLY", ""},
  };
  for (const auto& c : casi) {
    auto e = Evento("20260310T090000Z", std::nullopt, std::string(c.regola));
    if (*c.tipo) {
      EXPECT_EQ(Corpo(e)["recurrence"]["pattern"]["type"], c.tipo) << c.regola;
    } else {
      // A rule that cannot be expressed must throw, since a body without it would silently turn
      // the series into a single event. With the recurrence left out on request, the same event
      // still maps.
      EXPECT_THROW(Corpo(e), OGraphException) << c.regola;
      EXPECT_FALSE(Corpo(e, false).contains("recurrence"));
    }
  }
  EXPECT_EQ(Corpo(Evento("20260310T090000Z", std::nullopt,
                         std::string("FREQ=MONTHLY;BYDAY=2TU")))["recurrence"]["pattern"]["index"],
            "second");
}

TEST(GraphCalendari, ErrorsAndEmptyBodies) {
  TrasportoFinto f;
  f.Aggiungi("PATCH", kBase + "/me/events/e1", 429, R"({"error":{"code":"TooMany","message":"piano"}})");
  f.Aggiungi("PATCH", kBase + "/me/events/e2", 200, "");
  f.Aggiungi("PATCH", kBase + "/me/events/e3", 200, "<html>");
  f.Aggiungi("DELETE", kBase + "/me/events/e1", 404);
  f.Aggiungi("DELETE", kBase + "/me/events/e2", 500);
  auto http = f.Http();
  OGraphCalendari g(http, kBase);
  auto e = Evento("20260310T090000Z");
  try {
    g.AggiornaAsync("e1", e, {});
    FAIL();
  } catch (const OGraphException& x) {
    EXPECT_STREQ(x.what(), "PATCH 429: TooMany piano");
    EXPECT_EQ(x.Stato(), 429);
  }
  EXPECT_NO_THROW(g.AggiornaAsync("e2", e, {}));
  try {
    g.AggiornaAsync("e3", e, {});
    FAIL();
  } catch (const OGraphException& x) {
    EXPECT_EQ(std::string(x.what()).rfind("risposta di Graph non leggibile: ", 0), 0u);
    // No status here: the 200 itself was a success, and it was the body that could not be read.
    EXPECT_EQ(x.Stato(), std::nullopt);
  }
  // A 404 on delete means the event is already gone, which is the wanted result; a 500 still
  // throws.
  EXPECT_NO_THROW(g.EliminaAsync("e1", {}));
  EXPECT_THROW(g.EliminaAsync("e2", {}), OGraphException);
  EXPECT_EQ(f.Conta("PATCH"), 3u);  // no retry
}

}  // namespace
}  // namespace vel
