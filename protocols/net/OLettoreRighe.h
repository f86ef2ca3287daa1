#pragma once
// Buffered reading of a line protocol over an OConnessione: lines with a length limit and exact
// byte counts. One buffer, allocated once; it is not safe for concurrent use.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "protocols/net/OConnessione.h"

namespace vel::net {

class OLettoreRighe {
 public:
  // `protocollo` names the protocol in the over-long line error ("riga IMAP oltre N byte").
  explicit OLettoreRighe(OConnessione& connessione, std::string protocollo = {}, size_t dimensione = 65536);

  // The next line without its LF and one CR before it. ONetException "connessione chiusa dall'altra
  // parte" at end of stream, and "riga <protocollo> oltre <max> byte" once more than `rigaMassima`
  // bytes came without a line end.
  std::string LeggiRiga(const OLimite& limite, size_t rigaMassima);
  // Exactly `n` bytes. Memory grows with the bytes received, never ahead of them by more than 16 MiB.
  std::vector<uint8_t> LeggiByte(size_t n, const OLimite& limite);
  // Refills the empty buffer from the connection; `attesi` as in OConnessione::Leggi.
  void Riempi(const OLimite& limite, size_t attesi = 0);
  // Waits until a byte is buffered or readable.
  void AttendiDati(const OLimite& limite);
  // Bytes received and not yet consumed.
  size_t InAttesa() const { return fine_ - inizio_; }

  // Called after each chunk received from the connection (an inactivity timer restarts here).
  std::function<void()> DopoDati;

 private:
  OConnessione& c_;
  std::string protocollo_;
  std::vector<uint8_t> buf_;
  size_t inizio_ = 0, fine_ = 0;
};

}  // namespace vel::net
