#pragma once
// A server certificate as the TLS layer hands it to the owner's validation callback.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vel::net {

// Policy-error flags of a server certificate; no flag means no error.
enum OErroriCertificato : unsigned {
  Nessuno = 0,
  RemoteCertificateNotAvailable = 1,  // the server sent no certificate
  RemoteCertificateNameMismatch = 2,  // the certificate is not for the host name asked for
  RemoteCertificateChainErrors = 4,   // the chain does not lead to a trusted root, or is expired or malformed
};

struct OCertificato {
  std::vector<uint8_t> Der;  // the certificate as DER bytes
  std::string Soggetto;      // subject, one-line form
  std::string Emittente;     // issuer, one-line form

  // SHA-1 and SHA-256 of the DER bytes, upper-case hexadecimal.
  std::string ImprontaSha1() const;
  std::string ImprontaSha256() const;
  // Reads the first certificate of a PEM text; an empty Der when there is none.
  static OCertificato DaPem(const std::string& pem);

  bool operator==(const OCertificato&) const = default;
};

// The owner's decision on a server certificate: the certificate, the chain the server sent (leaf
// first) and the policy-error flags. Without a callback only a certificate with no flag is accepted.
using OConvalida =
    std::function<bool(const OCertificato& certificato, const std::vector<OCertificato>& catena, unsigned errori)>;

}  // namespace vel::net
