// The certificate store on a real secret store in a private folder, with openssl's PKCS#12 files:
// imports, lookups for senders and recipients, remembering signers, deleting. After every test no
// private key lies in the clear anywhere under the folder.
#include <gtest/gtest.h>
#include <openssl/pkcs12.h>

#include <filesystem>

#include "core/OFile.h"
#include "core/Testi.h"
#include "platform/tests/Ambiente.h"
#include "security/VelCertificati.h"
#include "security/smime/tests/peer/Openssl.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using prova::Openssl;

class Certificati : public test::Ambiente {
 protected:
  void SetUp() override {
    test::Ambiente::SetUp();
    ASSERT_TRUE(o_.Pronta());
    iscrizione_ = c_.Cambiati.Iscrivi([this] { ++cambi_; });
  }
  void TearDown() override {
    for (auto& e : fs::recursive_directory_iterator(t_.Percorso())) {
      if (!e.is_regular_file()) continue;
      std::string dati = OFile::Leggi(e.path());
      EXPECT_EQ(dati.find("PRIVATE KEY"), std::string::npos) << e.path();
      auto u = reinterpret_cast<const unsigned char*>(dati.data());
      PKCS12* p = d2i_PKCS12(nullptr, &u, long(dati.size()));
      EXPECT_EQ(p, nullptr) << "a PKCS#12 file in the clear: " << e.path();
      PKCS12_free(p);
      for (const char* f : {"alice.p12", "bob.p12"})
        EXPECT_EQ(dati.find(o_.Leggi(f).substr(0, 64)), std::string::npos) << e.path();
    }
    test::Ambiente::TearDown();
  }
  std::string P(const std::string& f) const { return o_.Percorso(f); }
  const std::string SenzaChiave =
      "Il file non contiene la chiave privata: serve il certificato completo (.p12 / .pfx) esportato con la chiave.";
  const std::string SenzaEmail = "Il certificato non riporta un indirizzo di posta: non si può usare per le mail.";

  const Openssl& o_ = Openssl::Fixture();
  VelSegretiDpapi s_{t_ / "config" / "segreti"};
  VelCertificati c_{t_ / "config" / "certificati", s_};
  int cambi_ = 0;
  VelIscrizione iscrizione_;
};

TEST_F(Certificati, ImportingPersonalCertificates) {
  struct Caso {
    const char* file;
    std::optional<std::string> password;
    std::optional<std::string> errore;
  } casi[] = {
      {"alice.p12", "p12pass", std::nullopt},
      {"alice.legacy.p12", "p12pass", std::nullopt},
      {"alice.3des.p12", "p12pass", std::nullopt},
      {"alice.p12", "wrong", Testi::CertificatoPasswordErrata()},
      {"alice.p12", std::nullopt, Testi::CertificatoPasswordErrata()},
      {"ca.crt", "p12pass", Testi::CertificatoPasswordErrata()},
      {"alice.iter.p12", "p12pass", Testi::CertificatoPasswordErrata()},  // beyond the loader's limits
      {"nokey.p12", "p12pass", SenzaChiave},
      {"nomail.p12", "p12pass", SenzaEmail},
  };
  for (auto& c : casi) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(c_.ImportaPersonale(P(c.file), c.password), c.errore);
  }
  EXPECT_FALSE(c_.ImportaPersonale(P("missing.p12"), "x").value_or("").empty());
  // A damaged file.
  o_.Scrivi("rotto.p12", o_.Leggi("alice.p12").substr(0, 700));
  EXPECT_EQ(c_.ImportaPersonale(P("rotto.p12"), "p12pass"), Testi::CertificatoPasswordErrata());

  // Three imports of one certificate: one entry, one secret.
  EXPECT_EQ(cambi_, 3);
  auto elenco = c_.Elenco(VelTipoCertificato::Personale);
  ASSERT_EQ(elenco.size(), 1u);
  EXPECT_EQ(elenco[0].Impronta, o_.Cert("alice").Impronta());
  EXPECT_EQ(elenco[0].Email, "alice@example.test");
  EXPECT_EQ(elenco[0].Nome, "alice Test");
  EXPECT_EQ(elenco[0].Emittente, "Test CA");
  EXPECT_FALSE(elenco[0].Scaduto());
  auto miei = c_.Miei();
  ASSERT_EQ(miei.size(), 1u);
  EXPECT_TRUE(miei[0].first.HaChiavePrivata());
  ASSERT_EQ(miei[0].second.size(), 1u);
  EXPECT_EQ(miei[0].second[0], o_.Cert("ca"));
  size_t segreti = 0;
  for (auto& e : fs::directory_iterator(t_ / "config" / "segreti")) segreti += e.path().extension() == ".bin";
  EXPECT_EQ(segreti, 1u);
}

