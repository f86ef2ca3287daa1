// The byte-level split and join of messages, detection of protected ones, and opening that never
// throws on received mail.
#include <gtest/gtest.h>

#include "core/OBase64.h"
#include "security/smime/OBer.h"
#include "security/smime/OCms.h"
#include "security/smime/OSmime.h"

namespace vel {
namespace {

using namespace std::string_literals;

TEST(Smime, DividiSplitsOuterAndContentHeaders) {
  struct Caso {
    std::string messaggio, esterne, contenuto, corpo;
  } casi[] = {
      {"From: a\r\nSubject: one\r\n two\r\nContent-Type: text/plain;\r\n\tcharset=utf-8\r\nCONTENT-ID: "
       "<x>\r\n\r\nbody\r\n",
       "From: a\r\nSubject: one\r\n two\r\n", "Content-Type: text/plain;\r\n\tcharset=utf-8\r\nCONTENT-ID: <x>\r\n",
       "body\r\n"},
      {"From: a\nTo: b\n\nbare\nlines\n", "From: a\r\nTo: b\r\n", "Content-Type: text/plain; charset=us-ascii\r\n",
       "bare\nlines\n"},
      {" stray\r\nFrom: a\r\nContent: x\r\nContent-: y\r\n", "From: a\r\nContent: x\r\n", "Content-: y\r\n", ""},
      {"\r\nbody only", "", "Content-Type: text/plain; charset=us-ascii\r\n", "body only"},
  };
  for (auto& c : casi) {
    auto [e, ct, b] = OSmime::Dividi(c.messaggio);
    EXPECT_EQ(e, c.esterne) << c.messaggio;
    EXPECT_EQ(ct, c.contenuto) << c.messaggio;
    EXPECT_EQ(b, c.corpo) << c.messaggio;
  }
  EXPECT_EQ(OSmime::Riassembla("From: a\r\nContent-Type: x/y\r\n\r\nold", "Content-Type: text/plain\r\n\r\nnew"),
            "From: a\r\nContent-Type: text/plain\r\n\r\nnew");
}

TEST(Smime, CrlfAndConcatena) {
  struct Caso {
    std::string in, out;
  } casi[] = {
      {"", ""}, {"a\r\nb", "a\r\nb"}, {"a\nb\n", "a\r\nb\r\n"}, {"\n\r\n\n", "\r\n\r\n\r\n"}, {"\r\r\n", "\r\r\n"}};
  for (auto& c : casi) EXPECT_EQ(OSmime::Crlf(c.in), c.out);
  EXPECT_EQ(OSmime::Concatena({"ab", "", "c"}), "abc");
}

TEST(Smime, WhatCountsAsProtected) {
  struct Caso {
    std::string tipo;
    bool protetta;
  } casi[] = {
      {"multipart/signed; protocol=\"application/pkcs7-signature\"; boundary=x", true},
      {"Multipart/Signed; protocol=\"APPLICATION/X-PKCS7-SIGNATURE\"; boundary=x", true},
      {"multipart/signed; protocol=\"application/pgp-signature\"; boundary=x", false},
      {"multipart/signed; boundary=x", false},
      {"application/pkcs7-mime; smime-type=enveloped-data", true},
      {"application/x-pkcs7-mime", true},
      {"application/pkcs7-signature", false},
      {"text/plain", false},
  };
  for (auto& c : casi)
    EXPECT_EQ(OSmime::Protetta("From: a\r\nContent-Type: " + c.tipo + "\r\n\r\nx"), c.protetta) << c.tipo;
}

TEST(Smime, OpeningNeverThrowsOnReceivedMail) {
  auto pkcs7 = [](const std::string& cms) {
    return "From: a\r\nContent-Type: application/pkcs7-mime\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           base64::Codifica(cms) + "\r\n";
  };
  std::string troncato =
      der::Sequenza({der::Oid(OCms::kIdSignedData), der::Tlv(0xA0, der::Sequenza({der::Intero(1)}))});
  std::string nidi = "From: a\r\nContent-Type: text/plain\r\n\r\nplain";
  for (int i = 0; i < 60; ++i)
    nidi = "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" + std::to_string(i) +
           "\r\n" + nidi + "\r\n--b" + std::to_string(i) + "--\r\n";
  struct Caso {
    std::string messaggio;
    std::optional<std::string> errore;
    bool cifrato;
  } casi[] = {
      {"From: a\r\nSubject: plain\r\n\r\nhello", std::nullopt, false},
      {pkcs7("junk"), std::nullopt, false},
      {pkcs7(troncato), "struttura CMS non valida: dati finiti prima di gli algoritmi d'impronta", false},
      {pkcs7(der::Sequenza({der::Oid(OCms::kIdEnvelopedData), der::Tlv(0xA0, "\x30\x80"s)})),
       "struttura CMS non valida: fine dei contenuti mancante", true},
      {"Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; boundary=b\r\n\r\n--b\r\n"
       "Content-Type: text/plain\r\n\r\nx\r\n--b\r\nContent-Type: application/pkcs7-signature\r\n\r\n!!\r\n--b--\r\n",
       "struttura CMS non valida: lunghezza oltre la fine dei dati", false},
      {nidi, std::nullopt, false},
  };
  for (auto& c : casi) {
    SCOPED_TRACE(c.messaggio.substr(0, 80));
    OSmimeEsito e = OSmime::Apri(c.messaggio, {}, std::nullopt, {});
    EXPECT_EQ(e.Errore, c.errore);
    EXPECT_EQ(e.Cifrato, c.cifrato);
    EXPECT_FALSE(e.Decifrato);
    EXPECT_EQ(e.Eml, c.messaggio);
    if (!c.errore) {
      EXPECT_FALSE(e.Protetto());
    }
  }
}

TEST(Smime, NeitherSignerNorRecipientsLeavesTheBytesAlone) {
  std::string m = "From: a\nSubject: b\n\n8-bit \xc3\xa8\n";
  EXPECT_EQ(OSmime::Proteggi(m, nullptr, nullptr, nullptr), m);
}

}  // namespace
}  // namespace vel
