#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string_view>

#include "core/OBase64.h"

using namespace vel;

TEST(Base64, CodificaEDecodificaStretta) {
  struct Caso {
    std::string byte, standard, url;
  } casi[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"\xFB\xFF\xBF", "+/+/", "-_-_"},
      {std::string("\0\0", 2), "AAA=", "AAA"},
  };
  for (const auto& c : casi) {
    EXPECT_EQ(base64::Codifica(c.byte), c.standard) << c.standard;
    EXPECT_EQ(base64::CodificaUrl(c.byte), c.url) << c.url;
    EXPECT_EQ(base64::Decodifica(c.standard), c.byte) << c.standard;
    EXPECT_EQ(base64::DecodificaUrl(c.url), c.byte) << c.url;
    const std::string conRiempimento = c.url + std::string((4 - c.url.size() % 4) % 4, '=');
    EXPECT_EQ(base64::DecodificaUrl(conRiempimento), c.byte) << conRiempimento;
  }
}

TEST(Base64, TestiRifiutati) {
  for (std::string in : {"Zg", "Zg=", "Z===", "====", "Zm9v\r\n", "Zm 9v", "Zm9v====", "Z=g=", "-_-_", "Zm9vY"})
    EXPECT_FALSE(base64::Decodifica(in)) << in;
  for (std::string in : {"+/+/", "Zm9vY", "Zg=", "Z===", "Zm9v Yg", "Zg==Zg"})
    EXPECT_FALSE(base64::DecodificaUrl(in)) << in;
}

TEST(Base64, Tollerante) {
  struct Caso {
    std::string in, atteso;
  } casi[] = {
      {"Zm9v\r\nYmFy", "foobar"},
      {"Zm9vYg", "foob"},
      {"Zm9vY", "foo"},
      {"Zg==Zm9v", "f"},
      {"-_Zg", "f"},
      {"\xC3\xA8Zm8=", "fo"},
      {"", ""},
      {"=", ""},
      // Characters outside the alphabet inside and between groups of four.
      {"Zm\r\n9v YmFy", "foobar"},
      {"Zm9vYmFy\x80Zg==Zm9v", "foobarf"},
      {"Z\tm9vYmF\ny", "foobar"},
      {"Zm9vYmFyZm9vYmFy\r\nZm9vYmE", "foobarfoobarfooba"},
  };
  for (const auto& c : casi) EXPECT_EQ(base64::DecodificaTollerante(c.in), c.atteso) << c.in;
}

TEST(Base64, RigheDelCorpoMime) {
  // Line breaks exactly after each 76 characters and at the end; appended after what is there.
  std::string dati(300, '\0');
  for (size_t i = 0; i < dati.size(); ++i) dati[i] = char(i * 37 + 11);
  for (size_t n : {0, 1, 2, 3, 56, 57, 58, 114, 115, 300}) {
    const std::string b = dati.substr(0, n);
    std::string out = "prima\r\n";
    base64::AggiungiRighe(out, b);
    std::string atteso = "prima\r\n";
    const std::string tutto = base64::Codifica(b);
    for (size_t i = 0; i < tutto.size(); i += 76) atteso += tutto.substr(i, 76) + "\r\n";
    EXPECT_EQ(out, atteso) << n;
    EXPECT_EQ(base64::DecodificaTollerante(out.substr(7)), b) << n;
  }
  std::string corte;
  base64::AggiungiRighe(corte, "foobar", 4);
  EXPECT_EQ(corte, "Zm9v\r\nYmFy\r\n");
}

namespace {

// The tolerant decode one character at a time, as plainly as it can be written.
std::string TolleranteUnoAllaVolta(std::string_view s) {
  constexpr std::string_view alfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t acc = 0;
  int presi = 0;
  for (char ch : s) {
    if (ch == '=') break;
    const size_t v = alfabeto.find(ch);
    if (v == std::string_view::npos) continue;
    acc = acc << 6 | uint32_t(v);
    if (++presi == 4) {
      out += {char(acc >> 16), char(acc >> 8), char(acc)};
      acc = 0;
      presi = 0;
    }
  }
  if (presi == 2) out += char(acc >> 4);
  if (presi == 3) out += {char(acc >> 10), char(acc >> 2)};
  return out;
}

}  // namespace

