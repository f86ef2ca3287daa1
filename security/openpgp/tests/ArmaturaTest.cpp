#include <gtest/gtest.h>

#include "security/openpgp/OPgpArmatura.h"
#include "security/openpgp/OPgpException.h"
#include "security/openpgp/tests/MessaggioDi.h"

using namespace vel;
using prova::MessaggioDi;

TEST(Armatura, Crc24) {
  EXPECT_EQ(OPgpArmatura::Crc24(""), 0xB704CEu);
  EXPECT_EQ(OPgpArmatura::Crc24("123456789"), 0x21CF02u);  // the CRC-24/OpenPGP check value
}

TEST(Armatura, CodificaEDecodificaSiRitrovano) {
  std::string dati;
  for (int i = 0; i < 1000; ++i) dati.push_back(static_cast<char>(i * 7));
  for (size_t n : {0, 1, 2, 3, 47, 48, 49, 1000}) {
    auto testo = OPgpArmatura::Codifica("PUBLIC KEY BLOCK", dati.substr(0, n));
    auto b = OPgpArmatura::Decodifica(testo);
    EXPECT_EQ(b.Tipo, "PUBLIC KEY BLOCK");
    EXPECT_EQ(b.Dati, dati.substr(0, n)) << n;
  }
  auto testo = OPgpArmatura::Codifica("MESSAGE", "abc");
  EXPECT_EQ(testo,
            "-----BEGIN PGP MESSAGE-----\r\n\r\nYWJj\r\n="
            "uhx7"
            "\r\n-----END PGP MESSAGE-----\r\n");
  auto righe = OPgpArmatura::Codifica("MESSAGE", dati);
  for (size_t a = righe.find("\r\n\r\n") + 4, b; (b = righe.find("\r\n", a)) != std::string::npos; a = b + 2)
    EXPECT_LE(b - a, 64u);
}

TEST(Armatura, DecodificaTollerante) {
  struct Caso {
    const char* nome;
    std::string testo;
    std::optional<std::string_view> atteso;
    std::string tipo, dati;
  };
  std::vector<Caso> casi = {
      {"intestazioni e CRLF",
       "prima\r\n-----BEGIN PGP MESSAGE-----\r\nVersion: x\r\nComment: a: b\r\n\r\nYWJj\r\n=KLnd\r\n-----END PGP "
       "MESSAGE-----\r\ndopo",
       std::nullopt, "MESSAGE", "abc"},
      {"checksum sbagliato", "-----BEGIN PGP MESSAGE-----\n\nYWJj\n=AAAA\n-----END PGP MESSAGE-----\n", std::nullopt,
       "MESSAGE", "abc"},
      {"senza checksum", "-----BEGIN PGP MESSAGE-----\n\nYWJj\n-----END PGP MESSAGE-----", std::nullopt, "MESSAGE",
       "abc"},
      {"senza riga vuota", "-----BEGIN PGP MESSAGE-----\nYW\n  Jj  \n-----END PGP MESSAGE-----", std::nullopt,
       "MESSAGE", "abc"},
      {"righe vuote in mezzo", "-----BEGIN PGP SIGNATURE-----\n\nYW\n\nJj\n-----END PGP SIGNATURE-----", std::nullopt,
       "SIGNATURE", "abc"},
      {"tipo atteso dopo un altro",
       "-----BEGIN PGP MESSAGE-----\n\nZGVm\n-----END PGP MESSAGE-----\n-----BEGIN PGP PUBLIC KEY "
       "BLOCK-----\n\nYWJj\n-----END PGP PUBLIC KEY BLOCK-----\n",
       "PUBLIC KEY BLOCK", "PUBLIC KEY BLOCK", "abc"},
      {"messaggio in chiaro saltato",
       "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\nciao\n-----BEGIN PGP SIGNATURE-----\n\nZGVm\n-----END PGP "
       "SIGNATURE-----\n"
       "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nYWJj\n-----END PGP PUBLIC KEY BLOCK-----\n",
       std::nullopt, "SIGNATURE", "def"},
      {"chiave dopo un messaggio in chiaro",
       "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\nciao\n-----BEGIN PGP SIGNATURE-----\n\nZGVm\n-----END PGP "
       "SIGNATURE-----\n"
       "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nYWJj\n-----END PGP PUBLIC KEY BLOCK-----\n",
       "PUBLIC KEY BLOCK", "PUBLIC KEY BLOCK", "abc"},
  };
  for (const auto& c : casi) {
    auto b = OPgpArmatura::Decodifica(c.testo, c.atteso);
    EXPECT_EQ(b.Tipo, c.tipo) << c.nome;
    EXPECT_EQ(b.Dati, c.dati) << c.nome;
  }
}

