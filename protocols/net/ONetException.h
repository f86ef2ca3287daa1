#pragma once
// The error types of the network layer, shared by every client built on it.
#include <stdexcept>
#include <string>

namespace vel {

// An I/O failure: refused or reset connection, peer closed, over-long line, failed name lookup.
class ONetException : public std::runtime_error {
 public:
  explicit ONetException(const std::string& messaggio) : std::runtime_error(messaggio) {}
};

// The operation's deadline passed before the peer answered. Clients rethrow it with their own text.
class ONetTempoScaduto : public std::runtime_error {
 public:
  explicit ONetTempoScaduto(const std::string& messaggio = "tempo scaduto") : std::runtime_error(messaggio) {}
};

// The TLS handshake failed, or the server certificate was refused by the validation rule.
class OTlsException : public std::runtime_error {
 public:
  OTlsException(const std::string& messaggio, unsigned errori = 0) : std::runtime_error(messaggio), errori_(errori) {}
  // The policy-error flags (OErroriCertificato) found on the server certificate; 0 when none or not known.
  unsigned Errori() const { return errori_; }

 private:
  unsigned errori_;
};

}  // namespace vel
