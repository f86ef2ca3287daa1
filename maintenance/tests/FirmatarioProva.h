#pragma once
// A P-256 key made by the openssl command for one test, signing feeds the way the publisher does:
// ECDSA over SHA-256 in the fixed 64-octet r||s form, Base64.
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/tests/TestUtil.h"

namespace vel::prova {

class FirmatarioProva {
 public:
  FirmatarioProva() {
    Esegui(
        "openssl ecparam -name prime256v1 -genkey -noout -out chiave.pem && "
        "openssl pkey -in chiave.pem -pubout -outform DER | base64 -w0 > pubblica.txt");
    Pubblica = test::LeggiFile(Percorso("pubblica.txt"));
  }
  std::string Pubblica;  // Base64 DER SubjectPublicKeyInfo

  std::string Firma(const std::string& dati) const {
    std::ofstream(Percorso("dati.bin"), std::ios::binary) << dati;
    // DER (SEQUENCE of two INTEGERs) to r||s, each left-padded to 32 octets.
    Esegui(
        "openssl dgst -sha256 -sign chiave.pem -out firma.der dati.bin && python3 -c \""
        "import base64,sys\n"
        "d=open('firma.der','rb').read()\n"
        "i=2 if d[1]<0x80 else 2+(d[1]&0x7f)\n"
        "def intero(i):\n"
        "    n=d[i+1]; v=d[i+2:i+2+n].lstrip(b'\\\\0'); return v.rjust(32,b'\\\\0'), i+2+n\n"
        "r,i=intero(i); s,i=intero(i)\n"
        "sys.stdout.write(base64.b64encode(r+s).decode())\" > firma.txt");
    return test::LeggiFile(Percorso("firma.txt"));
  }
  std::string Percorso(const std::string& nome) const { return dir_.Percorso().string() + "/" + nome; }

 private:
  void Esegui(const std::string& cmd) const {
    [[maybe_unused]] int r = std::system(("cd '" + dir_.Percorso().string() + "' && " + cmd).c_str());
  }
  test::CartellaTemporanea dir_;
};

}  // namespace vel::prova
