/*
 * Checks dates, offsets and durations held as ticks of 100 nanoseconds, both by their components
 * and by their text forms. Factories and parsers return an empty result for values that do not
 * exist, so the tests dereference directly only where the input is known to be valid. Conversions
 * between UTC, local time and an offset are compared through UTC ticks, which keeps the checks
 * independent of the machine's zone.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/ODataOra.h"

using namespace vel;

TEST(ODataOra, ComponentiETicks) {
  // A leap day near midnight exercises the calendar edges: it is day 31 + 29 = 60 of the year.
  auto d = *ODataOra::Da(2024, 2, 29, 23, 59, 58, 7, ODataOraTipo::Utc);
  EXPECT_EQ(d.Anno(), 2024);
  EXPECT_EQ(d.Mese(), 2);
  EXPECT_EQ(d.Giorno(), 29);
  EXPECT_EQ(d.Ora(), 23);
  EXPECT_EQ(d.Secondo(), 58);
  EXPECT_EQ(d.Millisecondo(), 7);
  EXPECT_EQ(d.GiornoSettimana(), 4);  // Thursday
  EXPECT_EQ(d.GiornoAnno(), 60);
  EXPECT_EQ(ODataOra::DaUnixMs(0).Ticks, kTicksEpocaUnix);
  EXPECT_EQ(ODataOra::Da(1970, 1, 1)->Ticks, kTicksEpocaUnix);
  // A millisecond is 10,000 ticks, so the last one of year 9999 starts 9,999 ticks below the
  // maximum.
  EXPECT_EQ(ODataOra::Da(9999, 12, 31, 23, 59, 59, 999)->Ticks, kTicksMassimi - 9999);
  EXPECT_FALSE(ODataOra::Da(2023, 2, 29));
  EXPECT_FALSE(ODataOra::Da(0, 1, 1));
  // February has no day 31, so adding a month settles on its last day, 29 in a leap year.
  EXPECT_EQ(ODataOra::Da(2024, 1, 31)->AggiungiMesi(1).Giorno(), 29);
  EXPECT_EQ(d.UnixMs(), 1709251198007);
}

// The suffix decides the kind: Z gives Utc, none gives NonSpecificato. Fractions keep up to seven
// digits, one per tick, and lose trailing zeros on output, so ".5000000" comes back as ".5". A
// date alone means midnight.
TEST(ODataOra, TestoIsoAndataERitorno) {
  struct Caso {
    const char* in;
    const char* out;
    ODataOraTipo tipo;
  };
  const Caso casi[] = {
      {"2024-05-01T10:00:00", "2024-05-01T10:00:00", ODataOraTipo::NonSpecificato},
      {"2024-05-01T10:00:00Z", "2024-05-01T10:00:00Z", ODataOraTipo::Utc},
      {"2024-05-01T10:00:00.1234567Z", "2024-05-01T10:00:00.1234567Z", ODataOraTipo::Utc},
      {"2024-05-01T10:00:00.5000000", "2024-05-01T10:00:00.5", ODataOraTipo::NonSpecificato},
      {"2024-05-01", "2024-05-01T00:00:00", ODataOraTipo::NonSpecificato},
      {"0001-01-01T00:00:00", "0001-01-01T00:00:00", ODataOraTipo::NonSpecificato},
  };
  for (const auto& c : casi) {
    auto d = ODataOra::DaIso(c.in);
    ASSERT_TRUE(d) << c.in;
    EXPECT_EQ(d->Iso(), c.out);
    EXPECT_EQ(d->Tipo, c.tipo);
  }
  // Covers an empty text, an impossible month, day, hour and offset, text left over after a valid
  // time, and letters in place of digits.
  for (const char* male : {"", "2024-13-01", "2024-02-30T00:00:00", "2024-05-01T25:00:00", "2024-05-01T10:00:00+99:00",
                           "2024-05-01T10:00:00 garbage", "abcd-ef-gh"})
    EXPECT_FALSE(ODataOra::DaIso(male)) << male;
}

TEST(ODataOra, OraLocaleSegueLaZona) {
  const char* prima = std::getenv("TZ");
  std::string salvato = prima ? prima : "";
  // The zone is read once per process; this test runs in its own process under ctest.
  auto utc = *ODataOra::Da(2024, 7, 1, 12, 0, 0, 0, ODataOraTipo::Utc);
  auto loc = utc.Locale();
  EXPECT_EQ(loc.Tipo, ODataOraTipo::Locale);
  // Going to local time and back must give the same ticks whatever the zone.
  EXPECT_EQ(loc.Utc().Ticks, utc.Ticks);
  auto off = ODataOraOffset::DaIso("2024-07-01T14:00:00+02:00");
  ASSERT_TRUE(off);
  EXPECT_EQ(off->Utc().Ticks, utc.Ticks);
  EXPECT_EQ(off->Iso(), "2024-07-01T14:00:00+02:00");
  // 14:00 at +02:00 and 12:00 at offset 0 are equal because the comparison is by instant, not by
  // clock reading.
  EXPECT_EQ(*off, (ODataOraOffset{utc.Ticks, 0}));  // same instant, same value
  // With an offset, an ODataOra reads back as local time at the same instant.
  auto d = ODataOra::DaIso("2024-07-01T14:00:00+02:00");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Tipo, ODataOraTipo::Locale);
  EXPECT_EQ(d->Utc().Ticks, utc.Ticks);
}

TEST(ODurata, Testo) {
  EXPECT_EQ(ODurata::Minuti(5).Testo(), "00:05:00");
  EXPECT_EQ(ODurata::Giorni(1).Testo(), "1.00:00:00");
  // Five ticks are 0.0000005 seconds, and the sign stands once in front of the whole text.
  EXPECT_EQ(ODurata{-(ODurata::Ore(1).Ticks + 5)}.Testo(), "-01:00:00.0000005");
  EXPECT_EQ(ODurata::DaTesto("1.02:03:04.5")->Ticks, ODurata::Giorni(1).Ticks + ODurata::Ore(2).Ticks +
                                                         ODurata::Minuti(3).Ticks + ODurata::Secondi(4).Ticks +
                                                         5'000'000);
  // Hours stop at 23, since longer spans are written with a day part, as in "1.02:03:04.5".
  EXPECT_FALSE(ODurata::DaTesto("25:00:00"));
  EXPECT_FALSE(ODurata::DaTesto("x"));
}
