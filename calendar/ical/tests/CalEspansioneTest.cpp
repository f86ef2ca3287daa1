// Series into occurrences: overrides, exclusions, extra dates in their own form, cancelled events,
// range edges, local days, the order of equal starts, and the reach of long-running series.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "calendar/ical/OCalEspansione.h"
#include "calendar/ical/OICal.h"

using namespace vel;

namespace {

struct Serie {
  std::vector<std::shared_ptr<const OCalEvento>> eventi;
  OCalFusi fusi;
};

Serie Leggi(const std::string& corpo) {
  auto c = OICal::Analizza("BEGIN:VCALENDAR\r\n" + corpo + "END:VCALENDAR\r\n").at(0);
  Serie s{{}, OCalFusi::Da(c)};
  for (const auto& ev : c.FigliDi("VEVENT"))
    s.eventi.push_back(std::make_shared<const OCalEvento>(OCalEvento::DaComponente(ev)));
  return s;
}

ODataOraOffset Utc(const char* t) { return {OCalTempo::Analizza(t)->Muro.Ticks, 0}; }

std::string Valore(ODataOra t) {
  OCalTempo v;
  v.Muro = t;
  return v.Valore();
}

// "start in UTC +minutes title" per occurrence.
std::string Forma(const std::vector<OCalOccorrenza>& v) {
  std::string s;
  for (const auto& o : v) {
    if (!s.empty()) s += " | ";
    s += Valore(ODataOra{o.Inizio.UtcTicks()}) + "Z+" +
         std::to_string((o.Fine.UtcTicks() - o.Inizio.UtcTicks()) / kTicksPerMinuto) + " " + o.Evento->Titolo;
  }
  return s;
}

std::string Ev(const std::string& righe) { return "BEGIN:VEVENT\r\n" + righe + "END:VEVENT\r\n"; }

const char* kRoma =
    "BEGIN:VTIMEZONE\r\nTZID:Roma\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\nTZOFFSETFROM:+0200\r\n"
    "TZOFFSETTO:+0100\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\n"
    "DTSTART:19700329T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
    "END:DAYLIGHT\r\nEND:VTIMEZONE\r\n";

TEST(CalEspansione, CasiDiUnaSerie) {
  const std::string settimanale =
      "UID:s\r\nSUMMARY:Serie\r\nDTSTART:20240101T100000Z\r\nDTEND:20240101T110000Z\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\n";
  struct {
    const char* nome;
    std::string corpo;
    const char* da;
    const char* a;
    const char* attese;
  } casi[] = {
      {"istanza spostata di un'ora",
       Ev(settimanale) + Ev("UID:s\r\nSUMMARY:Spostata\r\nRECURRENCE-ID:20240108T100000Z\r\n"
                            "DTSTART:20240108T110000Z\r\nDTEND:20240108T120000Z\r\n"),
       "20240101T000000", "20240201T000000",
       "20240101T100000Z+60 Serie | 20240108T110000Z+60 Spostata | 20240115T100000Z+60 Serie | "
       "20240122T100000Z+60 Serie"},
      {"sostituto su una data esclusa",
       Ev(settimanale + "EXDATE:20240115T100000Z\r\n") +
           Ev("UID:s\r\nSUMMARY:Sostituto\r\nRECURRENCE-ID:20240115T100000Z\r\nDTSTART:20240116T100000Z\r\n"),
       "20240110T000000", "20240120T000000", "20240116T100000Z+0 Sostituto"},
      {"EXDATE come data in una serie oraria",
       Ev("UID:d\r\nSUMMARY:D\r\nDTSTART;TZID=Roma:20240101T090000\r\nRRULE:FREQ=DAILY;COUNT=4\r\n"
          "EXDATE;VALUE=DATE:20240103\r\n") +
           kRoma,
       "20240101T000000", "20240201T000000", "20240101T080000Z+0 D | 20240102T080000Z+0 D | 20240104T080000Z+0 D"},
      {"senza master", Ev("UID:s\r\nSUMMARY:Sola\r\nRECURRENCE-ID:20240108T100000Z\r\nDTSTART:20240108T110000Z\r\n"),
       "20240101T000000", "20240201T000000", "20240108T110000Z+0 Sola"},
      {"master annullato",
       Ev(settimanale + "STATUS:CANCELLED\r\n") +
           Ev("UID:s\r\nSUMMARY:Resta\r\nRECURRENCE-ID:20240108T100000Z\r\nDTSTART:20240108T110000Z\r\n") +
           Ev("UID:s\r\nSUMMARY:Via\r\nSTATUS:CANCELLED\r\nRECURRENCE-ID:20240115T100000Z\r\n"
              "DTSTART:20240115T110000Z\r\n"),
       "20240101T000000", "20240201T000000", "20240108T110000Z+0 Resta"},
      {"COUNT=5 qualunque sia l'intervallo",
       Ev("UID:c\r\nSUMMARY:C\r\nDTSTART:20240101T100000Z\r\nRRULE:FREQ=DAILY;COUNT=5\r\n"), "20231201T000000",
       "20250101T000000",
       "20240101T100000Z+0 C | 20240102T100000Z+0 C | 20240103T100000Z+0 C | 20240104T100000Z+0 C | "
       "20240105T100000Z+0 C"},
      {"durata zero agli estremi",
       Ev("UID:a\r\nSUMMARY:Inizio\r\nDTSTART:20240101T000000Z\r\n") +
           Ev("UID:b\r\nSUMMARY:Fine\r\nDTSTART:20240102T000000Z\r\n"),
       "20240101T000000", "20240102T000000", "20240101T000000Z+0 Inizio"},
      {"stesso istante: titolo senza maiuscole",
       Ev("UID:a\r\nSUMMARY:Budget\r\nDTSTART:20240101T100000Z\r\n") +
           Ev("UID:b\r\nSUMMARY:agenda\r\nDTSTART:20240101T100000Z\r\n"),
       "20240101T000000", "20240102T000000", "20240101T100000Z+0 agenda | 20240101T100000Z+0 Budget"},
      {"RDATE nella sua forma e periodo con la sua durata",
       Ev("UID:r\r\nSUMMARY:R\r\nDTSTART;TZID=America/New_York:20240601T100000\r\nDURATION:PT1H\r\n"
          "RDATE:20240605T120000Z\r\nRDATE;VALUE=PERIOD:20240607T120000Z/PT2H\r\n"),
       "20240601T000000", "20240701T000000", "20240601T140000Z+60 R | 20240605T120000Z+60 R | 20240607T120000Z+120 R"},
      {"UNTIL in UTC di una serie con zona",
       Ev("UID:u\r\nSUMMARY:U\r\nDTSTART;TZID=Roma:20240101T100000\r\nRRULE:FREQ=DAILY;UNTIL=20240103T090000Z\r\n") +
           kRoma,
       "20240101T000000", "20240201T000000", "20240101T090000Z+0 U | 20240102T090000Z+0 U | 20240103T090000Z+0 U"},
      {"ora legale nella VTIMEZONE",
       Ev("UID:o\r\nSUMMARY:O\r\nDTSTART;TZID=Roma:20240330T090000\r\nRRULE:FREQ=DAILY;COUNT=3\r\n") + kRoma,
       "20240301T000000", "20240501T000000", "20240330T080000Z+0 O | 20240331T070000Z+0 O | 20240401T070000Z+0 O"},
      {"ora legale in una zona del sistema",
       Ev("UID:o\r\nSUMMARY:O\r\nDTSTART;TZID=America/New_York:20240309T090000\r\nRRULE:FREQ=DAILY;COUNT=2\r\n"),
       "20240301T000000", "20240501T000000", "20240309T140000Z+0 O | 20240310T130000Z+0 O"},
      {"serie di sei anni fa senza COUNT", Ev("UID:v\r\nSUMMARY:V\r\nDTSTART:20180101T090000Z\r\nRRULE:FREQ=DAILY\r\n"),
       "20240603T000000", "20240605T000000", "20240603T090000Z+0 V | 20240604T090000Z+0 V"},
  };
  for (const auto& c : casi) {
    Serie s = Leggi(c.corpo);
    EXPECT_EQ(Forma(OCalEspansione::Occorrenze(s.eventi, s.fusi, Utc(c.da), Utc(c.a), 2000)), c.attese) << c.nome;
  }
}

TEST(CalEspansione, GiorniLocaliCoperti) {
  // Floating times are local, so the local days read straight from the text.
  struct {
    std::string righe;
    const char* giornoInizio;
    const char* giornoFine;
    bool tuttoIlGiorno;
  } casi[] = {
      {"DTSTART:20240510T230000\r\nDTEND:20240511T010000\r\n", "20240510", "20240511", false},
      {"DTSTART:20240510T220000\r\nDTEND:20240511T000000\r\n", "20240510", "20240510", false},
      {"DTSTART;VALUE=DATE:20240510\r\n", "20240510", "20240510", true},
      {"DTSTART;VALUE=DATE:20240510\r\nDTEND;VALUE=DATE:20240513\r\n", "20240510", "20240512", true},
  };
  for (const auto& c : casi) {
    Serie s = Leggi(Ev("UID:g\r\n" + c.righe));
    auto v = OCalEspansione::Occorrenze(s.eventi, s.fusi, Utc("20240501T000000"), Utc("20240601T000000"), 2000);
    ASSERT_EQ(v.size(), 1u) << c.righe;
    OCalTempo gi, gf;
    gi.Muro = v[0].GiornoInizio;
    gf.Muro = v[0].GiornoFine;
    gi.SoloData = gf.SoloData = true;
    EXPECT_EQ(gi.Valore(), c.giornoInizio) << c.righe;
    EXPECT_EQ(gf.Valore(), c.giornoFine) << c.righe;
    EXPECT_EQ(v[0].TuttoIlGiorno, c.tuttoIlGiorno) << c.righe;
  }
}

TEST(CalEspansione, IlSostitutoPortaIlMuroDellOccorrenzaSostituita) {
  Serie s = Leggi(Ev("UID:s\r\nSUMMARY:S\r\nDTSTART;TZID=Roma:20240101T100000\r\nRRULE:FREQ=WEEKLY\r\n") +
                  Ev("UID:s\r\nSUMMARY:Spostata\r\nRECURRENCE-ID;TZID=Roma:20240108T100000\r\n"
                     "DTSTART;TZID=Roma:20240108T113000\r\n") +
                  kRoma);
  auto v = OCalEspansione::Occorrenze(s.eventi, s.fusi, Utc("20240107T000000"), Utc("20240109T000000"), 2000);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].Evento->Titolo, "Spostata");
  EXPECT_EQ(Valore(v[0].Muro), "20240108T100000");
  EXPECT_EQ(v[0].Inizio.Iso(), "2024-01-08T11:30:00+01:00");
}

