#include <gtest/gtest.h>

#include "VelPercorsiProva.h"
#include "core/OHex.h"
#include "security/openpgp/OPgpArmatura.h"
#include "security/openpgp/OPgpChiaveMateriale.h"
#include "security/openpgp/OPgpCifra.h"
#include "security/openpgp/OPgpException.h"
#include "security/openpgp/OPgpFlusso.h"
#include "security/openpgp/tests/peer/Gpg.h"

using namespace vel;

namespace {

const std::string kDigest(32, '\x42');

// The key and subkey materials of an exported secret key.
std::vector<OPgpChiaveMateriale> Materiali(const std::string& armatura) {
  std::vector<OPgpChiaveMateriale> out;
  for (const auto& p : OPgpFlusso::Leggi(OPgpArmatura::Decodifica(armatura).Dati))
    if (p.Tag == OPgpTag::ChiaveSegreta || p.Tag == OPgpTag::SottochiaveSegreta)
      out.push_back(OPgpChiaveMateriale::Leggi(p.Corpo, true));
  return out;
}

// gpg's message to one key: the session key from its PKESK must open the SEIPD (the quick check
// octets of the prefix repeat, and the MDC closes the plaintext).
void ApreMessaggioDiGpg(const OPgpChiaveMateriale& m, const std::string& messaggio) {
  auto ps = OPgpFlusso::Leggi(messaggio);
  ASSERT_GE(ps.size(), 2u);
  ASSERT_EQ(ps[0].Tag, OPgpTag::Pkesk);
  ASSERT_EQ(ps[0].Corpo[0], 3);
  ASSERT_EQ(OPgpFlusso::U32(ps[0].Corpo, 5), static_cast<uint32_t>(m.Id));
  auto s = m.DecifraSessione(ps[0].Corpo.substr(10));
  ASSERT_EQ(s.Chiave.size(), OPgpCifra::LunghezzaChiave(s.Algoritmo));
  const auto& seipd = ps.back();
  ASSERT_EQ(seipd.Tag, OPgpTag::Seipd);
  auto chiaro = OPgpCifra::CfbDecifra(s.Algoritmo, s.Chiave.Vista(), std::string(16, '\0'), seipd.Corpo.substr(1));
  EXPECT_EQ(chiaro.substr(14, 2), chiaro.substr(16, 2));
  EXPECT_EQ(chiaro.substr(chiaro.size() - 22, 2), "\xD3\x14");
}

// A primary key and one subkey made by gpg, exported with their secrets.
std::string Crea(const prova::Gpg& g, const std::string& pass, const std::string& uid, const std::string& primaria,
                 const std::string& sotto) {
  if (g.CreaChiave(pass, uid, primaria, sotto) != 0 ||
      g.Esegui("--passphrase '" + pass + "' --armor -o segreta.asc --export-secret-keys") != 0)
    return "";
  return g.Leggi("segreta.asc");
}

}  // namespace

// alice: Ed25519 with a Curve25519 subkey, made here with a passphrase.
TEST(MaterialeGpg, ChiaviCurve25519) {
  prova::Gpg g;
  auto ms = Materiali(Crea(g, "alice-pw", "Alice <alice@example.test>", "ed25519", "cv25519"));
  ASSERT_EQ(ms.size(), 2u);
  auto& firma = ms[0];
  auto& cifra = ms[1];
  EXPECT_EQ(firma.Algoritmo, OPgpAlgoritmo::EdDsa);
  EXPECT_EQ(cifra.Algoritmo, OPgpAlgoritmo::Ecdh);
  EXPECT_TRUE(firma.PuoFirmare());
  EXPECT_TRUE(cifra.PuoCifrare());
  EXPECT_EQ(firma.UsoS2k, 254);
  // The fingerprints are gpg's.
  ASSERT_EQ(g.Esegui("--list-keys --with-colons > elenco.txt"), 0);
  EXPECT_NE(g.Leggi("elenco.txt").find(OHex::Testo(firma.Impronta, true)), std::string::npos);
  EXPECT_NE(g.Leggi("elenco.txt").find(OHex::Testo(cifra.Impronta, true)), std::string::npos);

  for (auto* m : {&firma, &cifra}) {
    EXPECT_FALSE(m->Sblocca("sbagliata"));
    EXPECT_TRUE(m->Sblocca("alice-pw"));
  }
  EXPECT_TRUE(firma.VerificaImpronta(8, kDigest, firma.FirmaImpronta(8, kDigest)));
  auto s = cifra.DecifraSessione(cifra.CifraSessione(9, std::string(32, 'k')));
  EXPECT_EQ(s.Chiave.Vista(), std::string(32, 'k'));

  g.Scrivi("testo.txt", "ciao Alice\n");
  ASSERT_EQ(g.Esegui("--trust-model always -r alice@example.test -o testo.gpg -e testo.txt"), 0) << g.Leggi("gpg.log");
  ApreMessaggioDiGpg(cifra, g.Leggi("testo.gpg"));
}