TEST_F(Certificati, AReimportMovesTheEntryToTheEnd) {
  ASSERT_EQ(c_.ImportaPersonale(P("alice.p12"), "p12pass"), std::nullopt);
  ASSERT_EQ(c_.ImportaPersonale(P("bob.p12"), "p12pass"), std::nullopt);
  ASSERT_EQ(c_.ImportaPersonale(P("alice.legacy.p12"), "p12pass"), std::nullopt);
  auto elenco = c_.Elenco(VelTipoCertificato::Personale);
  ASSERT_EQ(elenco.size(), 2u);
  EXPECT_EQ(elenco[0].Email, "bob@example.test");
  EXPECT_EQ(elenco[1].Email, "alice@example.test");
  // The cache was released: both load.
  EXPECT_EQ(c_.Miei().size(), 2u);
}

TEST_F(Certificati, WhichCertificateSignsAndWhichEncrypts) {
  ASSERT_EQ(c_.ImportaPersonale(P("alice30.p12"), "p12pass"), std::nullopt);
  ASSERT_EQ(c_.ImportaPersonale(P("alice.p12"), "p12pass"), std::nullopt);
  ASSERT_EQ(c_.ImportaPubblico(P("bob.crt"), VelTipoCertificato::Corrispondente), std::nullopt);
  ASSERT_EQ(c_.ImportaPubblico(P("self.crt"), VelTipoCertificato::Corrispondente), std::nullopt);
  ASSERT_EQ(c_.ImportaPubblico(P("dave.crt"), VelTipoCertificato::Autorita), std::nullopt);
  ASSERT_EQ(c_.ImportaPubblico(P("ca.crt"), VelTipoCertificato::Autorita), std::nullopt);
  struct Caso {
    const char* indirizzo;
    const char* mio;  // MioPer's certificate
    const char* di;   // Di's
  } casi[] = {
      {"alice@example.test", "alice", "alice"},  // the later of two own ones; own before a correspondent's
      {"ALICE@Example.Test", "alice", "alice"},  {"bob@example.test", nullptr, "bob"},
      {"dave@example.test", nullptr, nullptr},  // authorities never encrypt
      {"nobody@example.test", nullptr, nullptr},
  };
  for (auto& c : casi) {
    SCOPED_TRACE(c.indirizzo);
    auto m = c_.MioPer(c.indirizzo);
    ASSERT_EQ(m.has_value(), c.mio != nullptr);
    if (m) {
      EXPECT_EQ(m->first, o_.Cert(c.mio));
    }
    auto d = c_.Di(c.indirizzo);
    ASSERT_EQ(d.has_value(), c.di != nullptr);
    if (d) {
      EXPECT_EQ(*d, o_.Cert(c.di));
    }
    EXPECT_EQ(c_.HaCertificatoDi(c.indirizzo), c.di != nullptr);
  }
  auto corrispondenti = c_.Elenco(VelTipoCertificato::Corrispondente);
  ASSERT_EQ(corrispondenti.size(), 2u);
  EXPECT_EQ(corrispondenti[0].Email, "alice@example.test");
  EXPECT_EQ(corrispondenti[1].Email, "bob@example.test");
  EXPECT_EQ(c_.Pubblici(VelTipoCertificato::Autorita).size(), 2u);
}