// The wide steps (eight characters, or thirty-two with AVX2) must read as the plain walk: lines of
// every length, foreign bytes, "=" anywhere, groups cut short.
TEST(Base64, TolleranteComeUnCarattereAllaVolta) {
  std::mt19937 rng(5);
  const std::string alfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string estranei[] = {"\r\n", "\n", " ", "-", "\xC3\xA8", "*", "\t"};
  for (int volta = 0; volta < 3000; ++volta) {
    std::string in;
    const size_t n = rng() % 300;
    const size_t ogni = 1 + rng() % 90;
    while (in.size() < n) {
      if (rng() % 400 == 0) in += '=';
      else if (rng() % ogni == 0) in += estranei[rng() % 7];
      else in += alfabeto[rng() % 64];
    }
    ASSERT_EQ(base64::DecodificaTollerante(in), TolleranteUnoAllaVolta(in)) << in;
  }
  // Attachments as mail carries them: long runs of the alphabet, in lines or in one, with a stray
  // byte at every place of a block.
  for (size_t n : {0u, 1u, 23u, 24u, 25u, 47u, 48u, 200u, 3001u}) {
    std::string dati(n, '\0');
    for (auto& c : dati) c = char(rng());
    const std::string t = base64::Codifica(dati);
    std::string righe;
    for (size_t i = 0; i < t.size(); i += 76) righe += t.substr(i, 76) + "\r\n";
    EXPECT_EQ(base64::DecodificaTollerante(t), dati);
    EXPECT_EQ(base64::DecodificaTollerante(righe), dati);
    for (size_t k = 0; k < std::min<size_t>(t.size(), 70); ++k)
      for (const char* estraneo : {"\xFF", "=", "-", "\n"}) {
        std::string u = t;
        u.insert(k, estraneo);
        ASSERT_EQ(base64::DecodificaTollerante(u), TolleranteUnoAllaVolta(u)) << n << " " << k;
      }
  }
}

// Bodies in lines of one length go a whole line at a time: every length and line end, a stray byte
// or a shorter line anywhere, must still read as the plain walk.
TEST(Base64, TolleranteARighe) {
  std::mt19937 rng(9);
  std::string dati(2000, '\0');
  for (auto& c : dati) c = char(rng());
  const std::string t = base64::Codifica(dati);
  for (size_t larghezza : {32u, 60u, 64u, 72u, 76u, 100u, 128u, 132u, 74u})
    for (const char* fine : {"\r\n", "\n"}) {
      std::string righe;
      for (size_t i = 0; i < t.size(); i += larghezza) righe += t.substr(i, larghezza) + fine;
      ASSERT_EQ(base64::DecodificaTollerante(righe), dati) << larghezza;
      for (size_t k = 0; k < 4 * (larghezza + 2); k += 1 + rng() % 5)
        for (const char* estraneo : {"\xFF", "=", "\r", "\n", "AB"}) {
          std::string u = righe;
          u.insert(k, estraneo);
          ASSERT_EQ(base64::DecodificaTollerante(u), TolleranteUnoAllaVolta(u)) << larghezza << " " << k;
          // In place of a character: the line keeps its length.
          u = righe;
          u[k] = estraneo[0];
          ASSERT_EQ(base64::DecodificaTollerante(u), TolleranteUnoAllaVolta(u)) << larghezza << " " << k;
        }
      // A shorter line in the middle, and the last line cut.
      std::string u = righe;
      u.erase(3 * (larghezza + std::strlen(fine)) + 8, 4);
      ASSERT_EQ(base64::DecodificaTollerante(u), TolleranteUnoAllaVolta(u)) << larghezza;
      ASSERT_EQ(base64::DecodificaTollerante(u.substr(0, u.size() - 7)),
                TolleranteUnoAllaVolta(u.substr(0, u.size() - 7)));
    }
}
