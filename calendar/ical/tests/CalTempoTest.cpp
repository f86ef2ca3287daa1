// Date-time values as written, their instants, and the time zones of an object: VTIMEZONE change
// lists (gap, overlap, before every change, growth past the cached end), system zones by the
// forms of a TZID, and concurrent use of one object.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "calendar/ical/OCalFusi.h"
#include "calendar/ical/OCalTempo.h"
#include "calendar/ical/OICal.h"

using namespace vel;

namespace {

ODataOra M(const char* testo) { return OCalTempo::Analizza(testo)->Muro; }

TEST(CalTempo, LetturaDeiValori) {
  struct {
    const char* testo;
    const char* tzid;
    bool valido, soloData = false, utc = false;
    const char* tzidLetto = nullptr;  // nullptr: none
    const char* valore = nullptr;
  } casi[] = {
      {"20240310", nullptr, true, true, false, nullptr, "20240310"},
      {" 20240310 ", "Europe/Rome", true, true, false, nullptr, "20240310"},
      {"20240310T0930", nullptr, true, false, false, nullptr, "20240310T093000"},
      {"20240310T093000", "Europe/Rome", true, false, false, "Europe/Rome", "20240310T093000"},
      {"20240310T093000z", "Europe/Rome", true, false, true, nullptr, "20240310T093000Z"},
      {"20240310T093000Z", nullptr, true, false, true, nullptr, "20240310T093000Z"},
      {"20240230T100000", nullptr, false},
      {"20240310T240000", nullptr, false},
      {"20240310T093060", nullptr, false},
      {"2024031", nullptr, false},
      {"20240310T09300", nullptr, false},
      {"20240310X093000", nullptr, false},
      {"2024-03-10", nullptr, false},
      {"+0240310", nullptr, false},
      {"   ", nullptr, false},
      {"Z", nullptr, false},
  };
  for (const auto& c : casi) {
    auto t = OCalTempo::Analizza(c.testo, c.tzid ? std::optional<std::string_view>(c.tzid) : std::nullopt);
    ASSERT_EQ(bool(t), c.valido) << c.testo;
    if (!t) continue;
    EXPECT_EQ(t->SoloData, c.soloData) << c.testo;
    EXPECT_EQ(t->Utc, c.utc) << c.testo;
    EXPECT_EQ(t->Tzid, c.tzidLetto ? std::optional<std::string>(c.tzidLetto) : std::nullopt) << c.testo;
    EXPECT_EQ(t->Valore(), c.valore) << c.testo;
  }
  EXPECT_EQ(OCalTempo::Analizza("20240310T0930"), OCalTempo::Analizza("20240310T093000"));
}

TEST(CalTempo, ScritturaNellaProprietaETornaUguale) {
  struct {
    const char* riga;
    const char* scritta;
  } casi[] = {
      {"DTSTART:20240310T093000", "DTSTART:20240310T093000"},
      {"DTSTART;VALUE=DATE:20240310", "DTSTART;VALUE=DATE:20240310"},
      {"DTSTART:20240310", "DTSTART;VALUE=DATE:20240310"},
      {"DTSTART;TZID=Europe/Rome:20240310T093000", "DTSTART;TZID=Europe/Rome:20240310T093000"},
      {"DTSTART;TZID=Europe/Rome:20240310T093000Z", "DTSTART:20240310T093000Z"},
      {"DTSTART;TZID=\"Eastern, US\":20240310T0930", "DTSTART;TZID=\"Eastern, US\":20240310T093000"},
  };
  for (const auto& c : casi) {
    auto p = OICal::Proprieta(c.riga);
    ASSERT_TRUE(p) << c.riga;
    auto t = OCalTempo::DaProprieta(&*p);
    ASSERT_TRUE(t) << c.riga;
    OICalComponente ev("VEVENT");
    ev.Imposta("DTSTART", "19990101");
    auto& scritta = t->ScriviIn(ev, "dtstart");
    EXPECT_EQ(ev.Proprieta.size(), 1u);
    std::string testo = OICal::Scrivi(ev);
    EXPECT_NE(testo.find(std::string(c.scritta) + "\r\n"), std::string::npos) << testo;
    EXPECT_EQ(OCalTempo::DaProprieta(&scritta), t) << c.riga;
  }
  EXPECT_FALSE(OCalTempo::DaProprieta(nullptr));
}

TEST(CalFusi, TestoDelloScarto) {
  struct {
    const char* testo;
    std::optional<int> secondi;
  } casi[] = {
      {"+0100", 3600},         {"-0530", -19800},       {"+013045", 5445},     {" +0200 ", 7200},
      {"+0100xx", 3600},       {"x0100", 3600},         {"+01", std::nullopt}, {"+0a00", std::nullopt},
      {"+9999", std::nullopt}, {"+2360", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : casi) EXPECT_EQ(OCalFusi::Scarto(c.testo), c.secondi) << c.testo;
}

std::string Zona(const char* tzid, bool estateAPrima, const char* untilStandard = nullptr) {
  std::string standard = std::string("BEGIN:STANDARD\r\nDTSTART:19701025T030000\r\nTZOFFSETFROM:+0200\r\n") +
                         "TZOFFSETTO:+0100\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU" +
                         (untilStandard ? std::string(";UNTIL=") + untilStandard : "") + "\r\nEND:STANDARD\r\n";
  std::string estate =
      "BEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
      "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n";
  return std::string("BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:") + tzid + "\r\n" +
         (estateAPrima ? estate + standard : standard + estate) + "END:VTIMEZONE\r\nEND:VCALENDAR\r\n";
}

OCalFusi Fusi(const std::string& testo) { return OCalFusi::Da(OICal::Analizza(testo).at(0)); }

TEST(CalFusi, ScartiDiUnaZonaDefinita) {
  const OCalFusi standardPrima = Fusi(Zona("Europa Centrale", false));
  const OCalFusi estatePrima = Fusi(Zona("Europa Centrale (estate prima)", true));
  struct {
    const OCalFusi* fusi;
    const char* tzid;
    const char* muro;
    int scarto;
  } casi[] = {
      {&standardPrima, "Europa Centrale", "20240115T120000", 3600},
      {&standardPrima, "europa centrale", "20240715T120000", 7200},
      {&standardPrima, "Europa Centrale", "20240331T015959", 3600},
      // The clock skips 02:00-03:00: the time does not exist and keeps the offset before the change.
      {&standardPrima, "Europa Centrale", "20240331T023000", 3600},
      {&standardPrima, "Europa Centrale", "20240331T030000", 7200},
      // 02:00-03:00 comes twice: the earlier offset.
      {&standardPrima, "Europa Centrale", "20241027T023000", 7200},
      {&standardPrima, "Europa Centrale", "20241027T030000", 3600},
      {&standardPrima, "Europa Centrale", "19690601T120000", 3600},
      {&estatePrima, "Europa Centrale (estate prima)", "19690601T120000", 7200},
      {&estatePrima, "Europa Centrale (estate prima)", "20240331T023000", 3600},
      {&estatePrima, "Europa Centrale (estate prima)", "20241027T023000", 7200},
  };
  for (const auto& c : casi) EXPECT_EQ(c.fusi->Scarto(c.tzid, M(c.muro)), c.scarto) << c.tzid << " " << c.muro;
}

TEST(CalFusi, UntilInUtcChiudeIlCambioDiQuellAnno) {
  // East of UTC, the last autumn change at 03:00 local is 01:00 UTC: it is still a change.
  const OCalFusi f = Fusi(Zona("Fino al 2006", false, "20061029T010000Z"));
  EXPECT_EQ(f.Scarto("Fino al 2006", M("20061115T120000")), 3600);
  EXPECT_EQ(f.Scarto("Fino al 2006", M("20070615T120000")), 7200);
  EXPECT_EQ(f.Scarto("Fino al 2006", M("20071115T120000")), 7200);
}

TEST(CalFusi, LaListaSiAllungaOltreLaFineECiSiFermaAl9990) {
  const std::string testo = Zona("Allungata", false);
  const OCalFusi f = Fusi(testo);
  const auto* oss = f.Osservanze("Allungata");
  ASSERT_TRUE(oss);
  // The canonical text is the cache key; equal definitions share one list.
  const OCalFusi g = Fusi(testo);
  EXPECT_EQ(g.Scarto("Allungata", M("21000715T120000")), 7200);
  auto dopo = OCalFusi::CambiFinoA("Allungata-chiave", *oss, M("21000715T120000"));
  EXPECT_EQ(dopo->Fino, M("21050101T000000"));
  auto stessa = OCalFusi::CambiFinoA("Allungata-chiave", *oss, M("21040101T000000"));
  EXPECT_EQ(stessa.get(), dopo.get());
  auto oltre = OCalFusi::CambiFinoA("Allungata-chiave", *oss, M("21041231T120000"));
  EXPECT_NE(oltre.get(), dopo.get());
  EXPECT_EQ(oltre->Fino, M("21090101T000000"));
  auto ultima = OCalFusi::CambiFinoA("Allungata-chiave", *oss, M("99990615T000000"));
  EXPECT_EQ(ultima->Fino, M("99900101T000000"));
  EXPECT_EQ(OCalFusi::CambiFinoA("Allungata-chiave", *oss, M("99991231T000000")).get(), ultima.get());
  EXPECT_EQ(f.Scarto("Allungata", M("99991231T120000")), 3600);
}

TEST(CalFusi, ZoneDelSistemaPerLeFormeDelTzid) {
  const OCalFusi vuoti;
  struct {
    const char* tzid;
    const char* muro;
    int scarto;
  } casi[] = {
      {"America/New_York", "20240115T120000", -18000},
      {"/mozilla.org/20050126_1/America/New_York", "20240715T120000", -14400},
      {"\"Europe/Rome\"", "20240715T120000", 7200},
      {"W. Europe Standard Time", "20240115T120000", 3600},
      {"America/Mexico_City", "20240701T120000", -21600},  // no summer time since 2022
      {"Europe/Rome", "20240331T023000", 3600},            // gap: the offset before it
      {"Europe/Rome", "20241027T023000", 7200},            // overlap: the earlier offset
  };
  for (const auto& c : casi) EXPECT_EQ(vuoti.Scarto(c.tzid, M(c.muro)), c.scarto) << c.tzid;
  EXPECT_TRUE(vuoti.Sistema("America/New_York"));
  EXPECT_FALSE(vuoti.Sistema("Nowhere/Atlantis"));
  EXPECT_EQ(vuoti.Scarto("Nowhere/Atlantis", M("20240715T120000")), OCalFusi::ScartoLocale(M("20240715T120000")));
}

TEST(CalFusi, ZonaSenzaOsservanzeValideVaAlSistema) {
  const OCalFusi f = Fusi(
      "BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:Asia/Tokyo\r\nBEGIN:STANDARD\r\nDTSTART:nonsense\r\n"
      "TZOFFSETTO:+0100\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:19700101T000000\r\nTZOFFSETTO:+99\r\n"
      "END:DAYLIGHT\r\nEND:VTIMEZONE\r\nBEGIN:VTIMEZONE\r\nTZID:Solo RDATE\r\nBEGIN:STANDARD\r\n"
      "DTSTART:20000101T000000\r\nTZOFFSETTO:+0300\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:20000101T000000\r\n"
      "RDATE:20100601T000000,xx,20110601T000000/P1D,20120601T000000\r\nTZOFFSETFROM:+0300\r\nTZOFFSETTO:+0400\r\n"
      "END:DAYLIGHT\r\nEND:VTIMEZONE\r\nEND:VCALENDAR\r\n");
  EXPECT_FALSE(f.Definisce("Asia/Tokyo"));
  EXPECT_EQ(f.Scarto("Asia/Tokyo", M("20240715T120000")), 32400);
  // Equal start times: the observance listed first wins; the extra dates count, periods do not.
  EXPECT_EQ(f.Scarto("Solo RDATE", M("20050101T000000")), 10800);
  EXPECT_EQ(f.Scarto("Solo RDATE", M("20100701T000000")), 14400);
  EXPECT_EQ(f.Scarto("Solo RDATE", M("20110701T000000")), 14400);
}

TEST(CalTempo, IstanteAssoluto) {
  const OCalFusi f = Fusi(Zona("Europa Centrale", false));
  auto t = [](const char* v, const char* tz = nullptr) {
    return *OCalTempo::Analizza(v, tz ? std::optional<std::string_view>(tz) : std::nullopt);
  };
  EXPECT_EQ(t("20240715T120000Z").Assoluto(&f).Iso(), "2024-07-15T12:00:00+00:00");
  EXPECT_EQ(t("20240715T120000", "Europa Centrale").Assoluto(&f).Iso(), "2024-07-15T12:00:00+02:00");
  EXPECT_EQ(t("20240331T023000", "Europa Centrale").Assoluto(&f).Iso(), "2024-03-31T02:30:00+01:00");
  EXPECT_EQ(t("20240715T120000", "Asia/Tokyo").Assoluto(&f).Iso(), "2024-07-15T12:00:00+09:00");
  const int locale = OCalFusi::ScartoLocale(M("20240715T120000")) / 60;
  for (auto v : {t("20240715T120000", "Europa Centrale"), t("20240715"), t("20240715T120000")}) {
    auto a = v.Assoluto(nullptr);
    if (!v.SoloData) {
      EXPECT_EQ(a.OffsetMinuti, locale);
    }
    EXPECT_EQ(a.Orologio(), v.Muro);
  }
  // An offset with seconds keeps the instant exact.
  const OCalFusi lmt = Fusi(
      "BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:LMT\r\nBEGIN:STANDARD\r\nDTSTART:18000101T000000\r\n"
      "TZOFFSETTO:+004944\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\nEND:VCALENDAR\r\n");
  EXPECT_EQ(t("19000101T004944", "LMT").Assoluto(&lmt).UtcTicks(), M("19000101T000000").Ticks);
  // Far ends saturate instead of wrapping.
  EXPECT_EQ(t("00010101T000000", "Asia/Tokyo").Assoluto(&f).UtcTicks(), 0);
}

TEST(CalFusi, FiliCheChiedonoZoneNuoveInsieme) {
  const OCalFusi f = Fusi(Zona("Europa Centrale", false));
  const char* zone[] = {"Europe/Rome",     "America/New_York", "Asia/Tokyo",       "Nowhere/Atlantis",
                        "Europa Centrale", "/x/Europe/Paris",  "\"Africa/Cairo\"", "Tokyo Standard Time"};
  std::vector<int> attesi;
  for (const char* z : zone) attesi.push_back(OCalFusi().Scarto(z, M("20240715T120000")));
  attesi[4] = 7200;
  std::vector<std::thread> fili;
  std::vector<int> errori(8, 0);
  for (int n = 0; n < 8; ++n)
    fili.emplace_back([&, n] {
      for (int giro = 0; giro < 200; ++giro) {
        const size_t i = size_t(n + giro) % 8;
        if (f.Scarto(zone[i], M("20240715T120000")) != attesi[i]) ++errori[size_t(n)];
        // A definition never seen before, asked by every thread at once.
        std::string testo = Zona(("Nuova " + std::to_string(giro)).c_str(), false);
        if (Fusi(testo).Scarto("Nuova " + std::to_string(giro), M("20240115T120000")) != 3600) ++errori[size_t(n)];
      }
    });
  for (auto& t : fili) t.join();
  for (int e : errori) EXPECT_EQ(e, 0);
}

}  // namespace

namespace {

TEST(CalFusi, UnaVTimezoneGenerataDaIScartiDelSistemaOraPerOraPerDieciAnni) {
  for (const char* nome : {"Europe/Rome", "America/New_York", "America/Mexico_City", "America/Nuuk", "Africa/Cairo",
                           "Asia/Almaty", "Australia/Lord_Howe", "America/Santiago", "Asia/Tokyo"}) {
    auto z = OFusiOrari::Trova(nome);
    ASSERT_TRUE(z) << nome;
    const int64_t da = ODataOra::Da(2020, 1, 1)->Ticks, a = ODataOra::Da(2030, 1, 1)->Ticks;
    const std::string testo = "BEGIN:VCALENDAR\r\n" + z->VTimezone(da) + "END:VCALENDAR\r\n";
    const OCalFusi f = OCalFusi::Da(OICal::Analizza(testo).at(0));
    ASSERT_TRUE(f.Definisce(nome)) << testo;
    int diversi = 0;
    for (int64_t t = da; t < a; t += kTicksPerOra) {
      const int64_t muro = t + z->ScartoSecondi(t) * kTicksPerSecondo;
      // Both read a clock time as the system zone does: in a gap or an overlap, the offset before.
      if (f.Scarto(nome, ODataOra{muro}) != z->ScartiDaOrologio(muro).Prima && ++diversi < 4)
        ADD_FAILURE() << nome << " " << ODataOra{muro}.Iso() << "\n" << testo;
    }
    EXPECT_EQ(diversi, 0) << nome;
  }
}

}  // namespace
