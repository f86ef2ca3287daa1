// Tasks read from VTODO components and written back: the fields, due dates of every form, zoned
// times, text escapes, and what a write into another client's VTODO must keep.
#include <gtest/gtest.h>

#include <string>

#include "calendar/ical/OCalAttivita.h"
#include "calendar/ical/OCalFusi.h"
#include "calendar/ical/OCalTempo.h"
#include "calendar/ical/OICal.h"
#include "calendar/ical/tests/TestoAperto.h"

using namespace vel;

namespace {

std::string Cal(const std::string& dentro) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + dentro + "END:VCALENDAR\r\n";
}

OCalAttivita Una(const std::string& righe) {
  auto v = OCalAttivita::Analizza(Cal("BEGIN:VTODO\r\n" + righe + "END:VTODO\r\n"));
  EXPECT_EQ(v.size(), 1u);
  return v.empty() ? OCalAttivita{} : v[0];
}

using prova::Aperto;

bool Ha(const std::string& testo, const std::string& riga) {
  return Aperto(testo).find("\r\n" + riga + "\r\n") != std::string::npos;
}

ODataOra Locale(int a, int m, int g, int h = 0, int min = 0) {
  return *ODataOra::Da(a, m, g, h, min, 0, 0, ODataOraTipo::Locale);
}

// The local time of a UTC wall clock.
ODataOra DaUtc(int a, int m, int g, int h, int min) {
  OCalTempo t;
  t.Utc = true;
  t.Muro = *ODataOra::Da(a, m, g, h, min);
  return t.Assoluto(nullptr).Locale();
}

const char* kNewYork =
    "BEGIN:VTIMEZONE\r\nTZID:Ufficio\r\nBEGIN:STANDARD\r\nDTSTART:19701101T020000\r\nTZOFFSETFROM:-0400\r\n"
    "TZOFFSETTO:-0500\r\nRRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\n"
    "DTSTART:19700308T020000\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\n"
    "END:DAYLIGHT\r\nEND:VTIMEZONE\r\n";

TEST(CalAttivita, Lettura) {
  struct {
    const char* nome;
    std::string righe;
    std::function<void(const OCalAttivita&)> atteso;
  } casi[] = {
      {"completed in minuscolo", "UID:a\r\nSTATUS:completed\r\n", [](auto& a) { EXPECT_TRUE(a.Fatta); }},
      {"NEEDS-ACTION con COMPLETED", "UID:a\r\nSTATUS:NEEDS-ACTION\r\nCOMPLETED:20261201T100000Z\r\n",
       [](auto& a) {
         EXPECT_TRUE(a.Fatta);
         EXPECT_EQ(a.FattaIl->UtcTicks(), ODataOra::Da(2026, 12, 1, 10)->Ticks);
       }},
      {"IN-PROCESS e PERCENT-COMPLETE non contano", "UID:a\r\nSTATUS:IN-PROCESS\r\nPERCENT-COMPLETE:100\r\n",
       [](auto& a) { EXPECT_FALSE(a.Fatta); }},
      {"priorita 5", "UID:a\r\nPRIORITY:5\r\n", [](auto& a) { EXPECT_EQ(a.Priorita, 5); }},
      {"priorita +5", "UID:a\r\nPRIORITY:+5\r\n", [](auto& a) { EXPECT_EQ(a.Priorita, 0); }},
      {"priorita -1", "UID:a\r\nPRIORITY:-1\r\n", [](auto& a) { EXPECT_EQ(a.Priorita, 0); }},
      {"priorita x", "UID:a\r\nPRIORITY:x\r\n", [](auto& a) { EXPECT_EQ(a.Priorita, 0); }},
      {"priorita con spazio", "UID:a\r\nPRIORITY: 5\r\n", [](auto& a) { EXPECT_EQ(a.Priorita, 0); }},
      {"priorita 99 non ridotta", "UID:a\r\nPRIORITY:99\r\n", [](auto& a) { EXPECT_EQ(a.Priorita, 99); }},
      {"priorita oltre 32 bit", "UID:a\r\nPRIORITY:99999999999\r\n", [](auto& a) { EXPECT_EQ(a.Priorita, 0); }},
      {"DUE come DATE", "UID:a\r\nDUE;VALUE=DATE:20270115\r\n",
       [](auto& a) {
         EXPECT_TRUE(a.SoloData);
         EXPECT_EQ(a.Scadenza, Locale(2027, 1, 15));
       }},
      {"DUE in UTC", "UID:a\r\nDUE:20270115T083000Z\r\n",
       [](auto& a) {
         EXPECT_FALSE(a.SoloData);
         EXPECT_EQ(a.Scadenza, DaUtc(2027, 1, 15, 8, 30));
       }},
      {"DUE senza Z e senza TZID: ora locale", "UID:a\r\nDUE:20270115T090000\r\n",
       [](auto& a) { EXPECT_EQ(a.Scadenza, Locale(2027, 1, 15, 9)); }},
      {"DUE con TZID di sistema", "UID:a\r\nDUE;TZID=America/New_York:20270115T090000\r\n",
       [](auto& a) { EXPECT_EQ(a.Scadenza, DaUtc(2027, 1, 15, 14, 0)); }},
      {"DUE illeggibile", "UID:a\r\nDUE:domani\r\n",
       [](auto& a) {
         EXPECT_FALSE(a.Scadenza);
         EXPECT_TRUE(a.SoloData);
       }},
      {"senza UID: 32 cifre senza suffisso", "SUMMARY:x\r\n",
       [](auto& a) {
         EXPECT_EQ(a.Uid.size(), 32u);
         EXPECT_EQ(a.Uid.find('@'), std::string::npos);
       }},
      {"testi e mail",
       "UID:a\\,b\r\nSUMMARY:Uno\\, due\\; tre \\\\\r\nDESCRIPTION:riga\\nriga\r\nX-VELMARIS-MESSAGE-ID:<m@x>\r\n",
       [](auto& a) {
         EXPECT_EQ(a.Uid, "a,b");
         EXPECT_EQ(a.Titolo, "Uno, due; tre \\");
         EXPECT_EQ(a.Note, "riga\nriga");
         EXPECT_EQ(a.Mail, "<m@x>");
         EXPECT_FALSE(a.FattaIl);
       }},
      {"LAST-MODIFIED", "UID:a\r\nLAST-MODIFIED:20260102T030405Z\r\n",
       [](auto& a) { EXPECT_EQ(a.Modificata.UtcTicks(), ODataOra::Da(2026, 1, 2, 3, 4, 5)->Ticks); }},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    c.atteso(Una(c.righe));
  }
  // A zone the object defines wins over any system zone of that name.
  auto v = OCalAttivita::Analizza(
      Cal(std::string(kNewYork) + "BEGIN:VTODO\r\nUID:z\r\nDUE;TZID=Ufficio:20270715T090000\r\nEND:VTODO\r\n"));
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].Scadenza, DaUtc(2027, 7, 15, 13, 0));
  EXPECT_EQ(OCalAttivita().Uid.substr(32), "@velmaris");
}

