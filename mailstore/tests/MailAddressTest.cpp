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
      {"", {}},
      {"   ", {}},
      {",,, ,", {}},
      {"<>", {}},
      {"Nome <>", {}},
  };
  for (const auto& c : casi) EXPECT_EQ(OMailAddress::Elenco(c.in), c.atteso) << c.in;
  EXPECT_TRUE(OMailAddress::Elenco(std::nullopt).empty());
  EXPECT_FALSE(OMailAddress::Uno(",,"));
  EXPECT_FALSE(OMailAddress::Uno(std::nullopt));
  EXPECT_EQ(*OMailAddress::Uno("a@x, b@y"), OMailAddress("", "a@x"));
}

TEST(MailAddress, ParolaCodificataEUnAtomo) {
  // What an encoded name holds neither splits the list nor opens quotes, comments or brackets.
  using V = std::vector<OMailAddress>;
  struct Caso {
    std::string in;
    V atteso;
  } casi[] = {
      {"=?utf-8?Q?Robinson,_J=C3=BCrgen?= <jrobinson@example.co.uk>",
       {{"Robinson, J\xC3\xBCrgen", "jrobinson@example.co.uk"}}},
      {"=?utf-8?Q?Robinson,_J=C3=BCrgen?= <j@example.co.uk>, x@example.org",
       {{"Robinson, J\xC3\xBCrgen", "j@example.co.uk"}, {"", "x@example.org"}}},
      {"=?utf-8?Q?5\"_screen?= <s@example.org>, b@example.net",
       {{"5\" screen", "s@example.org"}, {"", "b@example.net"}}},
      {"=?utf-8?Q?Rossi_(Mario?= <m@example.org>, n@example.org",
       {{"Rossi (Mario", "m@example.org"}, {"", "n@example.org"}}},
      {"=?utf-8?Q?a<b?= <c@example.org>", {{"a<b", "c@example.org"}}},
      {"Gruppo: =?utf-8?Q?Re:_Bianchi,_A.?= <a@example.it>, c@example.it;",
       {{"Re: Bianchi, A.", "a@example.it"}, {"", "c@example.it"}}},
      // Not a word (a blank inside): plain text that splits as usual.
      {"=?utf-8?q?rotta <a@example.org>, =?utf-8?q?buona?= <b@example.org>",
       {{"=?utf-8?q?rotta", "a@example.org"}, {"buona", "b@example.org"}}},
  };
  for (const auto& c : casi) EXPECT_EQ(OMailAddress::Elenco(c.in), c.atteso) << c.in;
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