// A NIST P-256 key made here without a passphrase: ECDSA and ECDH through the platform.
TEST(MaterialeGpg, ChiaviNist) {
  prova::Gpg g;
  auto ms = Materiali(Crea(g, "", "Carol <carol@example.test>", "nistp256", "nistp256"));
  ASSERT_EQ(ms.size(), 2u);
  EXPECT_EQ(ms[0].Algoritmo, OPgpAlgoritmo::Ecdsa);
  EXPECT_EQ(ms[1].Algoritmo, OPgpAlgoritmo::Ecdh);
  ASSERT_TRUE(ms[0].Valori);  // unprotected: open at once
  auto f = ms[0].FirmaImpronta(8, kDigest);
  EXPECT_TRUE(ms[0].VerificaImpronta(8, kDigest, f));
  f[1][5] ^= 1;
  EXPECT_FALSE(ms[0].VerificaImpronta(8, kDigest, f));
  EXPECT_EQ(ms[1].DecifraSessione(ms[1].CifraSessione(7, std::string(16, 'q'))).Chiave.Vista(), std::string(16, 'q'));
  g.Scrivi("testo.txt", "ciao Carol\n");
  ASSERT_EQ(g.Esegui("--trust-model always -r carol@example.test -o testo.gpg -e testo.txt"), 0) << g.Leggi("gpg.log");
  ApreMessaggioDiGpg(ms[1], g.Leggi("testo.gpg"));
}

// bob: RSA-3072 with a passphrase, a stored fixture (gpg takes seconds to make one).
TEST(MaterialeGpg, ChiaviRsa) {
  prova::Gpg g;
  auto armatura = test::LeggiFile(VELMARIS_TEST_DATA "/bob_segreta.asc");
  auto ms = Materiali(armatura);
  ASSERT_EQ(ms.size(), 2u);
  EXPECT_EQ(ms[0].Algoritmo, OPgpAlgoritmo::Rsa);
  EXPECT_EQ(ms[0].Modulo.size(), 384u);
  EXPECT_FALSE(ms[0].Sblocca("bob"));
  for (auto& m : ms) ASSERT_TRUE(m.Sblocca("bob-segreto"));
  for (auto& m : ms) EXPECT_TRUE(m.VerificaCompleta());
  // The CRT values are made here from d, p and q.
  EXPECT_TRUE(ms[0].VerificaImpronta(10, std::string(64, 'd'), ms[0].FirmaImpronta(10, std::string(64, 'd'))));
  EXPECT_FALSE(ms[0].VerificaImpronta(10, std::string(64, 'e'), ms[0].FirmaImpronta(10, std::string(64, 'd'))));
  auto campi = ms[1].CifraSessione(9, std::string(32, 'r'));
  EXPECT_EQ(ms[1].DecifraSessione(campi).Chiave.Vista(), std::string(32, 'r'));
  campi[100] ^= 1;
  try {
    ms[1].DecifraSessione(campi);
    ADD_FAILURE();
  } catch (const OPgpException& e) {
    EXPECT_STREQ(e.what(), "chiave di sessione non decifrabile");
  }

  // The subkey's secret beside the primary's public values: refused though the passphrase is right.
  std::vector<std::string> corpi;
  for (const auto& p : OPgpFlusso::Leggi(OPgpArmatura::Decodifica(armatura).Dati))
    if (p.Tag == OPgpTag::ChiaveSegreta || p.Tag == OPgpTag::SottochiaveSegreta) corpi.emplace_back(p.Corpo);
  auto mista = OPgpChiaveMateriale::Leggi(ms[0].CorpoPubblico + corpi[1].substr(ms[1].CorpoPubblico.size()), true);
  EXPECT_FALSE(mista.Sblocca("bob-segreto"));
  EXPECT_FALSE(mista.Valori);

  g.Scrivi("bob.asc", armatura);
  ASSERT_EQ(g.Esegui("--import bob.asc"), 0) << g.Leggi("gpg.log");
  g.Scrivi("testo.txt", "ciao Bob\n");
  ASSERT_EQ(g.Esegui("--trust-model always -r bob@example.test -o testo.gpg -e testo.txt"), 0) << g.Leggi("gpg.log");
  ApreMessaggioDiGpg(ms[1], g.Leggi("testo.gpg"));
}
