#include <gtest/gtest.h>

#include "render/OSillabe.h"
#include "render/OTestoBidi.h"
#include "render/OUnicode.h"

namespace vel {
namespace {

std::vector<uint8_t> Lv(std::u32string_view t, bool rtl) { return OTestoBidi::Livelli(t, rtl); }

TEST(OTestoBidi, Livelli) {
  // Hebrew word between Latin words, left-to-right paragraph.
  auto a = Lv(U"ab \u05D0\u05D1 cd", false);
  EXPECT_EQ(a, (std::vector<uint8_t>{0, 0, 0, 1, 1, 0, 0, 0}));
  EXPECT_EQ(OTestoBidi::Ordina(U"ab \u05D0\u05D1 cd", a), U"ab \u05D1\u05D0 cd");
  // Latin, blank and digits in a right-to-left paragraph keep their order at level 2.
  EXPECT_EQ(Lv(U"ab 12", true), (std::vector<uint8_t>{2, 2, 2, 2, 2}));
  // Digits after an Arabic letter become AN; the percent sign does not join them.
  auto c = Lv(U"\u0628 12%", false);
  EXPECT_EQ(c[2], 2);
  EXPECT_EQ(c[3], 2);
  EXPECT_EQ(c[4], 0);  // ON, between AN and the end: the base level
  // Trailing blanks of a right-to-left text take the base level.
  auto d = Lv(U"\u05D0 ab  ", true);
  ASSERT_EQ(d.size(), 6u);
  EXPECT_EQ(d[3], 2);
  EXPECT_EQ(d[4], 1);
  EXPECT_EQ(d[5], 1);
  // A bracket inside a right-to-left run is mirrored.
  auto e = U"\u05D0(\u05D1";
  EXPECT_EQ(OTestoBidi::Ordina(e, Lv(e, true)), U"\u05D1)\u05D0");
  EXPECT_EQ(OTestoBidi::OrdineVisivo({0, 1, 1, 0, 2, 2}), (std::vector<int>{0, 2, 1, 3, 4, 5}));
  EXPECT_EQ(OTestoBidi::OrdineVisivo({0, 0}), (std::vector<int>{0, 1}));
}

TEST(OTestoBidi, Classi) {
  struct Caso {
    char32_t c;
    OTestoBidi::Tipo t;
  } casi[] = {{U'7', OTestoBidi::EN},   {0x663, OTestoBidi::AN}, {U' ', OTestoBidi::WS},  {U'\t', OTestoBidi::S},
              {U'\n', OTestoBidi::B},   {U'-', OTestoBidi::ES},  {U'%', OTestoBidi::ET},  {U',', OTestoBidi::CS},
              {0x301, OTestoBidi::NSM}, {0x5D0, OTestoBidi::R},  {0x628, OTestoBidi::AL}, {U'a', OTestoBidi::L},
              {0x202E, OTestoBidi::ON}, {U'!', OTestoBidi::ON},  {0x1F600, OTestoBidi::L}};
  for (const auto& c : casi) EXPECT_EQ(OTestoBidi::TipoDi(c.c), c.t) << std::hex << uint32_t(c.c);
}

TEST(OTestoBidi, FormeArabe) {
  // beh teh beh: initial, medial, final.
  EXPECT_EQ(OTestoBidi::Forme(std::u32string_view(U"\u0628\u062A\u0628")), U"\uFE91\uFE98\uFE90");
  EXPECT_EQ(OTestoBidi::Forme(std::u32string_view(U"\u0628")), U"\uFE8F");
  // teh marbuta never joins forward: beh before it is initial, the marbuta final, the next beh isolated.
  EXPECT_EQ(OTestoBidi::Forme(std::u32string_view(U"\u0628\u0629\u0628")), U"\uFE91\uFE94\uFE8F");
  // lam alef: one ligature, final after a joining letter.
  EXPECT_EQ(OTestoBidi::Forme(std::u32string_view(U"\u0644\u0627")), U"\uFEFB");
  EXPECT_EQ(OTestoBidi::Forme(std::u32string_view(U"\u0628\u0644\u0627")), U"\uFE91\uFEFC");
  EXPECT_EQ(OTestoBidi::Forme(std::string_view("abc")), "abc");
  // Shaped text reads back as its letters.
  EXPECT_EQ(OTestoBidi::Lettere(U"\uFE91\uFEFC"), U"\u0628\u0644\u0627");
}

TEST(OTestoBidi, SegmentiCjk) {
  auto s = OTestoBidi::SegmentiCjk("日本語");
  EXPECT_EQ(s, (std::vector<std::string>{"日", "本", "語"}));
  EXPECT_EQ(OTestoBidi::SegmentiCjk("abc日本"), (std::vector<std::string>{"abc", "日", "本"}));
  EXPECT_EQ(OTestoBidi::SegmentiCjk("「これ」です。"), (std::vector<std::string>{"「こ", "れ」", "で", "す。"}));
  EXPECT_EQ(OTestoBidi::SegmentiCjk("きゃく"), (std::vector<std::string>{"きゃ", "く"}));
  EXPECT_EQ(OTestoBidi::SegmentiCjk("plain"), (std::vector<std::string>{"plain"}));
}

std::string ConTrattini(const std::u32string& w) {
  std::string r;
  auto t = OSillabe::Tagli(w);
  size_t k = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    if (k < t.size() && size_t(t[k]) == i) {
      r += '-';
      ++k;
    }
    unicode::Aggiungi(r, w[i]);
  }
  return r;
}

TEST(OSillabe, Tagli) {
  struct Caso {
    const char32_t* parola;
    const char* atteso;
  } casi[] = {{U"casa", "ca-sa"},   {U"pasta", "pa-sta"},      {U"mostro", "mo-stro"},
              {U"tempo", "tem-po"}, {U"mamma", "mam-ma"},      {U"acqua", "ac-qua"},
              {U"madre", "ma-dre"}, {U"atlante", "at-lan-te"}, {U"macchina", "mac-chi-na"},
              {U"aereo", "ae-reo"}, {U"odio", "odio"},         {U"ora", "ora"},
              {U"uno", "uno"},      {U"CASA", "CA-SA"},        {U"e-mail", "e-mail"},
              {U"casa2", "casa2"},  {U"scheda", "sche-da"},    {U"città", "cit-tà"}};
  for (const auto& c : casi) EXPECT_EQ(ConTrattini(c.parola), c.atteso) << c.atteso;
}

}  // namespace
}  // namespace vel
