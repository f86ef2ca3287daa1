#include <gtest/gtest.h>

#include <set>

#include "mailstore/mime/OMailChat.h"

using namespace vel;

TEST(MailChat, IntestazioniDelGruppo) {
  auto h =
      OMimeHeaders::Analizza("Chat-Version: 1.0\nChat-Group-ID:  abc123 \nChat-Group-Name: =?utf-8?B?R3J1cHBvIMOo?=\n");
  EXPECT_EQ(*OMailChat::Gruppo(h), "abc123");
  EXPECT_EQ(*OMailChat::NomeGruppo(h), "Gruppo \xC3\xA8");
  auto vuoto = OMimeHeaders::Analizza("Chat-Group-ID:    \n");
  EXPECT_FALSE(OMailChat::Gruppo(vuoto));
  EXPECT_FALSE(OMailChat::NomeGruppo(vuoto));
  EXPECT_EQ(OMailChat::Prefissi(), std::vector<std::string>{"Chat-"});
}

TEST(MailChat, NuovoGruppo) {
  std::set<std::string> visti;
  for (int i = 0; i < 50; ++i) {
    std::string g = OMailChat::NuovoGruppo();
    EXPECT_EQ(g.size(), 16u);
    for (char c : g) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << g;
    visti.insert(g);
  }
  EXPECT_EQ(visti.size(), 50u);
}

TEST(MailChat, PulisciEOggetto) {
  struct Caso {
    std::optional<std::string> in;
    std::string atteso;
  } casi[] = {
      {"> a\r\n> b\r\n", "> a\n> b"},
      {"> citato\n\nnuovo testo\n> altro citato\n", "nuovo testo\n> altro citato"},
      {"-- \nsolo firma", ""},
      {"ciao\n-- \nMario", "ciao"},
      {"  testo  ", "testo"},
      {"", ""},
      {std::nullopt, ""},
  };
  for (const auto& c : casi) EXPECT_EQ(OMailChat::Pulisci(c.in), c.atteso) << c.in.value_or("(none)");
  EXPECT_EQ(OMailChat::Oggetto("Anna", "Ciao"), "Ciao");
  EXPECT_EQ(OMailChat::Oggetto("Anna", ""), "Message from Anna");
  EXPECT_EQ(OMailChat::Oggetto("Anna", std::nullopt), "Message from Anna");
}
