#include <gtest/gtest.h>

#include "security/openpgp/OPgp.h"
#include "security/openpgp/OPgpFlusso.h"
#include "security/openpgp/tests/peer/Gpg.h"

using namespace vel;

// rnp writes AEAD (tag 20, OCB) messages in 64-octet chunks to alice's gpg-made key.
TEST(AeadRnp, MessaggioInPiuPezzi) {
  prova::Gpg g;
  ASSERT_EQ(g.CreaChiave("", "Alice <alice@example.test>", "ed25519", "cv25519"), 0);
  ASSERT_EQ(g.Esegui("--yes --passphrase '' --armor -o alice.sec --export-secret-keys"), 0);
  ASSERT_EQ(g.Esegui("--yes --armor -o alice.pub --export"), 0);
  auto alice = OPgpChiave::Leggi(g.Leggi("alice.sec"));
  ASSERT_EQ(alice.size(), 1u);
  std::string doc;
  for (int i = 0; i < 300; ++i) doc += "riga " + std::to_string(i) + "\n";
  g.Scrivi("doc.txt", doc);
  auto rnp = [&](const std::string& argomenti) {
    return std::system(("cd '" + g.Percorso("") + "' && " + argomenti + " >> rnp.log 2>&1").c_str());
  };
  ASSERT_EQ(rnp("mkdir -p -m 700 r && rnpkeys --homedir r --import alice.pub"), 0) << g.Leggi("rnp.log");
  ASSERT_EQ(rnp("rnp --homedir r -z 0 -e -r alice@example.test --aead=ocb --aead-chunk-bits 0 --output m.gpg doc.txt"),
            0)
      << g.Leggi("rnp.log");
  auto messaggio = g.Leggi("m.gpg");
  auto e = OPgp::Apri(messaggio, alice, {});
  EXPECT_EQ(e.Dati, doc) << e.Testo();
  EXPECT_TRUE(e.Decifrato);

  auto ps = OPgpFlusso::Leggi(messaggio);
  ASSERT_EQ(static_cast<int>(ps.back().Tag), 20);
  EXPECT_GT(ps.back().Corpo.size(), 19u + 5 * (64 + 16));  // several chunks
  auto con = [&](const std::string& corpo) {
    std::string m;
    for (size_t i = 0; i + 1 < ps.size(); ++i) m += OPgpFlusso::Scrivi(static_cast<uint8_t>(ps[i].Tag), ps[i].Corpo);
    return m + OPgpFlusso::Scrivi(20, corpo);
  };
  std::string corpo(ps.back().Corpo);
  std::string girato = corpo;
  girato.back() ^= 1;
  EXPECT_EQ(OPgp::Apri(con(girato), alice, {}).Errore,
            "il messaggio è stato alterato o troncato (tag finale non valido)");
  auto tagliato = OPgp::Apri(con(corpo.substr(0, corpo.size() - 16)), alice, {});
  EXPECT_TRUE(tagliato.Errore);
  EXPECT_TRUE(tagliato.Dati.empty());
}
