// Signed and encrypted output of the composer opened by the reference tools: S/MIME by openssl
// (decrypted with the recipient's key, the signature verified against the test CA), OpenPGP by
// gpg (decrypted with the recipient's key, the signature verified with our exported key).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/tests/TestUtil.h"
#include "engine/tests/Banco.h"

using namespace vel;
using vel::prova::BancoPosta;
namespace fs = std::filesystem;

namespace {

// Runs a shell command in `cartella`; its output and exit status.
std::pair<std::string, int> Shell(const fs::path& cartella, const std::string& comando) {
  // The command sits in braces so that 2>&1 gathers the stderr of all its steps, and the newline
  // before the closing brace ends its last line. The group comes last in the && list: it runs only
  // if cd succeeds, and a "set -e" inside it still takes effect. The folder is put in single
  // quotes, so its path must hold none.
  std::string out;
  FILE* p = ::popen(("cd '" + cartella.string() + "' && { " + comando + "\n} 2>&1").c_str(), "r");
  if (!p) return {out, -1};
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // Reading to end of file comes first, so the child is never stuck on a full pipe. pclose gives
  // the raw wait status, not the exit code: compare it with 0 only.
  return {out, ::pclose(p)};
}

// A CA, our certificate (PKCS#12) for io@prova.test and bob's for bob@example.test.
const char* kCertificati = R"(set -e
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 30 -subj "/CN=Test CA/O=Test" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
for u in io:io@prova.test bob:bob@example.test; do
  n=${u%%:*}; e=${u#*:}
  openssl req -newkey rsa:2048 -nodes -keyout $n.key -out $n.csr -subj "/CN=$n Test/emailAddress=$e"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,nonRepudiation,keyEncipherment\nextendedKeyUsage=emailProtection\nsubjectAltName=email:%s\n' "$e" > $n.ext
  openssl x509 -req -in $n.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out $n.crt -days 30 -extfile $n.ext
done
openssl pkcs12 -export -inkey io.key -in io.crt -certfile ca.crt -name io -passout pass:p12pass -out io.p12
)";

// Member order matters: p is bound to what b.Apri() returns, so b has to be declared before it.
struct Protetto : ::testing::Test {
  void SetUp() override { p.GestioneAccount().Salva(io, std::string("x")); }
  // One text for all combinations: the tests look for "ciao Bob" in whatever the tools open. The
  // recipient's address is the one in bob's certificate and in his gpg user id, which is how a key
  // for him can be found.
  VelBozza Bozza(bool firma, bool cifra) const {
    VelBozza d;
    d.AccountId = io.Id;
    d.A = "Bob <bob@example.test>";
    d.Oggetto = "Protetto";
    d.Testo = "ciao Bob\nriga due";
    d.Firma = firma;
    d.Cifra = cifra;
    return d;
  }
  BancoPosta b;
  VelPosta& p = b.Apri();
  VelAccount io = BancoPosta::Account("io@prova.test");
};

}  // namespace

