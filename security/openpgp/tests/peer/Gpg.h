#pragma once
// Debian's gpg for a test: a throwaway home folder, files in and out of it, the agent stopped at
// the end.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/tests/TestUtil.h"

namespace vel::prova {

class Gpg {
 public:
  Gpg() { ::mkdir(Casa().c_str(), 0700); }
  ~Gpg() {
    [[maybe_unused]] int r = std::system(("gpgconf --homedir '" + Casa() + "' --kill all >/dev/null 2>&1").c_str());
  }
  std::string Casa() const { return dir_.Percorso().string() + "/gnupg"; }
  std::string Percorso(const std::string& nome) const { return dir_.Percorso().string() + "/" + nome; }
  void Scrivi(const std::string& nome, const std::string& dati) const {
    std::ofstream(Percorso(nome), std::ios::binary) << dati;
  }
  std::string Leggi(const std::string& nome) const { return test::LeggiFile(Percorso(nome)); }
  // Runs `gpg --batch <argomenti>` in the test folder; the exit code. Arguments are the test's own.
  int Esegui(const std::string& argomenti) const {
    std::string cmd = "cd '" + dir_.Percorso().string() + "' && gpg --homedir '" + Casa() +
                      "' --batch --no-tty --pinentry-mode loopback " + argomenti + " 2>>gpg.log";
    int r = std::system(cmd.c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
  }
  // A primary key for signing with one encryption subkey; 0 when gpg made both.
  int CreaChiave(const std::string& pass, const std::string& uid, const std::string& primaria,
                 const std::string& sotto) const {
    int r = Esegui("--passphrase '" + pass + "' --quick-gen-key '" + uid + "' " + primaria + " sign 0");
    return r != 0 ? r
                  : Esegui("--passphrase '" + pass + "' --quick-add-key " + PrimaImpronta() + " " + sotto + " encr 0");
  }

  // The fingerprint of the first key in the home folder.
  std::string PrimaImpronta() const {
    Esegui("--list-keys --with-colons > elenco.txt");
    auto elenco = Leggi("elenco.txt");
    auto at = elenco.find("\nfpr:");
    if (at == std::string::npos) return "";
    // "fpr:::::::::<fingerprint>:"
    auto riga = elenco.substr(at + 1, elenco.find('\n', at + 1) - at - 1);
    if (riga.size() < 2) return "";
    riga.pop_back();
    return riga.substr(riga.rfind(':') + 1);
  }

 private:
  test::CartellaTemporanea dir_;
};

}  // namespace vel::prova
