#pragma once
// The error types of the network layer, shared by every client built on it.
#include <string>

#include "core/OErrore.h"

namespace vel {

// A failure of the link or of the exchange: refused or reset connection, peer closed (Chiusa),
// failed name lookup, over-long line (Protocollo), HTTP transport (Http).
class ONetException : public OErrore {
 public:
  ONetException(OGenereErrore genere, const std::string& messaggio) : OErrore(genere, messaggio) {}
};

// The operation's deadline passed before the peer answered. Clients rethrow it with their own text.
class ONetTempoScaduto : public OErrore {
 public:
  explicit ONetTempoScaduto(const std::string& messaggio = "tempo scaduto")
      : OErrore(OGenereErrore::TempoScaduto, messaggio) {}
};

// The TLS handshake failed, or the server certificate was refused by the validation rule.
class OTlsException : public OErrore {
 public:
  OTlsException(const std::string& messaggio, unsigned errori = 0)
      : OErrore(OGenereErrore::Tls, messaggio), errori_(errori) {}
  // The policy-error flags (OErroriCertificato) found on the server certificate; 0 when none or not known.
  unsigned Errori() const { return errori_; }

 private:
  unsigned errori_;
};

// The peer answered the handshake with bytes that are no TLS record: a plain-text port (one that
// wants STARTTLS, or another service). No certificate was ever seen.
class OTlsAssente : public OTlsException {
 public:
  explicit OTlsAssente(const std::string& messaggio) : OTlsException(messaggio) {}
};

}  // namespace vel
