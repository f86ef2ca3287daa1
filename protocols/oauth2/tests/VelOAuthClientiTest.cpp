/*
 * Tests the choice of client ids with real environment variables and JSON texts given by the
 * cases, then the public entry points over the embedded resource, then the explanation of error
 * codes. The environment belongs to the whole process, so each case sets or clears all three
 * variables before the call. The tests that touch it clear it again at their end, so that the next
 * one starts without leftovers.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/OTranslate.h"
#include "protocols/oauth2/VelOAuthClienti.h"

using namespace vel;
using namespace vel::oauth2;

namespace {

// nullptr means unset, which differs from "" (set but empty). The order matters to the tables:
// {"m-amb"} sets the Microsoft id alone.
struct Ambiente {
  const char* microsoft = nullptr;
  const char* google = nullptr;
  const char* segreto = nullptr;
};

void Imposta(const char* nome, const char* valore) {
  if (valore) ::setenv(nome, valore, 1);
  else ::unsetenv(nome);
}

void Imposta(const Ambiente& a) {
  Imposta("VELMARIS_MICROSOFT_CLIENT_ID", a.microsoft);
  Imposta("VELMARIS_GOOGLE_CLIENT_ID", a.google);
  Imposta("VELMARIS_GOOGLE_CLIENT_SECRET", a.segreto);
}

// The endings tell the source in a result: "-ris" is the resource, "-amb" the environment.
const char* kRisorsa = R"({"google":{"idClient":"g-ris","segretoClient":"s-ris"},"microsoft":{"idClient":"m-ris"}})";

}  // namespace

// A blank variable falls through to the resource, but "xxxx-amb" is set and ends the search with
// no preset. Text that is not JSON gives nullopt here, where the Google lookup throws.
TEST(OAuthClienti, Microsoft) {
  struct Caso {
    Ambiente ambiente;
    std::optional<std::string> risorsa;
    std::optional<std::string> id;
  } casi[] = {
      {{"  m-amb \t"}, kRisorsa, "m-amb"},
      {{" \t "}, kRisorsa, "m-ris"},
      {{""}, kRisorsa, "m-ris"},
      {{"xxxx-amb"}, kRisorsa, std::nullopt},  // the resource is not read
      {{}, R"({"microsoft":{"idClient":"xxxx0000-0000"}})", std::nullopt},
      {{}, R"({"microsoft":{"idClient":"xxx"}})", "xxx"},
      {{}, R"({"microsoft":{}})", std::nullopt},
      {{}, R"({"microsoft":{"idClient":7}})", std::nullopt},
      {{}, "non json", std::nullopt},
      {{}, std::nullopt, std::nullopt},
      {{"m-amb"}, std::nullopt, "m-amb"},
  };
  for (const auto& c : casi) {
    Imposta(c.ambiente);
    auto f = VelOAuthClienti::MicrosoftDa(c.risorsa);
    // Fatal, because c.id is dereferenced below whenever a preset came back.
    ASSERT_EQ(f.has_value(), c.id.has_value()) << c.risorsa.value_or("(nessuna)");
    if (f) {
      auto atteso = OOAuth2Fornitore::Microsoft(*c.id, "common");
      // Compares the whole preset, so the tenant, the scopes and the absent secret are covered
      // too.
      EXPECT_EQ(*f, atteso);
    }
  }
  Imposta(Ambiente{});
}

// Unlike the Microsoft id, " g-amb " keeps its blanks. The secret follows the id: "s-amb" without
// an id gives way to the resource's pair, and an id from the environment does not borrow "s-ris".
TEST(OAuthClienti, Google) {
  struct Caso {
    Ambiente ambiente;
    std::optional<std::string> risorsa;
    std::optional<std::string> id;
    std::optional<std::string> segreto;
  } casi[] = {
      {{nullptr, " g-amb ", "s-amb"}, kRisorsa, " g-amb ", "s-amb"},  // as it stands
      {{nullptr, "g-amb"}, kRisorsa, "g-amb", std::nullopt},
      {{nullptr, nullptr, "s-amb"}, kRisorsa, "g-ris", "s-ris"},  // both from the resource
      {{nullptr, "xxxxg"}, kRisorsa, std::nullopt, std::nullopt},
      {{},
       R"({"installed":{"client_id":"g-ins","client_secret":"s-ins"},"google":{"idClient":"g-ris"}})",
       "g-ins",
       "s-ins"},
      {{}, R"({"installed":{"client_id":"g-ins"}})", "g-ins", std::nullopt},
      {{}, R"({"installed":{},"google":{"idClient":"g-ris"}})", std::nullopt, std::nullopt},
      {{}, R"({"microsoft":{"idClient":"m"}})", std::nullopt, std::nullopt},
      {{}, R"({"google":{"idClient":"xxxx","segretoClient":"xxxx"}})", std::nullopt, std::nullopt},
      {{}, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : casi) {
    Imposta(c.ambiente);
    auto f = VelOAuthClienti::GoogleDa(c.risorsa);
    ASSERT_EQ(f.has_value(), c.id.has_value()) << c.risorsa.value_or("(nessuna)");
    if (f) {
      EXPECT_EQ(f->IdClient, *c.id);
      // Compares optionals: a missing secret has to stay absent, not become an empty text.
      EXPECT_EQ(f->SegretoClient, c.segreto);
      EXPECT_EQ(f->UrlToken, "https://oauth2.googleapis.com/token");
    }
  }
  Imposta(Ambiente{});
  // Needs the cleared environment: with an id set there, the resource would not be parsed and
  // nothing would throw.
  EXPECT_THROW(VelOAuthClienti::GoogleDa("non json"), nlohmann::json::parse_error);
}

// The embedded resource must give no preset by itself, so a usable id added to it fails this test;
// ids from the environment then do give one.
TEST(OAuthClienti, LaRisorsaDistribuitaNonHaRegistrazioni) {
  Imposta(Ambiente{});
  EXPECT_FALSE(VelOAuthClienti::Microsoft());
  EXPECT_FALSE(VelOAuthClienti::Google());
  Imposta(Ambiente{"m-amb", "g-amb", "s-amb"});
  EXPECT_EQ(VelOAuthClienti::Microsoft()->IdClient, "m-amb");
  EXPECT_EQ(VelOAuthClienti::Google()->SegretoClient, "s-amb");
  Imposta(Ambiente{});
}

// The codes are matched by exact case, and in the row with two of them the conditional access one
// wins although it comes later.
TEST(OAuthClienti, SpiegaOAuth) {
  OTranslate::Imposta("it", nullptr, "it", "en");  // the Italian texts as written
  struct Caso {
    const char* messaggio;
    const char* inizio;  // nullptr: unchanged
    const char* codice;
  } casi[] = {
      {"token rifiutato (invalid_grant: AADSTS53003: blocked)", "L'azienda non permette", "AADSTS53003"},
      {"AADSTS65001 poi AADSTS53000", "L'azienda non permette", "AADSTS53000"},
      {"x AADSTS90095 y", "L'azienda chiede che un amministratore", "AADSTS90095"},
      {"aadsts53003 in minuscolo", nullptr, nullptr},
      {"AADSTS50126 altro codice", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const auto& c : casi) {
    auto s = SpiegaOAuth(c.messaggio);
    if (!c.inizio) {
      EXPECT_EQ(s, c.messaggio);
      continue;
    }
    EXPECT_EQ(s.rfind(c.inizio, 0), 0u) << s;
    EXPECT_NE(s.find(c.codice), std::string::npos) << s;
    // The placeholder must have been replaced by the code.
    EXPECT_EQ(s.find("{0}"), std::string::npos);
  }
}
