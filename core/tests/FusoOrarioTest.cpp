#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/ODataOra.h"
#include "core/OFusoOrario.h"

using namespace vel;
using C = OScartiOrologio::Caso;

namespace {

int64_t Ticks(int a, int m, int g, int h = 0, int mi = 0) { return ODataOra::Da(a, m, g, h, mi)->Ticks; }

int Scarto(const char* zona, int64_t utc) {
  auto z = OFusiOrari::Trova(zona);
  EXPECT_TRUE(z) << zona;
  return z ? z->ScartoSecondi(utc) : -1;
}

}  // namespace

TEST(OFusiOrari, ScartiAIstantiUtc) {
  struct {
    const char* zona;
    int64_t utc;
    int scarto;
  } casi[] = {
      {"Europe/Rome", Ticks(2024, 7, 1, 12), 7200},
      {"Europe/Rome", Ticks(2024, 1, 15, 12), 3600},
      {"UTC", Ticks(2024, 7, 1, 12), 0},
      {"Asia/Kolkata", Ticks(2024, 7, 1, 12), 19800},
      {"America/St_Johns", Ticks(2024, 7, 1, 12), -9000},
      // Rules changed after ICU 72's zone data (an hour off there).
      {"Africa/Cairo", Ticks(2024, 7, 1, 12), 10800},          // summer time again from 2023
      {"America/Mexico_City", Ticks(2024, 7, 1, 12), -21600},  // no summer time since 2022
      {"Asia/Almaty", Ticks(2024, 7, 1, 12), 18000},           // one zone for Kazakhstan from March 2024
      {"America/Nuuk", Ticks(2024, 7, 1, 12), -3600},          // -02 with summer time from 2023
      // After the last change the zone files list: the files' own rule.
      {"Europe/Rome", Ticks(2040, 7, 1, 12), 7200},
      {"Europe/Rome", Ticks(2040, 1, 15, 12), 3600},
      {"Australia/Sydney", Ticks(2040, 1, 15, 12), 39600},
      {"Australia/Sydney", Ticks(2040, 7, 1, 12), 36000},
      // Summer time ends on Sunday 1 November 2099 at 06:00 UTC.
      {"America/New_York", Ticks(2099, 11, 1, 5, 59), -14400},
      {"America/New_York", Ticks(2099, 11, 1, 6), -18000},
      // Offsets with seconds, before 1972.
      {"Africa/Monrovia", Ticks(1970, 6, 1), -2670},
  };
  for (const auto& c : casi)
    EXPECT_EQ(Scarto(c.zona, c.utc), c.scarto) << c.zona << " " << ODataOra{c.utc, ODataOraTipo::Utc}.Iso();
}

TEST(OFusiOrari, OrologioNeiSaltiENelleSovrapposizioni) {
  struct {
    const char* zona;
    int64_t orologio;
    OScartiOrologio atteso;
  } casi[] = {
      {"Europe/Rome", Ticks(2024, 3, 31, 2, 30), {C::Inesistente, 3600, 7200}},
      {"Europe/Rome", Ticks(2024, 3, 31, 2, 0), {C::Inesistente, 3600, 7200}},
      {"Europe/Rome", Ticks(2024, 3, 31, 3, 0), {C::Unico, 7200, 7200}},
      {"Europe/Rome", Ticks(2024, 10, 27, 2, 30), {C::Ambiguo, 7200, 3600}},
      {"Europe/Rome", Ticks(2024, 10, 27, 3, 0), {C::Unico, 3600, 3600}},
      {"Europe/Rome", Ticks(2024, 10, 27, 1, 59), {C::Unico, 7200, 7200}},
      {"Europe/Rome", Ticks(2040, 3, 25, 2, 30), {C::Inesistente, 3600, 7200}},
      {"America/New_York", Ticks(2024, 3, 10, 2, 30), {C::Inesistente, -18000, -14400}},
      {"America/New_York", Ticks(2024, 11, 3, 1, 30), {C::Ambiguo, -14400, -18000}},
      {"Australia/Lord_Howe", Ticks(2024, 10, 6, 2, 15), {C::Inesistente, 37800, 39600}},
      {"Australia/Sydney", Ticks(2024, 4, 7, 2, 30), {C::Ambiguo, 39600, 36000}},
      {"Asia/Kolkata", Ticks(2024, 3, 31, 2, 30), {C::Unico, 19800, 19800}},
  };
  for (const auto& c : casi) {
    auto z = OFusiOrari::Trova(c.zona);
    ASSERT_TRUE(z) << c.zona;
    EXPECT_EQ(z->ScartiDaOrologio(c.orologio), c.atteso) << c.zona << " " << ODataOra{c.orologio}.Iso();
  }
}

