/*
 * Takes key material through its life: creation, writing, reading back, unlocking, signing and
 * session-key wrapping. Nuova gives a key whose secret values are open; CorpoSegreto writes them
 * after the public body, and Leggi, told by its flag whether a secret part follows, restores them
 * at once or leaves them locked until Sblocca. Several tests splice or alter bodies by offset and
 * so rely on that layout. Misuse and malformed bodies throw, while a wrong passphrase given to
 * Sblocca or a signature that does not match returns false.
 */
#include <gtest/gtest.h>

#include "core/OHex.h"
#include "security/openpgp/OPgpChiaveMateriale.h"
#include "security/openpgp/OPgpFlusso.h"
#include "security/openpgp/tests/MessaggioDi.h"

using namespace vel;
using prova::MessaggioDi;

namespace {

std::string H(std::string_view hex) { return *OHex::Byte(hex); }
const std::string kDigest = H("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");

}  // namespace

// A new key written with a passphrase reads back locked; only the right passphrase opens it.
TEST(Materiale, NuovaScrittaERiletta) {
  for (auto alg : {OPgpAlgoritmo::EdDsa, OPgpAlgoritmo::Ecdh}) {
    auto m = OPgpChiaveMateriale::Nuova(alg, 1700000000);
    ASSERT_EQ(m.Impronta.size(), 20u);
    EXPECT_EQ(m.PuoFirmare(), alg == OPgpAlgoritmo::EdDsa);
    EXPECT_EQ(m.PuoCifrare(), alg == OPgpAlgoritmo::Ecdh);
    auto corpo = m.CorpoSegreto("una passphrase");
    auto letta = OPgpChiaveMateriale::Leggi(corpo, true);
    EXPECT_EQ(letta.Impronta, m.Impronta);
    EXPECT_EQ(letta.Creata, 1700000000u);
    EXPECT_EQ(letta.UsoS2k, 254);
    EXPECT_TRUE(letta.HaSegreto);
    EXPECT_FALSE(letta.Valori);
    // A locked secret cannot be written out again, not even in the clear: it has to be opened with
    // Sblocca first.
    EXPECT_EQ(MessaggioDi([&] { letta.CorpoSegreto(std::nullopt); }), "chiave segreta bloccata");
    EXPECT_FALSE(letta.Sblocca("un'altra"));
    EXPECT_FALSE(letta.Valori);
    EXPECT_TRUE(letta.Sblocca("una passphrase"));
    EXPECT_TRUE(letta.Sblocca("qualsiasi"));  // already open
    ASSERT_TRUE(letta.Valori);
    EXPECT_EQ((*letta.Valori)[0].Vista(), (*m.Valori)[0].Vista());

    // Without a passphrase: open from the start.
    auto chiara = OPgpChiaveMateriale::Leggi(m.CorpoSegreto(std::nullopt), true);
    EXPECT_EQ(chiara.UsoS2k, 0);
    EXPECT_TRUE(chiara.Valori);
    // The public body alone.
    auto pubblica = OPgpChiaveMateriale::Leggi(m.CorpoPubblico, false);
    EXPECT_EQ(pubblica.Impronta, m.Impronta);
    EXPECT_FALSE(pubblica.HaSegreto);
  }
}

