#include <gtest/gtest.h>

#include <unordered_set>

#include "mailstore/mime/OMailAddress.h"

using namespace vel;

TEST(MailAddress, Elenco) {
  using V = std::vector<OMailAddress>;
  struct Caso {
    std::string in;
    V atteso;
  } casi[] = {
      {"\"Rossi, Mario\" <mario@example.org>, anna@example.org",
       {{"Rossi, Mario", "mario@example.org"}, {"", "anna@example.org"}}},
      {"=?utf-8?B?Sm9zw6k=?= <jose@example.org>", {{"Jos\xC3\xA9", "jose@example.org"}}},
      {"mario@example.org (Mario Rossi)", {{"Mario Rossi", "mario@example.org"}}},
      {"<solo@example.org>", {{"", "solo@example.org"}}},
      {"SOLO@example.org <solo@EXAMPLE.org>", {{"", "solo@EXAMPLE.org"}}},
      {"Amici: a@example.org, b@example.org;", {{"", "a@example.org"}, {"", "b@example.org"}}},
      {"undisclosed-recipients:;", {}},
      {"Mario <mario@example.org", {{"Mario", "mario@example.org"}}},
      {"postmaster", {{"", "postmaster"}}},
      {"\"tutto@example.org\"", {{"", "tutto@example.org"}}},
      {"mailto:x@example.org", {{"", "x@example.org"}}},
      {"\"a\\\"b\" <q@example.org>", {{"a\"b", "q@example.org"}}},
      {"Mario (capo) <m@example.org>", {{"Mario (capo)", "m@example.org"}}},
      {"a@example.org (senza chiusa", {{"senza chiusa", "a@example.org"}}},
      {"x@y: <z@example.org>", {{"x@y:", "z@example.org"}}},
      {"<a@example.org, b@example.org>, (c, d) e@example.org", {{"", "a@example.org, b@example.org"}}},
      {"", {}}, {"   ", {}}, {",,, ,", {}}, {"<>", {}}, {"Nome <>", {}},
  };
  for (const auto& c : casi) EXPECT_EQ(OMailAddress::Elenco(c.in), c.atteso) << c.in;
  EXPECT_TRUE(OMailAddress::Elenco(std::nullopt).empty());
  EXPECT_FALSE(OMailAddress::Uno(",,"));
  EXPECT_FALSE(OMailAddress::Uno(std::nullopt));
  EXPECT_EQ(*OMailAddress::Uno("a@x, b@y"), OMailAddress("", "a@x"));
}

TEST(MailAddress, UguaglianzaETesto) {
  OMailAddress a("Mario Rossi", "mario@example.org"), b("Mario Rossi", "Mario@example.org");
  EXPECT_NE(a, b);
  EXPECT_EQ(a, OMailAddress("Mario Rossi", "mario@example.org"));
  EXPECT_EQ(a.ToString(), "Mario Rossi <mario@example.org>");
  EXPECT_EQ(OMailAddress("", "x@y").ToString(), "x@y");
  std::unordered_set<OMailAddress> s{a, b, a};
  EXPECT_EQ(s.size(), 2u);
}
