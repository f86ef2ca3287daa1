// CMS against openssl: its signatures and envelopes open here, ours pass `openssl cms`, and the
// trust of the signer's chain is judged at the check time with the right words.
#include <gtest/gtest.h>

#include <functional>

#include "mailstore/mime/OMimeParser.h"
#include "security/smime/OCms.h"
#include "security/smime/OCmsException.h"
#include "security/smime/OSmime.h"
#include "security/smime/tests/peer/Openssl.h"

namespace vel {
namespace {

using prova::Openssl;

const Openssl& O() { return Openssl::Pronto(); }

ODataOraOffset TraGiorni(int giorni) {
  return ODataOraOffset::DaUtc(ODataOra::AdessoUtc().Aggiungi(ODurata::Giorni(giorni)), 0);
}

TEST(CmsOpenssl, SignedMailOfEveryFormOpensWithTheSignedBody) {
  const auto& o = O();
  std::vector<OX509> ca{o.Cert("ca")};
  struct Caso {
    const char* file;
    const char* firmatario;
  } casi[] = {{"signed.eml", "alice"},
              {"signed-opaque.eml", "alice"},
              {"signed-stream.eml", "alice"},
              {"signed-pss.eml", "alice"},
              {"signed-ecdsa.eml", "carol"}};
  for (auto& c : casi) {
    SCOPED_TRACE(c.file);
    OSmimeEsito e = OSmime::Apri(o.Leggi(c.file), {}, std::nullopt, ca);
    ASSERT_FALSE(e.Errore) << *e.Errore;
    ASSERT_TRUE(e.Firma);
    EXPECT_TRUE(e.Firma->Valida) << e.Firma->Problema.value_or("");
    EXPECT_TRUE(e.Firma->Attendibile) << e.Firma->ProblemaCertificato.value_or("");
    EXPECT_EQ(e.Firma->Certificato, o.Cert(c.firmatario));
    EXPECT_TRUE(e.Firma->Quando);
    EXPECT_FALSE(e.Cifrato);
    // The body that was signed, under the received outer headers.
    std::string corpo = o.Leggi("body.mime");
    EXPECT_TRUE(e.Eml.ends_with(corpo.substr(corpo.find("\r\n\r\n")))) << e.Eml;
    EXPECT_NE(e.Eml.find("Content-Type: text/plain; charset=utf-8"), std::string::npos);
  }
}

TEST(CmsOpenssl, ChainProblemsInTheirOrderAtTheCheckTime) {
  const auto& o = O();
  std::vector<OX509> ca{o.Cert("ca")}, nessuna;
  const std::string sconosciuta = "certificato di un'autorità non riconosciuta";
  const std::string scaduto = "certificato scaduto o non ancora valido";
  struct Caso {
    const char* file;
    const std::vector<OX509>* autorita;
    int giorni;  // check time from now
    std::optional<std::string> problema;
  } casi[] = {
      {"signed.eml", &ca, 0, std::nullopt},
      {"signed.eml", &nessuna, 0, sconosciuta},
      {"signed.eml", &ca, 800, scaduto},
      {"signed.eml", &ca, -30, scaduto},
      // Expired and under an unknown root: time comes first.
      {"signed.eml", &nessuna, 800, scaduto},
      {"signed-server.eml", &ca, 0, "certificato non valido per la posta"},
      {"signed-self.eml", &ca, 0, sconosciuta},
      {"signed-ecdsa.eml", &ca, 0, std::nullopt},
  };
  for (auto& c : casi) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.giorni));
    OSmimeEsito e = OSmime::Apri(o.Leggi(c.file), {}, TraGiorni(c.giorni), *c.autorita);
    ASSERT_TRUE(e.Firma) << e.Testo();
    EXPECT_TRUE(e.Firma->Valida);
    EXPECT_EQ(e.Firma->ProblemaCertificato, c.problema);
    EXPECT_EQ(e.Firma->Attendibile, !c.problema);
  }
}