TEST(Materiale, FirmaEVerificaEdDsa) {
  auto m = OPgpChiaveMateriale::Nuova(OPgpAlgoritmo::EdDsa, 1);
  auto pub = OPgpChiaveMateriale::Leggi(m.CorpoPubblico, false);
  auto v = m.FirmaImpronta(8, kDigest);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_TRUE(pub.VerificaImpronta(8, kDigest, v));
  EXPECT_FALSE(pub.VerificaImpronta(8, H("00") + kDigest.substr(1), v));
  EXPECT_FALSE(pub.VerificaImpronta(8, kDigest, {v[0]}));
  EXPECT_EQ(MessaggioDi([&] { pub.FirmaImpronta(8, kDigest); }), "chiave segreta bloccata");
  // Values with leading zero octets come as shorter MPIs: still fitted to 32 octets.
  bool visto = false;
  // Each of the two values starts with a zero octet about once in 256, so roughly one signature in
  // 128 qualifies and 3000 tries practically cannot miss. The counter goes into the digest because
  // Ed25519 gives the same signature for the same input.
  for (int i = 0; i < 3000 && !visto; ++i) {
    std::string d = kDigest;
    d[0] = static_cast<char>(i);
    d[1] = static_cast<char>(i >> 8);
    auto f = m.FirmaImpronta(8, d);
    for (auto& x : f) {
      if (x[0] != 0) continue;
      visto = true;
      std::string mpi;
      OPgpFlusso::ScriviMpi(mpi, x);
      size_t pos = 0;
      // Writing dropped the leading zeros, so the value read back is shorter than 32 octets. It is
      // copied into x because mpi ends with this pass.
      x = std::string(OPgpFlusso::Mpi(mpi, pos));
      EXPECT_LT(x.size(), 32u);
    }
    if (visto) {
      EXPECT_TRUE(pub.VerificaImpronta(8, d, f));
    }
  }
  EXPECT_TRUE(visto);
  auto ecdh = OPgpChiaveMateriale::Nuova(OPgpAlgoritmo::Ecdh, 1);
  EXPECT_EQ(MessaggioDi([&] { ecdh.FirmaImpronta(8, kDigest); }), "questa chiave non firma");
}

TEST(Materiale, SessioneCurve25519) {
  auto m = OPgpChiaveMateriale::Nuova(OPgpAlgoritmo::Ecdh, 1);
  auto pub = OPgpChiaveMateriale::Leggi(m.CorpoPubblico, false);
  std::string chiave(32, '\x5A');
  auto campi = pub.CifraSessione(9, chiave);
  // MPI of 0x40 and 32 octets, then 35 octets of M padded to 40 and wrapped to 48.
  ASSERT_EQ(campi.size(), 2u + 33u + 1u + 48u);
  // M is one algorithm octet, 32 of key and two of checksum, 35 in all; key wrapping adds 8 to the
  // padded 40. The length octet stands at index 35, after the two-octet bit count and the 33
  // octets of the point.
  EXPECT_EQ(static_cast<uint8_t>(campi[35]), 48);
  auto s = m.DecifraSessione(campi);
  EXPECT_EQ(s.Algoritmo, 9);
  EXPECT_EQ(s.Chiave.Vista(), chiave);
  EXPECT_EQ(MessaggioDi([&] { pub.DecifraSessione(campi); }), "chiave segreta bloccata");
  // Another key's secret: the unwrap fails.
  auto altra = OPgpChiaveMateriale::Nuova(OPgpAlgoritmo::Ecdh, 1);
  EXPECT_EQ(MessaggioDi([&] { altra.DecifraSessione(campi); }),
            "chiave di sessione non corrispondente (chiave privata sbagliata?)");
  // An all-zero secret scalar never reaches the ladder.
  auto zero = m;
  auto valori = std::make_shared<std::vector<OSegreto>>();
  valori->emplace_back(std::string(32, '\0'));
  zero.Valori = valori;
  EXPECT_EQ(MessaggioDi([&] { zero.DecifraSessione(campi); }), "chiave di sessione non decifrabile");
  auto ed = OPgpChiaveMateriale::Nuova(OPgpAlgoritmo::EdDsa, 1);
  EXPECT_EQ(MessaggioDi([&] { ed.CifraSessione(9, chiave); }), "questa chiave non cifra");
  EXPECT_EQ(MessaggioDi([&] { ed.DecifraSessione(campi); }), "questa chiave non decifra");
}