TEST(Armatura, DecodificaRifiuta) {
  struct Caso {
    const char* nome;
    std::string testo;
    std::optional<std::string_view> atteso;
    const char* errore;
  };
  std::vector<Caso> casi = {
      {"nessun blocco", "solo testo", std::nullopt, "nessun blocco OpenPGP"},
      {"tipo assente", "-----BEGIN PGP MESSAGE-----\n\nYWJj\n-----END PGP MESSAGE-----", "SIGNATURE",
       "nessun blocco OpenPGP"},
      {"senza fine", "-----BEGIN PGP MESSAGE-----\n\nYWJj\n", std::nullopt, "blocco OpenPGP senza fine"},
      {"fine di un altro tipo", "-----BEGIN PGP MESSAGE-----\n\nYWJj\n-----END PGP SIGNATURE-----", std::nullopt,
       "blocco OpenPGP senza fine"},
      {"base64 cattivo", "-----BEGIN PGP MESSAGE-----\n\nYW*j\n-----END PGP MESSAGE-----", std::nullopt,
       "armatura non valida"},
      {"base64 incompleto", "-----BEGIN PGP MESSAGE-----\n\nYWJjZ\n-----END PGP MESSAGE-----", std::nullopt,
       "armatura non valida"},
  };
  for (const auto& c : casi)
    EXPECT_EQ(MessaggioDi([&] { OPgpArmatura::Decodifica(c.testo, c.atteso); }), c.errore) << c.nome;
}

TEST(Armatura, InChiaro) {
  std::string firma = "-----BEGIN PGP SIGNATURE-----\r\n\r\nZGVm\r\n=AAAA\r\n-----END PGP SIGNATURE-----\r\n";
  auto e = OPgpArmatura::InChiaro(
      "intro\r\n-----BEGIN PGP SIGNED MESSAGE-----\r\nHash: SHA256\r\n\r\n"
      "riga uno  \r\n- -----BEGIN PGP fake-----\r\n-\r\n- \r\nfine\r\n" +
      firma);
  ASSERT_TRUE(e.Trovato);
  EXPECT_EQ(e.Testo, "riga uno  \n-----BEGIN PGP fake-----\n-\n\nfine");
  EXPECT_EQ(e.Firma, "def");

  auto vuoto = OPgpArmatura::InChiaro("-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA1\n\n\n" + firma);
  ASSERT_TRUE(vuoto.Trovato);
  EXPECT_EQ(vuoto.Testo, "");

  for (std::string nessuno :
       {std::string("niente"), std::string("-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA1\n\ntesto senza firma\n"),
        std::string("-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA1\n") + firma}) {
    auto n = OPgpArmatura::InChiaro(nessuno);
    EXPECT_FALSE(n.Trovato);
    EXPECT_EQ(n.Testo, "");
    EXPECT_EQ(n.Firma, "");
  }
  EXPECT_EQ(
      MessaggioDi([] {
        OPgpArmatura::InChiaro("-----BEGIN PGP SIGNED MESSAGE-----\n\nx\n-----BEGIN PGP SIGNATURE-----\n\nZGVm\n");
      }),
      "blocco OpenPGP senza fine");
}
