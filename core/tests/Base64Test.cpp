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
  };
  for (const auto& c : casi) EXPECT_EQ(base64::DecodificaTollerante(c.in), c.atteso) << c.in;
}
