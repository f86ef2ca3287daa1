#pragma once
// A real server for a test: one of the scripts beside this file, started in a private folder on
// free loopback ports and stopped at the end.
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "VelPercorsiProva.h"
#include "protocols/net/OCertificato.h"
#include "tests/peers/CartellaTemporanea.h"
#include "tests/peers/Porte.h"
#include "tests/peers/SigpipeIgnorato.h"

namespace vel::prova {

class Peer {
 public:
  // `script`: "smtp.sh", "inn.sh", ...; `porte`: the variables that get a free port each.
  Peer(const std::string& script, std::initializer_list<const char*> porte, const std::string& ambiente = "")
      : script_(std::string(VELMARIS_SOURCE_DIR "/tests/peers/") + script) {
    ::chmod(dir_.Percorso().c_str(), 0755);  // some servers drop to an unprivileged user
    std::vector<std::string> variabili(porte.begin(), porte.end());
    std::vector<uint16_t> numeri;
    Pronto = AvviaScript(script_, dir_.Percorso(), variabili, numeri, ambiente, dir_.Percorso() + "/avvio.log");
    for (size_t i = 0; i < variabili.size(); ++i) Porte[variabili[i]] = numeri[i];
  }
  ~Peer() { [[maybe_unused]] int r = std::system(("PEERS='" + dir_.Percorso() + "' '" + script_ + "' stop").c_str()); }
  uint16_t Porta(const char* nome) const { return Porte.at(nome); }
  std::string File(const std::string& relativo) const { return LeggiFile(dir_.Percorso() + "/" + relativo); }
  std::string Log() const { return File("avvio.log"); }
  const std::string& Cartella() const { return dir_.Percorso(); }

  std::map<std::string, uint16_t> Porte;
  bool Pronto = false;

 private:
  CartellaTemporanea dir_;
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