TEST(OFusiOrari, NomiSconosciutiNonDannoZona) {
  for (std::string nome :
       {std::string(""), std::string("Europe/Nowhere"), std::string("../../etc/passwd"),
        std::string("/usr/share/zoneinfo/Europe/Rome"), std::string("Europe/Rome\0x", 13), std::string("europe/rome"),
        std::string(5000, 'a'), std::string("W. Europe Standard Time "), std::string("CET-1CEST,M3.5.0,M10.5.0/3")})
    EXPECT_FALSE(OFusiOrari::Trova(nome)) << nome.substr(0, 40);
}

TEST(OFusiOrari, IdWindows) {
  struct {
    const char* windows;
    const char* iana;
  } coppie[] = {
      {"W. Europe Standard Time", "Europe/Berlin"},
      {"Romance Standard Time", "Europe/Paris"},
      {"Eastern Standard Time", "America/New_York"},
      {"Tokyo Standard Time", "Asia/Tokyo"},
  };
  for (const auto& c : coppie) {
    EXPECT_EQ(OFusiOrari::IanaDaWindows(c.windows), c.iana) << c.windows;
    EXPECT_EQ(OFusiOrari::WindowsDaIana(c.iana), c.windows) << c.iana;
    auto z = OFusiOrari::Trova(c.windows);
    ASSERT_TRUE(z) << c.windows;
    EXPECT_EQ(z->Nome(), c.iana);
  }
  EXPECT_EQ(OFusiOrari::WindowsDaIana("Europe/Rome"), "W. Europe Standard Time");
  EXPECT_EQ(OFusiOrari::WindowsDaIana("Asia/Kolkata"), "India Standard Time");
  // The mapping comes from ICU, the rules from the system's zone data.
  EXPECT_EQ(OFusiOrari::Trova("Egypt Standard Time")->ScartoSecondi(Ticks(2024, 7, 1, 12)), 10800);
  EXPECT_EQ(OFusiOrari::Trova("India Standard Time")->ScartoSecondi(Ticks(2024, 7, 1, 12)), 19800);
  for (const char* x : {"", "Mars Standard Time", "w. europe standard time"})
    EXPECT_FALSE(OFusiOrari::IanaDaWindows(x)) << x;
  for (const char* x : {"", "Mars/Base", "Europe/Rome "}) EXPECT_FALSE(OFusiOrari::WindowsDaIana(x)) << x;
}

namespace {

struct CasoTz {
  const char* tz;
  const char* nome;
  int luglio, gennaio;
};

// Run in a child process: the zone is read once per process.
bool ZonaDelProcesso(const CasoTz& c) {
  ::setenv("TZ", c.tz, 1);
  const int64_t luglio = Ticks(2024, 7, 1, 12), gennaio = Ticks(2024, 1, 15, 12);
  const auto& l = OFusiOrari::Locale();
  bool ok = l.Nome() == c.nome && l.ScartoSecondi(luglio) == c.luglio && l.ScartoSecondi(gennaio) == c.gennaio;
  // Local times of the core types follow the same zone.
  ok = ok && ODataOra{luglio, ODataOraTipo::Utc}.Locale().Ticks == luglio + c.luglio * kTicksPerSecondo;
  return ok && ODataOraOffset::DaIso("2024-01-15T12:00:00")->OffsetMinuti == c.gennaio / 60;
}

bool OrologioNelCambioDiRoma() {
  ::setenv("TZ", "Europe/Rome", 1);
  // A clock time in the spring gap or the autumn overlap takes the offset before the change.
  return ODataOraOffset::DaIso("2024-03-31T02:30:00")->OffsetMinuti == 60 &&
         ODataOraOffset::DaIso("2024-10-27T02:30:00")->OffsetMinuti == 120 &&
         ODataOra::DaIso("2024-03-31T02:30:00")->Utc().Iso() == "2024-03-31T01:30:00Z";
}

}  // namespace

