#pragma once
// A real server for a test: one of the scripts beside this file, started in a private folder on
// free loopback ports and stopped at the end.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "VelPercorsiProva.h"
#include "core/tests/TestUtil.h"
#include "protocols/net/OCertificato.h"
#include "tests/peers/Porte.h"
#include "tests/peers/SigpipeIgnorato.h"

namespace vel::prova {

class Peer {
 public:
  // `script`: "smtp.sh", "inn.sh", ...; `porte`: the variables that get a free port each.
  Peer(const std::string& script, std::initializer_list<const char*> porte, const std::string& ambiente = "")
      : turno_(Turno(script)), script_(std::string(VELMARIS_SOURCE_DIR "/tests/peers/") + script) {
    ::chmod(dir_.Percorso().c_str(), 0755);  // some servers drop to an unprivileged user
    std::vector<std::string> variabili(porte.begin(), porte.end());
    std::vector<uint16_t> numeri;
    Pronto =
        AvviaScript(script_, dir_.Percorso(), variabili, numeri, ambiente, dir_.Percorso().string() + "/avvio.log");
    for (size_t i = 0; i < variabili.size(); ++i) Porte[variabili[i]] = numeri[i];
  }
  ~Peer() {
    [[maybe_unused]] int r = std::system(("PEERS='" + dir_.Percorso().string() + "' '" + script_ + "' stop").c_str());
    if (turno_ >= 0) ::close(turno_);
  }
  uint16_t Porta(const char* nome) const { return Porte.at(nome); }
  std::string File(const std::string& relativo) const {
    return test::LeggiFile(dir_.Percorso().string() + "/" + relativo);
  }
  std::string Log() const { return File("avvio.log"); }
  std::string Cartella() const { return dir_.Percorso().string(); }

  std::map<std::string, uint16_t> Porte;
  bool Pronto = false;

 private:
  // Two cyrus instances at once break each other's LMTP deliveries (lmtpd drops the sessions), so
  // test processes take turns for it: a lock held, blocking, for the instance's whole life.
  static int Turno(const std::string& script) {
    if (script != "cyrus-jmap.sh") return -1;
    const char* t = std::getenv("TMPDIR");
    std::string file = std::string(t && *t ? t : "/tmp") + "/velmaris-turno-cyrus-" + std::to_string(::getuid());
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::flock(fd, LOCK_EX);
    return fd;
  }
  int turno_ = -1;
  test::CartellaTemporanea dir_;
  std::string script_;
};

// Accepts exactly the peer's own self-signed certificate.
inline net::OConvalida SoloCertificato(const std::string& pem) {
  auto atteso = net::OCertificato::DaPem(pem);
  return [atteso](const net::OCertificato& c, const std::vector<net::OCertificato>&, unsigned) {
    return !atteso.Der.empty() && c.Der == atteso.Der;
  };
}

}  // namespace vel::prova
