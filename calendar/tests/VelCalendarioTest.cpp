// The calendar service on temporary roots: the default calendar, changing and deleting calendars,
// colours, and occurrences and search as the views and the search box see them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "calendar/VelCalendario.h"
#include "calendar/ical/OICal.h"
#include "core/tests/TestUtil.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

// Follows the event count through a calendar's life: creating, changing and deleting each raise
// one event. Marking a problem raises none, nor does the return of the default calendar.
TEST(VelCalendario, CalendarioPredefinitoEModifiche) {
  test::CartellaTemporanea tmp;
  const fs::path r = tmp.Percorso();
  VelCalendario cal(r);
  int cambi = 0;
  cal.Cambiato([&] { ++cambi; });
  auto v = cal.Calendari();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].Nome, "Personale");
  EXPECT_EQ(v[0].Colore, "#30C0E0");
  EXPECT_EQ(v[0].Tipo, VelTipoCalendario::Locale);
  EXPECT_TRUE(v[0].Visibile);
  EXPECT_FALSE(v[0].SoloLettura);
  // Kept now, because the list goes by name and "Lavoro" will take the first place.
  const std::string personale = v[0].Id;

  const auto lavoro = cal.CreaCalendario("Lavoro", "#112233");
  EXPECT_EQ(cambi, 1);
  // An empty optional means leave as it is, so only the visibility changes here.
  cal.Imposta(lavoro.Id, false, std::nullopt, std::nullopt);
  EXPECT_EQ(cambi, 2);
  // An unknown Id changes nothing and raises no event.
  cal.Imposta("nessuno", true, "#000000", "x");
  EXPECT_EQ(cambi, 2);
  v = cal.Calendari();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].Nome, "Lavoro");
  EXPECT_FALSE(v[0].Visibile);
  EXPECT_EQ(v[0].Colore, "#112233");

  cal.SegnaProblema(lavoro.Id, "server irraggiungibile");
  EXPECT_EQ(cal.Calendari()[0].Problema, "server irraggiungibile");
  cal.EliminaCalendario(lavoro.Id);
  // Deleting a calendar also drops the problem noted for it.
  EXPECT_FALSE(cal.Problema(lavoro.Id));
  // This deletes the last calendar; the next question for the list finds a new "Personale".
  cal.EliminaCalendario(personale);
  EXPECT_EQ(cambi, 4);
  v = cal.Calendari();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].Nome, "Personale");
  // A new service over the same root keeps what is there.
  VelCalendario di_nuovo(r);
  // Whole records are compared, Id included, so a default calendar made afresh would not pass.
  EXPECT_EQ(di_nuovo.Calendari(), v);
}

TEST(VelCalendario, ColoreValido) {
  // Spaces around the text and letter case are ignored, and results come out as six lower-case
  // digits. Three digits are doubled, so "#0Af" gives "#00aaff"; other lengths, digits outside
  // hexadecimal and names that match only in part give nothing.
  struct {
    std::optional<std::string_view> testo;
    std::optional<std::string> colore;
  } casi[] = {
      {"#FFF", "#ffffff"},          {"  Grey ", "#808080"},     {"#0Af", "#00aaff"},          {"#A1B2C3", "#a1b2c3"},
      {"Navy ", "#000080"},         {"#ffffff0", std::nullopt}, {"#ggg", std::nullopt},       {"#12345", std::nullopt},
      {"rgb(1,2,3)", std::nullopt}, {"   ", std::nullopt},      {std::nullopt, std::nullopt}, {"bluee", std::nullopt},
  };
  for (const auto& c : casi) EXPECT_EQ(VelCalendario::ColoreValido(c.testo), c.colore) << c.testo.value_or("(none)");
  EXPECT_FALSE(VelCalendario::FusoLocale().empty());
}

// Writes a series straight into the store, past the service's own saving. The body must hold whole
// components with CRLF line ends; at(0) throws if parsing finds no calendar.
void Serie(VelCalendario& cal, const std::string& id, const std::string& corpo) {
  auto c = OICal::Analizza("BEGIN:VCALENDAR\r\n" + corpo + "END:VCALENDAR\r\n").at(0);
  cal.Store.SalvaSerie(id, OCalendarStore::EventiConUid(c));
}

std::string Ev(const std::string& righe) { return "BEGIN:VEVENT\r\n" + righe + "END:VEVENT\r\n"; }

ODataOra L(int a, int m, int g) { return *ODataOra::Da(a, m, g, 0, 0, 0, 0, ODataOraTipo::Locale); }