// A secret part that does not belong to the public values beside it is refused.
TEST(Materiale, SegretoDiUnAltraChiave) {
  auto a = OPgpChiaveMateriale::Nuova(OPgpAlgoritmo::EdDsa, 1);
  auto b = OPgpChiaveMateriale::Nuova(OPgpAlgoritmo::EdDsa, 1);
  // Works because a secret body begins with the public one: b's public prefix is cut off and the
  // rest is set behind a's public values, giving a well-formed body with mismatched halves.
  auto mescola = [&](const std::string& corpoB) { return a.CorpoPubblico + corpoB.substr(b.CorpoPubblico.size()); };
  EXPECT_EQ(MessaggioDi([&] { OPgpChiaveMateriale::Leggi(mescola(b.CorpoSegreto(std::nullopt)), true); }),
            "passphrase errata");
  // Under a passphrase the mismatch stays hidden while reading and shows only after decryption, so
  // even the right passphrase must return false and leave Valori empty.
  auto protetta = OPgpChiaveMateriale::Leggi(mescola(b.CorpoSegreto("pw")), true);
  EXPECT_FALSE(protetta.Sblocca("pw"));
  EXPECT_FALSE(protetta.Valori);
}

TEST(Materiale, CorpiRifiutatiEParticolari) {
  auto ed = OPgpChiaveMateriale::Nuova(OPgpAlgoritmo::EdDsa, 1);
  std::string pub = ed.CorpoPubblico;
  struct Caso {
    const char* nome;
    std::string corpo;
    bool segreta;
    const char* errore;
  };
  auto versione = [&](char v) {
    std::string c = pub;
    c[0] = v;
    return c;
  };
  // The algorithm follows the version octet and four octets of creation time, hence index 5.
  auto algoritmo = [&](char a) {
    std::string c = pub;
    c[5] = a;
    return c;
  };
  std::string chiara = ed.CorpoSegreto(std::nullopt);
  std::string sommaRotta = chiara;
  // The checksum closes an unprotected secret part, so this leaves the values intact and breaks
  // only their sum.
  sommaRotta.back() ^= 1;
  // The octet after the public body says how the secret is protected. After 0xFE come a cipher, an
  // S2K type and that type's parameters, which the truncated case lacks.
  std::vector<Caso> casi = {
      {"versione 3", versione(3), false, "chiave OpenPGP versione 3 non gestita"},
      {"versione 5", versione(5), false, "chiave OpenPGP versione 5 non gestita"},
      {"algoritmo 99", algoritmo(99), false, "algoritmo di chiave non gestito (99)"},
      {"punto troncato", pub.substr(0, pub.size() - 3), false, "MPI troncato"},
      {"somma sbagliata", sommaRotta, true, "passphrase errata"},
      {"protezione 7", pub + "\x07", true, "protezione della chiave segreta non gestita (7)"},
      {"segreto vuoto", pub, true, "chiave segreta troncata"},
      {"S2K troncato", pub + "\xFE\x09\x03", true, "chiave segreta troncata"},
      {"S2K 2", pub + std::string("\xFE\x09\x02\x08", 4), true, "tipo di S2K non gestito (2)"},
      {"vuoto", "", false, "chiave troncata"},
  };
  for (const auto& c : casi)
    EXPECT_EQ(MessaggioDi([&] { OPgpChiaveMateriale::Leggi(c.corpo, c.segreta); }), c.errore) << c.nome;

  // The GNU extension for a missing secret part.
  auto senza = OPgpChiaveMateriale::Leggi(pub + std::string("\xFF\x00\x65\x00GNU\x01", 8), true);
  EXPECT_FALSE(senza.HaSegreto);
  EXPECT_FALSE(senza.Sblocca("x"));

  // DSA: read, fingerprinted, good for nothing here.
  std::string dsa = std::string("\x04\x00\x00\x00\x01\x11", 6);
  // The six octets above are version 4, creation time 1 and algorithm 17, DSA. Four MPIs of eight
  // bits follow; the explicit sizes keep the zero octets in the literals.
  for (int i = 0; i < 4; ++i) dsa += std::string("\x00\x08\x81", 3);
  auto d = OPgpChiaveMateriale::Leggi(dsa, false);
  EXPECT_EQ(d.Impronta.size(), 20u);
  EXPECT_NE(d.Id, 0u);
  EXPECT_FALSE(d.PuoFirmare());
  EXPECT_FALSE(d.PuoCifrare());

  // Type 25 is not offered for encryption: its session-key format is not built.
  std::string x25519 = std::string("\x04\x00\x00\x00\x01\x19", 6) + std::string(32, '\x09');
  auto x = OPgpChiaveMateriale::Leggi(x25519, false);
  EXPECT_FALSE(x.PuoCifrare());
  EXPECT_EQ(MessaggioDi([&] { x.CifraSessione(9, std::string(32, 'k')); }), "questa chiave non cifra");
  EXPECT_EQ(MessaggioDi([&] { x.DecifraSessione("xx"); }), "questa chiave non decifra");
  EXPECT_EQ(MessaggioDi([] { OPgpChiaveMateriale::Nuova(OPgpAlgoritmo::Rsa, 1); }),
            "si creano solo chiavi Ed25519 e Curve25519");
  // 300 * 255 = 76500, which modulo 65536 is 10964, or 0x2AD4: the sum wraps at 16 bits.
  EXPECT_EQ(OHex::Testo(OPgpChiaveMateriale::Somma(std::string(300, '\xFF'))), OHex::Testo(H("2AD4")));
}

