#include <gtest/gtest.h>

#include "security/openpgp/OPgp.h"
#include "security/openpgp/OPgpArmatura.h"
#include "security/openpgp/tests/peer/Gpg.h"

using namespace vel;

// alice made by gpg, bob made here and imported: gpg's messages open here, ours open in gpg.
TEST(MessaggioGpg, EntrambeLeDirezioni) {
  prova::Gpg g;
  ASSERT_EQ(g.CreaChiave("", "Alice <alice@example.test>", "ed25519", "cv25519"), 0);
  ASSERT_EQ(g.Esegui("--yes --passphrase '' --armor -o alice.asc --export-secret-keys"), 0);
  auto alice = OPgpChiave::Leggi(g.Leggi("alice.asc"));
  ASSERT_EQ(alice.size(), 1u);
  auto bob = std::vector<OPgpChiave>{OPgpChiave::Crea("Bob", "bob@example.test", std::nullopt, time(nullptr) - 60)};
  g.Scrivi("bob.asc", bob[0].EsportaPubblica());
  ASSERT_EQ(g.Esegui("--import bob.asc"), 0);

  std::string doc = "Caro Bob,\r\nuna riga con spazi finali   \nfine\n";
  g.Scrivi("doc.txt", doc);
  // Signed and encrypted by gpg, ZLIB-compressed.
  ASSERT_EQ(
      g.Esegui(
          "--trust-model always --compress-algo zlib -u alice@example.test -r bob@example.test -o m.gpg -se doc.txt"),
      0)
      << g.Leggi("gpg.log");
  auto e = OPgp::Apri(g.Leggi("m.gpg"), bob, alice);
  EXPECT_EQ(e.Dati, doc) << e.Testo();
  ASSERT_TRUE(e.Firma);
  EXPECT_TRUE(e.Firma->Valida) << e.Firma->Testo();
  // Clearsigned by gpg.
  ASSERT_EQ(g.Esegui("-u alice@example.test -o doc.asc --clearsign doc.txt"), 0);
  auto ic = OPgpArmatura::InChiaro(g.Leggi("doc.asc"));
  ASSERT_TRUE(ic.Trovato);
  EXPECT_TRUE(OPgp::VerificaInChiaro(ic.Testo, ic.Firma, alice).Valida);
  EXPECT_FALSE(OPgp::VerificaInChiaro(ic.Testo + "x", ic.Firma, alice).Valida);
  // Detached, armored.
  ASSERT_EQ(g.Esegui("-u alice@example.test -a -o doc.sig --detach-sign doc.txt"), 0);
  EXPECT_TRUE(OPgp::Verifica(doc, g.Leggi("doc.sig"), alice).Valida);

  // Ours to alice, signed by bob: gpg decrypts and checks.
  ASSERT_TRUE(bob[0].Primaria.Valori);
  g.Scrivi("nostro.gpg", OPgp::Cifra(doc, alice, &bob[0]));
  ASSERT_EQ(g.Esegui("--status-fd 1 -o fuori.txt -d nostro.gpg > stato.txt"), 0) << g.Leggi("gpg.log");
  auto stato = g.Leggi("stato.txt");
  EXPECT_NE(stato.find("[GNUPG:] DECRYPTION_OKAY"), std::string::npos) << stato;
  EXPECT_NE(stato.find("[GNUPG:] GOODSIG"), std::string::npos) << stato;
  EXPECT_EQ(g.Leggi("fuori.txt"), doc);
  g.Scrivi("staccata.sig", OPgp::FirmaStaccata(doc, bob[0]));
  ASSERT_EQ(g.Esegui("--status-fd 1 --verify staccata.sig doc.txt > stato2.txt"), 0) << g.Leggi("gpg.log");
  EXPECT_NE(g.Leggi("stato2.txt").find("[GNUPG:] GOODSIG"), std::string::npos);
}
