// Reminders: the due window, catching up after the program was closed, all-day leads, hidden
// calendars, several reminders of one event, sounds, and what a restart must neither repeat nor lose.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "calendar/VelCalendario.h"
#include "calendar/ical/OICal.h"
#include "core/tests/TestUtil.h"

using namespace vel;

namespace {

// Small calendars are built from iCalendar text in a temporary folder, and Promemoria is asked
// what fell due between two instants, with or without catching up. Event times carry no zone in
// the first two tests, so the window bounds take the local offset of the same wall time and both
// sides agree. The answers are flattened to text and compared in order. The restart test reopens
// one folder with a second calendar object, so the shown mark has to survive on disk. The last
// test lets three readers query while a writer replaces series.
ODataOraOffset L(int g, int h, int mi, int s = 0) {
  const int64_t t = ODataOra::Da(2024, 5, g, h, mi, s)->Ticks;
  return {t, dataora::OffsetLocaleDaOrologioMinuti(t)};
}

// ACTION decides the expected sound: an AUDIO alarm comes back with Suono set, a DISPLAY one
// without.
std::string Allarme(const char* trigger, const char* azione = "DISPLAY") {
  return std::string("BEGIN:VALARM\r\nACTION:") + azione + "\r\nTRIGGER:" + trigger + "\r\nEND:VALARM\r\n";
}

// Saving again under the same calendar and UID replaces the series, which the writer thread below
// relies on to keep the counts steady. Text that parses to no calendar makes at(0) throw.
void Serie(VelCalendario& cal, const std::string& id, const std::string& uid, const std::string& righe) {
  auto c = OICal::Analizza("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + uid + "\r\n" + righe +
                           "END:VEVENT\r\nEND:VCALENDAR\r\n")
               .at(0);
  cal.Store.SalvaSerie(id, OCalendarStore::EventiConUid(c));
}

// Order and duplicates are kept, so two reminders of one event give {"due", "due"}.
std::vector<std::string> Uid(const std::vector<VelPromemoria>& v) {
  std::vector<std::string> r;
  for (const auto& p : v) r.push_back(p.Occorrenza.Uid + (p.Suono ? "+suono" : ""));
  return r;
}

TEST(VelPromemoria, QuandoUnPromemoriaEDovuto) {
  test::CartellaTemporanea tmp;
  VelCalendario cal(tmp.Percorso());
  const std::string p = cal.Calendari()[0].Id;
  const std::string nascosto = cal.CreaCalendario("Nascosto", "#000000").Id;
  cal.Imposta(nascosto, false, std::nullopt, std::nullopt);
  Serie(cal, p, "alle10", "DTSTART:20240510T100000\r\n" + Allarme("-PT15M", "AUDIO"));
  Serie(cal, p, "alle930", "DTSTART:20240510T093000\r\n" + Allarme("-PT15M"));
  // 900 minutes before midnight of 12 May is 9:00 on 11 May. The matching window ends exactly at
  // 9:00:00, so its upper bound is inclusive.
  Serie(cal, p, "giornata", "DTSTART;VALUE=DATE:20240512\r\n" + Allarme("-PT900M"));
  Serie(cal, p, "due", "DTSTART:20240513T120000\r\n" + Allarme("-PT30M") + Allarme("-PT10M"));
  // Shares its start with "due" but leads by some 190,000 years; it must neither appear in a
  // window nor upset the others.
  Serie(cal, p, "estremo", "DTSTART:20240513T120000\r\n" + Allarme("-P9999999W"));
  Serie(cal, nascosto, "segreto", "DTSTART:20240510T100000\r\n" + Allarme("-PT15M"));
  struct {
    const char* nome;
    ODataOraOffset da, adesso;
    bool recupero;
    std::vector<std::string> attesi;
  } casi[] = {
      {"il promemoria delle 9:45", L(10, 9, 44, 50), L(10, 9, 45, 20), false, {"alle10+suono"}},
      {"il controllo seguente non lo ripete", L(10, 9, 45, 20), L(10, 9, 45, 50), false, {}},
      // Closed from 8:00 to 9:58: the first check of the new run starts from its own start.
      {"recupero dopo la chiusura", L(10, 9, 58), L(10, 9, 58), true, {"alle10+suono"}},
      {"senza recupero nulla", L(10, 9, 58), L(10, 9, 58), false, {}},
      {"il controllo ogni 30 s vede tutto", L(10, 8, 0), L(10, 9, 58), false, {"alle930", "alle10+suono"}},
      {"giornata intera: 15 ore prima", L(11, 8, 59, 30), L(11, 9, 0, 0), false, {"giornata"}},
      {"due promemoria di un evento", L(13, 11, 0), L(13, 11, 55), false, {"due", "due"}},
  };
  // Catching up at 9:58 returns only "alle10", due at 9:45 for an event still to come; "alle930"
  // was due at 9:15 but has already begun. "segreto" is due at 9:45 too and never shows, because
  // its calendar is hidden.
  for (const auto& c : casi) EXPECT_EQ(Uid(cal.Promemoria(c.da, c.adesso, c.recupero)), c.attesi) << c.nome;
  auto due = cal.Promemoria(L(13, 11, 0), L(13, 11, 55), false);
  ASSERT_EQ(due.size(), 2u);
  // Both reminders have the same calendar, UID and start, so the key must also tell the alarms
  // apart, or marking one would silence the other.
  EXPECT_NE(due[0].Chiave(), due[1].Chiave());
  EXPECT_EQ(due[0].Chiave().substr(0, p.size() + 5), p + "|due|");
  EXPECT_EQ(due[0].Quando.Orologio(), *ODataOra::Da(2024, 5, 13, 11, 30));
}

TEST(VelPromemoria, UnRiavvioNonRipeteNeperde) {
  test::CartellaTemporanea tmp;
  std::vector<VelPromemoria> mostrati;
  {
    VelCalendario cal(tmp.Percorso());
    const std::string p = cal.Calendari()[0].Id;
    Serie(cal, p, "prima", "DTSTART:20240510T100000\r\n" + Allarme("-PT15M"));
    Serie(cal, p, "dopo", "DTSTART:20240510T110000\r\n" + Allarme("-PT15M"));
    mostrati = cal.Promemoria(L(10, 9, 40), L(10, 9, 46), true);
    ASSERT_EQ(Uid(mostrati), std::vector<std::string>{"prima"});
    cal.SegnaMostrato(mostrati[0]);
    // Same window as before: only the mark removes "prima".
    EXPECT_TRUE(cal.Promemoria(L(10, 9, 40), L(10, 9, 46), true).empty());
  }
  // Closed at 9:46, started again at 10:50: the shown one stays shown, the one due meanwhile comes.
  VelCalendario cal(tmp.Percorso());
  // At 9:50 "prima" has not started yet, so catching up would return it again if the mark were
  // lost.
  EXPECT_EQ(Uid(cal.Promemoria(L(10, 9, 50), L(10, 9, 50), true)), std::vector<std::string>{});
  EXPECT_EQ(Uid(cal.Promemoria(L(10, 10, 50), L(10, 10, 50), true)), std::vector<std::string>{"dopo"});
}

}  // namespace

