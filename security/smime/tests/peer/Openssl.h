#pragma once
// openssl's S/MIME fixtures, made once per test program in a private folder (tests/peers/smime.sh),
// and openssl itself run on files there.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "VelPercorsiProva.h"
#include "core/tests/TestUtil.h"
#include "security/smime/OX509.h"

namespace vel::prova {

class Openssl {
 public:
  static Openssl& Fixture() {
    static Openssl o;
    return o;
  }
  bool Pronta() const { return pronta_; }
  // The fixture, with a test failure when openssl could not make it.
  static const Openssl& Pronto() {
    const auto& o = Fixture();
    if (!o.Pronta()) ADD_FAILURE() << "openssl fixtures not made";
    return o;
  }
  std::string Percorso(const std::string& nome) const { return dir_.Percorso().string() + "/" + nome; }
  std::string Leggi(const std::string& nome) const { return test::LeggiFile(Percorso(nome)); }
  void Scrivi(const std::string& nome, const std::string& dati) const {
    std::ofstream(Percorso(nome), std::ios::binary) << dati;
  }
  // `openssl <argomenti>` in the fixture folder; the exit code. Arguments are the test's own.
  int Esegui(const std::string& argomenti) const {
    std::string cmd = "cd '" + dir_.Percorso().string() + "' && openssl " + argomenti + " 2>>openssl.log";
    int r = std::system(cmd.c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
  }
  OX509 Cert(const std::string& nome) const { return *OX509::Carica(Leggi(nome + ".crt")); }
  // The certificate with its private key from NAME.key.
  OX509 Mio(const std::string& nome) const {
    OX509 c = Cert(nome);
    std::string pem = Leggi(nome + ".key");
    BIO* b = BIO_new_mem_buf(pem.data(), int(pem.size()));
    EVP_PKEY* k = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    OX509 m = OX509::Da(c.Ptr(), k);
    EVP_PKEY_free(k);
    return m;
  }

 private:
  Openssl() {
    std::string cmd =
        "bash '" VELMARIS_SOURCE_DIR "/tests/peers/smime.sh' '" + dir_.Percorso().string() + "' >/dev/null 2>&1";
    pronta_ = std::system(cmd.c_str()) == 0;
  }
  test::CartellaTemporanea dir_;
  bool pronta_ = false;
};

}  // namespace vel::prova
