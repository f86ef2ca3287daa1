// The views' occurrences over a generated store, checked field by field against a plain expansion:
// every series expanded afresh over the range, shown, and sorted by start and then by comparing
// titles in the culture, with nothing kept between calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "calendar/VelCalendario.h"
#include "calendar/ical/OCalEspansione.h"
#include "calendar/ical/OICal.h"
#include "calendar/tests/EventiGenerati.h"
#include "core/OConfrontoCultura.h"
#include "core/tests/TestUtil.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

ODataOraOffset Istante(ODataOra locale) { return {locale.Ticks, dataora::OffsetLocaleDaOrologioMinuti(locale.Ticks)}; }

std::vector<VelOccorrenza> Semplici(VelCalendario& cal, ODataOra da, ODataOra a, bool soloVisibili) {
  const ODataOraOffset inizio = Istante(da), fine = Istante(a);
  std::vector<VelOccorrenza> v;
  for (const auto& lista : cal.Store.SerieCondivise())
    for (const auto& s : *lista) {
      if (soloVisibili && !s.Calendario.Visibile) continue;
      for (const auto& o : OCalEspansione::Occorrenze(*s.Eventi, *s.Fusi, inizio, fine, 2000))
        v.push_back(VelCalendario::Vista(s, o));
    }
  const OConfrontoCultura cultura;
  std::stable_sort(v.begin(), v.end(), [&](const VelOccorrenza& x, const VelOccorrenza& y) {
    if (x.Inizio != y.Inizio) return x.Inizio < y.Inizio;
    return x.Titolo != y.Titolo && cultura.Confronta(x.Titolo, y.Titolo) < 0;
  });
  return v;
}

void Serie(VelCalendario& cal, const std::string& id, const std::string& corpo) {
  auto c = OICal::Analizza("BEGIN:VCALENDAR\r\n" + corpo + "END:VCALENDAR\r\n").at(0);
  cal.Store.SalvaSerie(id, OCalendarStore::EventiConUid(c));
}

ODataOra L(int a, int m, int g) { return *ODataOra::Da(a, m, g, 0, 0, 0, 0, ODataOraTipo::Locale); }

TEST(OccorrenzeGenerate, UgualiAllEspansioneSemplice) {
  test::CartellaTemporanea tmp;
  const fs::path r = tmp.Percorso();
  prova::ScriviEventiGenerati(r, 3000);
  VelCalendario cal(r);
  const auto calendari = cal.Calendari();
  ASSERT_EQ(calendari.size(), 10u);
  const std::string& primo = calendari[0].Id;
  cal.Imposta(calendari[3].Id, false, std::nullopt, std::nullopt);
  // Ties the generated titles lack: equal starts with titles equal but for case (kept in the
  // order of production) or for accents, no title, an all-day event, an open rule (expanded per call), a cancelled
  // moved occurrence.
  const std::string ev = "BEGIN:VEVENT\r\nDTSTAMP:20240101T000000Z\r\n";
  Serie(cal, primo,
        ev + "UID:a\r\nSUMMARY:riunione di progetto 10\r\nDTSTART;TZID=Europe/Rome:20240506T090000\r\n"
             "DTEND;TZID=Europe/Rome:20240506T093000\r\nEND:VEVENT\r\n");
  Serie(cal, primo, ev + "UID:b\r\nSUMMARY:Rïunione\r\nDTSTART;TZID=Europe/Rome:20240506T090000\r\nEND:VEVENT\r\n");
  Serie(cal, primo, ev + "UID:c\r\nDTSTART;TZID=Europe/Rome:20240506T090000\r\nEND:VEVENT\r\n");
  Serie(cal, calendari[2].Id,
        ev + "UID:f\r\nSUMMARY:RIUNIONE DI PROGETTO 117\r\nDTSTART;TZID=Europe/Rome:"
             "20240506T090000\r\nDTEND;TZID=Europe/Rome:20240506T100000\r\nEND:VEVENT\r\n");
  Serie(cal, primo,
        ev + "UID:d\r\nSUMMARY:Ferie\r\nDTSTART;VALUE=DATE:20240505\r\nDTEND;VALUE=DATE:20240508\r\n"
             "END:VEVENT\r\n");
  Serie(cal, calendari[1].Id,
        ev +
            "UID:e\r\nSUMMARY:Ogni giorno\r\nDTSTART;TZID=America/New_York:20240101T030000\r\n"
            "DURATION:PT1H\r\nRRULE:FREQ=DAILY\r\nEND:VEVENT\r\n" +
            ev +
            "UID:e\r\nRECURRENCE-ID;TZID=America/New_York:20240507T030000\r\nSTATUS:CANCELLED\r\n"
            "DTSTART;TZID=America/New_York:20240507T030000\r\nEND:VEVENT\r\n");
  cal.Precarica();

  struct {
    ODataOra da, a;
  } intervalli[] = {
      {L(2024, 5, 1), L(2024, 6, 1)},  {L(2024, 5, 6), L(2024, 5, 13)},   {L(2024, 5, 6), L(2024, 5, 7)},
      {L(2024, 3, 25), L(2024, 4, 1)}, {L(2024, 10, 21), L(2024, 11, 4)}, {L(2024, 1, 1), L(2025, 1, 1)},
      {L(2023, 12, 1), L(2024, 1, 1)}, {L(2026, 1, 1), L(2026, 2, 1)},
  };
  for (const auto& i : intervalli)
    for (bool soloVisibili : {true, false}) {
      const auto attese = Semplici(cal, i.da, i.a, soloVisibili);
      // Twice: the second call works from what the first kept.
      for (int volta = 0; volta < 2; ++volta) {
        const auto v = cal.Occorrenze(i.da, i.a, soloVisibili);
        ASSERT_EQ(v.size(), attese.size()) << i.da.Iso() << " " << soloVisibili;
        for (size_t k = 0; k < v.size(); ++k) ASSERT_EQ(v[k], attese[k]) << i.da.Iso() << " #" << k;
      }
    }
  // The day holds the ties the fixture was made for.
  const auto giorno = cal.Occorrenze(L(2024, 5, 6), L(2024, 5, 7), true);
  size_t pari = 0;
  for (const auto& o : giorno)
    pari = std::max<size_t>(pari, std::count_if(giorno.begin(), giorno.end(),
                                                [&](const VelOccorrenza& x) { return x.Inizio == o.Inizio; }));
  EXPECT_GT(pari, 5u);
}

}  // namespace
