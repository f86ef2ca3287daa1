// Server certificate trust against a real dovecot whose certificates openssl made: a test CA
// (trusted through SSL_CERT_FILE, set before the process's first TLS connection), self-signed,
// expired, not yet valid and issued for another name.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/Testi.h"
#include "core/tests/TestUtil.h"
#include "engine/account/VelAccounts.h"
#include "engine/tests/Banco.h"
#include "protocols/imap/tests/peer/Dovecot.h"
#include "protocols/pop3/OPop3Client.h"
#include "tests/peers/Attese.h"

using namespace vel;
using vel::prova::BancoPosta;
using vel::prova::Conta;
using vel::prova::Finche;
using namespace std::chrono_literals;

namespace {

// The certificates, made once per process; the CA becomes the only trusted root.
const std::string& Certificati() {
  // Both statics are initialised on the first call, dir before the lambda that reads it. Later
  // calls return the same path without running the script again, so every server and fingerprint
  // in the process comes from one set of certificates.
  static test::CartellaTemporanea dir;
  static std::string percorso = [] {
    std::string d = dir.Percorso().string() + "/cert";
    // The single quotes keep a path with spaces in one piece for the shell. Only standard output
    // is dropped, so what the script writes to standard error still shows up in the test run.
    std::string cmd = "'" VELMARIS_SOURCE_DIR "/tests/peers/certificati.sh' '" + d + "' >/dev/null";
    // ASSERT would not compile here, because it returns nothing from a lambda that must return a
    // string. A failed script is therefore recorded as a failure and the path is returned all the
    // same.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    ::setenv("SSL_CERT_FILE", (d + "/ca.pem").c_str(), 1);
    return d;
  }();
  return percorso;
}

// The expected fingerprint is computed from the PEM file on disk, independently of what the engine
// saw during the handshake.
std::string Impronta(const std::string& nome) {
  return net::OCertificato::DaPem(test::LeggiFile(Certificati() + "/" + nome + "/cert.pem")).ImprontaSha256();
}

// The argument of d calls Certificati() before dovecot is constructed, so the files exist and
// SSL_CERT_FILE is set by the time a server starts.
struct ServerCon {
  explicit ServerCon(const std::string& nome) : d("CERT_DIR='" + Certificati() + "/" + nome + "'") {}
  prova::Dovecot d;
};

// The default host is a name because refusals, accepted fingerprints and the sentence shown to the
// user all go by host.
VelAccount Su(uint16_t porta, const std::string& host = "localhost") {
  VelAccount a = BancoPosta::Account("testuser@prova.test", porta);
  a.ServerImap = host;
  a.Sicurezza = OImapSicurezza::Tls;
  a.Utente = std::string("testuser");
  return a;
}

}  // namespace

TEST(CertificatiServer, ProblemaPerOgniCertificato) {
  // Midnight UTC can fall on the previous day in local time, so the expected day is computed
  // instead of being written as a literal.
  std::string scaduto = Testi::F("il certificato è scaduto il {0}",
                                 Testi::F("{0:d}", ODataOra::Da(2020, 1, 1, 0, 0, 0, 0, ODataOraTipo::Utc)->Locale()));
  struct Caso {
    std::string nome, errori, problema;
  };
  // errori is what the log line carries, problema what the user reads. The last case fixes the
  // order when two errors meet: the name first, then the chain, in both texts.
  for (const auto& c : std::vector<Caso>{
           {"autofirmato", "RemoteCertificateChainErrors", "il certificato è autofirmato"},
           {"altronome", "RemoteCertificateNameMismatch", "il certificato è intestato a un altro nome"},
           {"scaduto", "RemoteCertificateChainErrors", scaduto},
           {"futuro", "RemoteCertificateChainErrors", "il certificato non è ancora valido"},
           {"scadutoaltronome", "RemoteCertificateNameMismatch, RemoteCertificateChainErrors",
            "il certificato è intestato a un altro nome; " + scaduto},
       }) {
    SCOPED_TRACE(c.nome);
    // A new server and a new bench for each case keep the remembered refusals and the log count
    // from leaking into the next one.
    ServerCon s(c.nome);
    ASSERT_TRUE(s.d.Pronto) << s.d.Log();
    BancoPosta b;
    VelPosta& p = b.Apri();
    VelAccount a = Su(s.d.Imaps);
    // VerificaAsync returns nullopt on success and a sentence on failure, so a value here means
    // the connection was refused.
    EXPECT_EQ(p.GestioneAccount().VerificaAsync(a, "testpass", {}),
              "Certificato del server localhost non valido: " + c.problema + ".");
    auto r = p.Connessioni().CertificatoRifiutato(a);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Host, "localhost");
    EXPECT_EQ(r->Problema, c.problema);
    EXPECT_EQ(r->Impronta, Impronta(c.nome));
    // A SHA-256 fingerprint is 32 bytes: 64 hex digits plus 31 colons between the pairs make 95
    // characters.
    EXPECT_EQ(r->ImprontaLeggibile().size(), 95u);
    EXPECT_EQ(r->ImprontaLeggibile().substr(0, 3), r->Impronta.substr(0, 2) + ":");
    EXPECT_EQ(p.Connessioni().CertificatoRifiutato("LOCALHOST"), r);
    // Read after the checks on the engine, because Righe() stops the log in order to get all of
    // it.
    auto righe = b.Righe();
    std::string attesa = "certificato rifiutato per localhost: " + c.errori + " (impronta " + r->Impronta + ")";
    EXPECT_EQ(std::count(righe.begin(), righe.end(), attesa), 1) << attesa;
    for (const auto& riga : righe) EXPECT_EQ(riga.find("testpass"), std::string::npos) << riga;
  }
}

