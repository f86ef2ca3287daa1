#pragma once
// The scriptable HTTP(S) fake (http.sh) for a test: started with the route modules it names,
// stopped at the end; its recorded requests read back as JSON.
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/peers/Peer.h"

namespace vel::prova {

class HttpFinto {
 public:
  // `rotte`: route modules of tests/peers/http/, separated by ":" (e.g. "rete"); `sanCertificato`:
  // the names of the certificate (e.g. "DNS:altro.example"), else localhost, 127.0.0.1 and ::1;
  // `cartellaCa`: a folder with ca.pem and ca.key that issue the certificate, else it is self-signed.
  explicit HttpFinto(const std::string& rotte, const std::string& sanCertificato = "",
                     const std::string& cartellaCa = "")
      : peer_("http.sh", {"HTTP_PORT", "HTTPS_PORT"},
              "ROTTE='" + rotte + "' CERT_SAN='" + sanCertificato + "' CA_DIR='" + cartellaCa + "'") {}

  bool Pronto() const { return peer_.Pronto; }
  std::string Log() const { return peer_.Log(); }
  // "http://127.0.0.1:port" + percorso; Tls: "https://" + host (localhost, 127.0.0.1) + ":port" + percorso.
  std::string Url(const std::string& percorso) const {
    return "http://127.0.0.1:" + std::to_string(peer_.Porta("HTTP_PORT")) + percorso;
  }
  std::string UrlTls(const std::string& percorso, const std::string& host = "localhost") const {
    return "https://" + host + ":" + std::to_string(peer_.Porta("HTTPS_PORT")) + percorso;
  }
  // The server's self-signed certificate (PEM) and the folder its routes read files from.
  std::string CertificatoPem() const { return peer_.File("http/cert.pem"); }
  std::string Cartella() const { return peer_.Cartella() + "/http"; }
  // Every request received so far, oldest first: metodo, percorso, intestazioni, lunghezza,
  // sha256, corpo, cliente, tls.
  std::vector<nlohmann::json> Richieste() const {
    std::vector<nlohmann::json> v;
    std::istringstream in(peer_.File("http/richieste.jsonl"));
    for (std::string riga; std::getline(in, riga);)
      if (!riga.empty()) v.push_back(nlohmann::json::parse(riga));
    return v;
  }

 private:
  Peer peer_;
};

}  // namespace vel::prova