TEST(CalEspansione, RegoleOstiliRestanoLimitate) {
  for (const char* regola : {"FREQ=SECONDLY", "FREQ=YEARLY;INTERVAL=2147483647", "FREQ=DAILY;COUNT=1000000000",
                             "FREQ=MONTHLY;BYSETPOS=-1000", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30"}) {
    Serie s = Leggi(Ev(std::string("UID:x\r\nDTSTART:20240101T000000Z\r\nRRULE:") + regola + "\r\n"));
    auto v = OCalEspansione::Occorrenze(s.eventi, s.fusi, Utc("00010101T000000"), Utc("99991231T000000"), 2000);
    EXPECT_LE(v.size(), 2000u) << regola;
    EXPECT_GE(v.size(), 1u) << regola;
  }
}

}  // namespace

namespace {

TEST(CalEspansione, FiliCheEspandonoLaStessaSerie) {
  // One stored series, read once, expanded by views, reminders and searches at the same time.
  const Serie s = Leggi(Ev("UID:f\r\nSUMMARY:F\r\nDTSTART;TZID=Roma:20240101T090000\r\nRRULE:FREQ=DAILY\r\n"
                           "EXDATE;TZID=Roma:20240105T090000\r\nRDATE;TZID=America/New_York:20240110T200000\r\n") +
                        Ev("UID:f\r\nSUMMARY:G\r\nRECURRENCE-ID;TZID=Roma:20240103T090000\r\n"
                           "DTSTART;TZID=Asia/Tokyo:20240103T180000\r\n") +
                        kRoma);
  const std::string attese =
      Forma(OCalEspansione::Occorrenze(s.eventi, s.fusi, Utc("20240101T000000"), Utc("20250101T000000"), 2000));
  std::vector<std::thread> fili;
  std::vector<int> diverse(6, 0);
  for (int n = 0; n < 6; ++n)
    fili.emplace_back([&, n] {
      for (int giro = 0; giro < 20; ++giro) {
        auto v = OCalEspansione::Occorrenze(s.eventi, s.fusi, Utc("20240101T000000"), Utc("20250101T000000"), 2000);
        if (Forma(v) != attese) ++diverse[size_t(n)];
      }
    });
  for (auto& t : fili) t.join();
  for (int d : diverse) EXPECT_EQ(d, 0);
  EXPECT_NE(attese.find("20240103T090000Z+0 G"), std::string::npos);
  EXPECT_NE(attese.find("20240111T010000Z+0 F"), std::string::npos);
}

}  // namespace
