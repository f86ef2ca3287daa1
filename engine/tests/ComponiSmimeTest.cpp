// Signed and encrypted S/MIME output of the composer, opened by openssl: decrypted with the
// recipient's key, then its signature verified against the test CA.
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
  // stderr joins stdout for the whole braced group, and a failed cd skips the command altogether.
  // "set -e" works inside the group because it is the last element of the && list.
  std::string out;
  FILE* p = ::popen(("cd '" + cartella.string() + "' && { " + comando + "\n} 2>&1").c_str(), "r");
  if (!p) return {out, -1};
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // A wait status as pclose returns it: 0 means success, other values are not plain exit codes.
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

}  // namespace

// The account and both certificates must be in place before the first draft is checked. From then
// on each case goes through Controlla, Componi, a file on disk and openssl, which shares nothing
// with the program but the key files.
TEST(ComponiSmime, FirmatoECifratoApertoDaOpenssl) {
  BancoPosta b;
  VelPosta& p = b.Apri();
  VelAccount io = BancoPosta::Account("io@prova.test");
  p.Salva(io, std::string("x"));
  const fs::path dir = b.dir / "smime";
  fs::create_directories(dir);
  const auto [log, rc] = Shell(dir, kCertificati);
  // On failure the log shows which openssl step stopped the script.
  ASSERT_EQ(rc, 0) << log;
  // Ours comes with its private key, needed to sign; bob's is the certificate alone, enough to
  // encrypt to him.
  ASSERT_EQ(p.Certificati().ImportaPersonale(dir / "io.p12", std::string("p12pass")), std::nullopt);
  ASSERT_EQ(p.Certificati().ImportaPubblico(dir / "bob.crt", VelTipoCertificato::Corrispondente), std::nullopt);

  struct Caso {
    const char* nome;
    bool firma, cifra;
    std::string comando;
  };
  // Opening with bob's key and opening with ours are separate cases of the same kind of draft: a
  // message encrypted to bob alone would pass the second and fail the last.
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
    VelBozza d;
    d.AccountId = io.Id;
    d.A = "Bob <bob@example.test>";
    d.Oggetto = "Protetto";
    d.Testo = "ciao Bob\nriga due";
    d.Firma = c.firma;
    d.Cifra = c.cifra;
    // nullopt means no objection: with both certificates imported, signing and encrypting must be
    // allowed.
    ASSERT_EQ(p.Controlla(d), std::nullopt);
    const auto composto = p.Componi(d, false);
    test::ScriviFile(dir / "msg.eml", composto.Byte);
    // Removes the previous case's result, so the file read below can only come from this command.
    fs::remove(dir / "aperto.mime");
    const auto [uscita, esito] = Shell(dir, c.comando);
    // In the two-step case && passes on a failed decryption, so 0 covers both steps.
    ASSERT_EQ(esito, 0) << uscita << "\n" << composto.Byte.substr(0, 2000);
    if (c.firma) {
      EXPECT_NE(uscita.find("Verification successful"), std::string::npos) << uscita;
    }
    // The file may hold MIME headers as well as the body, so the text is searched for, not
    // compared whole.
    const std::string aperto = test::LeggiFile(dir / "aperto.mime");
    EXPECT_NE(aperto.find("ciao Bob"), std::string::npos) << aperto.substr(0, 2000);
  }
  // Tampering with the signed text breaks the signature.
  VelBozza d;
  d.AccountId = io.Id;
  d.A = "bob@example.test";
  d.Oggetto = "Protetto";
  d.Testo = "ciao Bob";
  d.Firma = true;
  std::string byte = p.Componi(d, false).Byte;
  // The draft is signed but not encrypted, which leaves the text readable and easy to find. One
  // letter changes case and nothing moves, so the message still parses and openssl must refuse it
  // for its content.
  const auto pos = byte.find("ciao Bob");
  ASSERT_NE(pos, std::string::npos);
  byte[pos] = 'C';
  test::ScriviFile(dir / "msg.eml", byte);
  EXPECT_NE(Shell(dir, "openssl cms -verify -CAfile ca.crt -in msg.eml -out /dev/null").second, 0);
}