TEST(CalAttivita, QualiVtodoSiTrovano) {
  const std::string todo = "BEGIN:VTODO\r\nUID:x\r\nEND:VTODO\r\n";
  EXPECT_EQ(OCalAttivita::Analizza(Cal("BEGIN:VTODO\r\nUID:1\r\nEND:VTODO\r\n") +
                                   Cal("BEGIN:VTODO\r\nUID:2\r\nEND:VTODO\r\n"))
                .size(),
            2u);
  EXPECT_TRUE(OCalAttivita::Analizza(Cal("BEGIN:VEVENT\r\nUID:e\r\nEND:VEVENT\r\n")).empty());
  EXPECT_TRUE(OCalAttivita::Analizza(todo).empty());  // top level
  EXPECT_TRUE(OCalAttivita::Analizza(Cal("BEGIN:VEVENT\r\nUID:e\r\n" + todo + "END:VEVENT\r\n")).empty());
  EXPECT_TRUE(OCalAttivita::Analizza("garbage\r\n:::\r\n").empty());
  // A long description passes whole.
  const std::string lunga(512 << 10, 'd');
  OCalAttivita a;
  a.Note = lunga;
  auto indietro = OCalAttivita::Analizza(a.Ics());
  ASSERT_EQ(indietro.size(), 1u);
  EXPECT_EQ(indietro[0].Note.size(), lunga.size());
}

