/*
 * Checks how a mail date is read, first by the reader for the Date header and then by the more
 * lenient one that it falls back on. Both tests run their tables through Verifica, which picks the
 * reader and compares the clock fields and the offset one by one. The last cases cover the
 * handover between the two, where the same text can give a different time depending on which
 * reader takes it.
 */
#include <gtest/gtest.h>

#include "mailstore/mime/OMailDate.h"

using namespace vel;

namespace {

// The offset is in minutes east of UTC: +0100 is 60 and -0330 is -(3 * 60 + 30) = -210.
struct Atteso {
  int anno, mese, giorno, ora, minuto, secondo, offset;
};

// An empty expected value means that the text must not be read as a date at all. With soloRipiego
// the general reader is called directly, without the header reader before it.
void Verifica(const std::string& in, std::optional<Atteso> a, bool soloRipiego = false) {
  auto d = soloRipiego ? OMailDate::Ripiego(in) : OMailDate::Analizza(in);
  if (!a) {
    EXPECT_FALSE(d) << in << " -> " << (d ? d->Iso() : "");
    return;
  }
  // ASSERT leaves this helper on failure, so the lines below never dereference an empty date; the
  // calling test goes on with its next row.
  ASSERT_TRUE(d) << in;
  // Orologio gives the time as written, not shifted to UTC: 10:20:30 +0100 keeps hour 10, and the
  // offset is compared apart.
  ODataOra o = d->Orologio();
  EXPECT_EQ(o.Anno(), a->anno) << in;
  EXPECT_EQ(o.Mese(), a->mese) << in;
  EXPECT_EQ(o.Giorno(), a->giorno) << in;
  EXPECT_EQ(o.Ora(), a->ora) << in;
  EXPECT_EQ(o.Minuto(), a->minuto) << in;
  EXPECT_EQ(o.Secondo(), a->secondo) << in;
  EXPECT_EQ(d->OffsetMinuti, a->offset) << in;
}

}  // namespace

TEST(MailDate, FormeDellIntestazione) {
  // Two-digit years split at 50: 49 is 2049 and 50 is 1950, while the three digits 099 mean year
  // 99. An unknown or out-of-range zone leaves the offset at 0 and keeps the date. A leap second
  // is lowered to 59, but hour 24 and days that the month lacks are refused. The weekday is not
  // checked against the date: "Mon" is accepted for a Friday.
  struct Caso {
    std::string in;
    std::optional<Atteso> atteso;
  } casi[] = {
      {"Fri, 05 Jan 2024 10:20:30 +0100 (CET)", Atteso{2024, 1, 5, 10, 20, 30, 60}},
      {"05 Jan 2024 10:20:30 +0100", Atteso{2024, 1, 5, 10, 20, 30, 60}},
      {"Fri, 5 jan 2024 10:20:30 +0100", Atteso{2024, 1, 5, 10, 20, 30, 60}},
      {"Fri, 5 Jan 2024 10:20 +0100", Atteso{2024, 1, 5, 10, 20, 0, 60}},
      {"Venerdì, 5 January 2024 10:20:30 -0330", Atteso{2024, 1, 5, 10, 20, 30, -210}},
      {"5 Jan 2024 10:20:30", Atteso{2024, 1, 5, 10, 20, 30, 0}},
      {"5 Jan 2024 10:20:30 EDT", Atteso{2024, 1, 5, 10, 20, 30, -240}},
      {"5 Jan 2024 10:20:30 cest", Atteso{2024, 1, 5, 10, 20, 30, 120}},
      {"5 Jan 2024 10:20:30 XYZ", Atteso{2024, 1, 5, 10, 20, 30, 0}},
      {"5 Jan 2024 10:20:30 A", Atteso{2024, 1, 5, 10, 20, 30, 0}},
      {"5 Jan 2024 10:20:30 +1500", Atteso{2024, 1, 5, 10, 20, 30, 0}},
      {"5 Jan 2024 10:20:30 +01:00", Atteso{2024, 1, 5, 10, 20, 30, 0}},
      {"5 Jan 2024 10:20:30 +0100abc extra", Atteso{2024, 1, 5, 10, 20, 30, 60}},
      {"Jan 5 2024 10:20:30", Atteso{2024, 1, 5, 10, 20, 30, 0}},
      {"Mon, Jan 5 2024 10:20:30 GMT", Atteso{2024, 1, 5, 10, 20, 30, 0}},
      {"5 Sept. 49 10:20:30", Atteso{2049, 9, 5, 10, 20, 30, 0}},
      {"5 Mar. 50 10:20:30", Atteso{1950, 3, 5, 10, 20, 30, 0}},
      {"5 Mar 099 10:20:30", Atteso{99, 3, 5, 10, 20, 30, 0}},
      {"31 Dec 2023 23:59:60 +0000", Atteso{2023, 12, 31, 23, 59, 59, 0}},
      {"1 Jan 2024 10:00:05.123", Atteso{2024, 1, 1, 10, 0, 5, 0}},
      {"1 Jan 2024 10:00:xx", Atteso{2024, 1, 1, 10, 0, 0, 0}},
      {"(commento (annidato)) 1 (x) Jan 2024 10:00", Atteso{2024, 1, 1, 10, 0, 0, 0}},
      {"29 Feb 2024 12:00", Atteso{2024, 2, 29, 12, 0, 0, 0}},
      {"31 Feb 2024 10:00:00", std::nullopt},
      {"29 Feb 2023 12:00", std::nullopt},
      {"1 Jan 2024 24:00", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"niente data qui", std::nullopt},
      {"1 Foo 2024 10:00", std::nullopt},
  };
  for (const auto& c : casi) Verifica(c.in, c.atteso);
  // A missing header gives no date, like an unreadable one.
  EXPECT_FALSE(OMailDate::Analizza(std::nullopt));
}

