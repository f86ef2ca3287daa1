// The OpenPGP key store on a real secret store in a private folder, with keys made by gpg and
// here: creating, importing a mixed file, Autocrypt collection, lookups and exports. After every
// test no secret key lies in the clear anywhere under the folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/OAtomicFile.h"
#include "core/OBase64.h"
#include "core/OFile.h"
#include "core/Testi.h"
#include "core/records/VelJson.h"
#include "platform/tests/Ambiente.h"
#include "security/VelChiaviPgp.h"
#include "security/openpgp/OPgpArmatura.h"
#include "security/openpgp/OPgpMime.h"
#include "security/openpgp/tests/peer/Gpg.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

class ChiaviPgp : public test::Ambiente {
 protected:
  void SetUp() override {
    test::Ambiente::SetUp();
    iscrizione_ = k_.Cambiate.Iscrivi([this] { ++cambi_; });
  }
  void TearDown() override {
    for (auto& e : fs::recursive_directory_iterator(t_.Percorso())) {
      if (!e.is_regular_file()) continue;
      EXPECT_EQ(OFile::Leggi(e.path()).find("PRIVATE KEY"), std::string::npos) << e.path();
    }
    test::Ambiente::TearDown();
  }
  static std::string Autocrypt(const std::string& addr, const OPgpChiave& k) {
    return "addr=" + addr + "; keydata=" + base64::Codifica(OPgpArmatura::Decodifica(k.EsportaPubblica()).Dati);
  }
  static OPgpChiave Chiave(const char* nome, const char* addr, int64_t creata = time(nullptr) - 60) {
    return OPgpChiave::Crea(nome, addr, std::nullopt, creata);
  }
  fs::path Cartella() const { return t_ / "config" / "openpgp"; }

  VelSegretiDpapi s_{t_ / "config" / "segreti"};
  VelChiaviPgp k_{t_ / "config" / "openpgp", s_};
  int cambi_ = 0;
  VelIscrizione iscrizione_;
};

TEST_F(ChiaviPgp, ACreatedKeyIsOwnAndSigns) {
  VelChiaveVista v = k_.Crea("Alice", "alice@example.test");
  EXPECT_TRUE(v.Propria);
  EXPECT_EQ(v.Origine, VelOrigineChiave::Propria);
  EXPECT_EQ(v.Email, std::vector<std::string>{"alice@example.test"});
  const std::string leggibile = v.ImprontaLeggibile();
  EXPECT_EQ(leggibile.size(), 49u);
  EXPECT_EQ(std::count(leggibile.begin(), leggibile.end(), ' '), 9);
  EXPECT_EQ(leggibile.substr(0, 5), v.Impronta.substr(0, 4) + " ");
  auto segreto = VelJson::Leggi<StringArray>(*s_.Leggi("pgp-" + v.Impronta));
  ASSERT_TRUE(segreto && segreto->size() == 2);
  EXPECT_EQ((*segreto)[1].size(), 32u);
  EXPECT_TRUE(base64::Decodifica((*segreto)[1]));
  ASSERT_TRUE(k_.Importa(fs::path(t_ / "none.asc"), std::nullopt));
  k_.DaAutocrypt(Autocrypt("bob@example.test", Chiave("Bob", "bob@example.test")), "bob@example.test");
  auto elenco = k_.Elenco();
  ASSERT_EQ(elenco.size(), 2u);
  EXPECT_EQ(elenco[0], v);
  EXPECT_EQ(elenco[1].Origine, VelOrigineChiave::Autocrypt);
  auto mia = k_.MiaPer("ALICE@example.test");
  ASSERT_TRUE(mia);
  EXPECT_EQ(VelChiaviPgp::Impronta(*mia), v.Impronta);
  EXPECT_FALSE(k_.MiaPer("bob@example.test"));
  // A copy of the secret key leaves only under a new passphrase.
  EXPECT_FALSE(k_.EsportaSegreta(v.Impronta, ""));
  auto copia = k_.EsportaSegreta(v.Impronta, "nuova");
  ASSERT_TRUE(copia);
  auto letta = OPgpChiave::Leggi(*copia);
  ASSERT_EQ(letta.size(), 1u);
  EXPECT_FALSE(letta[0].Sblocca("altra"));
  EXPECT_TRUE(letta[0].Sblocca("nuova"));
  EXPECT_FALSE(k_.SalvaCopia(elenco[1].Impronta, "nuova", t_ / "copia.asc"));
  EXPECT_FALSE(fs::exists(t_ / "copia.asc"));
}

