/*
 * Checks that Normalizza trims spaces and turns webcal and webcals, also in capitals, into https,
 * but leaves an address without slashes or without a host unchanged.
 */
#include <gtest/gtest.h>

#include "calendar/remote/OCalAbbonamento.h"

namespace vel {
namespace {

TEST(OCalAbbonamento, WebcalAddressesAreFetchedAsHttps) {
  struct Caso {
    const char* in;
    const char* out;
  } casi[] = {
      {"  WEBCAL://h.test/f.ics  ", "https://h.test/f.ics"},
      {"webcals://h.test/f", "https://h.test/f"},
      {"webcal:h.test/f", "webcal:h.test/f"},
      {"https://h.test/f", "https://h.test/f"},
      {"webcal://", "webcal://"},
  };
  for (const auto& c : casi) EXPECT_EQ(OCalAbbonamento::Normalizza(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vel