TEST_F(Certificati, ImportingPublicCertificates) {
  o_.Scrivi("junk.cer", "not a certificate");
  struct Caso {
    const char* file;
    VelTipoCertificato tipo;
    std::optional<std::string> errore;
  } casi[] = {
      {"ca.crt", VelTipoCertificato::Autorita, std::nullopt},
      {"nomail.crt", VelTipoCertificato::Autorita, std::nullopt},
      {"nomail.crt", VelTipoCertificato::Corrispondente, SenzaEmail},
      {"junk.cer", VelTipoCertificato::Corrispondente, Testi::CertificatoNonValido()},
      {"bob.crt", VelTipoCertificato::Corrispondente, std::nullopt},
  };
  for (auto& c : casi) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(c_.ImportaPubblico(P(c.file), c.tipo), c.errore);
  }
  // A PEM file is kept as DER.
  std::string cer =
      OFile::Leggi(t_ / "config" / "certificati" / "corrispondenti" / (o_.Cert("bob").Impronta() + ".cer"));
  EXPECT_EQ(cer, o_.Cert("bob").Der());
}

TEST_F(Certificati, OnlyAValidTrustedSenderIsRemembered) {
  ASSERT_EQ(c_.ImportaPersonale(P("alice.p12"), "p12pass"), std::nullopt);
  auto firma = [&](const OX509& c, bool valida, bool attendibile) {
    OCmsFirma f;
    f.Valida = valida;
    f.Attendibile = attendibile;
    f.Certificato = c;
    return f;
  };
  OX509 bob = o_.Cert("bob");
  struct Caso {
    OCmsFirma firma;
    const char* mittente;
    bool ricordato;
  } casi[] = {
      {firma(bob, true, false), "bob@example.test", false},
      {firma(bob, false, true), "bob@example.test", false},
      {firma(bob, true, true), "mallory@example.test", false},
      {firma(o_.Mio("bob"), true, true), "bob@example.test", false},  // a certificate with its key
      {firma(o_.Cert("alice"), true, true), "alice@example.test", false},
      {firma(bob, true, true), "Bob@Example.test", true},
  };
  fs::path cartella = t_ / "config" / "certificati" / "corrispondenti";
  for (auto& c : casi) {
    SCOPED_TRACE(std::string(c.mittente) + " " + c.firma.Certificato->NomeSemplice());
    c_.Ricorda(c.firma, c.mittente);
    std::error_code ec;
    EXPECT_EQ(fs::exists(cartella / (c.firma.Certificato->Impronta() + ".cer"), ec), c.ricordato);
  }
  EXPECT_EQ(c_.Di("bob@example.test"), bob);
  int prima = cambi_;
  c_.Ricorda(firma(bob, true, true), "bob@example.test");
  EXPECT_EQ(cambi_, prima);
}

TEST_F(Certificati, Deleting) {
  ASSERT_EQ(c_.ImportaPersonale(P("alice.p12"), "p12pass"), std::nullopt);
  ASSERT_EQ(c_.ImportaPubblico(P("bob.crt"), VelTipoCertificato::Corrispondente), std::nullopt);
  std::string personali = OFile::Leggi(t_ / "config" / "certificati" / "personali.json");
  int prima = cambi_;
  c_.Elimina(o_.Cert("bob").Impronta());
  EXPECT_EQ(cambi_, prima + 1);
  EXPECT_FALSE(c_.Di("bob@example.test"));
  EXPECT_EQ(OFile::Leggi(t_ / "config" / "certificati" / "personali.json"), personali);
  ASSERT_EQ(c_.Miei().size(), 1u);
  c_.Elimina(o_.Cert("alice").Impronta());
  EXPECT_EQ(cambi_, prima + 2);
  EXPECT_TRUE(c_.Miei().empty());
  EXPECT_TRUE(c_.Elenco(VelTipoCertificato::Personale).empty());
  EXPECT_EQ(s_.Leggi("smime-" + o_.Cert("alice").Impronta()), std::nullopt);
  // A name that is no thumbprint never reaches the file system.
  fs::create_directories(t_ / "config" / "x");
  std::ofstream(t_ / "config" / "x" / "y.cer") << "x";
  c_.Elimina("../../x/y");
  EXPECT_TRUE(fs::exists(t_ / "config" / "x" / "y.cer"));
}

}  // namespace
}  // namespace vel