TEST(CmsOpenssl, ABackdatedSignatureOfAnExpiredCertificateIsNotTrusted) {
  const auto& o = O();
  std::vector<OX509> ca{o.Cert("ca")};
  // Signed "yesterday" by its own account, read two years on when the certificate is long expired.
  ODataOraOffset ieri = TraGiorni(-1);
  std::string cms = OCms::Firma("testo", o.Mio("alice"), nullptr, ieri);
  auto [f, contenuto] = OCms::Verifica(cms, std::string_view("testo"), TraGiorni(730), &ca);
  EXPECT_TRUE(f.Valida);
  EXPECT_FALSE(f.Attendibile);
  EXPECT_EQ(f.ProblemaCertificato, "certificato scaduto o non ancora valido");
  ASSERT_TRUE(f.Quando);
  EXPECT_EQ(f.Quando->UnixMs() / 1000, ieri.UnixMs() / 1000);
  // Without a check time it is now, whatever the signed time says.
  EXPECT_TRUE(OCms::Verifica(cms, std::string_view("testo"), std::nullopt, &ca).first.Attendibile);
}

TEST(CmsOpenssl, EnvelopedMailOfOpensslDecrypts) {
  const auto& o = O();
  std::vector<OX509> bob{o.Mio("bob")};
  for (const char* file : {"enveloped-oaep.eml", "enveloped-3des.eml", "enveloped-aes128.eml", "enveloped-stream.eml",
                           "signed-then-enveloped.eml", "authenveloped-256.eml", "authenveloped-128-oaep.eml"}) {
    SCOPED_TRACE(file);
    OSmimeEsito e = OSmime::Apri(o.Leggi(file), {o.Mio("alice"), o.Mio("bob")}, std::nullopt, {o.Cert("ca")});
    ASSERT_FALSE(e.Errore) << *e.Errore;
    EXPECT_TRUE(e.Cifrato);
    EXPECT_TRUE(e.Decifrato);
    EXPECT_TRUE(e.Eml.ends_with("\r\n\r\nHello Bob,\r\nsigned and sealed.\r\n")) << e.Eml;
    EXPECT_TRUE(e.Eml.starts_with("To: bob@example.test\r\n") ||
                e.Eml.find("\nTo: bob@example.test\r\n") != std::string::npos);
    EXPECT_EQ(e.Firma.has_value(), std::string(file) == "signed-then-enveloped.eml");
    if (e.Firma) {
      EXPECT_TRUE(e.Firma->Valida && e.Firma->Attendibile);
    }
  }
}

TEST(CmsOpenssl, EnvelopesWeCannotOpenSayWhy) {
  const auto& o = O();
  struct Caso {
    const char* file;
    const char* mio;
    std::optional<std::string> errore;
    bool cifrato;
  } casi[] = {
      // Addressed to carol only through key agreement.
      {"enveloped-ecdh.eml", "carol", "il messaggio non è cifrato per nessuno dei tuoi certificati", true},
      {"enveloped-aes128.eml", "alice", "il messaggio non è cifrato per nessuno dei tuoi certificati", true},
      {"enveloped-camellia.eml", "bob", "cifratura del contenuto non gestita (1.2.392.200011.61.1.1.1.2)", true},
      // Authenticated (AES-GCM) envelopes that are not the user's stay encrypted, never plain.
      {"authenveloped-alice.eml", "bob", "il messaggio non è cifrato per nessuno dei tuoi certificati", true},
      {"authenveloped-256.eml", "alice", "il messaggio non è cifrato per nessuno dei tuoi certificati", true},
  };
  for (auto& c : casi) {
    SCOPED_TRACE(c.file);
    std::string m = o.Leggi(c.file);
    OSmimeEsito e = OSmime::Apri(m, {o.Mio(c.mio)}, std::nullopt, {});
    EXPECT_EQ(e.Errore, c.errore);
    EXPECT_EQ(e.Cifrato, c.cifrato);
    EXPECT_FALSE(e.Decifrato);
    EXPECT_EQ(e.Eml, m);
  }
}

