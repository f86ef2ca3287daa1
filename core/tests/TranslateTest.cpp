/*
 * Tests how a text is chosen for a language: the current table first, then English, then the
 * Italian default passed in the call, with plural forms picked by each language's rules. The
 * current language is global to the process, so the fixture resets it after each test. Most
 * lookups use tiny tables held in memory, which keeps them independent of the real translations;
 * the test of the language setting goes through VelLingua and the embedded ones.
 */
#include <gtest/gtest.h>

#include "core/OTranslate.h"
#include "core/Testi.h"

using namespace vel;

namespace {

// The gaps matter: "SoloIngl" exists in English alone, and a language such as "de" has no table,
// which is how the fallbacks are reached.
struct Tabelle {
  static std::optional<std::string> Carica(std::string_view c) {
    if (c == "en") return std::string("Saluto=Hello\nSoloIngl=Only English\nOre.one={0} hour\nOre.other={0} hours\n");
    if (c == "fr") return std::string("Saluto=Bonjour\nOre.one={0} heure\nOre.other={0} heures\n");
    if (c == "ru") return std::string("Ore.one={0} час\nOre.few={0} часа\nOre.many={0} часов\nOre.other={0} часа\n");
    return std::nullopt;
  }
};

class TranslateTest : public ::testing::Test {
 protected:
  // Also undoes what VelLingua::Imposta set, so the next test starts from Italian with no loader.
  void TearDown() override { OTranslate::Imposta("it", nullptr, "it", "en"); }
  void Lingua(const char* c) { OTranslate::Imposta(c, &Tabelle::Carica, "it", "en"); }
};

TEST_F(TranslateTest, CategoriePlurali) {
  struct Caso {
    const char* lingua;
    int64_t n;
    const char* cat;
  };
  // Russian goes by the last digits: 21 is "one" but 11 is "many", 24 is "few" but 12 is "many".
  // Arabic looks at the last two: 110 leaves 10, hence "few", while 100 and 101 are "other".
  // Negative counts are classed by their absolute value.
  const Caso casi[] = {
      {"it", 1, "one"},   {"it", 0, "other"}, {"it", 2, "other"},      {"it", 1000000, "many"},
      {"it", -1, "one"},  {"en", 1, "one"},   {"en", 0, "other"},      {"en", 21, "other"},
      {"fr", 0, "one"},   {"fr", 1, "one"},   {"fr", 2, "other"},      {"fr", 2000000, "many"},
      {"ru", 1, "one"},   {"ru", 21, "one"},  {"ru", 11, "many"},      {"ru", 3, "few"},
      {"ru", -3, "few"},  {"ru", 12, "many"}, {"ru", 24, "few"},       {"ru", 5, "many"},
      {"ru", 0, "many"},  {"ar", 0, "zero"},  {"ar", 1, "one"},        {"ar", 2, "two"},
      {"ar", 3, "few"},   {"ar", 11, "many"}, {"ar", 100, "other"},    {"ar", 101, "other"},
      {"ar", 110, "few"}, {"ja", 1, "other"}, {"zh-Hans", 1, "other"}, {"de", 1, "one"},
      {"de", 2, "other"},
  };
  for (const auto& c : casi) EXPECT_EQ(OTranslate::Categoria(c.lingua, c.n), c.cat) << c.lingua << " " << c.n;
}

TEST_F(TranslateTest, RicercaLinguaPoiIngleseePoiPredefinito) {
  Lingua("fr");
  EXPECT_EQ(OTranslate::T("Saluto", "Ciao"), "Bonjour");
  EXPECT_EQ(OTranslate::T("SoloIngl", "Solo italiano"), "Only English");
  EXPECT_EQ(OTranslate::T("Manca", "Italiano"), "Italiano");
  Lingua("en");
  EXPECT_EQ(OTranslate::T("Manca", "Italiano"), "Italiano");
  // Italian is the language of the defaults, so the English "Hello" must not win over "Ciao".
  Lingua("it");
  EXPECT_EQ(OTranslate::T("Saluto", "Ciao"), "Ciao");
  EXPECT_EQ(OTranslate::Lingua(), "it");
}

TEST_F(TranslateTest, Plurali) {
  Lingua("it");
  EXPECT_EQ(OTranslate::P("Ore", 1, "{0} ora", "{0} ore"), "1 ora");
  EXPECT_EQ(OTranslate::P("Ore", 0, "{0} ora", "{0} ore"), "0 ore");
  Lingua("fr");
  // French counts zero as "one", where Italian above takes the plural.
  EXPECT_EQ(OTranslate::P("Ore", 0, "{0} ora", "{0} ore"), "0 heure");
  Lingua("ru");
  // The sign is ignored when choosing the form but kept in the text.
  EXPECT_EQ(OTranslate::P("Ore", -3, "{0} ora", "{0} ore"), "-3 часа");
  EXPECT_EQ(OTranslate::P("Ore", 5, "{0} ora", "{0} ore"), "5 часов");
  Lingua("de");  // no table: English, by the English category
  EXPECT_EQ(OTranslate::P("Ore", 2, "{0} ora", "{0} ore"), "2 hours");
}

TEST_F(TranslateTest, FormatoDelleTabelle) {
  auto t = OTranslate::Analizza(
      "\xEF\xBB\xBF# commento\r\n"
      "  Chiave = valore\n"
      " #Cancelletto=sì\n"
      "=senza chiave\n"
      "senza uguale\n"
      "   =vuota\n"
      "Esc=a\\nb\\\\c\\=d\\x\\\n"
      "\xEF\xBB\xBF\xEF\xBB\xBF"
      "Bom=ok\n"
      "Doppia=prima\nDoppia=seconda\n");
  // Spaces around the key are trimmed; those after the equals sign belong to the text.
  EXPECT_EQ(t.at("Chiave"), " valore");
  // A "#" opens a comment just in the first column; after a space it is part of the key.
  EXPECT_EQ(t.at("#Cancelletto"), "sì");
  // An escaped n becomes a newline, an unknown escape such as \x loses its backslash, and a lone
  // backslash at the end of the line stays.
  EXPECT_EQ(t.at("Esc"), "a\nb\\c=dx\\");
  EXPECT_EQ(t.at("Bom"), "ok");
  EXPECT_EQ(t.at("Doppia"), "seconda");
  // The comment, the line without "=" and the two with a blank key add nothing, and the repeated
  // key counts once.
  EXPECT_EQ(t.size(), 5u);
}

TEST_F(TranslateTest, LinguaDallImpostazione) {
  VelLingua::Imposta("en");
  EXPECT_EQ(OTranslate::Lingua(), "en");
  VelLingua::Imposta("EN");  // other letter case: ignored, the system's language is used
  EXPECT_EQ(OTranslate::Lingua(), VelLingua::DiSistema());
  VelLingua::Imposta("pt");
  EXPECT_EQ(OTranslate::Lingua(), VelLingua::DiSistema());
  // The embedded English table answers for the core's texts.
  VelLingua::Imposta("en");
  EXPECT_EQ(Testi::Ricevi(), "Receive");
  EXPECT_EQ(Testi::Anticipo(120), "2 hours before");
  VelLingua::Imposta("it");
  EXPECT_EQ(Testi::Ricevi(), "Ricevi");
}

TEST_F(TranslateTest, TestiCondivisi) {
  Lingua("it");
  EXPECT_EQ(Testi::Anticipo(0), "All'inizio");
  // 90 is not a whole number of hours, so it stays in minutes, while 60 and 1440 move up to the
  // larger unit.
  EXPECT_EQ(Testi::Anticipo(90), "90 minuti prima");
  EXPECT_EQ(Testi::Anticipo(60), "1 ora prima");
  EXPECT_EQ(Testi::Anticipo(1440), "1 giorno prima");
  EXPECT_EQ(Testi::Anticipo(2880), "2 giorni prima");
  EXPECT_EQ(Testi::Anticipo(10080), "7 giorni prima");
  auto p = Testi::Promemorie();
  ASSERT_EQ(p.size(), 10u);
  EXPECT_FALSE(p[0].second);
  // The list has its own label for 10080 minutes: a week here, 7 days from Anticipo above.
  EXPECT_EQ(p.back().first, "1 settimana prima");
  EXPECT_EQ(*p.back().second, 10080);
  EXPECT_EQ(Testi::SezioniImpostazioni().size(), 14u);
  EXPECT_EQ(Testi::NomeSuono("Trillo"), "Trillo");
  EXPECT_EQ(Testi::F(Testi::ServerHaRisposto(), "no"), "Il server ha risposto: no");
  // The placeholder is still in the text: the caller has to fill it.
  EXPECT_EQ(Testi::OAuthNonAttivo(), "\"Accedi con {0}\" non è attivo in questa versione di Velmaris");
}

}  // namespace