TEST(VelCalendario, OccorrenzeDelleViste) {
  test::CartellaTemporanea tmp;
  const fs::path r = tmp.Percorso();
  VelCalendario cal(r);
  const std::string p = cal.Calendari()[0].Id;
  const std::string n = cal.CreaCalendario("Nascosto", "#445566").Id;
  cal.Imposta(n, false, std::nullopt, std::nullopt);
  Serie(cal, p, Ev("UID:1\r\nSUMMARY:Beta\r\nDTSTART:20240510T090000\r\nDTEND:20240510T100000\r\nCOLOR:blue\r\n"));
  Serie(cal, p, Ev("UID:2\r\nSUMMARY:alfa\r\nDTSTART:20240510T090000\r\nCOLOR:nonsense\r\n"));
  Serie(cal, p, Ev("UID:3\r\nDTSTART;VALUE=DATE:20240511\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\n"));
  Serie(cal, n, Ev("UID:4\r\nSUMMARY:Segreta\r\nDTSTART:20240512T090000\r\n"));
  // With true, hidden calendars are left out: two single events and two weekly ones make 4. With
  // false, further down, "Segreta" is added and makes 5.
  auto v = cal.Occorrenze(L(2024, 5, 1), L(2024, 6, 1), true);
  ASSERT_EQ(v.size(), 4u);
  // Both events start at 09:00, so the title decides, without regard to case.
  EXPECT_EQ(v[0].Titolo, "alfa");
  // A COLOR that cannot be understood falls back to the calendar's own colour.
  EXPECT_EQ(v[0].Colore, "#30C0E0");
  EXPECT_EQ(v[1].Titolo, "Beta");
  EXPECT_EQ(v[1].Colore, "#0000ff");
  EXPECT_EQ(v[1].Fine, *ODataOra::Da(2024, 5, 10, 10, 0, 0, 0, ODataOraTipo::Locale));
  EXPECT_EQ(v[2].Titolo, "(senza titolo)");
  EXPECT_TRUE(v[2].TuttoIlGiorno);
  EXPECT_TRUE(v[2].Ricorrente);
  EXPECT_EQ(v[2].Inizio, L(2024, 5, 11));
  // An all-day event without DTEND lasts one day. Fine is the midnight after it, while GiornoFine
  // is the last day that it covers, here the same as the first.
  EXPECT_EQ(v[2].Fine, L(2024, 5, 12));
  EXPECT_EQ(v[2].GiornoInizio, v[2].GiornoFine);
  EXPECT_EQ(v[3].Inizio, L(2024, 5, 18));
  EXPECT_EQ(cal.Occorrenze(L(2024, 5, 1), L(2024, 6, 1), false).size(), 5u);
  // The lookup by uid also finds events in hidden calendars.
  EXPECT_EQ(cal.CalendarioDi("4"), n);
  EXPECT_FALSE(cal.CalendarioDi("5"));
}

TEST(VelCalendario, CercaEventi) {
  test::CartellaTemporanea tmp;
  const fs::path r = tmp.Percorso();
  VelCalendario cal(r);
  const std::string p = cal.Calendari()[0].Id;
  // The events are placed relative to today, because the search result for a series depends on the
  // current date.
  const ODataOra oggi = ODataOra::Adesso().Data();
  auto data = [&](int giorni) {
    OCalTempo t;
    t.Muro = oggi.Aggiungi(ODurata::Giorni(giorni)).Aggiungi(ODurata::Ore(9));
    return t.Valore();
  };
  Serie(cal, p,
        Ev("UID:s\r\nSUMMARY:Riunione settimanale\r\nLOCATION:Sala Verdi\r\nDTSTART:" + data(-30) +
           "\r\nRRULE:FREQ=WEEKLY\r\n"));
  // Its three occurrences fall 120, 113 and 106 days ago, so this series is over.
  Serie(cal, p, Ev("UID:f\r\nSUMMARY:Riunione finita\r\nDTSTART:" + data(-120) + "\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n"));
  Serie(cal, p, Ev("UID:v\r\nSUMMARY:Riunione antica\r\nDTSTART:" + data(-5 * 365) + "\r\n"));
  Serie(cal, p,
        Ev("UID:o\r\nSUMMARY:Pranzo\r\nDTSTART:" + data(3) +
           "\r\nORGANIZER;CN=Mario Rossi:mailto:mario@example.org\r\n"));
  // All words of the query must match, in title, place or organiser, and a word matches a
  // beginning only with an asterisk. A series counts once, the one still running comes first and
  // the past ones follow from the latest back.
  struct {
    const char* query;
    std::vector<std::string> uid;
  } casi[] = {
      {"riun*", {"s", "f", "v"}},
      {"riun", {}},
      {"RIUNIONE sala", {"s"}},
      {"riunione verdi*", {"s"}},
      {"rossi pranzo", {"o"}},
      {"mario example", {"o"}},
      {"mario@example.org", {}},  // one query word; the address is words of its own
      {"   ", {}},
      {"***", {}},
  };
  for (const auto& c : casi) {
    std::vector<std::string> uid;
    for (const auto& o : cal.Cerca(c.query, 10)) uid.push_back(o.Uid);
    EXPECT_EQ(uid, c.uid) << c.query;
  }
  // Weekly from 30 days ago gives occurrences 2 days ago and 5 days ahead; only the second lies
  // within these bounds.
  auto s = cal.Cerca("settimanale", 10).at(0);
  EXPECT_GE(s.Fine, oggi);
  EXPECT_LT(s.Inizio, oggi.Aggiungi(ODurata::Giorni(8)));
  // Three events match, so the limit is what cuts the result to one.
  EXPECT_EQ(cal.Cerca("riun*", 1).size(), 1u);
}

}  // namespace