// AES-GCM gives nothing out unless its tag holds: a changed byte of the text, the tag or the nonce
// and the mail stays encrypted.
TEST(CmsOpenssl, AuthenticatedEnvelopesTamperedStayClosed) {
  const auto& o = O();
  const std::string m = o.Leggi("authenveloped.eml");
  OSmimeEsito buona = OSmime::Apri(m, {o.Mio("bob")}, std::nullopt, {});
  ASSERT_FALSE(buona.Errore) << *buona.Errore;
  ASSERT_TRUE(buona.Cifrato && buona.Decifrato);
  EXPECT_TRUE(buona.Eml.ends_with("\r\n\r\nHello Bob,\r\nsigned and sealed.\r\n")) << buona.Eml;

  // The DER of the envelope, to change in place and wrap again.
  std::vector<std::string> avvisi;
  OMimePart top = OMimeParser::Analizza(m, avvisi);
  const std::string der = top.CorpoDecodificato();
  auto avvolgi = [](const std::string& cms) {
    return "Content-Type: application/pkcs7-mime; smime-type=authEnveloped-data; name=\"smime.p7m\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" +
           OSmime::Base64Righe(cms);
  };
  ASSERT_TRUE(OSmime::Apri(avvolgi(der), {o.Mio("bob")}, std::nullopt, {}).Decifrato);
  // The tag is the last 16 bytes; the nonce sits right after the AES-256-GCM identifier.
  const std::string oidGcm = "\x06\x09\x60\x86\x48\x01\x65\x03\x04\x01\x2e";
  const size_t nonce = der.find(oidGcm);
  ASSERT_NE(nonce, std::string::npos);
  std::vector<std::pair<const char*, std::string>> guasti;
  auto cambia = [&](const char* nome, size_t dove) {
    std::string d = der;
    d[dove] = char(d[dove] ^ 1);
    guasti.emplace_back(nome, d);
  };
  cambia("tag", der.size() - 1);
  cambia("testo", der.size() - 16 - 2 - 3);
  cambia("nonce", nonce + oidGcm.size() + 2 + 2 + 1);
  ASSERT_EQ(uint8_t(der[der.size() - 18]), 0x04);  // the tag's OCTET STRING
  for (const auto& [nome, d] : guasti) {
    SCOPED_TRACE(nome);
    const std::string mm = avvolgi(d);
    OSmimeEsito e = OSmime::Apri(mm, {o.Mio("bob")}, std::nullopt, {});
    ASSERT_TRUE(e.Errore);
    EXPECT_TRUE(e.Cifrato);
    EXPECT_FALSE(e.Decifrato);
    EXPECT_EQ(e.Eml, mm);
  }
}

TEST(CmsOpenssl, OurSignedMailPassesOpensslVerify) {
  const auto& o = O();
  const std::string mail =
      "From: alice@example.test\nTo: bob@example.test\nSubject: a folded\n subject\nContent-Type: text/plain;\n"
      " charset=us-ascii\n\nHello\nBob\n";
  for (const char* firmatario : {"alice", "carol"}) {
    SCOPED_TRACE(firmatario);
    std::vector<OX509> altri{o.Cert("ca"), o.Cert(firmatario)};
    OX509 mio = o.Mio(firmatario);
    std::string firmato = OSmime::Proteggi(mail, &mio, &altri, nullptr);
    o.Scrivi("nostro.eml", firmato);
    ASSERT_EQ(o.Esegui("cms -verify -CAfile ca.crt -in nostro.eml -out nostro.out"), 0);
    EXPECT_EQ(o.Leggi("nostro.out"), "Content-Type: text/plain;\r\n charset=us-ascii\r\n\r\nHello\r\nBob\r\n");
    // The folded Subject stays among the outer headers, whole.
    EXPECT_TRUE(
        firmato.starts_with("From: alice@example.test\r\nTo: bob@example.test\r\nSubject: a folded\r\n "
                            "subject\r\nContent-Type: multipart/signed;"));
    OSmimeEsito e = OSmime::Apri(firmato, {}, std::nullopt, {o.Cert("ca")});
    ASSERT_TRUE(e.Firma);
    EXPECT_TRUE(e.Firma->Valida && e.Firma->Attendibile);
  }
}

