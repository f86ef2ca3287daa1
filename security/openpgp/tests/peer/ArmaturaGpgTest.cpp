#include <gtest/gtest.h>

#include "security/openpgp/OPgpArmatura.h"
#include "security/openpgp/OPgpFlusso.h"
#include "security/openpgp/tests/peer/Gpg.h"

using namespace vel;

namespace {

std::string Dati(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
  return s;
}

}  // namespace

// Our armor reads back in gpg, gpg's armor (with its headers and checksum) reads back in ours.
TEST(ArmaturaGpg, EntrambeLeDirezioni) {
  prova::Gpg g;
  for (size_t n : {0, 1, 64, 1000, 70000}) {
    auto dati = Dati(n);
    g.Scrivi("nostro.asc", OPgpArmatura::Codifica("MESSAGE", dati));
    ASSERT_EQ(g.Esegui("--yes -o nostro.bin --dearmor nostro.asc"), 0) << g.Leggi("gpg.log");
    EXPECT_EQ(g.Leggi("nostro.bin"), dati) << n;

    g.Scrivi("loro.bin", dati);
    ASSERT_EQ(g.Esegui("--yes -o loro.asc --enarmor loro.bin"), 0) << g.Leggi("gpg.log");
    auto b = OPgpArmatura::Decodifica(g.Leggi("loro.asc"));
    EXPECT_EQ(b.Tipo, "ARMORED FILE");
    EXPECT_EQ(b.Dati, dati) << n;
  }
}

// gpg writes a literal packet from a pipe with partial body lengths: the body reads back whole.
TEST(ArmaturaGpg, PacchettiDiGpg) {
  prova::Gpg g;
  auto dati = Dati(100000);
  g.Scrivi("in.bin", dati);
  ASSERT_EQ(g.Esegui("-z 0 --store < in.bin > out.gpg"), 0) << g.Leggi("gpg.log");
  auto ps = OPgpFlusso::Leggi(g.Leggi("out.gpg"));
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_EQ(ps[0].Tag, OPgpTag::Letterale);
  // Format octet, name length, no name, four-octet date, then the data.
  ASSERT_GE(ps[0].Corpo.size(), 6u);
  EXPECT_EQ(ps[0].Corpo.substr(6), dati);
}