TEST_F(ChiaviPgp, ImportingAMixedFile) {
  prova::Gpg g;
  ASSERT_EQ(g.CreaChiave("", "Dave <dave@example.test>", "ed25519", "cv25519"), 0);
  std::string dave = g.PrimaImpronta();
  ASSERT_EQ(g.Esegui("--yes --armor -o misto.asc --export " + dave), 0);
  prova::Gpg h;
  ASSERT_EQ(h.CreaChiave("pw", "Carol <carol@example.test>", "ed25519", "cv25519"), 0);
  ASSERT_EQ(h.Esegui("--yes --passphrase pw --armor -o carol.asc --export-secret-keys"), 0);
  g.Scrivi("misto.asc", g.Leggi("misto.asc") + h.Leggi("carol.asc"));
  g.Scrivi("junk.asc", "-----BEGIN PGP PUBLIC KEY BLOCK-----\r\n\r\n!!!!\r\n");
  fs::path misto = g.Percorso("misto.asc");
  EXPECT_TRUE(VelChiaviPgp::ContieneSegrete(misto));
  EXPECT_FALSE(VelChiaviPgp::ContieneSegrete(g.Percorso("junk.asc")));
  EXPECT_EQ(k_.Importa(g.Percorso("junk.asc"), std::nullopt), Testi::ChiaveNonValida());
  EXPECT_EQ(k_.Importa(misto, "wrong"), "Passphrase errata.");
  // The public key before the stop stays.
  ASSERT_EQ(k_.Elenco().size(), 1u);
  EXPECT_EQ(k_.Elenco()[0].Impronta, dave);
  EXPECT_EQ(k_.OrigineDi(dave).Tipo, VelOrigineChiave::Importata);
  EXPECT_EQ(k_.Importa(misto, std::nullopt), "Passphrase errata.");
  EXPECT_EQ(k_.Importa(misto, "pw"), std::nullopt);
  auto elenco = k_.Elenco();
  ASSERT_EQ(elenco.size(), 2u);
  EXPECT_EQ(elenco[0].Email, std::vector<std::string>{"carol@example.test"});
  EXPECT_TRUE(elenco[0].Propria);
  EXPECT_TRUE(k_.MiaPer("carol@example.test"));
  EXPECT_TRUE(k_.Di("dave@example.test"));
  // What we export, gpg reads.
  ASSERT_TRUE(k_.SalvaPubblica(elenco[0].Impronta, g.Percorso("carol-pub.asc")));
  EXPECT_EQ(g.Esegui("--import carol-pub.asc"), 0) << g.Leggi("gpg.log");
}

TEST_F(ChiaviPgp, AutocryptCollection) {
  OPgpChiave x1 = Chiave("X", "x@example.test"), x2 = Chiave("X", "x@example.test");
  auto fx1 = VelChiaviPgp::Impronta(x1), fx2 = VelChiaviPgp::Impronta(x2);
  k_.DaAutocrypt(Autocrypt("x@example.test", x1), "X@Example.test");
  EXPECT_EQ(k_.OrigineDi(fx1).Tipo, VelOrigineChiave::Autocrypt);
  int dopo = cambi_;
  k_.DaAutocrypt(Autocrypt("x@example.test", x1), "x@example.test");
  EXPECT_EQ(cambi_, dopo);
  // A new collected key replaces the collected one.
  k_.DaAutocrypt(Autocrypt("x@example.test", x2), "x@example.test");
  EXPECT_FALSE(fs::exists(Cartella() / (fx1 + ".asc")));
  EXPECT_FALSE(fs::exists(Cartella() / (fx1 + ".json")));
  EXPECT_EQ(VelChiaviPgp::Impronta(*k_.Di("x@example.test")), fx2);
  // Ignored: another sender, no sender, an imported key's address, an own address.
  OPgpChiave y = Chiave("Y", "y@example.test"), y2 = Chiave("Y", "y@example.test");
  OAtomicFile::ScriviTesto(t_ / "y.asc", y.EsportaPubblica(), false);
  ASSERT_EQ(k_.Importa(t_ / "y.asc", std::nullopt), std::nullopt);
  VelChiaveVista mia = k_.Crea("Me", "me@example.test");
  dopo = cambi_;
  k_.DaAutocrypt(Autocrypt("x@example.test", x1), "mallory@example.test");
  k_.DaAutocrypt(Autocrypt("x@example.test", x1), "");
  k_.DaAutocrypt(Autocrypt("y@example.test", y2), "y@example.test");
  k_.DaAutocrypt(Autocrypt("me@example.test", Chiave("Me", "me@example.test")), "me@example.test");
  k_.DaAutocrypt("junk; keydata=AAAA", "x@example.test");
  EXPECT_EQ(cambi_, dopo);
  EXPECT_EQ(VelChiaviPgp::Impronta(*k_.Di("y@example.test")), VelChiaviPgp::Impronta(y));
  EXPECT_EQ(VelChiaviPgp::Impronta(*k_.Di("me@example.test")), mia.Impronta);
  EXPECT_EQ(k_.Elenco().size(), 3u);
}

