#pragma once
// The one certificate rule of the program, for the line protocols and HTTPS alike: the policy
// flags are computed from the server's certificate, its chain and the host name asked for, then
// the owner's callback decides; without a callback only a certificate with no flag passes.
// Internal to vel_net (it speaks OpenSSL types).
#include <openssl/x509.h>

#include <optional>
#include <string>
#include <vector>

#include "protocols/net/OCertificato.h"

namespace vel::net {

struct OGiudizioTls {
  bool Accettato = false;
  unsigned Errori = 0;                      // OErroriCertificato flags
  std::optional<OCertificato> Certificato;  // the leaf, when the server sent one

  // `foglia` may be null (no certificate); `catena` is the chain as the server sent it, leaf first
  // (may be null); `catenaValida` says whether it leads to a trusted root; `host` is the name or
  // literal address the client asked for (IPv6 with or without brackets).
  static OGiudizioTls Giudica(X509* foglia, STACK_OF(X509) * catena, bool catenaValida, const std::string& host,
                              const OConvalida& convalida);
};

// The certificate as the callback sees it.
OCertificato CertificatoDaX509(X509* x);

}  // namespace vel::net