TEST(CalAttivita, Scrittura) {
  OCalAttivita a;
  a.Uid = "u@velmaris";
  a.Titolo = "Virgola, punto; e \\ barra";
  a.Note = "uno\r\ndue\nfine";
  a.Priorita = 0;
  a.Scadenza = Locale(2027, 1, 15);
  a.Mail = "<m@x>";
  a.Modificata = ODataOraOffset{ODataOra::Da(2026, 12, 21, 8, 30)->Ticks, 0};
  std::string t = a.Ics();
  EXPECT_TRUE(Ha(t, "PRODID:-//Folvane//Velmaris//IT")) << t;
  EXPECT_TRUE(Ha(t, "DUE;VALUE=DATE:20270115"));
  EXPECT_TRUE(Ha(t, "LAST-MODIFIED:20261221T083000Z"));
  EXPECT_TRUE(Ha(t, "STATUS:NEEDS-ACTION"));
  EXPECT_TRUE(Ha(t, "X-VELMARIS-MESSAGE-ID:<m@x>"));
  EXPECT_EQ(Aperto(t).find("PRIORITY"), std::string::npos);
  EXPECT_EQ(Aperto(t).find("COMPLETED"), std::string::npos);
  EXPECT_EQ(Aperto(t).find("VTIMEZONE"), std::string::npos);
  auto b = OCalAttivita::Analizza(t).at(0);
  EXPECT_EQ(b.Titolo, a.Titolo);
  EXPECT_EQ(b.Note, "uno\ndue\nfine");
  EXPECT_EQ(b.Scadenza, a.Scadenza);
  EXPECT_TRUE(b.SoloData);
  EXPECT_EQ(b.Modificata, a.Modificata);

  // A time of day goes as UTC and comes back as the same local time; a done task gets COMPLETED.
  a.SoloData = false;
  a.Scadenza = DaUtc(2027, 1, 15, 8, 30);
  a.Fatta = true;
  a.Priorita = -3;
  t = a.Ics();
  EXPECT_TRUE(Ha(t, "DUE:20270115T083000Z")) << t;
  EXPECT_TRUE(Ha(t, "STATUS:COMPLETED"));
  EXPECT_NE(Aperto(t).find("\r\nCOMPLETED:"), std::string::npos);
  EXPECT_EQ(Aperto(t).find("PRIORITY"), std::string::npos);
  b = OCalAttivita::Analizza(t).at(0);
  EXPECT_EQ(b.Scadenza, a.Scadenza);
  EXPECT_TRUE(b.Fatta);
  EXPECT_TRUE(b.FattaIl);
  a.Priorita = 7;
  EXPECT_TRUE(Ha(a.Ics(), "PRIORITY:7"));
}

TEST(CalAttivita, ScriviInUnVtodoAltruiTieneCioCheNonConosce) {
  const std::string altrui = Cal(std::string(kNewYork) +
                                 "BEGIN:VTODO\r\nUID:a\r\nSUMMARY:Vecchio\r\nDTSTART;TZID=Ufficio:20270101T080000\r\n"
                                 "DUE;TZID=Ufficio:20270715T090000\r\nRRULE:FREQ=WEEKLY\r\nCATEGORIES:casa,lavoro\r\n"
                                 "PERCENT-COMPLETE:40\r\nSTATUS:IN-PROCESS\r\nPRIORITY:2\r\nX-ALTRO;P=1:valore\r\n"
                                 "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VTODO\r\n");
  auto albero = OICal::Analizza(altrui);
  ASSERT_EQ(albero.size(), 1u);
  const OCalFusi fusi = OCalFusi::Da(albero[0]);
  OICalComponente& vtodo = albero[0].Figli.at(1);
  OCalAttivita a = OCalAttivita::DaComponente(vtodo, &fusi);
  a.SoloData = true;  // as tasks go to servers
  a.Titolo = "Nuovo";
  a.ScriviIn(vtodo, &fusi);
  std::string t = OICal::Scrivi(albero[0]);
  for (const char* r : {"SUMMARY:Nuovo", "DTSTART;TZID=Ufficio:20270101T080000", "DUE;TZID=Ufficio:20270715T090000",
                        "RRULE:FREQ=WEEKLY", "CATEGORIES:casa,lavoro", "PERCENT-COMPLETE:40", "STATUS:IN-PROCESS",
                        "PRIORITY:2", "X-ALTRO;P=1:valore", "TRIGGER:-PT15M"})
    EXPECT_TRUE(Ha(t, r)) << r << "\n" << t;
  EXPECT_EQ(Aperto(t).find("SUMMARY:Vecchio"), std::string::npos);

  // What the model changes is written, in the model's form; done and reopened.
  a.Scadenza = Locale(2027, 8, 1);
  a.Fatta = true;
  a.Priorita = 0;
  a.Note = "nota";
  a.ScriviIn(vtodo, &fusi);
  t = OICal::Scrivi(albero[0]);
  for (const char* r : {"DUE;VALUE=DATE:20270801", "STATUS:COMPLETED", "DESCRIPTION:nota", "RRULE:FREQ=WEEKLY"})
    EXPECT_TRUE(Ha(t, r)) << r << "\n" << t;
  EXPECT_EQ(Aperto(t).find("PRIORITY"), std::string::npos);
  EXPECT_NE(Aperto(t).find("\r\nCOMPLETED:"), std::string::npos);
  a.Fatta = false;
  a.ScriviIn(vtodo, &fusi);
  t = OICal::Scrivi(albero[0]);
  EXPECT_TRUE(Ha(t, "STATUS:NEEDS-ACTION"));
  EXPECT_EQ(Aperto(t).find("\r\nCOMPLETED:"), std::string::npos);
}

}  // namespace