// Unlocking an RSA secret checks that its values make the public ones; whether the factors are
// prime is left to the whole check a key passes once before it is kept.
TEST(Materiale, RsaControlloAlgebricoEControlloCompleto) {
  // Big-endian octets without leading zeros, behind a 16-bit count of bits: 105 is 0x69, seven
  // bits, so 00 07 69.
  auto mpi = [](uint32_t v) {
    std::string b;
    for (uint32_t x = v; x; x >>= 8) b.insert(b.begin(), char(x & 0xFF));
    int bit = 0;
    for (uint32_t x = v; x; x >>= 1) ++bit;
    return std::string{char(bit >> 8), char(bit & 0xFF)} + b;
  };
  auto corpo = [&](uint32_t n, uint32_t e, uint32_t d, uint32_t p, uint32_t q) {
    std::string pub = std::string("\x04\x00\x00\x00\x01\x01", 6) + mpi(n) + mpi(e);
    // The fourth secret value is the inverse of p modulo q. A fixed 1 suits the row that has to
    // unlock, since 15 modulo 7 is 1.
    std::string segreti = mpi(d) + mpi(p) + mpi(q) + mpi(1);
    return pub + '\0' + segreti + OPgpChiaveMateriale::Somma(segreti);
  };
  // Why each refused row fails: 11·7 is 77, not 105; 5·16 = 80 leaves 10 modulo 14, not 1; 1·105
  // has the right product, but a factor of one is no factorisation.
  struct Caso {
    const char* nome;
    uint32_t n, e, d, p, q;
    bool sblocca, completa;
  } casi[] = {
      // 15 is not prime, yet 15·7 = 105 and 5·17 ≡ 1 modulo 14 and 6.
      {"fattore composto", 105, 5, 17, 15, 7, true, false},
      {"fattori di un'altra chiave", 105, 5, 17, 11, 7, false, false},
      {"esponente sbagliato", 105, 5, 16, 15, 7, false, false},
      {"fattore uno", 105, 5, 17, 1, 105, false, false},
  };
  for (const auto& c : casi) {
    const std::string testo = corpo(c.n, c.e, c.d, c.p, c.q);
    if (!c.sblocca) {
      // The body is unprotected, so the values are checked inside Leggi and a refusal comes as an
      // exception, not as false.
      EXPECT_EQ(MessaggioDi([&] { OPgpChiaveMateriale::Leggi(testo, true); }), "passphrase errata") << c.nome;
      continue;
    }
    auto m = OPgpChiaveMateriale::Leggi(testo, true);
    EXPECT_TRUE(m.Valori) << c.nome;
    EXPECT_EQ(m.VerificaCompleta(), c.completa) << c.nome;
  }
}