TEST(CmsOpenssl, OurEncryptedMailDecryptsInOpenssl) {
  const auto& o = O();
  const std::string mail = "From: alice@example.test\r\nSubject: x\r\n\r\nsecret\r\n";
  std::vector<OX509> bob{o.Cert("bob"), o.Cert("bob"), o.Cert("alice")};
  OX509 alice = o.Mio("alice");
  for (bool firma : {false, true}) {
    SCOPED_TRACE(firma);
    std::string cifrato = OSmime::Proteggi(mail, firma ? &alice : nullptr, nullptr, &bob);
    o.Scrivi("cifrato.eml", cifrato);
    ASSERT_EQ(o.Esegui("cms -decrypt -in cifrato.eml -recip bob.crt -inkey bob.key -out chiaro.out"), 0);
    if (firma) {
      ASSERT_EQ(o.Esegui("cms -verify -CAfile ca.crt -in chiaro.out -out verificato.out"), 0);
      EXPECT_EQ(o.Leggi("verificato.out"), "Content-Type: text/plain; charset=us-ascii\r\n\r\nsecret\r\n");
    } else {
      EXPECT_EQ(o.Leggi("chiaro.out"), "Content-Type: text/plain; charset=us-ascii\r\n\r\nsecret\r\n");
    }
    OSmimeEsito e = OSmime::Apri(cifrato, {o.Mio("bob")}, std::nullopt, {o.Cert("ca")});
    EXPECT_TRUE(e.Decifrato);
    EXPECT_EQ(e.Firma.has_value(), firma);
    EXPECT_EQ(e.Eml,
              "From: alice@example.test\r\nSubject: x\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"
              "secret\r\n");
  }
  // The same certificate twice is one recipient: alice and bob.
  ASSERT_EQ(o.Esegui("cms -cmsout -print -in cifrato.eml -out stampa.out"), 0);
  std::string stampa = o.Leggi("stampa.out"), voce = "d.ktri:";
  size_t n = 0;
  for (size_t p = stampa.find(voce); p != std::string::npos; p = stampa.find(voce, p + 1)) ++n;
  EXPECT_EQ(n, 2u);
}

TEST(CmsOpenssl, SignerAndRecipientFaults) {
  const auto& o = O();
  std::vector<OX509> carol{o.Cert("carol")}, nessuno;
  struct Caso {
    std::function<void()> f;
    std::string messaggio;
  } casi[] = {
      {[&] { OCms::Firma("x", o.Cert("alice"), nullptr); }, "il certificato non ha la chiave privata"},
      {[&] { OCms::Cifra("x", nessuno); }, "nessun destinatario"},
      {[&] { OCms::Cifra("x", carol); }, "il certificato di carol@example.test non ha una chiave RSA"},
      {[&] { OCms::Decifra(OCms::Cifra("x", {o.Cert("bob")}), {o.Mio("carol")}); },
       "il messaggio non è cifrato per nessuno dei tuoi certificati"},
      {[&] { OCms::Verifica(OCms::Cifra("x", {o.Cert("bob")}), std::nullopt, std::nullopt, nullptr); },
       "contenuto CMS di tipo 1.2.840.113549.1.7.3, atteso 1.2.840.113549.1.7.2"},
      {[&] { OCms::Verifica(OCms::Firma("x", o.Mio("alice"), nullptr), std::nullopt, std::nullopt, nullptr); },
       "firma senza contenuto"},
  };
  for (auto& c : casi) {
    SCOPED_TRACE(c.messaggio);
    try {
      c.f();
      ADD_FAILURE() << "no exception";
    } catch (const OCmsException& e) {
      EXPECT_EQ(e.what(), c.messaggio);
    }
  }
}

TEST(CmsOpenssl, SignatureProblems) {
  const auto& o = O();
  std::string firma = OCms::Firma("il testo", o.Mio("alice"), nullptr);
  // Changed content.
  auto [f, contenuto] = OCms::Verifica(firma, std::string_view("il testo!"), std::nullopt, nullptr);
  EXPECT_FALSE(f.Valida);
  EXPECT_EQ(f.Problema, "il contenuto è stato modificato dopo la firma");
  EXPECT_EQ(contenuto, "il testo!");
  // A signer certificate openssl left out.
  OSmimeEsito e = OSmime::Apri(o.Leggi("signed-nocerts.eml"), {}, std::nullopt, {o.Cert("ca")});
  ASSERT_TRUE(e.Firma);
  EXPECT_EQ(e.Firma->Problema, "certificato del firmatario non incluso");
  EXPECT_FALSE(e.Firma->Attendibile);
  EXPECT_FALSE(e.Firma->ProblemaCertificato);
  EXPECT_FALSE(e.Firma->Certificato);
}

TEST(CmsOpenssl, SignedAttributesComeInDerOrder) {
  const auto& o = O();
  std::string cms = OCms::Firma("x", o.Mio("alice"), nullptr);
  o.Scrivi("firma.der", cms);
  ASSERT_EQ(o.Esegui("cms -cmsout -print -inform DER -in firma.der -out firma.txt"), 0);
  std::string t = o.Leggi("firma.txt");
  size_t a = t.find("contentType"), b = t.find("signingTime"), c = t.find("S/MIME Capabilities"),
         d = t.find("messageDigest");
  ASSERT_NE(d, std::string::npos) << t;
  EXPECT_TRUE(a < b && b < c && c < d) << t;
}

}  // namespace
}  // namespace vel
