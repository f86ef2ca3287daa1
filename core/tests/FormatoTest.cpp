#include <gtest/gtest.h>

#include "core/OFormato.h"

using namespace vel;

TEST(OFormato, NumeriPerCultura) {
  const auto& it = OCultura::Di("it-IT");
  const auto& en = OCultura::Di("en-US");
  const auto& inv = OCultura::Invariante();
  struct Caso {
    const OCultura* c;
    double v;
    const char* modello;
    const char* atteso;
  };
  const Caso casi[] = {
      {&it, 1234567.891, "N2", "1.234.567,89"},
      {&en, 1234567.891, "N2", "1,234,567.89"},
      {&it, 1234, "N0", "1.234"},
      {&inv, 2.675, "F2", "2.68"},
      {&inv, -0.004, "F2", "0.00"},
      {&inv, 0.5, "F0", "1"},
      {&inv, 1.5, "", "1.5"},
      {&it, 1.5, "", "1,5"},
      {&inv, 1e20, "", "1E+20"},
      {&inv, 0.25, "P1", "25.0%"},
      {&inv, 3.14159, "0.00", "3.14"},
      {&inv, 1234.5, "#,##0.0", "1,234.5"},
      {&inv, 7, "00", "07"},
      {&inv, 999.996, "N2", "1,000.00"},
  };
  for (const auto& c : casi) EXPECT_EQ(formato::Numero(*c.c, c.v, c.modello), c.atteso) << c.v << " " << c.modello;
  EXPECT_EQ(formato::Numero(inv, int64_t(-42), "D5"), "-00042");
  EXPECT_EQ(formato::Numero(inv, int64_t(255), "X4"), "00FF");
  EXPECT_EQ(formato::Numero(it, int64_t(1234567), "N0"), "1.234.567");
  EXPECT_EQ(formato::Numero(inv, int64_t(INT64_MIN), ""), "-9223372036854775808");
}

TEST(OFormato, DateConModelli) {
  const auto& it = OCultura::Di("it-IT");
  auto d = *ODataOra::Da(2024, 3, 5, 14, 7, 9, 123);
  EXPECT_EQ(formato::Data(it, d, "dd/MM/yyyy HH:mm"), "05/03/2024 14:07");
  EXPECT_EQ(formato::Data(OCultura::Di("de-DE"), d, "dd/MM/yyyy"), "05.03.2024");
  EXPECT_EQ(formato::Data(it, d, "yy-MM-dd HH:mm:ss.ffff"), "24-03-05 14:07:09.1230");
  EXPECT_EQ(formato::Data(it, d, "dddd d MMMM yyyy"), "martedì 5 marzo 2024");
  EXPECT_EQ(formato::Data(OCultura::Di("ru-RU"), d, "d MMMM"), "5 марта");
  EXPECT_EQ(formato::Data(OCultura::Di("ru-RU"), d, "MMMM"), "март");
  EXPECT_EQ(formato::Data(OCultura::Di("en-US"), d, "h:mm tt"), "2:07 PM");
  EXPECT_EQ(formato::Data(it, d, "'ore' HH\\h"), "ore 14h");
  EXPECT_EQ(formato::Data(it, d, "yyyyMMdd-HHmmss"), "20240305-140709");
  EXPECT_EQ(formato::Data(it, ODataOraOffset{d.Ticks, 120}, "yyyy-MM-ddTHH:mm:sszzz"), "2024-03-05T14:07:09+02:00");
}

TEST(OFormato, Composizione) {
  const auto& inv = OCultura::Invariante();
  EXPECT_EQ(formato::Componi(inv, "{0} di {1}", {3, "cinque"}), "3 di cinque");
  EXPECT_EQ(formato::Componi(inv, "{{{0}}}", {7}), "{7}");
  EXPECT_EQ(formato::Componi(inv, "[{0,5}|{0,-5}]", {"ab"}), "[   ab|ab   ]");
  EXPECT_EQ(formato::Componi(inv, "{0:N0} MB", {12345.6}), "12,346 MB");
  EXPECT_EQ(formato::Componi(inv, "{3} {x} {0", {1}), "{3} {x} {0");         // malformed parts stay as text
  EXPECT_EQ(formato::Componi(inv, "{0,-2147483648}", {"x"}).size(), 1000u);  // alignment is bounded
  EXPECT_EQ(formato::Componi(inv, "{0:D999999999}", {5}), "D999999999");
}
