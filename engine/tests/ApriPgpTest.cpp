// Opening OpenPGP mail: decryption with the user's own key, what a signature says about its signer,
// and Autocrypt keys collected from mail, which verify but are not trusted.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/tests/Banco.h"
#include "security/openpgp/OPgpMime.h"

using namespace vel;
using vel::prova::BancoPosta;

namespace {

// Used both as the archive's account and as the address of the user's own key, so mail encrypted
// to it can be opened.
constexpr const char* kIo = "bob@example.test";

class ApriPgp : public ::testing::Test {
 protected:
  // The key pair is created before any mail is read, since decryption looks for it in the engine's
  // key store.
  void SetUp() override {
    p = &b.Apri();
    io = p->Letture().ChiaviPgp().Crea("Bob", kIo);
  }
  int32_t Mail(const std::string& m) {
    return p->Archivio().Salva(kIo, {"INBOX"}, m, 0, OMailFlags::Nessuno, false, {}).Id;
  }
  // Extra headers are inserted as they are, so each must bring its own line ending. Without it the
  // next header would run on from the last one.
  static std::string Semplice(const std::string& da, const std::string& intestazioni = "") {
    return "From: " + da + "\r\nTo: bob@example.test\r\nSubject: Cena\r\n" + intestazioni +
           "Content-Type: text/plain; charset=us-ascii\r\n\r\nA sabato alle otto.\r\n";
  }
  // Alice's public key imported by hand: trusted.
  void ImportaAlice() {
    // The import works from a file, so the key is exported first. An empty result means no
    // problem. The ASSERT leaves just this helper, and the calling test would go on.
    auto f = b.dir / "alice.asc";
    std::ofstream(f) << alice.EsportaPubblica();
    ASSERT_EQ(p->Letture().ChiaviPgp().Importa(f, std::nullopt), std::nullopt);
  }
  // Returns a copy that callers keep in a local variable, because Proteggi takes a pointer to the
  // recipients.
  std::vector<OPgpChiave> Mia() { return p->Letture().ChiaviPgp().Mie(); }

  BancoPosta b;
  VelPosta* p = nullptr;
  VelChiaveVista io;
  // Created a minute in the past, so that signatures made right away never seem older than the
  // key. These keys can sign but are unknown to the engine until a test imports one or a mail
  // brings it.
  OPgpChiave alice = OPgpChiave::Crea("Alice", "alice@example.test", std::nullopt, time(nullptr) - 60);
  OPgpChiave carol = OPgpChiave::Crea("Carol", "carol@example.test", std::nullopt, time(nullptr) - 60);
};

}  // namespace

TEST_F(ApriPgp, CifrataPerMeEFirmataDaUnaChiaveImportata) {
  ImportaAlice();
  auto mie = Mia();
  // Signed with Alice's key and encrypted for the user's own keys; a null in either place leaves
  // that step out, as the tests below do.
  auto v = p->Letture().Leggi(Mail(OPgpMime::Proteggi(Semplice("Alice <alice@example.test>"), &alice, &mie, nullptr)));
  ASSERT_TRUE(v.Sicurezza);
  const VelSicurezza& s = *v.Sicurezza;
  EXPECT_EQ(s.Metodo, "OpenPGP");
  EXPECT_TRUE(s.Cifrato && s.Decifrato && s.Firmato && s.FirmaValida && s.Attendibile);
  EXPECT_FALSE(s.ChiaveSconosciuta);
  EXPECT_EQ(s.Problema, std::nullopt);
  EXPECT_EQ(s.Firmatario, "Alice <alice@example.test>");
  EXPECT_NE(v.Testo.find("A sabato alle otto."), std::string::npos) << v.Testo;
}

TEST_F(ApriPgp, FirmatariEProblemi) {
  ImportaAlice();
  // Room for "0x", sixteen hex digits and the closing zero: 2 + 16 + 1 = 19.
  char idCarol[19];
  std::snprintf(idCarol, sizeof idCarol, "0x%016llX", static_cast<unsigned long long>(carol.PerFirmare()->Id));
  // A sender who is not the signer leaves the signature valid and trusted, and just adds a
  // warning. The name shown comes from the key and not from the From line; with an unknown key its
  // id is all there is to show.
  struct Caso {
    const char* nome;
    std::string messaggio;
    bool valida, attendibile, sconosciuta;
    std::string firmatario;
    std::optional<std::string> problema;
  } casi[] = {
      {"signer is the sender", OPgpMime::Proteggi(Semplice("alice@example.test"), &alice, nullptr, nullptr), true, true,
       false, "Alice <alice@example.test>", std::nullopt},
      {"sender is someone else", OPgpMime::Proteggi(Semplice("mallory@example.test"), &alice, nullptr, nullptr), true,
       true, false, "Alice <alice@example.test>", "Firmata da alice@example.test, che non è il mittente indicato."},
      {"key not known", OPgpMime::Proteggi(Semplice("carol@example.test"), &carol, nullptr, nullptr), false, false,
       true, idCarol, "Firmata con una chiave che non hai: per verificarla importa la chiave del mittente."},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto [m, s] = p->Letture().Apri(Mail(c.messaggio));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->Firmato);
    EXPECT_EQ(s->FirmaValida, c.valida);
    EXPECT_EQ(s->Attendibile, c.attendibile);
    EXPECT_EQ(s->ChiaveSconosciuta, c.sconosciuta);
    EXPECT_EQ(s->Firmatario, c.firmatario);
    EXPECT_EQ(s->Problema, c.problema);
  }
  // A body altered after signing.
  std::string firmato = OPgpMime::Proteggi(Semplice("alice@example.test"), &alice, nullptr, nullptr);
  // The signed text stays readable inside the message, so it can be found and changed. "alle otto"
  // and "alle nove" are both nine characters, so nothing else moves. If the text were not found,
  // replace would throw.
  firmato.replace(firmato.find("alle otto"), 9, "alle nove");
  auto [m, s] = p->Letture().Apri(Mail(firmato));
  EXPECT_FALSE(s->FirmaValida);
  ASSERT_TRUE(s->Problema);
  EXPECT_TRUE(s->Problema->starts_with("Firma NON valida: ")) << *s->Problema;
}

