#include <gtest/gtest.h>

#include "security/openpgp/OPgpArmatura.h"
#include "security/openpgp/OPgpFirma.h"
#include "security/openpgp/OPgpFlusso.h"
#include "security/openpgp/tests/peer/Gpg.h"

using namespace vel;

namespace {

struct Alice {
  prova::Gpg g;
  std::vector<OPgpPacchetto> pacchetti;
  std::vector<OPgpChiaveMateriale> materiali;

  Alice() {
    g.CreaChiave("", "Alice <alice@example.test>", "ed25519", "cv25519");
    g.Esegui("--passphrase '' -o alice.sec --export-secret-keys");
    pacchetti = OPgpFlusso::Leggi(g.Leggi("alice.sec"));
    for (const auto& p : pacchetti)
      if (p.Tag == OPgpTag::ChiaveSegreta || p.Tag == OPgpTag::SottochiaveSegreta)
        materiali.push_back(OPgpChiaveMateriale::Leggi(p.Corpo, true));
  }
  OPgpFirma FirmaDi(const std::string& file) {
    auto ps = OPgpFlusso::Leggi(g.Leggi(file));
    EXPECT_EQ(ps.size(), 1u);
    return OPgpFirma::Leggi(ps.at(0).Corpo);
  }
};

}  // namespace

// gpg's own key signatures: the user id certification and the subkey binding verify here.
TEST(FirmaGpg, AutofirmeDiGpg) {
  Alice a;
  ASSERT_EQ(a.materiali.size(), 2u);
  std::string uid;
  int verificate = 0;
  for (size_t i = 0; i < a.pacchetti.size(); ++i) {
    const auto& p = a.pacchetti[i];
    if (p.Tag == OPgpTag::IdUtente) uid = std::string(p.Corpo);
    if (p.Tag != OPgpTag::Firma) continue;
    auto f = OPgpFirma::Leggi(p.Corpo);
    EXPECT_EQ(f.IdEmittente, a.materiali[0].Id);
    EXPECT_EQ(f.ImprontaEmittente, a.materiali[0].Impronta);
    if (f.Tipo == 0x13) {
      EXPECT_TRUE(f.Verifica(a.materiali[0], OPgpFirma::DatiIdentita(a.materiali[0], uid)));
      EXPECT_FALSE(f.Verifica(a.materiali[0], OPgpFirma::DatiIdentita(a.materiali[0], uid + " ")));
      EXPECT_EQ(f.Usi, 0x03);  // certify and sign
      ++verificate;
    } else if (f.Tipo == 0x18) {
      EXPECT_TRUE(f.Verifica(a.materiali[0], OPgpFirma::DatiSottochiave(a.materiali[0], a.materiali[1])));
      EXPECT_EQ(f.Usi, 0x0C);  // encrypt communications and storage
      ++verificate;
    }
  }
  EXPECT_EQ(verificate, 2);
}

// Detached signatures both ways; SHA-1 from gpg is refused for a recent document.
TEST(FirmaGpg, FirmeStaccate) {
  Alice a;
  std::string doc = "Documento firmato\r\ncon due righe\n";
  a.g.Scrivi("doc.txt", doc);
  ASSERT_EQ(a.g.Esegui("-o doc.sig --detach-sign doc.txt"), 0) << a.g.Leggi("gpg.log");
  auto f = a.FirmaDi("doc.sig");
  EXPECT_EQ(f.Tipo, 0x00);
  EXPECT_TRUE(f.Verifica(a.materiali[0], OPgpFirma::DatiGrezzi(doc)));
  EXPECT_FALSE(f.Verifica(a.materiali[0], OPgpFirma::DatiGrezzi(doc + "x")));

  ASSERT_EQ(a.g.Esegui("--digest-algo SHA1 -o doc1.sig --detach-sign doc.txt"), 0);
  auto f1 = a.FirmaDi("doc1.sig");
  EXPECT_EQ(f1.Hash, 2);
  EXPECT_TRUE(f1.Sha1Rifiutato());
  EXPECT_FALSE(f1.Verifica(a.materiali[0], OPgpFirma::DatiGrezzi(doc)));

  ASSERT_TRUE(a.materiali[0].Valori);
  auto nostra = OPgpFirma::Crea(0x00, a.materiali[0], OPgpFirma::DatiGrezzi(doc), static_cast<uint32_t>(time(nullptr)));
  a.g.Scrivi("nostra.sig", OPgpFlusso::Scrivi(2, nostra));
  ASSERT_EQ(a.g.Esegui("--status-fd 1 --verify nostra.sig doc.txt > stato.txt"), 0)
      << a.g.Leggi("gpg.log") << a.g.Leggi("stato.txt");
  EXPECT_NE(a.g.Leggi("stato.txt").find("[GNUPG:] GOODSIG"), std::string::npos) << a.g.Leggi("stato.txt");
  a.g.Scrivi("altro.txt", doc + "x");
  EXPECT_NE(a.g.Esegui("--status-fd 1 --verify nostra.sig altro.txt > stato2.txt"), 0);
  EXPECT_NE(a.g.Leggi("stato2.txt").find("[GNUPG:] BADSIG"), std::string::npos);
}