namespace {

// Each series is rewritten three times, at an hour from 10 to 19, so its days stay the same: 20
// daily series over 1 to 7 May always give 140 occurrences. The search always finds 11, serie1 and
// serie10 to serie19. A reader that caught a series between removal and rewrite would count fewer.
TEST(VelPromemoria, VisteRicercaEPromemoriaSuQuattroFiliDuranteLeModifiche) {
  test::CartellaTemporanea tmp;
  VelCalendario cal(tmp.Percorso());
  const std::string p = cal.Calendari()[0].Id;
  for (int i = 0; i < 20; ++i)
    Serie(cal, p, "serie" + std::to_string(i),
          "DTSTART;TZID=Europe/Rome:20240501T100000\r\nRRULE:FREQ=DAILY\r\n" + Allarme("-PT15M"));
  std::atomic<bool> fine{false};
  std::atomic<int> errori{0};
  std::thread scrittore([&] {
    for (int k = 0; k < 60; ++k)
      Serie(cal, p, "serie" + std::to_string(k % 20),
            "DTSTART;TZID=Europe/Rome:20240501T1" + std::to_string(k % 10) + "0000\r\nRRULE:FREQ=DAILY\r\n" +
                Allarme("-PT15M"));
    fine = true;
  });
  std::vector<std::thread> lettori;
  lettori.emplace_back([&] {
    while (!fine)
      if (cal.Occorrenze(*ODataOra::Da(2024, 5, 1), *ODataOra::Da(2024, 5, 8), true).size() != 140) ++errori;
  });
  lettori.emplace_back([&] {
    while (!fine)
      if (cal.Cerca("serie1*", 50).size() != 11) ++errori;
  });
  lettori.emplace_back([&] {
    while (!fine) (void)cal.Promemoria(L(3, 0, 0), L(3, 23, 0), true);
  });
  // The writer sets the flag that ends the readers, and every thread must be joined before the
  // calendar and counters they capture go away.
  scrittore.join();
  for (auto& t : lettori) t.join();
  EXPECT_EQ(errori, 0);
}

}  // namespace
