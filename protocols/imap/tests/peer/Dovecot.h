/*
 * Ties the life of a mail server to a C++ object: the constructor runs the start script and
 * collects ports and certificate, and the destructor runs the same script to stop it. Both calls
 * name the same temporary folder, which is how the script finds the server to stop.
 */
#pragma once
// A throwaway dovecot on free loopback ports, started through tests/peers/dovecot.sh.
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "VelPercorsiProva.h"
#include "protocols/net/tests/ServerFinto.h"
#include "tests/peers/Porte.h"

namespace vel::prova {

class Dovecot {
 public:
  // `ambiente`: extra variables for the script, e.g. "IMAP_CAPABILITY='IMAP4rev1 IDLE'".
  explicit Dovecot(const std::string& ambiente = "") {
    ::chmod(dir_.Percorso().c_str(), 0755);  // the mail processes run as nobody
    std::vector<uint16_t> porte;
    Pronto = AvviaScript(VELMARIS_SOURCE_DIR "/tests/peers/dovecot.sh", dir_.Percorso(),
                         {"IMAP_PORT", "IMAPS_PORT", "POP3_PORT", "POP3S_PORT"}, porte, ambiente,
                         dir_.Percorso().string() + "/avvio.log");
    // The ports arrive in the order of the names passed above, so the two lists have to change
    // together.
    Imap = porte[0];
    Imaps = porte[1];
    Pop3 = porte[2];
    Pop3s = porte[3];
    CertificatoPem = test::LeggiFile(dir_.Percorso().string() + "/dovecot/cert.pem");
  }
  // The stop runs in the destructor body, before the member `dir_` is destroyed, so the script
  // still finds its files.
  ~Dovecot() {
    std::string cmd = "PEERS='" + dir_.Percorso().string() + "' '" VELMARIS_SOURCE_DIR "/tests/peers/dovecot.sh' stop";
    [[maybe_unused]] int r = std::system(cmd.c_str());
  }
  std::string Log() const {
    return test::LeggiFile(dir_.Percorso().string() + "/avvio.log") +
           test::LeggiFile(dir_.Percorso().string() + "/dovecot/dovecot.log");
  }
  std::string Cartella() const { return dir_.Percorso().string(); }

  uint16_t Imap = 0, Imaps = 0, Pop3 = 0, Pop3s = 0;
  // Check this before using the ports; Log() helps explain a false.
  bool Pronto = false;
  std::string CertificatoPem;

 private:
  test::CartellaTemporanea dir_;
};

}  // namespace vel::prova