TEST(OFusiOrari, ZonaDelProcessoDaTzEOreLocaliSuDiEssa) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const CasoTz casi[] = {
      {"Europe/Rome", "Europe/Rome", 7200, 3600},
      {":America/New_York", "America/New_York", -14400, -18000},
      {"/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo", 32400, 32400},
      {"/usr/share/zoneinfo/Asia/../Europe/Rome", "Europe/Rome", 7200, 3600},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "CET-1CEST,M3.5.0,M10.5.0/3", 7200, 3600},
      {"<+0330>-3:30", "<+0330>-3:30", 12600, 12600},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", "AEST-10AEDT,M10.1.0,M4.1.0/3", 36000, 39600},
      {"", "Etc/UTC", 0, 0},
      {"Nessuna/Zona", "Etc/UTC", 0, 0},
  };
  for (const auto& c : casi) EXPECT_EXIT(std::exit(ZonaDelProcesso(c) ? 0 : 1), testing::ExitedWithCode(0), "") << c.tz;
  EXPECT_EXIT(std::exit(OrologioNelCambioDiRoma() ? 0 : 1), testing::ExitedWithCode(0), "");
}

namespace {

// zdump's lines "Zone  Sun Mar 31 00:59:59 2024 UT = ... gmtoff=3600": the UT instant and offset.
std::vector<std::pair<int64_t, int>> Zdump(const std::string& zona) {
  std::vector<std::pair<int64_t, int>> v;
  FILE* p = popen(("zdump -v -c 2023,2027 '" + zona + "' 2>/dev/null").c_str(), "r");
  if (!p) return v;
  char riga[512];
  static const char* mesi[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  while (fgets(riga, sizeof riga, p)) {
    char giorno[8], mese[8];
    int g, h, mi, s, anno, off;
    const char* ut = std::strstr(riga, " UT = ");
    const char* gmt = std::strstr(riga, "gmtoff=");
    if (!ut || !gmt || std::sscanf(gmt, "gmtoff=%d", &off) != 1) continue;
    const char* inizio = ut - 24;
    if (std::sscanf(inizio, "%3s %3s %d %d:%d:%d %d", giorno, mese, &g, &h, &mi, &s, &anno) != 7) continue;
    int m = 0;
    while (m < 12 && std::strcmp(mesi[m], mese) != 0) ++m;
    if (auto t = ODataOra::Da(anno, m + 1, g, h, mi, s)) v.emplace_back(t->Ticks, off);
  }
  pclose(p);
  return v;
}

}  // namespace

TEST(OFusiOrari, OgniCambioComeLoDiceZdump) {
  if (Zdump("Europe/Rome").empty()) GTEST_SKIP() << "zdump assente";
  size_t cambi = 0;
  for (const char* nome : {"America/Mexico_City", "Europe/Rome", "America/Nuuk", "Africa/Cairo", "Asia/Almaty",
                           "Australia/Lord_Howe", "America/Santiago"}) {
    auto righe = Zdump(nome);
    cambi += righe.size();
    auto z = OFusiOrari::Trova(nome);
    ASSERT_TRUE(z) << nome;
    for (auto [t, off] : righe) EXPECT_EQ(z->ScartoSecondi(t), off) << nome << " " << ODataOra{t}.Iso();
  }
  EXPECT_GE(cambi, 40u);
  // Mexico City has kept standard time all year since 2022: zdump lists no change there.
  EXPECT_EQ(OFusiOrari::Trova("America/Mexico_City")->ScartoSecondi(Ticks(2024, 7, 1, 12)), -21600);
}

TEST(OFusiOrari, VTimezoneDiUnaZonaDelSistema) {
  const std::string roma = OFusiOrari::Trova("Europe/Rome")->VTimezone(Ticks(2024, 6, 1));
  EXPECT_TRUE(
      roma.starts_with("BEGIN:VTIMEZONE\r\nTZID:Europe/Rome\r\nBEGIN:STANDARD\r\nDTSTART:20230101T010000\r\n"
                       "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"))
      << roma;
  EXPECT_NE(roma.find("BEGIN:DAYLIGHT\r\nDTSTART:20240331T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"),
            std::string::npos);
  EXPECT_NE(roma.find("RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"), std::string::npos) << roma;
  EXPECT_NE(roma.find("RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"), std::string::npos);
  EXPECT_TRUE(roma.ends_with("END:VTIMEZONE\r\n"));
  // No change at all: one observance.
  const std::string tokyo = OFusiOrari::Trova("Asia/Tokyo")->VTimezone(Ticks(2024, 6, 1));
  EXPECT_EQ(tokyo.find("RRULE"), std::string::npos);
  EXPECT_EQ(tokyo.find("BEGIN:STANDARD", 30), tokyo.rfind("BEGIN:STANDARD"));
}