TEST_F(ApriPgp, ChiaveAutocryptVerificaSenzaEssereAttendibile) {
  // The header comes without a line ending, which is added here. The last signature check has its
  // key to hand only because opening the mail stores it first.
  const std::string autocrypt = OPgpMime::IntestazioneAutocrypt("carol@example.test", carol, true) + "\r\n";
  // The first mail brings the key; its signature then checks out with it.
  int32_t id = Mail(OPgpMime::Proteggi(Semplice("Carol <carol@example.test>", autocrypt), &carol, nullptr, nullptr));
  auto [m, s] = p->Letture().Apri(id);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->FirmaValida);
  // This is the state between unknown and trusted: the signature checks out, but the key came with
  // the mail itself, so the user is asked to compare the fingerprint.
  EXPECT_FALSE(s->Attendibile);
  EXPECT_FALSE(s->ChiaveSconosciuta);
  EXPECT_EQ(s->Problema,
            "Firma valida con la chiave arrivata nelle sue mail (Autocrypt): per esserne certo confronta l'impronta "
            "con il mittente.");
  ASSERT_TRUE(p->Letture().ChiaviPgp().Di("carol@example.test"));
  // A header naming another address than the sender stores nothing.
  Mail(Semplice("mallory@example.test", OPgpMime::IntestazioneAutocrypt("dave@example.test", alice, true) + "\r\n"));
  // Ids rise by one with each stored mail, so this is the one just filed. Storing another mail in
  // between would break the sum.
  p->Letture().Apri(id + 1);
  EXPECT_FALSE(p->Letture().ChiaviPgp().Di("dave@example.test"));
  EXPECT_FALSE(p->Letture().ChiaviPgp().Di("mallory@example.test"));
}

TEST_F(ApriPgp, UnaChiaveImportataRiapreIMessaggi) {
  int32_t id = Mail(OPgpMime::Proteggi(Semplice("alice@example.test"), &alice, nullptr, nullptr));
  // This first reading also puts the result in the cache. Without it the second one would prove
  // nothing about the import emptying that cache.
  EXPECT_TRUE(p->Letture().Leggi(id).Sicurezza->ChiaveSconosciuta);
  ImportaAlice();
  auto v = p->Letture().Leggi(id);
  EXPECT_FALSE(v.Sicurezza->ChiaveSconosciuta) << "the store's change empties the read cache";
  EXPECT_TRUE(v.Sicurezza->Attendibile);
}

TEST_F(ApriPgp, CifrataPerUnAltro) {
  // The user's own key is left out of the recipients, so the mail is recognised as encrypted but
  // can't be opened, and that counts as serious.
  std::vector<OPgpChiave> altri{carol};
  auto v = p->Letture().Leggi(Mail(OPgpMime::Proteggi(Semplice("alice@example.test"), nullptr, &altri, nullptr)));
  ASSERT_TRUE(v.Sicurezza);
  EXPECT_TRUE(v.Sicurezza->Cifrato);
  EXPECT_FALSE(v.Sicurezza->Decifrato);
  EXPECT_TRUE(v.Sicurezza->Grave());
  EXPECT_EQ(v.Sicurezza->Problema, "Il messaggio non è cifrato per nessuna delle tue chiavi.");
}

TEST_F(ApriPgp, AllegatiDiUnaMailCifrata) {
  auto mie = Mia();
  const std::string m =
      "From: alice@example.test\r\nTo: bob@example.test\r\nSubject: Foto\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"x\"\r\n\r\n--x\r\nContent-Type: text/plain\r\n\r\nEccola.\r\n--x\r\n"
      "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"conto.bin\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nAAECAw==\r\n--x--\r\n";
  int32_t id = Mail(OPgpMime::Proteggi(m, nullptr, &mie, nullptr));
  // The attachment exists only inside the encrypted content, so both calls have to decrypt first.
  // The base64 text "AAECAw==" is the bytes 0 to 3, and the length is given because the first byte
  // is zero, where a plain C string would end.
  EXPECT_EQ(p->FileMessaggi().DatiAllegato(id, 0), std::string("\x00\x01\x02\x03", 4));
  std::filesystem::create_directories(b.dir / "giu");
  auto scritti = p->FileMessaggi().SalvaAllegati(id, (b.dir / "giu").string());
  ASSERT_EQ(scritti.size(), 1u);
  EXPECT_TRUE(scritti[0].ends_with("conto.bin"));
}