// Own keys stay unlocked in memory while correspondents' keys come and go: reading an Autocrypt
// header must not cost a reload of every secret key.
TEST_F(ChiaviPgp, OwnKeysStayLoadedWhilePublicKeysChange) {
  struct Contati : IVelSegreti {
    IVelSegreti& sotto;
    int letture = 0;
    explicit Contati(IVelSegreti& s) : sotto(s) {}
    void Salva(std::string_view k, std::string_view t) override { sotto.Salva(k, t); }
    std::optional<std::string> Leggi(std::string_view k) override {
      ++letture;
      return sotto.Leggi(k);
    }
    void Elimina(std::string_view k) override { sotto.Elimina(k); }
  } contati(s_);
  VelChiaviPgp k(Cartella(), contati);
  VelChiaveVista mia = k.Crea("Me", "me@example.test");
  ASSERT_EQ(k.Mie().size(), 1u);
  const int dopoPrima = contati.letture;
  EXPECT_GT(dopoPrima, 0);
  OPgpChiave x1 = Chiave("X", "x@example.test"), x2 = Chiave("X", "x@example.test");
  k.DaAutocrypt(Autocrypt("x@example.test", x1), "x@example.test");
  k.DaAutocrypt(Autocrypt("x@example.test", x2), "x@example.test");  // replaces the collected one
  OAtomicFile::ScriviTesto(t_ / "y.asc", Chiave("Y", "y@example.test").EsportaPubblica(), false);
  ASSERT_EQ(k.Importa(t_ / "y.asc", std::nullopt), std::nullopt);
  ASSERT_EQ(k.Mie().size(), 1u);
  EXPECT_EQ(k.Note().size(), 3u);
  EXPECT_EQ(contati.letture, dopoPrima);
  // Deleting the own key does drop it.
  k.Elimina(mia.Impronta);
  EXPECT_TRUE(k.Mie().empty());
}

TEST_F(ChiaviPgp, MalloryWithAlicesIdStaysMallorys) {
  prova::Gpg m;
  ASSERT_EQ(m.CreaChiave("", "Mallory <mallory@example.test>", "ed25519", "cv25519"), 0);
  ASSERT_EQ(m.Esegui("--passphrase '' --quick-add-uid " + m.PrimaImpronta() + " 'Alice <alice@example.test>'"), 0);
  ASSERT_EQ(m.Esegui("--yes --export -o mallory.gpg"), 0);
  k_.DaAutocrypt("addr=mallory@example.test; keydata=" + base64::Codifica(m.Leggi("mallory.gpg")),
                 "mallory@example.test");
  ASSERT_TRUE(k_.Di("mallory@example.test"));
  EXPECT_FALSE(k_.Di("alice@example.test"));
  EXPECT_EQ(k_.Elenco().at(0).Email, std::vector<std::string>{"mallory@example.test"});
}

TEST_F(ChiaviPgp, WhichKeyEncrypts) {
  int64_t t = time(nullptr);
  OPgpChiave vecchia = Chiave("B", "b@example.test", t - 3600), nuova = Chiave("B", "b@example.test", t - 60),
             propria = OPgpChiave::Crea("A", "a@example.test", "pw", t - 7200),
             altra = Chiave("A", "a@example.test", t - 60);
  for (auto* k : {&vecchia, &nuova, &altra}) {
    OAtomicFile::ScriviTesto(t_ / "k.asc", k->EsportaPubblica(), false);
    ASSERT_EQ(k_.Importa(t_ / "k.asc", std::nullopt), std::nullopt);
  }
  OAtomicFile::ScriviTesto(t_ / "mia.asc", propria.EsportaSegreta(), false);
  ASSERT_EQ(k_.Importa(t_ / "mia.asc", "pw"), std::nullopt);
  fs::remove(t_ / "mia.asc");
  struct Caso {
    const char* indirizzo;
    const OPgpChiave* attesa;
  } casi[] = {{"b@example.test", &nuova}, {"A@EXAMPLE.TEST", &propria}, {"c@example.test", nullptr}};
  for (auto& c : casi) {
    auto k = k_.Di(c.indirizzo);
    ASSERT_EQ(k.has_value(), c.attesa != nullptr) << c.indirizzo;
    if (k) {
      EXPECT_EQ(VelChiaviPgp::Impronta(*k), VelChiaviPgp::Impronta(*c.attesa)) << c.indirizzo;
    }
    EXPECT_EQ(k_.HaChiaveDi(c.indirizzo), c.attesa != nullptr);
  }
  // An own key whose stored passphrase no longer unlocks it is left out.
  std::string fp = VelChiaviPgp::Impronta(propria);
  s_.Salva("pgp-" + fp, VelJson::Scrivi(StringArray{propria.EsportaSegreta(), "bad"}));
  k_.Elimina(VelChiaviPgp::Impronta(vecchia));
  VelChiaviPgp riletto(Cartella(), s_);  // as the next start reads the store
  EXPECT_TRUE(riletto.Mie().empty());
  EXPECT_EQ(VelChiaviPgp::Impronta(*riletto.Di("a@example.test")), VelChiaviPgp::Impronta(altra));
  k_.Elimina(fp);
  EXPECT_EQ(s_.Leggi("pgp-" + fp), std::nullopt);
  k_.Elimina("../../segreti/x");
  EXPECT_EQ(k_.Elenco().size(), 2u);
}

}  // namespace
}  // namespace vel
