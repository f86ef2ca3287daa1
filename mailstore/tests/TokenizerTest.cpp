/*
 * Pins down how OTokenizer turns text into index words: folding case and accents, splitting,
 * dropping stop words, breaking up mail addresses and matching phrases. Expected values are
 * already folded, since the splitter returns folded words. The stop-word set is shared static
 * state, so the test that changes it must put the built-in list back before it ends.
 */
#include <gtest/gtest.h>

#include "mailstore/archive/OTokenizer.h"

using vel::OTokenizer;
using V = std::vector<std::string>;

namespace {
V Parole(const std::string& s, bool vuote, size_t minimo = 2) {
  V v;
  OTokenizer::Parole(s, v, vuote, minimo);
  return v;
}
}  // namespace

TEST(Tokenizer, Folding) {
  // Folding gives one letter for one letter: ß becomes a single "s" and Æ a plain "a".
  EXPECT_EQ(OTokenizer::Normalizza("ÆSØß"), "asos");
  EXPECT_EQ(OTokenizer::Normalizza("Άλφα"), "άλφα");
  EXPECT_EQ(OTokenizer::Normalizza("ÀÉÎÕÜÇÑ Ǆ"), "aeioucn ǆ");
  EXPECT_EQ(OTokenizer::Normalizza(u'É'), u'e');
  EXPECT_EQ(OTokenizer::Normalizza(u'Z'), u'z');
  EXPECT_EQ(OTokenizer::Normalizza(u'\u1EA0'), u'\u1EA1');  // Latin Extended Additional keeps its dot
  std::string s = "Perché 😀 Già";
  EXPECT_EQ(OTokenizer::Normalizza(s).size(), std::string("perche 😀 gia").size());
}

TEST(Tokenizer, SplittingTable) {
  struct {
    const char* testo;
    bool vuote;
    size_t minimo;
    V atteso;
  } casi[] = {
      {"Perché Già", false, 2, {"perche", "gia"}},
      {"Perché Già", true, 2, {"perche"}},
      {"l'uomo", false, 2, {"uomo"}},
      {"foo_bar x2", false, 2, {"foo", "bar", "x2"}},
      {"e\xCC\x81", false, 1, {"e"}},
      {"e\xCC\x81", false, 2, {}},
      {"ab😀cd", false, 2, {"abcd"}},
      {"", false, 1, {}},
      {" ,.;-- ", false, 1, {}},
      {"Ⅻ ½ 12", false, 1, {"12"}},  // Nl, No are breaks
      {"il gatto e la volpe", true, 2, {"gatto", "volpe"}},
      {"日本語テキスト", false, 2, {"日本語テキスト"}},
  };
  // The stop-word lookup sees the folded word, so "Già" goes as "gia". A combining accent vanishes
  // and adds no length: "e" plus U+0301 passes a minimum of 1 but not 2. An emoji vanishes without
  // splitting the word.
  for (const auto& c : casi) EXPECT_EQ(Parole(c.testo, c.vuote, c.minimo), c.atteso) << c.testo;
  EXPECT_EQ(Parole(std::string(64, 'a'), false).size(), 1u);
  // An overlong run is dropped whole, not cut to 64.
  EXPECT_TRUE(Parole(std::string(65, 'a') + " ok", false) == V{"ok"});
  // The limit counts UTF-16 code units: 64 two-byte letters are still one word.
  std::string e64;
  for (int i = 0; i < 64; ++i) e64 += "é";
  EXPECT_EQ(Parole(e64, false).size(), 1u);
  EXPECT_TRUE(Parole(e64 + "é", false).empty());
}

TEST(Tokenizer, StopWordsBuiltInAndReplaced) {
  EXPECT_EQ(OTokenizer::Predefinite().size(), 142u);
  // The first list adds words, folded, and the second removes built-in ones. Each call starts
  // again from the built-in set, so the empty call below frees "foo" and stops "the" again.
  OTokenizer::ImpostaVuote({"Foo"}, {"the"});
  EXPECT_EQ(Parole("foo the bar", true), (V{"the", "bar"}));
  OTokenizer::ImpostaVuote({}, {});
  EXPECT_EQ(Parole("foo the bar", true), (V{"foo", "bar"}));
  EXPECT_EQ(*OTokenizer::Vuote(), OTokenizer::Predefinite());
  // A word in both lists ends up not a stop word.
  OTokenizer::ImpostaVuote({"zz"}, {"zz"});
  EXPECT_FALSE(OTokenizer::Vuota("zz"));
  OTokenizer::ImpostaVuote({}, {});
}

TEST(Tokenizer, AddressTerms) {
  V v;
  OTokenizer::Indirizzo("Mario Rossi", "Mario.Rossi@Esempio.COM", v);
  EXPECT_EQ(v, (V{"mario.rossi@esempio.com", "mario.rossi", "esempio.com", "mario", "rossi", "esempio", "com", "mario",
                  "rossi"}));
  v.clear();
  OTokenizer::Indirizzo("", "ab@x.it", v);
  // "x" is below the two-letter minimum, and "ab" is listed once though it is both local part and
  // word.
  EXPECT_EQ(v, (V{"ab@x.it", "x.it", "ab", "it"}));
  v.clear();
  std::string lungo = std::string(130, 'a') + "@dominio.it";
  OTokenizer::Indirizzo("", lungo, v);
  EXPECT_EQ(v, (V{"dominio.it", "dominio", "it"}));  // the whole address and the 130-letter run are too long
}

TEST(Tokenizer, Phrase) {
  EXPECT_TRUE(OTokenizer::ContieneFrase("Caro Mario Rossi,", {"mario", "rossi"}));
  EXPECT_FALSE(OTokenizer::ContieneFrase("Rossi Mario", {"mario", "rossi"}));
  EXPECT_TRUE(OTokenizer::ContieneFrase("qualsiasi", {}));
  // The words must be adjacent and in order; the match here starts at the fourth word, after an
  // earlier "to be" that does not fit.
  EXPECT_TRUE(OTokenizer::ContieneFrase("to be or not to be", {"not", "to", "be"}));
  EXPECT_FALSE(OTokenizer::ContieneFrase("mario", {"mario", "rossi"}));
}
