#pragma once
// A throwaway dovecot on free loopback ports, started through tests/peers/dovecot.sh.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include "protocols/net/tests/ServerFinto.h"

namespace vel::prova {

// A free loopback port; never the same one twice in a process (a port just closed is often the
// next one the system hands out, and one server given two equal ports refuses to start).
inline uint16_t PortaLibera() {
  static std::mutex m;
  static std::set<uint16_t> dati;
  std::lock_guard lk(m);
  for (;;) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t l = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
    ::close(s);
    uint16_t p = ntohs(a.sin_port);
    if (dati.insert(p).second) return p;
  }
}

class Dovecot {
 public:
  // `ambiente`: extra variables for the script, e.g. "IMAP_CAPABILITY='IMAP4rev1 IDLE'".
  explicit Dovecot(const std::string& ambiente = "") {
    ::chmod(dir_.Percorso().c_str(), 0755);  // the mail processes run as nobody
    Imap = PortaLibera();
    Imaps = PortaLibera();
    std::string cmd = "PEERS='" + dir_.Percorso() + "' IMAP_PORT=" + std::to_string(Imap) +
                      " IMAPS_PORT=" + std::to_string(Imaps) + " POP3_PORT=" + std::to_string(PortaLibera()) +
                      " POP3S_PORT=" + std::to_string(PortaLibera()) + " " + ambiente + " '" VELMARIS_SOURCE_DIR
                      "/tests/peers/dovecot.sh' start > '" + dir_.Percorso() + "/avvio.log' 2>&1";
    Pronto = std::system(cmd.c_str()) == 0;
    CertificatoPem = LeggiFile(dir_.Percorso() + "/dovecot/cert.pem");
  }
  ~Dovecot() {
    std::string cmd = "PEERS='" + dir_.Percorso() + "' '" VELMARIS_SOURCE_DIR "/tests/peers/dovecot.sh' stop";
    [[maybe_unused]] int r = std::system(cmd.c_str());
  }
  std::string Log() const { return LeggiFile(dir_.Percorso() + "/avvio.log") + LeggiFile(dir_.Percorso() + "/dovecot/dovecot.log"); }
  const std::string& Cartella() const { return dir_.Percorso(); }

  uint16_t Imap = 0, Imaps = 0;
  bool Pronto = false;
  std::string CertificatoPem;

 private:
  CartellaTemporanea dir_;
};

}  // namespace vel::prova