TEST(MailDate, Ripiego) {
  // Slashed dates with the year last are read month first, so 01/05/2024 is 5 January and 13/13
  // fails. A date without a time means midnight, but a time without a date is refused. 12:15 AM
  // becomes 0:15 and 3:15 PM becomes 15:15. Here an offset of +15:00 rejects the whole text, while
  // the header reader ignores +1500 and keeps the date.
  struct Caso {
    std::string in;
    std::optional<Atteso> atteso;
  } casi[] = {
      {"2024-01-05T10:00:00Z", Atteso{2024, 1, 5, 10, 0, 0, 0}},
      {"2024-01-05T10:00:00+02:00", Atteso{2024, 1, 5, 10, 0, 0, 120}},
      {"2024-01-05T10:00:00.5-0500", Atteso{2024, 1, 5, 10, 0, 0, -300}},
      {"2024-01-05 10:00", Atteso{2024, 1, 5, 10, 0, 0, 0}},
      {"2024-01-05", Atteso{2024, 1, 5, 0, 0, 0, 0}},
      {"2024/01/05 08:30:00", Atteso{2024, 1, 5, 8, 30, 0, 0}},
      {"01/05/2024", Atteso{2024, 1, 5, 0, 0, 0, 0}},
      {"January 5, 2024", Atteso{2024, 1, 5, 0, 0, 0, 0}},
      {"January 5, 2024 3:15 PM", Atteso{2024, 1, 5, 15, 15, 0, 0}},
      {"Friday, January 5, 2024 12:15 AM", Atteso{2024, 1, 5, 0, 15, 0, 0}},
      {"5 January 2024", Atteso{2024, 1, 5, 0, 0, 0, 0}},
      {"2024 Jan 5 10:00 +01:00", Atteso{2024, 1, 5, 10, 0, 0, 60}},
      {"Fri, 5 Jan 2024", Atteso{2024, 1, 5, 0, 0, 0, 0}},
      {"2024-02-30", std::nullopt},
      {"13/13/2024", std::nullopt},
      {"10:00", std::nullopt},
      {"domani", std::nullopt},
      {"2024-01-05T10:00:00+15:00", std::nullopt},
  };
  for (const auto& c : casi) Verifica(c.in, c.atteso, true);
  // The header reader hands what it cannot read to the general one.
  Verifica("2024-01-05T10:00:00+02:00", Atteso{2024, 1, 5, 10, 0, 0, 120});
  Verifica("January 5, 2024", Atteso{2024, 1, 5, 0, 0, 0, 0});
  // A form that the header reader takes keeps its reading (the zone PM is unknown: UTC).
  Verifica("January 5, 2024 3:15 PM", Atteso{2024, 1, 5, 3, 15, 0, 0});
}
