#include <gtest/gtest.h>

#include "security/openpgp/OPgpArmatura.h"
#include "security/openpgp/OPgpChiave.h"
#include "security/openpgp/OPgpFirma.h"
#include "security/openpgp/OPgpFlusso.h"
#include "security/openpgp/tests/MessaggioDi.h"

using namespace vel;
using prova::MessaggioDi;

namespace {

constexpr uint32_t kT = 1700000000;

std::string Be4(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// Keys built packet by packet, signed by the primary with whatever the case needs.
struct Banco {
  OPgpChiaveMateriale p = OPgpChiaveMateriale::Nuova(OPgpAlgoritmo::EdDsa, kT);
  std::string uid = "Alice <Alice@Example.TEST>";
  std::string out = OPgpFlusso::Scrivi(6, p.CorpoPubblico);

  Banco& Uid(const std::string& u) {
    uid = u;
    out += OPgpFlusso::Scrivi(13, u);
    return *this;
  }
  Banco& Cert(uint32_t t, std::vector<std::pair<uint8_t, std::string>> extra = {{27, "\x03"}}, uint8_t tipo = 0x13) {
    out += OPgpFlusso::Scrivi(2, OPgpFirma::Crea(tipo, p, OPgpFirma::DatiIdentita(p, uid), t, extra));
    return *this;
  }
  Banco& Sotto(const OPgpChiaveMateriale& s) {
    out += OPgpFlusso::Scrivi(14, s.CorpoPubblico);
    return *this;
  }
  Banco& Legame(const OPgpChiaveMateriale& s, uint32_t t, std::vector<std::pair<uint8_t, std::string>> extra,
                uint8_t tipo = 0x18) {
    out += OPgpFlusso::Scrivi(2, OPgpFirma::Crea(tipo, p, OPgpFirma::DatiSottochiave(p, s), t, extra));
    return *this;
  }
  Banco& Revoca(uint32_t t) {
    out += OPgpFlusso::Scrivi(2, OPgpFirma::Crea(0x20, p, OPgpFirma::DatiChiave(p), t));
    return *this;
  }
  OPgpChiave Chiave() const {
    auto ks = OPgpChiave::Leggi(out);
    EXPECT_EQ(ks.size(), 1u);
    return ks.at(0);
  }
};

std::string Retro(const OPgpChiaveMateriale& p, const OPgpChiaveMateriale& s, uint32_t t) {
  return OPgpFirma::Crea(0x19, s, OPgpFirma::DatiSottochiave(p, s), t);
}

}  // namespace

TEST(Chiave, CreataEsportataRiletta) {
  auto k = OPgpChiave::Crea(" Alice ", "Alice@Example.test", "pw", kT);
  EXPECT_EQ(k.Identita, std::vector<std::string>{"Alice <Alice@Example.test>"});
  EXPECT_EQ(k.Email(), std::vector<std::string>{"alice@example.test"});
  ASSERT_TRUE(k.PerCifrare(kT + 10));
  EXPECT_EQ(k.PerCifrare(kT + 10)->Algoritmo, OPgpAlgoritmo::Ecdh);
  ASSERT_EQ(k.PerFirmare(kT + 10), &k.Primaria);
  EXPECT_TRUE(k.Primaria.Valori);
  EXPECT_TRUE(k.Segreta());
  EXPECT_EQ(OPgpChiave::Crea("", "a@b", std::nullopt, kT).Identita, std::vector<std::string>{"<a@b>"});

  auto pub = OPgpChiave::Leggi(k.EsportaPubblica());
  ASSERT_EQ(pub.size(), 1u);
  EXPECT_EQ(pub[0].Primaria.Impronta, k.Primaria.Impronta);
  EXPECT_EQ(pub[0].Identita, k.Identita);
  EXPECT_FALSE(pub[0].Segreta());
  EXPECT_FALSE(pub[0].PerFirmare(kT + 10));
  EXPECT_EQ(OPgpArmatura::Decodifica(k.EsportaPubblica()).Tipo, "PUBLIC KEY BLOCK");

  auto ri = OPgpChiave::Leggi(k.EsportaSegretaCon("nuova"));
  ASSERT_EQ(ri.size(), 1u);
  EXPECT_FALSE(ri[0].Sblocca("pw"));
  EXPECT_TRUE(ri[0].Sblocca("nuova"));
  EXPECT_EQ(ri[0].Segrete().size(), 2u);
  auto bloccata = OPgpChiave::Leggi(k.EsportaSegreta());
  EXPECT_EQ(MessaggioDi([&] { bloccata.at(0).EsportaSegretaCon("x"); }),
            "chiave bloccata: serve la passphrase attuale");
  // Public block then secret block in one text: two keys in order.
  auto due = OPgpChiave::Leggi(k.EsportaPubblica() + "\n" + k.EsportaSegreta());
  ASSERT_EQ(due.size(), 2u);
  EXPECT_FALSE(due[0].Segreta());
  EXPECT_TRUE(due[1].Segreta());
}

TEST(Chiave, Scadenze) {
  auto k = OPgpChiave::Crea("A", "a@b", std::nullopt, kT, 3600);
  EXPECT_EQ(k.Scadenza, int64_t{kT} + 3600);
  EXPECT_TRUE(k.Valida(k.Primaria, kT + 3599));
  EXPECT_FALSE(k.Valida(k.Primaria, kT + 3600));
  EXPECT_TRUE(k.PerCifrare(kT + 3599));
  EXPECT_FALSE(k.PerCifrare(kT + 3600));
  EXPECT_FALSE(k.PerFirmare(kT + 3600));

  // The newest self-signature decides, wherever it stands: a later one without expiry clears it.
  for (bool nuovaPrima : {false, true}) {
    Banco b;
    b.Uid("A <a@b>");
    if (nuovaPrima) b.Cert(kT + 20).Cert(kT + 10, {{27, "\x03"}, {9, Be4(100)}});
    else b.Cert(kT + 10, {{27, "\x03"}, {9, Be4(100)}}).Cert(kT + 20);
    EXPECT_FALSE(b.Chiave().Scadenza) << nuovaPrima;
  }
  Banco b;
  b.Uid("A <a@b>").Cert(kT + 20, {{27, "\x03"}, {9, Be4(100)}}).Cert(kT + 10);
  EXPECT_EQ(b.Chiave().Scadenza, int64_t{kT} + 100);
}

TEST(Chiave, SottochiaviScelte) {
  auto vecchia = OPgpChiaveMateriale::Nuova(OPgpAlgoritmo::Ecdh, kT);
  auto nuova = OPgpChiaveMateriale::Nuova(OPgpAlgoritmo::Ecdh, kT + 100);
  Banco b;
  b.Uid("A <a@b>").Cert(kT).Sotto(vecchia).Legame(vecchia, kT, {{27, "\x0C"}});
  b.Sotto(nuova).Legame(nuova, kT + 100, {{27, "\x0C"}, {9, Be4(1000)}});
  auto k = b.Chiave();
  ASSERT_EQ(k.Sottochiavi.size(), 2u);
  EXPECT_EQ(k.PerCifrare(kT + 200)->Impronta, nuova.Impronta);
  EXPECT_EQ(k.PerCifrare(kT + 1100)->Impronta, vecchia.Impronta);

  // A binding without flags: encrypts.
  Banco senza;
  senza.Uid("A <a@b>").Cert(kT).Sotto(vecchia).Legame(vecchia, kT, {});
  EXPECT_EQ(senza.Chiave().PerCifrare(kT + 1)->Impronta, vecchia.Impronta);
  // A binding older than its subkey counts for nothing.
  Banco presto;
  presto.Uid("A <a@b>").Cert(kT).Sotto(nuova).Legame(nuova, kT + 50, {{27, "\x0C"}});
  EXPECT_TRUE(presto.Chiave().Sottochiavi.empty());
}

TEST(Chiave, RevocheInOgniOrdine) {
  auto s = OPgpChiaveMateriale::Nuova(OPgpAlgoritmo::Ecdh, kT);
  for (bool revocaPrima : {false, true}) {
    Banco b;
    b.Uid("A <a@b>").Cert(kT).Sotto(s);
    auto rev = OPgpFlusso::Scrivi(2, OPgpFirma::Crea(0x28, b.p, OPgpFirma::DatiSottochiave(b.p, s), kT + 5));
    if (revocaPrima) b.out += rev;
    b.Legame(s, kT + 1, {{27, "\x0C"}});
    if (!revocaPrima) b.out += rev;
    auto k = b.Chiave();
    EXPECT_TRUE(k.Sottochiavi.empty()) << revocaPrima;
    EXPECT_FALSE(k.PerCifrare(kT + 10)) << revocaPrima;
  }
  // A revoked key gives nothing at any time; so does a key whose revocation comes first.
  Banco b;
  b.Revoca(kT + 1).Uid("A <a@b>").Cert(kT).Sotto(s).Legame(s, kT, {{27, "\x0C"}});
  auto r = b.Chiave();
  EXPECT_TRUE(r.Revocata);
  EXPECT_FALSE(r.PerCifrare(kT));
  EXPECT_FALSE(r.PerCifrare(kT + 100000));
  // A user id revoked by its own 0x30 is no identity of the key.
  Banco u;
  u.Uid("A <a@b>").Cert(kT).Cert(kT + 1, {}, 0x30).Uid("B <b@c>").Cert(kT);
  EXPECT_EQ(u.Chiave().Identita, std::vector<std::string>{"B <b@c>"});
}

TEST(Chiave, SottochiaveCheFirma) {
  auto s = OPgpChiaveMateriale::Nuova(OPgpAlgoritmo::EdDsa, kT);
  auto con = [&](bool retro, bool libera) -> OPgpChiave {
    Banco b;
    b.Uid("A <a@b>").Cert(kT, {{27, "\x01"}}).Sotto(s);
    std::vector<std::pair<uint8_t, std::string>> extra = {{27, "\x02"}};
    if (retro && !libera) extra.emplace_back(32, Retro(b.p, s, kT));
    b.Legame(s, kT, extra);
    auto k = b.Chiave();
    if (retro && libera) {
      // gpg puts the back-signature in the unhashed area: build that binding by hand.
      Banco c;
      c.p = b.p;
      c.out = OPgpFlusso::Scrivi(6, c.p.CorpoPubblico);
      c.Uid("A <a@b>").Cert(kT, {{27, "\x01"}}).Sotto(s);
      auto corpo = OPgpFirma::Crea(0x18, c.p, OPgpFirma::DatiSottochiave(c.p, s), kT, {{27, "\x02"}});
      auto f = OPgpFirma::Leggi(corpo);
      std::string sotto = Retro(c.p, s, kT);
      EXPECT_LT(sotto.size() + 1, 192u);
      std::string emb = std::string(1, static_cast<char>(sotto.size() + 1)) + '\x20' + sotto;
      std::string libera2 = f.AreaLibera + emb;
      size_t inizio = 6 + f.AreaFirmata.size();
      corpo = corpo.substr(0, inizio) + static_cast<char>(libera2.size() >> 8) + static_cast<char>(libera2.size()) +
              libera2 + corpo.substr(inizio + 2 + f.AreaLibera.size());
      c.out += OPgpFlusso::Scrivi(2, corpo);
      k = c.Chiave();
    }
    return k;
  };
  auto senza = con(false, false);
  ASSERT_EQ(senza.Sottochiavi.size(), 1u);
  auto segreta = senza;
  segreta.Sottochiavi[0] = s;  // with its secret
  EXPECT_FALSE(segreta.PerFirmare(kT + 1));
  for (bool libera : {false, true}) {
    auto k = con(true, libera);
    ASSERT_EQ(k.Sottochiavi.size(), 1u) << libera;
    k.Sottochiavi[0] = s;
    ASSERT_TRUE(k.PerFirmare(kT + 1)) << libera;
    EXPECT_EQ(k.PerFirmare(kT + 1)->Impronta, s.Impronta);
  }
}

TEST(Chiave, IdentitaEdEccessi) {
  Banco b;
  b.Uid("Senza <firma@x>");
  auto k = b.Chiave();
  EXPECT_TRUE(k.Identita.empty());
  EXPECT_TRUE(k.Email().empty());
  // A certification older than the key is ignored.
  Banco vecchia;
  vecchia.Uid("A <a@b>").Cert(kT - 1);
  EXPECT_TRUE(vecchia.Chiave().Identita.empty());
  // The primary user id goes first.
  Banco due;
  due.Uid("B <b@c>").Cert(kT).Uid("A <a@b>").Cert(kT, {{25, "\x01"}});
  EXPECT_EQ(due.Chiave().Identita, (std::vector<std::string>{"A <a@b>", "B <b@c>"}));
  // A flooded key is skipped; the next key still reads.
  Banco grande;
  grande.Uid("A <a@b>").Cert(kT);
  grande.out += OPgpFlusso::Scrivi(17, std::string(OPgpChiave::kMassimo, 'x'));
  grande.out += Banco().Uid("B <b@c>").Cert(kT).out;
  auto ks = OPgpChiave::Leggi(grande.out);
  ASSERT_EQ(ks.size(), 1u);
  EXPECT_EQ(ks[0].Identita, std::vector<std::string>{"B <b@c>"});

  struct Caso {
    const char *id, *email;
  };
  for (auto c : {Caso{"Alice <Alice@Example.TEST>", "alice@example.test"}, Caso{" Bob@B.org ", "bob@b.org"},
                 Caso{"Solo un nome", ""}, Caso{"x> <y", ""}, Caso{"A <a@b> (c) <D@E>", "d@e"}})
    EXPECT_EQ(OPgpChiave::EmailDi(c.id), c.email) << c.id;
}
