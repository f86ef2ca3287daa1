#include <gtest/gtest.h>

#include "core/OHex.h"
#include "security/openpgp/OCurve25519.h"
#include "security/openpgp/OPgpFirma.h"
#include "security/openpgp/OPgpFlusso.h"
#include "security/openpgp/tests/MessaggioDi.h"

using namespace vel;
using prova::MessaggioDi;

namespace {

std::string H(std::string_view hex) { return *OHex::Byte(hex); }

std::string Sotto(uint8_t tipo, std::string_view corpo) {
  return std::string(1, static_cast<char>(corpo.size() + 1)) + static_cast<char>(tipo) + std::string(corpo);
}

// A signature by hand: any digest, any hashed area, signed by the material.
std::string FirmaAMano(const OPgpChiaveMateriale& k, uint8_t tipo, uint8_t hash, const std::string& area,
                       const OPgpFirma::DatiDaHashare& dati, const std::string& libera = "") {
  OPgpFirma f;
  f.Tipo = tipo;
  f.Algoritmo = static_cast<uint8_t>(k.Algoritmo);
  f.Hash = hash;
  f.AreaFirmata = area;
  auto d = f.Impronta(dati);
  std::string out{4, static_cast<char>(tipo), static_cast<char>(f.Algoritmo), static_cast<char>(hash)};
  out += std::string{static_cast<char>(area.size() >> 8), static_cast<char>(area.size())} + area;
  out += std::string{static_cast<char>(libera.size() >> 8), static_cast<char>(libera.size())} + libera + d.substr(0, 2);
  for (auto& v : k.FirmaImpronta(hash, d)) OPgpFlusso::ScriviMpi(out, v);
  return out;
}

std::string Be4(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

}  // namespace

TEST(Firma, CreataRilettaVerificata) {
  auto k = OPgpChiaveMateriale::Nuova(OPgpAlgoritmo::EdDsa, 1600000000);
  auto corpo = OPgpFirma::Crea(0x00, k, OPgpFirma::DatiGrezzi("documento"), 1700000000, {{27, "\x03"}});
  auto f = OPgpFirma::Leggi(corpo);
  EXPECT_EQ(f.Tipo, 0x00);
  EXPECT_EQ(f.Hash, 8);
  EXPECT_EQ(f.Creata, 1700000000u);
  EXPECT_EQ(f.ImprontaEmittente, k.Impronta);
  EXPECT_EQ(f.IdEmittente, k.Id);
  EXPECT_EQ(f.Usi, 3);
  EXPECT_EQ(f.Valori.size(), 2u);
  EXPECT_TRUE(f.Verifica(k, OPgpFirma::DatiGrezzi("documento")));
  EXPECT_FALSE(f.Verifica(k, OPgpFirma::DatiGrezzi("documentO")));
  EXPECT_FALSE(f.Verifica(OPgpChiaveMateriale::Nuova(OPgpAlgoritmo::EdDsa, 1), OPgpFirma::DatiGrezzi("documento")));
  // A wrong quick check rejects before the public-key check.
  f.Sinistra16[0] ^= 1;
  EXPECT_FALSE(f.Verifica(k, OPgpFirma::DatiGrezzi("documento")));

  // Key signatures over the key framing.
  auto sotto = OPgpChiaveMateriale::Nuova(OPgpAlgoritmo::Ecdh, 1600000000);
  auto cert = OPgpFirma::Leggi(OPgpFirma::Crea(0x13, k, OPgpFirma::DatiIdentita(k, "Alice <a@b>"), 1700000000));
  EXPECT_TRUE(cert.Verifica(k, OPgpFirma::DatiIdentita(k, "Alice <a@b>")));
  EXPECT_FALSE(cert.Verifica(k, OPgpFirma::DatiIdentita(k, "Alice <a@c>")));
  auto leg = OPgpFirma::Leggi(OPgpFirma::Crea(0x18, k, OPgpFirma::DatiSottochiave(k, sotto), 1700000000));
  EXPECT_TRUE(leg.Verifica(k, OPgpFirma::DatiSottochiave(k, sotto)));
  EXPECT_FALSE(leg.Verifica(k, OPgpFirma::DatiSottochiave(k, OPgpChiaveMateriale::Nuova(OPgpAlgoritmo::Ecdh, 1))));

  auto bloccata = OPgpChiaveMateriale::Leggi(k.CorpoPubblico, false);
  EXPECT_EQ(MessaggioDi([&] { OPgpFirma::Crea(0, bloccata, OPgpFirma::DatiGrezzi("x"), 1); }),
            "chiave segreta bloccata");
  EXPECT_EQ(MessaggioDi([&] { OPgpFirma::Crea(0, sotto, OPgpFirma::DatiGrezzi("x"), 1); }), "questa chiave non firma");
}

TEST(Firma, Ed25519SessantaquattroOttetti) {
  auto seme = std::string(32, '\x11');
  std::string corpo = std::string("\x04\x00\x00\x00\x01\x1B", 6) + OCurve25519::Ed25519Pubblica(seme);
  auto k = OPgpChiaveMateriale::Leggi(corpo + '\0' + seme + OPgpChiaveMateriale::Somma(seme), true);
  ASSERT_TRUE(k.Valori);
  auto s = OPgpFirma::Crea(0x00, k, OPgpFirma::DatiGrezzi("d"), 5);
  auto f = OPgpFirma::Leggi(s);
  ASSERT_EQ(f.Valori.size(), 1u);
  EXPECT_EQ(f.Valori[0].size(), 64u);
  EXPECT_EQ(s.size(), 6 + f.AreaFirmata.size() + 2 + f.AreaLibera.size() + 2 + 64);
  EXPECT_TRUE(f.Verifica(k, OPgpFirma::DatiGrezzi("d")));
}

TEST(Firma, Sottopacchetti) {
  std::string fpr(20, '\xAB');
  std::string id1 = H("0102030405060708"), id2 = H("1112131415161718");
  struct Caso {
    const char* nome;
    std::string firmata, libera;
    std::optional<uint64_t> id;
    std::optional<uint32_t> creata;
    bool critico;
    std::string impronta;
  };
  std::vector<Caso> casi = {
      {"emittente solo fuori", Sotto(2, Be4(7)), Sotto(16, id1), 0x0102030405060708, 7, false, ""},
      {"data solo fuori", "", Sotto(2, Be4(7)), std::nullopt, std::nullopt, false, ""},
      {"16 poi 33", Sotto(16, id1) + Sotto(33, "\x04" + fpr), "", 0x0102030405060708, std::nullopt, false, fpr},
      {"33 poi 16", Sotto(33, "\x04" + fpr) + Sotto(16, id2), "", 0xABABABABABABABAB, std::nullopt, false, fpr},
      {"firmata vince", Sotto(16, id1), Sotto(16, id2), 0x0102030405060708, std::nullopt, false, ""},
      {"33 di 20 ottetti", Sotto(33, fpr), "", std::nullopt, std::nullopt, false, ""},
      {"lunghezza 0 ferma", std::string(1, '\0') + Sotto(16, id1), "", std::nullopt, std::nullopt, false, ""},
      {"oltre la fine", std::string("\x09\x10", 2) + id1.substr(0, 4), "", std::nullopt, std::nullopt, false, ""},
      {"due ottetti", std::string("\xC0\x00", 2) + std::string(1, '\x02') + Be4(9) + std::string(187, 'x'), "",
       std::nullopt, 9, false, ""},
      {"critico ignoto", Sotto(0x80 | 99, "x"), "", std::nullopt, std::nullopt, true, ""},
      {"critico ignoto fuori", "", Sotto(0x80 | 99, "x"), std::nullopt, std::nullopt, false, ""},
      {"ignoto non critico", Sotto(99, "x"), "", std::nullopt, std::nullopt, false, ""},
      {"critico noto", Sotto(0x80 | 2, Be4(3)) + Sotto(0x80 | 11, "\x09"), "", std::nullopt, 3, false, ""},
  };
  for (const auto& c : casi) {
    OPgpFirma f;
    f.Sottopacchetti(c.firmata, true);
    f.Sottopacchetti(c.libera, false);
    EXPECT_EQ(f.IdEmittente, c.id) << c.nome;
    EXPECT_EQ(f.Creata, c.creata) << c.nome;
    EXPECT_EQ(f.CriticoIgnoto, c.critico) << c.nome;
    EXPECT_EQ(f.ImprontaEmittente, c.impronta) << c.nome;
  }
  // An unknown critical subpacket voids an otherwise good signature.
  auto k = OPgpChiaveMateriale::Nuova(OPgpAlgoritmo::EdDsa, 1);
  auto d = OPgpFirma::DatiGrezzi("doc");
  EXPECT_TRUE(OPgpFirma::Leggi(FirmaAMano(k, 0, 8, Sotto(2, Be4(5)) + Sotto(99, "x"), d)).Verifica(k, d));
  EXPECT_FALSE(OPgpFirma::Leggi(FirmaAMano(k, 0, 8, Sotto(2, Be4(5)) + Sotto(0x80 | 99, "x"), d)).Verifica(k, d));
  EXPECT_TRUE(OPgpFirma::Leggi(FirmaAMano(k, 0, 8, Sotto(2, Be4(5)), d, Sotto(0x80 | 99, "x"))).Verifica(k, d));
}

TEST(Firma, Sha1EScadenza) {
  auto k = OPgpChiaveMateriale::Nuova(OPgpAlgoritmo::EdDsa, 1);
  auto d = OPgpFirma::DatiGrezzi("doc");
  auto id = OPgpFirma::DatiIdentita(k, "u");
  struct Caso {
    uint8_t tipo, hash;
    uint32_t creata;
    bool valida;
  };
  std::vector<Caso> casi = {
      {0x00, 2, 1359676800 - 86400, true},  {0x00, 2, 1359676800 + 86400, false}, {0x01, 2, 1359676800 + 86400, false},
      {0x00, 8, 1700000000, true},          {0x13, 2, 1675209600 - 86400, true},  {0x13, 2, 1675209600 + 86400, false},
      {0x18, 2, 1675209600 + 86400, false}, {0x13, 10, 1700000000, true},
  };
  for (const auto& c : casi) {
    const auto& dati = c.tipo <= 1 ? d : id;
    auto f = OPgpFirma::Leggi(FirmaAMano(k, c.tipo, c.hash, Sotto(2, Be4(c.creata)), dati));
    EXPECT_EQ(f.Verifica(k, dati), c.valida) << int(c.tipo) << " " << int(c.hash) << " " << c.creata;
    EXPECT_EQ(f.Sha1Rifiutato(), !c.valida);
  }
  // A digest the engine does not take is simply not valid.
  auto md5 = FirmaAMano(k, 0, 8, "", d);
  md5[3] = 1;
  EXPECT_FALSE(OPgpFirma::Leggi(md5).Verifica(k, d));
  auto f = OPgpFirma::Leggi(FirmaAMano(k, 0, 8, Sotto(2, Be4(1000)) + Sotto(3, Be4(100)), d));
  EXPECT_TRUE(f.ValidaAl(1099));
  EXPECT_FALSE(f.ValidaAl(1100));
  EXPECT_TRUE(OPgpFirma::Leggi(FirmaAMano(k, 0, 8, Sotto(2, Be4(1000)), d)).ValidaAl(4000000000u));
}

TEST(Firma, CorpiRifiutati) {
  struct Caso {
    std::string corpo;
    const char* errore;
  };
  std::vector<Caso> casi = {
      {H("03"), "firma OpenPGP versione 3 non gestita"},
      {H("05000816"), "firma OpenPGP versione 5 non gestita"},
      {"", "firma troncata"},
      {H("04001608"), "firma troncata"},
      {H("040016080005"), "firma troncata"},
      {H("04001608000000"), "firma troncata"},
      {H("0400160800000000AB"), "firma troncata"},
      {H("0400160800000000ABCD0100"), "MPI troncato"},
      {H("04001B0800000000ABCD") + std::string(63, 'x'), "firma troncata"},
  };
  for (const auto& c : casi)
    EXPECT_EQ(MessaggioDi([&] { OPgpFirma::Leggi(c.corpo); }), c.errore) << OHex::Testo(c.corpo);
}
