// Opening S/MIME mail made by openssl: decryption with the user's own certificate, and what a
// signature says about its signer; only a trusted signer of the sender's own address is kept.
#include <gtest/gtest.h>

#include "engine/tests/Banco.h"
#include "security/smime/tests/peer/Openssl.h"

using namespace vel;
using vel::prova::BancoPosta;

namespace {

constexpr const char* kR = "bob@example.test";

class ApriSmime : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(o.Pronta());
    p = &b.Apri();
    ASSERT_EQ(p->Letture().Certificati().ImportaPersonale(o.Percorso("bob.p12"), std::string("p12pass")), std::nullopt);
    ASSERT_EQ(p->Letture().Certificati().ImportaPubblico(o.Percorso("ca.crt"), VelTipoCertificato::Autorita),
              std::nullopt);
  }
  // A fixture message, with a From header put in front when asked (the signature covers only the body).
  int32_t Mail(const std::string& nome, const std::string& da = "") {
    std::string m = o.Leggi(nome);
    if (!da.empty()) m = "From: " + da + "\r\n" + m;
    return p->Archivio().Salva(kR, {"INBOX"}, m, 0, OMailFlags::Nessuno, false, {}).Id;
  }
  const prova::Openssl& o = prova::Openssl::Fixture();
  BancoPosta b;
  VelPosta* p = nullptr;
};

}  // namespace

TEST_F(ApriSmime, CifrataPerMe) {
  auto v = p->Letture().Leggi(Mail("enveloped-aes128.eml"));
  ASSERT_TRUE(v.Sicurezza);
  EXPECT_TRUE(v.Sicurezza->Cifrato);
  EXPECT_TRUE(v.Sicurezza->Decifrato);
  EXPECT_EQ(v.Sicurezza->Metodo, "S/MIME");
  EXPECT_NE(v.Testo.find("Hello Bob"), std::string::npos) << v.Testo;
}

TEST_F(ApriSmime, FirmeEFirmatari) {
  struct Caso {
    const char* file;
    const char* da;
    bool valida, attendibile;
    std::optional<std::string> problema;
    const char* ricordato;  // the address whose certificate the store has afterwards, or none
    bool ricordatoAtteso;
  } casi[] = {
      {"signed.eml", "", true, true, std::nullopt, "alice@example.test", true},
      {"signed-ecdsa.eml", "alice@example.test", true, true,
       "Firmata da carol@example.test, che non è il mittente indicato.", "carol@example.test", false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.file);
    auto [m, s] = p->Letture().Apri(Mail(c.file, c.da));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->Firmato);
    EXPECT_EQ(s->FirmaValida, c.valida);
    EXPECT_EQ(s->Attendibile, c.attendibile);
    EXPECT_EQ(s->Problema, c.problema);
    EXPECT_EQ(p->Letture().Certificati().HaCertificatoDi(c.ricordato), c.ricordatoAtteso);
  }
  auto [m, s] = p->Letture().Apri(Mail("signed.eml"));
  EXPECT_EQ(s->Firmatario, "alice Test <alice@example.test>");
}

TEST_F(ApriSmime, CertificatoFattoInCasaPerUnAltroIndirizzo) {
  // Anyone can make a certificate for alice's address: valid, untrusted, never kept for alice.
  auto [m, s] = p->Letture().Apri(Mail("signed-self.eml", "alice@example.test"));
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->FirmaValida);
  EXPECT_FALSE(s->Attendibile);
  ASSERT_TRUE(s->Problema);
  EXPECT_TRUE(s->Problema->starts_with("Firma valida, ma il certificato non è affidabile: ")) << *s->Problema;
  EXPECT_FALSE(p->Letture().Certificati().HaCertificatoDi("alice@example.test"));
}

TEST_F(ApriSmime, NuoviCertificatiRiapronoIMessaggi) {
  int32_t id = Mail("signed-self.eml", "alice@example.test");
  EXPECT_FALSE(p->Letture().Leggi(id).Sicurezza->Attendibile);
  ASSERT_EQ(p->Letture().Certificati().ImportaPubblico(o.Percorso("self.crt"), VelTipoCertificato::Autorita),
            std::nullopt);
  EXPECT_TRUE(p->Letture().Leggi(id).Sicurezza->Attendibile) << "the store's change empties the read cache";
}
