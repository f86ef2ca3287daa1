#include <gtest/gtest.h>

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
      {"Zm9v\r\nYmFy", "foobar"}, {"Zm9vYg", "foob"}, {"Zm9vY", "foo"}, {"Zg==Zm9v", "f"}, {"-_Zg", "f"},
      {"\xC3\xA8Zm8=", "fo"},     {"", ""},           {"=", ""},
      // Characters outside the alphabet inside and between groups of four.
      {"Zm\r\n9v YmFy", "foobar"}, {"Zm9vYmFy\x80Zg==Zm9v", "foobarf"}, {"Z\tm9vYmF\ny", "foobar"},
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