// Makes the keys with openssl, imports ours and bob's, then composes a draft for each case and
// lets openssl open it. Bob's private key stays outside the program, so a successful decryption
// shows that the message was really made for his certificate.
TEST_F(Protetto, SmimeApertoDaOpenssl) {
  const fs::path dir = b.dir / "smime";
  fs::create_directories(dir);
  // The script runs under "set -e", so status 0 means that every key and certificate used below
  // was made.
  const auto [log, rc] = Shell(dir, kCertificati);
  ASSERT_EQ(rc, 0) << log;
  // The password is the one given to -passout in the script. The import returns an error text, and
  // nullopt when it succeeds.
  ASSERT_EQ(p.Letture().Certificati().ImportaPersonale(dir / "io.p12", std::string("p12pass")), std::nullopt);
  ASSERT_EQ(p.Letture().Certificati().ImportaPubblico(dir / "bob.crt", VelTipoCertificato::Corrispondente),
            std::nullopt);

  // Each command reads msg.eml and must leave the opened content in aperto.mime. For signed and
  // encrypted mail the signature lies inside the encryption, so decryption comes first and its
  // output is what gets verified.
  struct Caso {
    const char* nome;
    bool firma, cifra;
    std::string comando;
  };
  const Caso casi[] = {
      {"signed", true, false, "openssl cms -verify -CAfile ca.crt -in msg.eml -out aperto.mime"},
      {"encrypted", false, true, "openssl cms -decrypt -recip bob.crt -inkey bob.key -in msg.eml -out aperto.mime"},
      {"signed and encrypted", true, true,
       "openssl cms -decrypt -recip bob.crt -inkey bob.key -in msg.eml -out firmato.eml && "
       "openssl cms -verify -CAfile ca.crt -in firmato.eml -out aperto.mime"},
      // Our own copy opens with our key too.
      {"encrypted to us as well", false, true,
       "openssl cms -decrypt -recip io.crt -inkey io.key -in msg.eml -out aperto.mime"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    const VelBozza d = Bozza(c.firma, c.cifra);
    ASSERT_EQ(p.Scrittura().Controlla(d), std::nullopt);
    const auto composto = p.Scrittura().Componi(d, false);
    test::ScriviFile(dir / "msg.eml", composto.Byte);
    // Without this, the output of the case before could satisfy the text check below. On the first
    // round there is no file, which fs::remove accepts.
    fs::remove(dir / "aperto.mime");
    const auto [uscita, esito] = Shell(dir, c.comando);
    ASSERT_EQ(esito, 0) << uscita << "\n" << composto.Byte.substr(0, 2000);
    // openssl reports this on stderr; it is found here because Shell merges the two streams.
    if (c.firma) {
      EXPECT_NE(uscita.find("Verification successful"), std::string::npos) << uscita;
    }
    const std::string aperto = test::LeggiFile(dir / "aperto.mime");
    EXPECT_NE(aperto.find("ciao Bob"), std::string::npos) << aperto.substr(0, 2000);
  }
  // Tampering with the signed text breaks the signature.
  std::string byte = p.Scrittura().Componi(Bozza(true, false), false).Byte;
  // Only signed, not encrypted, so the text is readable in the bytes. Changing one letter, "ciao"
  // to "Ciao", keeps the length and the MIME structure, so the signed content is all that differs.
  const auto pos = byte.find("ciao Bob");
  ASSERT_NE(pos, std::string::npos);
  byte[pos] = 'C';
  test::ScriviFile(dir / "msg.eml", byte);
  EXPECT_NE(Shell(dir, "openssl cms -verify -CAfile ca.crt -in msg.eml -out /dev/null").second, 0);
}

namespace {

// The signed bytes and the armored signature of a multipart/signed entity.
std::pair<std::string, std::string> PartiFirmate(const std::string& m) {
  // The first "boundary=" is taken, so the multipart/signed entity must be the outermost
  // multipart. A pair of empty strings means that some piece was not found.
  const auto b = m.find("boundary=");
  if (b == std::string::npos) return {};
  size_t i = b + 9;
  const bool virgolette = i < m.size() && m[i] == '"';
  if (virgolette) ++i;
  // A quoted boundary ends at the closing quote, a bare one at a semicolon or the end of the line.
  const size_t fine = m.find_first_of(virgolette ? "\"" : ";\r\n", i);
  const std::string confine = "--" + m.substr(i, fine - i);
  const auto p1 = m.find(confine + "\r\n");
  if (p1 == std::string::npos) return {};
  const size_t inizio = p1 + confine.size() + 2;
  // The line break before a delimiter belongs to the delimiter, not to the signed part. With
  // "--b\r\nTEXT\r\n--b" the part starts at 5 and p2 is 9, which gives the four bytes "TEXT"; one
  // byte more or less and the signature would not verify.
  const auto p2 = m.find("\r\n" + confine, inizio);
  const auto s1 = m.find("-----BEGIN PGP SIGNATURE-----", p2);
  const auto s2 = m.find("-----END PGP SIGNATURE-----", s1);
  // Checked once for all three: a search that starts from npos finds nothing and gives npos again.
  if (p2 == std::string::npos || s1 == std::string::npos || s2 == std::string::npos) return {};
  // 27 is the length of the END line, which has to be part of the armor.
  return {m.substr(inizio, p2 - inizio), m.substr(s1, s2 + 27 - s1) + "\n"};
}

}  // namespace

// Two separate keyrings: bob's is gpg's own home folder, ours is the program's. Only public keys
// cross over, each exported by one side and imported by the other.
TEST_F(Protetto, PgpApertoDaGpg) {
  const fs::path dir = b.dir / "gpg";
  fs::create_directories(dir / "bob");
  // gpg warns about a home folder that others can enter.
  fs::permissions(dir / "bob", fs::perms::owner_all);
  // Batch mode, loopback and an empty passphrase keep gpg from prompting. "--yes" lets later
  // rounds overwrite aperto.txt, and "--trust-model always" accepts keys that nobody has
  // certified.
  const std::string gpg =
      "gpg --homedir bob --batch --yes --pinentry-mode loopback --passphrase '' --trust-model always";
  // The primary key can only sign and certify, so an encryption subkey is added to it. The awk
  // step takes field 10 of the first "fpr" record, the primary key's fingerprint, which
  // --quick-add-key needs.
  const auto [log, rc] = Shell(
      dir, "set -e\n" + gpg + " --quick-gen-key 'Bob Test <bob@example.test>' ed25519 sign,cert 1y\n" + "F=$(" + gpg +
               " --with-colons --list-keys bob@example.test | awk -F: '/^fpr/{print $10; exit}')\n" + gpg +
               " --quick-add-key \"$F\" cv25519 encr 1y\n" + gpg + " --armor --export bob@example.test > bob.pub.asc");
  ASSERT_EQ(rc, 0) << log;
  const auto mia = p.Letture().ChiaviPgp().Crea("Io Stesso", "io@prova.test");
  ASSERT_EQ(p.Letture().ChiaviPgp().Importa(dir / "bob.pub.asc", std::nullopt), std::nullopt);
  const auto pubblica = p.Letture().ChiaviPgp().EsportaPubblica(mia.Impronta);
  ASSERT_TRUE(pubblica);
  test::ScriviFile(dir / "io.pub.asc", *pubblica);
  ASSERT_EQ(Shell(dir, gpg + " --import io.pub.asc").second, 0);

  // The pair is copied into firma and cifra, so the body may clear firma.
  for (auto [firma, cifra] : std::vector<std::pair<bool, bool>>{{true, false}, {false, true}, {true, true}}) {
    SCOPED_TRACE(std::to_string(firma) + std::to_string(cifra));
    const VelBozza d = Bozza(firma, cifra);
    ASSERT_EQ(p.Scrittura().Controlla(d), std::nullopt);
    std::string aperto = p.Scrittura().Componi(d, false).Byte;
    if (cifra) {
      const auto s1 = aperto.find("-----BEGIN PGP MESSAGE-----");
      const auto s2 = aperto.find("-----END PGP MESSAGE-----");
      ASSERT_TRUE(s1 != std::string::npos && s2 != std::string::npos) << aperto.substr(0, 2000);
      // gpg gets just the armored block, without the mail around it; 25 is the length of its END
      // line.
      test::ScriviFile(dir / "msg.asc", aperto.substr(s1, s2 + 25 - s1) + "\n");
      // Status lines go to standard output and the plaintext to a file, so the two don't mix.
      const auto [stato, esito] = Shell(dir, gpg + " --status-fd 1 --decrypt -o aperto.txt msg.asc");
      ASSERT_EQ(esito, 0) << stato;
      EXPECT_NE(stato.find("DECRYPTION_OKAY"), std::string::npos) << stato;
      aperto = test::LeggiFile(dir / "aperto.txt");
      // A GOODSIG during decryption means the signature was inside the OpenPGP message and is
      // already checked. Otherwise the plaintext must itself be a multipart/signed entity, checked
      // below.
      if (firma && stato.find("GOODSIG") != std::string::npos) firma = false;  // signed inside the encryption
    }
    if (firma) {
      const auto [firmato, firmaArmata] = PartiFirmate(aperto);
      ASSERT_FALSE(firmato.empty()) << aperto.substr(0, 2000);
      test::ScriviFile(dir / "firmato.txt", firmato);
      test::ScriviFile(dir / "firma.asc", firmaArmata);
      const auto [stato, esito] = Shell(dir, gpg + " --status-fd 1 --verify firma.asc firmato.txt");
      EXPECT_EQ(esito, 0) << stato;
      EXPECT_NE(stato.find("GOODSIG"), std::string::npos) << stato;
      // One changed byte and the signature no longer holds.
      std::string guasto = firmato;
      // Flipping the lowest bit always gives a different byte; the assertion above makes sure
      // there is one to flip.
      guasto[guasto.size() / 2] ^= 1;
      test::ScriviFile(dir / "firmato.txt", guasto);
      EXPECT_NE(Shell(dir, gpg + " --verify firma.asc firmato.txt").second, 0);
    }
    EXPECT_NE(aperto.find("ciao Bob"), std::string::npos) << aperto.substr(0, 2000);
  }
  // gpg starts an agent in the background for this home folder; it is stopped so that it does not
  // outlive the test.
  EXPECT_EQ(Shell(dir, "gpgconf --homedir bob --kill gpg-agent").second, 0);
}