TEST(CertificatiServer, AccettatoPoiRiconnessoSuImapIdleEPop3) {
  ServerCon s("autofirmato");
  ASSERT_TRUE(s.d.Pronto) << s.d.Log();
  BancoPosta b;
  VelPosta& p = b.Apri();
  VelAccount a = Su(s.d.Imaps);
  p.GestioneAccount().Salva(a, std::string("testpass"));
  ASSERT_TRUE(p.GestioneAccount().VerificaAsync(a, "testpass", {}));
  auto r = p.Connessioni().CertificatoRifiutato(a);
  ASSERT_TRUE(r);

  // The window trusts it on its copy; the stored account and the file get the entry too.
  VelAccount copia = *p.GestioneAccount().CopiaAccount(a.Id.value_or(""));
  // Accepting also drops the remembered refusal, which is why the lookup that follows finds
  // nothing.
  p.Connessioni().AccettaCertificato(copia, *r);
  EXPECT_FALSE(p.Connessioni().CertificatoRifiutato(a));
  ASSERT_TRUE(copia.CertificatiAccettati->Trova("localhost"));
  EXPECT_EQ(*copia.CertificatiAccettati->Trova("localhost"), r->Impronta);
  // Loading the file again shows that the fingerprint was written to disk and is not just held in
  // memory.
  auto salvati = VelAccounts::Carica(b.FileAccount());
  ASSERT_EQ(salvati.size(), 1u);
  ASSERT_TRUE(salvati[0].CertificatiAccettati->Trova("localhost"));
  EXPECT_EQ(*salvati[0].CertificatiAccettati->Trova("localhost"), r->Impronta);

  EXPECT_EQ(p.GestioneAccount().VerificaAsync(p.Account()[0], "testpass", {}), std::nullopt);
  p.Ascolto().AvviaAscolto();
  // Listening starts in the background, so the count is polled until the one account is connected.
  EXPECT_TRUE(Finche([&] { return p.Ascolto().AscoltiAttivi() == 1; }));
  p.Ascolto().FermaAscolto();
  OPop3Client pop;
  // The POP3 client gets the engine's validation for the same account and host, so a fingerprint
  // accepted over IMAP holds on another protocol and port.
  pop.ConvalidaCertificato = p.Connessioni().Convalida(p.Account()[0], "localhost");
  pop.ConnettiAsync("localhost", s.d.Pop3s, OImapSicurezza::Tls);
  pop.LoginAsync("testuser", "testpass");
  pop.QuitAsync();

  // Another certificate on the same host is refused again, and asked about again.
  ServerCon s2("autofirmato2");
  ASSERT_TRUE(s2.d.Pronto) << s2.d.Log();
  VelAccount altra = p.Account()[0];
  // Only the port changes. The accepted entry for localhost is still found, but its fingerprint is
  // not the one this server presents.
  altra.PortaImap = s2.d.Imaps;
  EXPECT_TRUE(p.GestioneAccount().VerificaAsync(altra, "testpass", {}));
  auto r2 = p.Connessioni().CertificatoRifiutato(altra);
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->Impronta, Impronta("autofirmato2"));
  EXPECT_NE(r2->Impronta, r->Impronta);

  // A pin written in lower case, for a host the account writes in mixed case, still matches.
  VelAccount mista = Su(s2.d.Imaps, "LocalHost");
  // mista is never saved: the entry that counts is the one on the account passed to VerificaAsync.
  mista.CertificatiAccettati->Imposta("localhost", testo::Minuscolo(r2->Impronta));
  EXPECT_EQ(p.GestioneAccount().VerificaAsync(mista, "testpass", {}), std::nullopt);
}

TEST(CertificatiServer, UnHandshakeSenzaErroriDimenticaIlRifiuto) {
  ServerCon cattivo("autofirmato"), buono("buono");
  ASSERT_TRUE(cattivo.d.Pronto && buono.d.Pronto) << cattivo.d.Log() << buono.d.Log();
  BancoPosta b;
  VelPosta& p = b.Apri();
  EXPECT_TRUE(p.GestioneAccount().VerificaAsync(Su(cattivo.d.Imaps), "testpass", {}));
  ASSERT_TRUE(p.Connessioni().CertificatoRifiutato("localhost"));
  // The refusal is kept by host, not by port or account, so a good handshake with the second
  // server on localhost clears what the first one left.
  EXPECT_EQ(p.GestioneAccount().VerificaAsync(Su(buono.d.Imaps), "testpass", {}), std::nullopt);
  EXPECT_FALSE(p.Connessioni().CertificatoRifiutato("localhost"));
  EXPECT_TRUE(p.Connessioni().CertificatiRifiutati().empty());
}
